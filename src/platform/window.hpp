#pragma once
// One native window holding one web view: how it is set up, what it reports, and what the
// shell may ask of it. Every member is called on the main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/menu.hpp"
#include "platform/types.hpp"
#include "platform/webview.hpp"
#include "support/image.hpp"

namespace tolvi::platform {

// The window's own options. Sizes and positions are logical pixels; width and height are
// those of the web view area (a menu bar, if any, comes on top).
struct WindowOptions {
  std::string label;
  std::string title;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  // Set: the initial size is kept inside the primary monitor's work area less this margin.
  std::optional<LogicalSize> prevent_overflow_margin;
  std::optional<double> x;  // both or neither
  std::optional<double> y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool focusable = true;
  bool focus = true;  // takes the focus when shown
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
  bool transparent = false;
  std::optional<Color> background_color;
  std::optional<Theme> theme;  // unset: the system's
  std::optional<std::string> window_classname;
  std::optional<std::string> parent;  // label of the window this one stays above
  // A development build's keys: Ctrl+Shift+I toggles the web view's inspector and Ctrl+R
  // reloads its page, whatever menu the window shows (a menu that binds one of these keys
  // itself keeps it).
  bool development_keys = false;
};

// Something that happened to a window, as the native side reports it.
struct WindowEvent {
  enum class Kind {
    resized,          // size: the new inner size
    moved,            // position: the new outer position
    close_requested,  // close button, close menu item or a close request
    destroyed,        // the native window is gone
    focused,
    blurred,
    scale_factor_changed,  // scale_factor, size: the inner size
    theme_changed,         // theme
  };
  Kind kind = Kind::resized;
  PhysicalSize size;
  PhysicalPosition position;
  double scale_factor = 1.0;
  Theme theme = Theme::light;
};

struct WindowSetup {
  WindowOptions options;
  support::Image icon;  // empty: the application's default icon
  WebViewSetup webview;
  // Every window event, on the main thread. After `destroyed` the window object may be
  // deleted; a close request does nothing by itself (the receiver decides and calls
  // Window::destroy()).
  std::function<void(const WindowEvent&)> on_event;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  virtual WebView& webview() = 0;

  virtual std::string title() const = 0;
  virtual void set_title(const std::string& title) = 0;

  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  virtual PhysicalPosition inner_position() const = 0;
  virtual PhysicalPosition outer_position() const = 0;
  virtual double scale_factor() const = 0;
  virtual Theme theme() const = 0;

  virtual bool is_fullscreen() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_maximizable() const = 0;
  virtual bool is_minimizable() const = 0;
  virtual bool is_closable() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_enabled() const = 0;
  virtual bool is_always_on_top() const = 0;

  // The monitor that holds most of the window, if any.
  virtual std::optional<Monitor> current_monitor() const = 0;

  // Restores a maximized window, maximizes otherwise; does nothing when not resizable.
  virtual void toggle_maximize() = 0;

  // Raises a close request exactly as the close button does (listeners may keep it).
  virtual void request_close() = 0;

  // Closes and destroys the native window now, without a close request.
  virtual void destroy() = 0;

  // Gives the window a menu bar of its own (a MenuKind::menu root) instead of the
  // application menu; nullptr goes back to the application menu. Changes show at once.
  virtual void set_menu(MenuNode::Ptr menu) = 0;
  virtual MenuNode::Ptr menu() const = 0;  // its own menu, nullptr when it shows the app's

  // Shows the children of `menu` as a context menu of the window, at `position` in the web
  // view's content (physical pixels), or at the pointer.
  virtual void popup_menu(MenuNode::Ptr menu, std::optional<PhysicalPosition> position) = 0;
};

// Screen-wide queries, main thread only.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::vector<Monitor> available_monitors() const = 0;
  virtual std::optional<Monitor> monitor_from_point(double x, double y) const = 0;  // physical
  virtual PhysicalPosition cursor_position() const = 0;                             // physical
};

}  // namespace tolvi::platform
