#pragma once
// One GTK toplevel holding the application menu bar and one web view. The web view area
// is the window's inner (content) area: sizes, limits and the inner position refer to it.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/application.hpp"
#include "platform/gtk/gobject.hpp"
#include "platform/gtk/webview.hpp"
#include "platform/window.hpp"

namespace tolvi::platform::gtk {

class NativeApplication;

class NativeWindow final : public Window {
 public:
  // Builds the window and its web view; shows it if its options say so and loads the web
  // view's URL.
  static std::expected<std::unique_ptr<NativeWindow>, std::string> create(
      NativeApplication& app, WebKitWebContext* web_context, WindowSetup setup);
  ~NativeWindow() override;
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  const std::string& label() const override { return options_.label; }
  WebView& webview() override { return *webview_; }

  std::string title() const override;
  void set_title(const std::string& title) override;

  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  PhysicalPosition inner_position() const override;
  PhysicalPosition outer_position() const override;
  double scale_factor() const override;
  Theme theme() const override;

  bool is_fullscreen() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_focused() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_maximizable() const override { return maximizable_; }
  bool is_minimizable() const override { return minimizable_; }
  bool is_closable() const override { return closable_; }
  bool is_visible() const override;
  bool is_enabled() const override;
  bool is_always_on_top() const override { return always_on_top_; }

  std::optional<Monitor> current_monitor() const override;
  void toggle_maximize() override;
  void request_close() override;
  void destroy() override;
  void set_menu(MenuNode::Ptr menu) override;
  MenuNode::Ptr menu() const override { return own_menu_; }
  void popup_menu(MenuNode::Ptr menu, std::optional<PhysicalPosition> position) override;

  // Menu actions that act on this window.
  void minimize();
  void toggle_fullscreen();
  void show_and_raise();
  // The application menu changed: shown unless the window has a menu of its own.
  void app_menu_changed();

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }
  NativeWebView& native_webview() { return *webview_; }

 private:
  NativeWindow(NativeApplication& app, WindowSetup setup);
  // The steps of create(), in order.
  void build_widgets(WebKitWebContext* web_context, const support::Image& icon,
                     WebViewSetup webview);
  void apply_size();
  void apply_behaviour();
  void connect_signals();
  void install_web_view_policies();
  void install_recovery(const support::Image& icon);
  void show_and_load();

  void emit(const WindowEvent& event);
  void show_menu(const MenuNode::Ptr& menu);
  void apply_functions();
  int menu_bar_height() const;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_view_allocate(GtkWidget*, GdkRectangle*, gpointer self);
  static void on_active(GObject*, GParamSpec*, gpointer self);
  static void on_scale(GObject*, GParamSpec*, gpointer self);
  static void on_theme(GObject*, GParamSpec*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer self);
  static void on_page_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason,
                                    gpointer self);
  static void on_page_load(WebKitWebView*, WebKitLoadEvent, gpointer self);
  // A key of the window's own (window_keys_): `Act` runs unless the menu bar shown binds the
  // key itself.
  template <void (NativeWindow::*Act)()>
  static gboolean on_window_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self);
  void quit();
  void toggle_inspector();
  void reload();
  // Whether the menu bar shown binds the key itself (to any item, enabled or not).
  bool shown_menu_binds(guint keyval, GdkModifierType modifiers) const;

  NativeApplication& app_;
  WindowOptions options_;
  std::function<void(const WindowEvent&)> on_event_;
  Ref<GtkWidget> window_;
  GtkWidget* box_ = nullptr;        // owned by window_
  GtkWidget* menu_area_ = nullptr;  // owned by box_: holds menu_bar_
  GtkWidget* menu_bar_ = nullptr;   // owned by menu_area_
  MenuNode::Ptr own_menu_;
  Ref<GtkAccelGroup> accelerators_;
  // Ctrl+Q, and in a development build Ctrl+Shift+I and Ctrl+R
  // (WindowOptions::development_keys), for when the menu bar shown binds them to nothing.
  Ref<GtkAccelGroup> window_keys_;
  std::unique_ptr<NativeWebView> webview_;
  Ref<GtkSettings> settings_;
  bool destroyed_ = false;
  bool offering_key_ = false;
  bool page_process_gone_ = false;  // the page's content process ended; no load since
  bool maximizable_ = true;
  bool minimizable_ = true;
  bool closable_ = true;
  bool always_on_top_ = false;
  GdkWindowState state_ = GdkWindowState(0);
  bool active_ = false;
  int scale_ = 1;
  Theme theme_ = Theme::light;
  PhysicalSize last_inner_size_;
  std::optional<PhysicalPosition> last_position_;
};

// The theme GTK currently draws with: dark when the dark variant is preferred or the theme's
// name says dark.
Theme current_theme(GtkSettings* settings);

}  // namespace tolvi::platform::gtk
