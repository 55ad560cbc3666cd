#include "platform/gtk/webview.hpp"

#include <memory>
#include <utility>

#include "platform/gtk/failure_pages.hpp"
#include "platform/gtk/schemes.hpp"

// How the web-view options map onto WebKitGTK:
//   user_agent          -> WebKitSettings user-agent (when present)
//   javascript_enabled  -> WebKitSettings enable-javascript
//   incognito           -> the web view's is-ephemeral property
//   transparent         -> transparent web-view background
//   background_color    -> webkit_web_view_set_background_color (before the page paints)
//   drag_drop_enabled   -> the drag policy (drag.cpp)
//   proxy_url           -> the application web context's proxy (application.cpp)
//   devtools            -> WebKitSettings enable-developer-extras, the inspector

namespace tolvi::platform::gtk {
namespace {

constexpr const char* widget_key = "tolvi-native-web-view";
constexpr const char* failure_page_url = "about:blank";

// A reference to a WebKit object that waits for a reply. Replies may come from any thread,
// so the last reference may be dropped there; the object is released on the main thread.
class PendingReply {
 public:
  PendingReply(MainLoop& loop, gpointer object, GDestroyNotify release)
      : loop_(loop), object_(object), release_(release) {}
  ~PendingReply() {
    loop_.run_on_main([object = object_, release = release_] { release(object); });
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  gpointer get() const { return object_; }

 private:
  MainLoop& loop_;
  gpointer object_;
  GDestroyNotify release_;
};

// Adds the scripts to the content manager; the handles name them for a later removal.
std::vector<UserScriptHandle> add_scripts(WebKitUserContentManager* content,
                                          const std::vector<UserScript>& scripts) {
  std::vector<UserScriptHandle> added;
  for (const UserScript& script : scripts) {
    UserScriptHandle user_script(
        script.world ? webkit_user_script_new_for_world(script.source.c_str(),
                                                        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                        script.world->c_str(), nullptr, nullptr)
                     : webkit_user_script_new(
                           script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, user_script.get());
    added.push_back(std::move(user_script));
  }
  return added;
}

// A custom-scheme request waiting for its answer. One that the handler lets go of without
// an answer (a request with a wrong invoke key) is ended at once with a bare network error,
// as a blocked request is: the engine then frees it and its body, and the page's fetch
// fails with nothing that tells why.
class PendingSchemeRequest {
 public:
  PendingSchemeRequest(MainLoop& loop, WebKitURISchemeRequest* request)
      : loop_(loop), request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~PendingSchemeRequest() {
    loop_.run_on_main([request = request_, answered = answered_] {
      if (!answered) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
      }
      g_object_unref(request);
    });
  }
  PendingSchemeRequest(const PendingSchemeRequest&) = delete;
  PendingSchemeRequest& operator=(const PendingSchemeRequest&) = delete;

  // Main thread, once.
  void finish(const SchemeResponse& reply) {
    finish_scheme_request(request_, reply);
    answered_ = true;
  }

 private:
  MainLoop& loop_;
  WebKitURISchemeRequest* request_;
  bool answered_ = false;
};

// The length of a string value in UTF-16 units, read without converting the string.
double string_units(JSCValue* value) {
  auto length = adopt(jsc_value_object_get_property(value, "length"));
  return length && jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : 0;
}

Ref<WebKitSettings> settings_for(const WebViewOptions& options) {
  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), options.javascript_enabled);
  // The web inspector only with developer tools; without, navigation.cpp keeps it off.
  webkit_settings_set_enable_developer_extras(settings.get(), options.devtools ? TRUE : FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  webkit_settings_set_enable_tabs_to_links(settings.get(), TRUE);
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  if (options.user_agent)
    webkit_settings_set_user_agent(settings.get(), options.user_agent->c_str());
  return settings;
}

GdkRGBA background_of(const WebViewOptions& options) {
  if (options.transparent) return GdkRGBA{0, 0, 0, 0};
  if (!options.background_color) return GdkRGBA{1, 1, 1, 1};
  const Color& color = *options.background_color;
  return GdkRGBA{color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a / 255.0};
}

}  // namespace

NativeWebView::NativeWebView(MainLoop& loop, WebKitWebContext* web_context,
                             std::string window_label, WebViewSetup setup)
    : loop_(loop), window_label_(std::move(window_label)), setup_(std::move(setup)) {
  content_ = adopt(webkit_user_content_manager_new());
  scripts_ = add_scripts(content_.get(), setup_.scripts);
  if (!setup_.message_handler.empty()) {
    // The reply-capable handler: the page's message promise carries the answer back, which
    // costs less than evaluating a separate reply script.
    const std::string signal = "script-message-with-reply-received::" + setup_.message_handler;
    message_handler_id_ = g_signal_connect(content_.get(), signal.c_str(),
                                           G_CALLBACK(&NativeWebView::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_.get(), setup_.message_handler.c_str(), setup_.message_world.c_str());
  }
  for (const Scheme& scheme : setup_.schemes) register_scheme(web_context, scheme.name);

  auto settings = settings_for(setup_.options);
  view_ = sink(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content_.get(), "settings",
                                            settings.get(), "is-ephemeral",
                                            setup_.options.incognito ? TRUE : FALSE, nullptr)));
  g_object_set_data(G_OBJECT(view_.get()), widget_key, this);
  // After the failure pages' own handler (page_recovery.hpp), which marks their commits.
  g_signal_connect_after(view_.get(), "load-changed", G_CALLBACK(&NativeWebView::on_load_changed),
                         this);
  const GdkRGBA background = background_of(setup_.options);
  webkit_web_view_set_background_color(view_.get(), &background);
}

NativeWebView::~NativeWebView() {
  if (message_handler_id_) g_signal_handler_disconnect(content_.get(), message_handler_id_);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_object_set_data(G_OBJECT(view_.get()), widget_key, nullptr);
}

NativeWebView* NativeWebView::from_widget(WebKitWebView* view) {
  return static_cast<NativeWebView*>(g_object_get_data(G_OBJECT(view), widget_key));
}

bool NativeWebView::serve_scheme(std::string_view scheme, WebKitURISchemeRequest* request) {
  const SchemeHandler* handler = nullptr;
  for (const Scheme& entry : setup_.schemes) {
    if (entry.name == scheme) handler = &entry.handler;
  }
  if (!handler || !*handler) return false;
  if (FailurePages::bridge_closed(view_.get())) {
    // A failure page of the window's own is shown (or on its way): it gets nothing.
    const std::string text = "not available on this page";
    finish_scheme_request(request, SchemeResponse{.status = 403,
                                                  .headers = {{"Content-Type", "text/plain"},
                                                              {"Access-Control-Allow-Origin", "*"}},
                                                  .body = {text.begin(), text.end()}});
    return true;
  }
  auto pending = std::make_shared<PendingSchemeRequest>(loop_, request);
  // One hop onto the main thread for an answer from elsewhere; none for one given here.
  (*handler)(read_scheme_request(request, setup_.max_request_body),
             [&loop = loop_, pending](SchemeResponse reply) {
               loop.run_on_main([pending, reply = std::move(reply)] { pending->finish(reply); });
             });
  return true;
}

gboolean NativeWebView::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<NativeWebView*>(data);
  // Anything else is left unanswered: WebKit settles the page's promise with undefined. So
  // is every message while a failure page of the window's own is shown (or on its way).
  if (!jsc_value_is_string(value) || !self->setup_.on_message) return TRUE;
  if (FailurePages::bridge_closed(self->view_.get())) return TRUE;
  // The size is checked before the text is converted: n UTF-16 units take at least n bytes
  // in UTF-8, and at most 3n. (The page's relay refuses a text over the bound in UTF-8 before
  // posting it; this keeps any other sender from making the UI process convert one.)
  const std::size_t max = self->setup_.max_request_body;
  const double units = string_units(value);
  if (units > static_cast<double>(max)) return TRUE;
  const std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
  const std::string_view body = text ? std::string_view(text.get()) : std::string_view();

  MainLoop& loop = self->loop_;
  auto pending = std::make_shared<PendingReply>(
      loop, webkit_script_message_reply_ref(reply), [](gpointer object) {
        webkit_script_message_reply_unref(static_cast<WebKitScriptMessageReply*>(object));
      });
  auto context = std::make_shared<PendingReply>(loop, g_object_ref(jsc_value_get_context(value)),
                                                g_object_unref);
  self->setup_.on_message(body, [&loop, pending, context](std::string answer) {
    loop.run_on_main([pending, context, answer = std::move(answer)] {
      Bytes bytes(g_bytes_new(answer.data(), answer.size()));
      auto value = adopt(jsc_value_new_string_from_bytes(JSC_CONTEXT(context->get()), bytes.get()));
      webkit_script_message_reply_return_value(
          static_cast<WebKitScriptMessageReply*>(pending->get()), value.get());
    });
  });
  return TRUE;
}

// WebKit reports only loads of a new document here: same-document navigations change the
// URI without a load. A failure page of the window's own is a new document too (what the old
// one kept goes), but not the page at the view's URI, which still names the address that
// failed: it is reported as about:blank, the document of no origin it is.
void NativeWebView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<NativeWebView*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  self->committed_uri_ = FailurePages::showing(view) ? failure_page_url : self->uri();
  if (self->setup_.on_page_committed) self->setup_.on_page_committed(self->committed_uri_);
}

void NativeWebView::evaluate_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// The content manager sends the new scripts to the web process before anything the UI
// process answers later, such as the policy decision that lets the next navigation start;
// a document made after that runs them.
void NativeWebView::set_scripts(std::vector<UserScript> scripts) {
  // Only the page scripts given here: other scripts of the content manager stay.
  for (const UserScriptHandle& script : scripts_) {
    webkit_user_content_manager_remove_script(content_.get(), script.get());
  }
  scripts_ = add_scripts(content_.get(), scripts);
  setup_.scripts = std::move(scripts);
}

std::string NativeWebView::uri() const {
  const char* uri = webkit_web_view_get_uri(view_.get());
  return uri ? uri : "";
}

void NativeWebView::reload() { webkit_web_view_reload(view_.get()); }

// The inspector's own web view exists while it is open (attached to this one or in a
// window of its own) and goes when it is closed.
void NativeWebView::toggle_inspector() {
  if (!setup_.options.devtools) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_.get());
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

PhysicalPosition NativeWebView::position() const {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget());
  int x = 0;
  int y = 0;
  if (gtk_widget_is_toplevel(toplevel)) {
    gtk_widget_translate_coordinates(widget(), toplevel, 0, 0, &x, &y);
  }
  const int scale = gtk_widget_get_scale_factor(widget());
  return {x * scale, y * scale};
}

PhysicalSize NativeWebView::size() const {
  GtkAllocation allocation{};
  gtk_widget_get_allocation(widget(), &allocation);
  const auto scale = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(widget()));
  const auto length = [scale](int logical) {
    return logical <= 0 ? 0u : static_cast<std::uint32_t>(logical) * scale;
  };
  return {length(allocation.width), length(allocation.height)};
}

}  // namespace tolvi::platform::gtk
