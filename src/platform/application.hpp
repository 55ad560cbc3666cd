#pragma once
// The native application as the shell sees it: the event loop, the screen, the menu bar,
// tray icons, and the creation of windows with their web views. A backend implements it (one folder
// per backend under src/platform/, chosen by CMake); nothing here names a toolkit type.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/event_loop.hpp"
#include "platform/image_decoding.hpp"
#include "platform/menu.hpp"
#include "platform/retry_policy.hpp"
#include "platform/tray.hpp"
#include "platform/types.hpp"
#include "platform/website_data.hpp"
#include "platform/window.hpp"
#include "support/image.hpp"

namespace tolvi::platform {

// What the application is created with.
struct ApplicationSetup {
  // The name the system is to know the running application by.
  std::string name;
  // The identifier the desktop matches the running application's windows to its desktop
  // entry by (the entry's file name without ".desktop"): the Wayland app id. Empty: the
  // toolkit's default (the executable's file name).
  std::string app_id;
  // The X11 window class (WM_CLASS's class part), what the desktop entry's StartupWMClass
  // names. Empty: the toolkit's default.
  std::string window_class;
  // The icon of every window that brings none of its own.
  support::Image default_icon;
  // The Quit item (or the system) asks to terminate the application, main thread.
  std::function<void()> on_terminate;
  // Where the web views keep website data (cookies, local storage, IndexedDB, the HTTP
  // cache); none: nothing outlives the process.
  std::optional<WebsiteDataDirectories> website_data;
  // When a web view tries its page again after the page failed to load or its content
  // process ended.
  RecoveryPolicy recovery;
  // An item that is not a predefined one was activated, in any menu (a menu bar, a context
  // menu, a tray icon's menu); called from the event loop with the item's id, main thread. A
  // check item's checked state has already been toggled.
  std::function<void(const std::string& id)> on_menu;
};

class Application {
 public:
  virtual ~Application() = default;

  virtual EventLoop& loop() = 0;
  virtual Screen& screen() = 0;
  virtual ImageDecoder& image_decoder() = 0;

  // The name the system knows the running application by ("" when none).
  virtual std::string application_name() const = 0;

  // Installs `menu` (a MenuKind::menu root) as the application menu: every window without a
  // menu of its own shows it as its menu bar, now and later. nullptr removes it. Later
  // changes to the tree show at once.
  virtual void set_menu(MenuNode::Ptr menu) = 0;

  // Creates a tray icon (main thread). It shows in the desktop's tray while the object lives;
  // where the desktop has no tray, or there is no session to reach one, it shows nowhere and
  // takes every call all the same.
  virtual std::unique_ptr<TrayIcon> create_tray_icon(TrayIconSetup setup) = 0;

  // Builds a window and its web view, shows it as its options say and loads the web view's
  // URL.
  virtual std::expected<std::unique_ptr<Window>, std::string> create_window(WindowSetup setup) = 0;

  // Runs the event loop on the calling (main) thread until exit() is called; returns the code.
  virtual int run() = 0;
  virtual void exit(int code) = 0;
};

}  // namespace tolvi::platform
