#pragma once
// What a web view does on its own, one file per behaviour:
//   navigation.cpp   navigations, new windows, the context menu, the inspector
//   downloads.cpp    no download ever starts or writes anything
//   dialogs.cpp      script dialogs answered without showing; the file chooser
//   permissions.cpp  camera, microphone and screen requests asked of the user
//   drag.cpp         drags of files from other applications, reported to the shell
//   mouse_buttons.cpp the back / forward buttons, reported to the shell; the click that
//                    activates the window stops there
// Each installer is called right after the view is created, before a page loads. (Failed
// loads and a lost content process are page_recovery.hpp's.)

#include <functional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/input.hpp"

namespace tolvi::platform::gtk {

// Once per web context, before its first web view is created: cancels every download the
// context starts.
void configure_downloads(WebKitWebContext* web_context);

// `devtools`: the web view may show the web inspector (WebViewOptions::devtools).
void install_navigation_policy(WebKitWebView* view, bool devtools);
void install_download_policy(WebKitWebView* view);
// `window` is the parent of the dialogs.
void install_dialog_policy(WebKitWebView* view, GtkWindow* window);
void install_permission_policy(WebKitWebView* view, GtkWindow* window);
// Drags from outside the web view are reported through `on_drag` and never reach the page's
// DOM; drags that start inside the application stay with WebKit.
void install_drag_policy(WebKitWebView* view, std::function<void(const DragEvent&)> on_drag);
// `window` is the one the view sits in.
void install_mouse_button_policy(WebKitWebView* view, GtkWindow* window,
                                 std::function<void(const ExtraButtonEvent&)> on_extra_button);

}  // namespace tolvi::platform::gtk
