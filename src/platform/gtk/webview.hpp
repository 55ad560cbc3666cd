#pragma once
// One WebKitGTK web view: its user content (page scripts and the isolated-world message
// handler), its custom-scheme handlers and the WebView queries.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/application.hpp"
#include "platform/webview.hpp"

namespace tolvi::context {
struct WindowConfig;
}

namespace tolvi::platform::gtk {

class NativeWebView final : public WebView {
 public:
  // Creates the web view widget in `web_context` from the window record and `setup`
  // (scripts, message handler, scheme handlers). The page is not loaded yet.
  NativeWebView(WebKitWebContext* web_context, const context::WindowConfig& config,
                WebViewSetup setup);
  ~NativeWebView() override;
  NativeWebView(const NativeWebView&) = delete;
  NativeWebView& operator=(const NativeWebView&) = delete;

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_label_; }
  void evaluate_script(const std::string& script) override;
  std::string uri() const override;
  PhysicalPosition position() const override;
  PhysicalSize size() const override;
  void reload() override;

  WebKitWebView* view() const { return view_; }
  GtkWidget* widget() const { return GTK_WIDGET(view_); }

  // The handler this web view has for `scheme`, or nullptr.
  const SchemeHandler* scheme_handler(std::string_view scheme) const;
  std::size_t max_request_body() const { return setup_.max_request_body; }

  // The web view that a WebKit widget belongs to, or nullptr.
  static NativeWebView* from_widget(WebKitWebView* view);

 private:
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);

  std::string label_;
  std::string window_label_;
  WebViewSetup setup_;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  gulong message_handler_id_ = 0;
};

// Registers the command scheme `name` on `web_context` (secure and CORS-enabled, so that an
// https page may call it) and routes its requests to the requesting web view's handler.
void register_web_view_scheme(WebKitWebContext* web_context, const std::string& name);

}  // namespace tolvi::platform::gtk
