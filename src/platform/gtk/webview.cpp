#include "platform/gtk/webview.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "context/window_config.hpp"
#include "platform/gtk/scheme_reply.hpp"

// How the web-view fields of the window record map onto WebKitGTK:
//   userAgent            -> WebKitSettings user-agent (when present)
//   transparent          -> transparent web-view background
//   backgroundColor      -> webkit_web_view_set_background_color (before the page paints)
//   incognito            -> the web view's is-ephemeral property
//   proxyUrl             -> the application web context's proxy (one context per process)
//   devtools             -> developer extras, off unless the record asks for them
//   javascriptDisabled   -> WebKitSettings enable-javascript
//   dragDropEnabled      -> the drag policy (policies.cpp)
//   zoomHotkeysEnabled, useHttpsScheme -> page scripts only (the shell renders them)
// With no WebKitGTK equivalent here: backgroundThrottling (the engine's own policy stays),
// allowLinkPreview (no force-touch previews on this platform), dataDirectory and
// dataStoreIdentifier (the application shares one web context with the default persistent
// website data store), additionalBrowserArgs (WebKitGTK takes no engine arguments),
// scrollBarStyle and generalAutofillEnabled (no such engine switches).

namespace tolvi::platform::gtk {
namespace {

constexpr const char* widget_key = "tolvi-native-web-view";

// Runs `task` on the main context: at once when called there, queued otherwise.
void on_main_context(std::function<void()> task) {
  using Task = std::function<void()>;
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

// A reference to a WebKit object that waits for a reply. Replies may come from any thread,
// so the last reference may be dropped there; the object is released on the main context.
class MainContextRef {
 public:
  MainContextRef(gpointer object, GDestroyNotify release) : object_(object), release_(release) {}
  ~MainContextRef() {
    on_main_context([object = object_, release = release_] { release(object); });
  }
  MainContextRef(const MainContextRef&) = delete;
  MainContextRef& operator=(const MainContextRef&) = delete;

  gpointer get() const { return object_; }

 private:
  gpointer object_;
  GDestroyNotify release_;
};

void finish(WebKitURISchemeRequest* request, const SchemeResponse& reply) {
  finish_scheme_request(request, reply.status, reply.headers, reply.body);
}

// Reads the stream to its end, or stops as soon as it holds more than `max` bytes
// (nullopt): a body over the bound is never held whole.
std::optional<std::vector<std::uint8_t>> read_body(GInputStream* stream, std::size_t max) {
  std::vector<std::uint8_t> body;
  if (!stream) return body;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    gsize read = 0;
    if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &read, nullptr, nullptr)) break;
    if (read > max - body.size()) return std::nullopt;
    if (body.size() + read > body.capacity()) {
      // Grow by doubling, but never past the bound.
      body.reserve(std::min(max, std::max(body.capacity() * 2, body.size() + read)));
    }
    body.insert(body.end(), chunk, chunk + read);
    if (read < sizeof chunk) break;
  }
  return body;
}

SchemeRequest read_request(WebKitURISchemeRequest* request, std::size_t max_body) {
  SchemeRequest out;
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) out.method = method;
  if (const char* uri = webkit_uri_scheme_request_get_uri(request)) out.uri = uri;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer list) {
          static_cast<HeaderList*>(list)->emplace_back(name, value);
        },
        &out.headers);
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (auto bytes = read_body(body, max_body)) {
    out.body = std::move(*bytes);
  } else {
    out.body_too_large = true;
  }
  if (body) g_object_unref(body);
  return out;
}

void serve_scheme(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* widget = webkit_uri_scheme_request_get_web_view(request);
  NativeWebView* view = widget ? NativeWebView::from_widget(widget) : nullptr;
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  const SchemeHandler* handler = view && scheme ? view->scheme_handler(scheme) : nullptr;
  if (!handler) {
    const std::string text = "failed to acquire webview reference";
    finish(request, SchemeResponse{.status = 500,
                                   .headers = {{"Content-Type", "text/plain"},
                                               {"Access-Control-Allow-Origin", "*"}},
                                   .body = {text.begin(), text.end()}});
    return;
  }
  auto pending = std::make_shared<MainContextRef>(g_object_ref(request), g_object_unref);
  (*handler)(read_request(request, view->max_request_body()), [pending](SchemeResponse reply) {
    on_main_context([pending, reply = std::move(reply)] {
      finish(WEBKIT_URI_SCHEME_REQUEST(pending->get()), reply);
    });
  });
}

}  // namespace

void register_web_view_scheme(WebKitWebContext* web_context, const std::string& name) {
  webkit_web_context_register_uri_scheme(web_context, name.c_str(), &serve_scheme, nullptr,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

NativeWebView::NativeWebView(WebKitWebContext* web_context, const context::WindowConfig& config,
                             WebViewSetup setup)
    : label_(config.label), window_label_(config.label), setup_(std::move(setup)) {
  content_ = webkit_user_content_manager_new();
  for (const UserScript& script : setup_.scripts) {
    WebKitUserScript* user_script =
        script.world
            ? webkit_user_script_new_for_world(script.source.c_str(),
                                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               script.world->c_str(), nullptr, nullptr)
            : webkit_user_script_new(script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
  }
  if (!setup_.message_handler.empty()) {
    // The reply-capable handler: the page's message promise carries the answer back, which
    // costs less than evaluating a separate reply script.
    const std::string signal = "script-message-with-reply-received::" + setup_.message_handler;
    message_handler_id_ = g_signal_connect(content_, signal.c_str(),
                                           G_CALLBACK(&NativeWebView::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_, setup_.message_handler.c_str(), setup_.message_world.c_str());
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_tabs_to_links(settings, TRUE);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                       "user-content-manager", content_, "settings", settings,
                                       "is-ephemeral", config.incognito ? TRUE : FALSE, nullptr));
  g_object_ref_sink(view_);
  g_object_unref(settings);
  g_object_set_data(G_OBJECT(view_), widget_key, this);

  GdkRGBA background{0, 0, 0, 0};
  if (!config.transparent) {
    background.alpha = 1;
    if (config.background_color) {
      background.red = config.background_color->r / 255.0;
      background.green = config.background_color->g / 255.0;
      background.blue = config.background_color->b / 255.0;
      background.alpha = config.background_color->a / 255.0;
    } else {
      background.red = background.green = background.blue = 1;
    }
  }
  webkit_web_view_set_background_color(view_, &background);
}

NativeWebView::~NativeWebView() {
  if (message_handler_id_) g_signal_handler_disconnect(content_, message_handler_id_);
  g_object_set_data(G_OBJECT(view_), widget_key, nullptr);
  g_object_unref(view_);
  g_object_unref(content_);
}

NativeWebView* NativeWebView::from_widget(WebKitWebView* view) {
  return static_cast<NativeWebView*>(g_object_get_data(G_OBJECT(view), widget_key));
}

const SchemeHandler* NativeWebView::scheme_handler(std::string_view scheme) const {
  for (const auto& [name, handler] : setup_.schemes) {
    if (name == scheme) return &handler;
  }
  return nullptr;
}

gboolean NativeWebView::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<NativeWebView*>(data);
  // Anything else is left unanswered: WebKit settles the page's promise with undefined.
  if (!jsc_value_is_string(value) || !self->setup_.on_message) return TRUE;
  char* text = jsc_value_to_string(value);
  std::string body = text ? text : "";
  g_free(text);

  auto pending =
      std::make_shared<MainContextRef>(webkit_script_message_reply_ref(reply), [](gpointer object) {
        webkit_script_message_reply_unref(static_cast<WebKitScriptMessageReply*>(object));
      });
  auto context =
      std::make_shared<MainContextRef>(g_object_ref(jsc_value_get_context(value)), g_object_unref);
  self->setup_.on_message(std::move(body), self->uri(), [pending, context](std::string answer) {
    on_main_context([pending, context, answer = std::move(answer)] {
      GBytes* bytes = g_bytes_new(answer.data(), answer.size());
      JSCValue* value = jsc_value_new_string_from_bytes(JSC_CONTEXT(context->get()), bytes);
      webkit_script_message_reply_return_value(
          static_cast<WebKitScriptMessageReply*>(pending->get()), value);
      g_object_unref(value);
      g_bytes_unref(bytes);
    });
  });
  return TRUE;
}

void NativeWebView::evaluate_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string NativeWebView::uri() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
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

void NativeWebView::reload() { webkit_web_view_reload(view_); }

}  // namespace tolvi::platform::gtk
