#pragma once
// Monitors and the pointer, in physical pixels. GDK reports monitor geometry in logical
// pixels; physical = logical × the monitor's scale factor.

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "platform/window.hpp"

namespace tolvi::platform::gtk {

Monitor describe_monitor(GdkMonitor* monitor);

class NativeScreen final : public Screen {
 public:
  std::optional<Monitor> primary_monitor() const override;
  std::vector<Monitor> available_monitors() const override;
  std::optional<Monitor> monitor_from_point(double x, double y) const override;
  PhysicalPosition cursor_position() const override;
};

}  // namespace tolvi::platform::gtk
