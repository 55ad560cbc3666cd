#pragma once
// One native window holding one web view. Every member is called on the main thread only.

#include <optional>
#include <string>
#include <vector>

#include "platform/types.hpp"
#include "platform/webview.hpp"

namespace tolvi::platform {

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
