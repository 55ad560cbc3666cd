#pragma once
// What a web view does on its own when its page navigates, asks for a window, downloads,
// receives a drag, asks for files or the camera, opens a script dialog, uses the extra
// mouse buttons; and the app scheme that serves the compiled-in assets. (A lost content
// process is page_recovery.hpp's.)

#include <functional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/drag.hpp"

namespace tolvi::context {
struct Context;
}

namespace tolvi::platform::gtk {

struct PolicyHooks {
  // The window origin of the web view's start URL (bridge::window_origin), sent as
  // Access-Control-Allow-Origin by the app scheme for this web view.
  std::string window_origin = "null";

  // Native drag handling (the window record's dragDropEnabled). When on, drags coming from
  // outside the web view are reported through `on_drag` and never reach the page's DOM;
  // when off, WebKit's own drag and drop stays.
  bool drag_drop_enabled = true;

  // Each drag step over the web view, main thread. The shell emits it to the page with
  // bridge::emit_drag_event(events, webview_label, event).
  std::function<void(const bridge::DragEvent&)> on_drag;

  // Asked for every navigation action (any frame) with its target URI; false cancels it.
  // Unset: every navigation is allowed.
  std::function<bool(const std::string& uri)> allow_navigation;
};

// Once per web context, before its first web view is created: runs the content process
// sandboxed, cancels every download the context starts, and registers the app scheme
// "weft" (secure, CORS-enabled) over `app.assets`; `app` must outlive the web context. Calling it
// again for the same context does nothing.
void configure_web_context(WebKitWebContext* web_context, const context::Context& app);

// Installs the policies on `view`, which sits in `window` (the parent of the file-chooser
// and permission dialogs). Call right after creating the view, before loading a page.
void install_policies(WebKitWebView* view, GtkWindow* window, PolicyHooks hooks);

}  // namespace tolvi::platform::gtk
