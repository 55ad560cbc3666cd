#pragma once
// The headless backend: a test double of the platform that implements the native interfaces
// in memory, so the shell runs without a display and without GTK. Windows keep their sizes
// and state as plain values; each web view is a scripted page that records the scripts
// evaluated in it and can, as a real page would, post messages, send command-scheme requests,
// commit documents and report drags and mouse buttons. Built only with the tests; the product
// never links it.

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "image_decoder.hpp"
#include "platform/application.hpp"
#include "platform/event_loop.hpp"
#include "platform/tray.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace tolvi::platform::headless {

class HeadlessApplication;

// Tasks posted from any thread run on the thread that created the loop, in posting order,
// whenever run_round() or run_pending() is called there. As in the GTK main loop, a round
// runs the tasks queued when it starts; those they post wait for the next round.
class Loop final : public EventLoop {
 public:
  Loop() : main_thread_(std::this_thread::get_id()) {}

  void post(std::function<void()> task) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  // Runs the tasks queued so far, not those they queue; returns how many ran.
  std::size_t run_round();
  // Runs rounds until none is queued; returns how many ran.
  std::size_t run_pending();
  // Runs tasks as they come, those other threads post included, until `done` holds.
  void run_until(const std::function<bool()>& done);
  std::size_t pending() const;
  // Drops the tasks queued and not run (and what they hold).
  void drop_pending();

 private:
  std::thread::id main_thread_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

// What a command-scheme request got back.
struct SchemeExchange {
  std::string scheme;
  SchemeRequest request;
  std::optional<SchemeResponse> response;
  bool responder_called_on_main_thread = false;  // where the shell handed the answer over
  bool answered_on_main_thread = false;          // where the page got it
};

class Page final : public WebView {
 public:
  Page(HeadlessApplication& app, std::string window_label, WebViewSetup setup);

  const std::string& label() const override { return setup_.options.label; }
  const std::string& window_label() const override { return window_label_; }
  void evaluate_script(const std::string& script) override { scripts.push_back(script); }
  void set_scripts(std::vector<UserScript> replaced) override {
    setup_.scripts = std::move(replaced);
  }
  std::string uri() const override { return uri_; }
  PhysicalPosition position() const override { return position_value; }
  PhysicalSize size() const override { return size_value; }
  void reload() override { ++reloads; }
  // As the engine's inspector: only with developer tools.
  void toggle_inspector() override {
    ++inspector_toggles;
    if (setup_.options.devtools) inspector_open = !inspector_open;
  }

  const WebViewSetup& setup() const { return setup_; }

  // ---- what the page does

  // Posts `body` through the script-message handler; answers arrive in `answers` (possibly
  // only after the loop has run).
  void post_message(std::string body);
  // Sends a request to one of the web view's custom schemes; the exchange's response is
  // filled in when the handler answers. nullptr when the web view has no such scheme.
  std::shared_ptr<SchemeExchange> request(std::string_view scheme, SchemeRequest request);

  // A new document is committed in the top frame (a load, a reload, a link followed).
  void commit(std::string url);
  // The page navigates to `url`: committed when the shell allows the navigation; returns
  // whether it did.
  bool navigate(std::string url);
  // A same-document navigation (history.pushState, a fragment): only the URL changes.
  void navigate_within(std::string url) { uri_ = std::move(url); }

  // ---- what the user does to it

  void drag(const DragEvent& event);
  void extra_button(const ExtraButtonEvent& event);

  std::vector<std::string> scripts;  // every evaluated script, in order
  std::vector<std::string> answers;  // answers to posted messages, in arrival order
  int reloads = 0;                   // reload() calls
  int inspector_toggles = 0;         // toggle_inspector() calls
  bool inspector_open = false;
  PhysicalPosition position_value;
  PhysicalSize size_value{1440, 900};

 private:
  HeadlessApplication& app_;
  std::string window_label_;
  std::string uri_;
  WebViewSetup setup_;
};

// Every query answers the public member of the same meaning.
class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(HeadlessApplication& app, WindowSetup setup);
  ~HeadlessWindow() override;

  const std::string& label() const override { return options.label; }
  WebView& webview() override { return page_; }
  Page& page() { return page_; }

  std::string title() const override { return title_text; }
  void set_title(const std::string& title) override { title_text = title; }

  PhysicalSize inner_size() const override { return page_.size_value; }
  PhysicalSize outer_size() const override { return outer_size_value; }
  PhysicalPosition inner_position() const override { return inner_position_value; }
  PhysicalPosition outer_position() const override { return outer_position_value; }
  double scale_factor() const override { return scale; }
  Theme theme() const override { return theme_value; }

  bool is_fullscreen() const override { return fullscreen; }
  bool is_maximized() const override { return maximized; }
  bool is_minimized() const override { return minimized; }
  bool is_focused() const override { return focused; }
  bool is_decorated() const override { return options.decorations; }
  bool is_resizable() const override { return options.resizable; }
  bool is_maximizable() const override { return options.maximizable; }
  bool is_minimizable() const override { return options.minimizable; }
  bool is_closable() const override { return options.closable; }
  bool is_visible() const override { return options.visible && !destroyed; }
  bool is_enabled() const override { return true; }
  bool is_always_on_top() const override { return options.always_on_top; }
  std::optional<Monitor> current_monitor() const override { return monitor; }

  void toggle_maximize() override;
  void request_close() override;  // reports close_requested, as the close button does
  void destroy() override;        // reports destroyed once

  void set_menu(MenuNode::Ptr menu) override { own_menu = std::move(menu); }
  MenuNode::Ptr menu() const override { return own_menu; }
  void popup_menu(MenuNode::Ptr menu, std::optional<PhysicalPosition> position) override {
    popups.push_back({std::move(menu), position});
  }

  // Reports `event` as the native window would.
  void report(const WindowEvent& event);

  WindowOptions options;
  support::Image icon;
  std::string title_text;
  PhysicalSize outer_size_value;
  PhysicalPosition inner_position_value;
  PhysicalPosition outer_position_value;
  double scale = 1.0;
  Theme theme_value = Theme::light;
  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = true;
  bool destroyed = false;
  int maximize_toggles = 0;  // toggle_maximize() calls, those a fixed-size window ignores too
  std::optional<Monitor> monitor;
  MenuNode::Ptr own_menu;
  struct Popup {
    MenuNode::Ptr menu;
    std::optional<PhysicalPosition> position;
  };
  std::vector<Popup> popups;  // every context menu shown, in order

 private:
  HeadlessApplication& app_;
  std::function<void(const WindowEvent&)> on_event_;
  Page page_;
};

class HeadlessScreen final : public Screen {
 public:
  std::optional<Monitor> primary_monitor() const override;
  std::vector<Monitor> available_monitors() const override { return monitors; }
  std::optional<Monitor> monitor_from_point(double x, double y) const override;
  PhysicalPosition cursor_position() const override { return cursor; }

  std::vector<Monitor> monitors;
  std::size_t primary_index = 0;  // of the primary monitor in `monitors`
  PhysicalPosition cursor;
};

// A tray icon in memory: what the icon shows is kept as the setup it was made with, updated by
// every call, with a count of the calls that a tray host would hear of; the host's clicks are
// played by the methods below. It registers at once (a host is always there).
class HeadlessTrayIcon final : public TrayIcon {
 public:
  HeadlessTrayIcon(HeadlessApplication& app, TrayIconSetup setup);
  ~HeadlessTrayIcon() override;

  void set_icon(support::Image icon) override;
  void set_title(std::string title) override;
  void set_tooltip(TrayToolTip tooltip) override;
  void set_status(TrayStatus status) override;
  void set_item_is_menu(bool item_is_menu) override;
  void set_menu(MenuNode::Ptr menu) override;
  TrayRegistration registration() const override { return TrayRegistration::registered; }

  // ---- what a tray host does
  void activate(int x, int y);
  void secondary_activate(int x, int y);
  void context_menu(int x, int y);
  void scroll(int delta, ScrollOrientation orientation);
  // Chooses the item `menu_item_id` of the menu, as a backend handles a choice in a menu
  // bar (HeadlessApplication::choose_menu_item), acting on the window last focused; false
  // when the menu has no such item to choose.
  bool choose(const std::string& menu_item_id);

  TrayIconSetup state;  // the icon as it shows now (the callbacks as they were given)
  int icon_changes = 0;
  int title_changes = 0;
  int tooltip_changes = 0;
  int status_changes = 0;
  int item_is_menu_changes = 0;
  int menu_changes = 0;

 private:
  HeadlessApplication& app_;
};

class HeadlessApplication final : public Application {
 public:
  explicit HeadlessApplication(ApplicationSetup setup);
  ~HeadlessApplication() override;

  // A factory for shell::App::build that creates a headless application and hands it to
  // `created` before the shell owns it.
  static std::function<std::expected<std::unique_ptr<Application>, std::string>(ApplicationSetup)>
  factory(std::function<void(HeadlessApplication&)> created);

  EventLoop& loop() override { return loop_; }
  Screen& screen() override { return screen_; }
  ImageDecoder& image_decoder() override { return images; }
  std::string application_name() const override { return application_name_value; }
  void set_menu(MenuNode::Ptr menu) override { menus.push_back(std::move(menu)); }
  std::unique_ptr<TrayIcon> create_tray_icon(TrayIconSetup setup) override;
  std::expected<std::unique_ptr<Window>, std::string> create_window(WindowSetup setup) override;
  // Runs posted tasks and then the scripted steps (then()), one at a time, until exit() is
  // called or nothing is left to do; returns the exit code, or -1 when nothing called exit()
  // (a real loop would still be running).
  int run() override;
  void exit(int code) override { exit_code = code; }

  // Queues a step of the scenario run() plays, as a user or the system would act.
  void then(std::function<void()> step) { steps_.push_back(std::move(step)); }

  // The Quit item (or the system) asks to terminate.
  void terminate();

  // The user chooses the item `id` in the menu bar of the window `window_label` (its own menu
  // or else the application's), as a backend handles it: a check item toggles; a predefined
  // item acts (Quit terminates, Close Window asks that window to close, the others have no
  // effect here); any other item is reported to on_menu through the event loop. False when
  // the menu has no such item.
  bool choose_menu_item(std::string_view window_label, std::string_view id);
  // The same for `item`, chosen in a menu of the window `window_label`.
  bool choose(const MenuNode::Ptr& item, std::string_view window_label);

  const ApplicationSetup& setup() const { return setup_; }
  Loop& main_loop() { return loop_; }
  HeadlessScreen& headless_screen() { return screen_; }
  // Open windows, by label; nullptr when there is none.
  HeadlessWindow* window(std::string_view label) const;
  // Tray icons that exist now, oldest first; the one with `id` (nullptr when none).
  const std::vector<HeadlessTrayIcon*>& tray_icons() const { return tray_icons_; }
  HeadlessTrayIcon* tray_icon(std::string_view id) const;

  std::string application_name_value = "tolvi-headless";
  std::vector<MenuNode::Ptr> menus;  // every application menu installed, in order
  std::optional<int> exit_code;
  std::string creation_error;  // set: create_window fails with it
  int windows_created = 0;
  StoredImageDecoder images;

 private:
  friend class HeadlessWindow;
  friend class HeadlessTrayIcon;
  ApplicationSetup setup_;
  Loop loop_;
  HeadlessScreen screen_;
  std::deque<std::function<void()>> steps_;
  std::vector<HeadlessWindow*> windows_;
  std::vector<HeadlessTrayIcon*> tray_icons_;
};

}  // namespace tolvi::platform::headless
