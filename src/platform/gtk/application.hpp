#pragma once
// The GTK application: GTK initialised on the main thread, the GLib main loop, one WebKit
// web context shared by every web view, the application menu and the menu actions.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/application.hpp"
#include "platform/gtk/event_loop.hpp"
#include "platform/gtk/gobject.hpp"
#include "platform/gtk/image_decoder.hpp"
#include "platform/gtk/screen.hpp"

namespace tolvi::platform::gtk {

class NativeWindow;

class NativeApplication final : public Application {
 public:
  static std::expected<std::unique_ptr<NativeApplication>, std::string> create(
      ApplicationSetup setup);
  ~NativeApplication() override;

  EventLoop& loop() override { return loop_; }
  Screen& screen() override { return screen_; }
  ImageDecoder& image_decoder() override { return image_decoder_; }
  std::string application_name() const override;
  void set_menu(MenuNode::Ptr menu) override;
  std::unique_ptr<TrayIcon> create_tray_icon(TrayIconSetup setup) override;
  std::expected<std::unique_ptr<Window>, std::string> create_window(WindowSetup setup) override;
  int run() override;
  void exit(int code) override;

  // For the windows.
  MainLoop& main_loop() { return loop_; }
  const MenuNode::Ptr& menu() const { return menu_; }
  // The user chose `item` in a menu of `window` (null: in a menu of no window, such as a tray
  // menu; a predefined item then acts on the window last active): a predefined item acts,
  // any other is reported through the event loop.
  void menu_item_activated(const MenuNode& item, NativeWindow* window);
  // Ends the run as the Quit item does (after the current event has been handled).
  void quit();
  void add_window(NativeWindow* window);
  void remove_window(NativeWindow* window);
  // `window` became the active window.
  void window_activated(NativeWindow* window) { last_active_ = window; }
  GtkWindow* find_gtk_window(const std::string& label) const;
  const RecoveryPolicy& recovery() const { return setup_.recovery; }
  const support::Image& default_icon() const { return setup_.default_icon; }

 private:
  explicit NativeApplication(ApplicationSetup setup);
  void perform(const MenuNode& item, NativeWindow* window);
  void show_about(const MenuNode& item, NativeWindow* window);

  ApplicationSetup setup_;
  MainLoop loop_;
  NativeScreen screen_;
  PixbufDecoder image_decoder_;
  Ref<WebKitWebContext> web_context_;
  MenuNode::Ptr menu_;
  std::vector<NativeWindow*> windows_;
  NativeWindow* last_active_ = nullptr;  // one of windows_, or null
};

}  // namespace tolvi::platform::gtk
