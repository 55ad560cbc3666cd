#pragma once
// Monitors and the pointer, in physical pixels. GDK reports monitor geometry in logical
// pixels; physical = logical × the monitor's scale factor.

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "platform/window.hpp"

namespace tolvi::platform::gtk {

Monitor describe_monitor(GdkMonitor* monitor);

// False on a display whose compositor places the windows and tells no client where they are
// (Wayland): a window's own position and the pointer's are then relative to the window's
// top-left corner.
bool window_positions_known(GdkDisplay* display);

class NativeScreen final : public Screen {
 public:
  std::optional<Monitor> primary_monitor() const override;
  std::vector<Monitor> available_monitors() const override;
  std::optional<Monitor> monitor_from_point(double x, double y) const override;
  PhysicalPosition cursor_position() const override;
};

}  // namespace tolvi::platform::gtk
