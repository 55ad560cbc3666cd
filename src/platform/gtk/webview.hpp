#pragma once
// One WebKitGTK web view: its user content (page scripts and the isolated-world message
// handler), its custom-scheme handlers and the WebView queries.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/event_loop.hpp"
#include "platform/gtk/gobject.hpp"
#include "platform/webview.hpp"

namespace tolvi::platform::gtk {

using UserScriptHandle = Handle<WebKitUserScript, webkit_user_script_unref>;

class NativeWebView final : public WebView {
 public:
  // Creates the web view widget in `web_context` from `setup` (options, scripts, message
  // handler, scheme handlers; the schemes must be registered on the context). The page is not
  // loaded yet. Replies from other threads reach the main thread through `loop`.
  NativeWebView(MainLoop& loop, WebKitWebContext* web_context, std::string window_label,
                WebViewSetup setup);
  ~NativeWebView() override;
  NativeWebView(const NativeWebView&) = delete;
  NativeWebView& operator=(const NativeWebView&) = delete;

  const std::string& label() const override { return setup_.options.label; }
  const std::string& window_label() const override { return window_label_; }
  void evaluate_script(const std::string& script) override;
  void set_scripts(std::vector<UserScript> scripts) override;
  std::string uri() const override;
  PhysicalPosition position() const override;
  PhysicalSize size() const override;
  void reload() override;
  void toggle_inspector() override;

  WebKitWebView* view() const { return view_.get(); }
  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
  const WebViewSetup& setup() const { return setup_; }

  // Hands a request for `scheme` to this web view's handler; false when it has none.
  bool serve_scheme(std::string_view scheme, WebKitURISchemeRequest* request);

  // The web view that a WebKit widget belongs to, or nullptr.
  static NativeWebView* from_widget(WebKitWebView* view);

  // The URL of the top frame's last committed document, as on_page_committed reported it
  // ("" before the first commit). Unlike uri(), it does not move while a load is under way.
  const std::string& committed_uri() const { return committed_uri_; }

 private:
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  MainLoop& loop_;
  std::string window_label_;
  WebViewSetup setup_;
  Ref<WebKitUserContentManager> content_;
  std::vector<UserScriptHandle> scripts_;  // the page scripts added to content_
  Ref<WebKitWebView> view_;
  gulong message_handler_id_ = 0;
  std::string committed_uri_;
};

}  // namespace tolvi::platform::gtk
