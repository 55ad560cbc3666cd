/*
 * Turns GDK's logical monitor and pointer coordinates into physical pixels. Monitor queries go
 * through describe_monitor, which multiplies sizes and offsets by that monitor's own integer
 * scale; the point lookup searches the resulting list. NativeScreen caches nothing: its queries
 * ask GDK's default display afresh, and without a display they return no monitor, an empty list or
 * a default position.
 */
#include "platform/gtk/screen.hpp"

#include <cmath>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace tolvi::platform::gtk {
namespace {

// Zero and negative lengths become 0, since casting a negative int to unsigned would give a huge
// size; 1920 at scale 2 gives 3840.
std::uint32_t scaled_length(int logical, int scale) {
  return logical <= 0 ? 0u
                      : static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale);
}

}  // namespace

Monitor describe_monitor(GdkMonitor* monitor) {
  Monitor out;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{};
  GdkRectangle workarea{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &workarea);
  if (const char* model = gdk_monitor_get_model(monitor)) out.name = model;
  out.size = {scaled_length(geometry.width, scale), scaled_length(geometry.height, scale)};
  // Offsets stay signed: a monitor at logical x -1920 with scale 2 lies at -3840.
  out.position = {geometry.x * scale, geometry.y * scale};
  out.work_area_size = {scaled_length(workarea.width, scale),
                        scaled_length(workarea.height, scale)};
  out.work_area_position = {workarea.x * scale, workarea.y * scale};
  out.scale_factor = scale;
  return out;
}

bool window_positions_known(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display)) return false;
#endif
  return display != nullptr;
}

std::optional<Monitor> NativeScreen::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // X servers without RandR primary (Xvfb) report none: the first monitor stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor);
}

std::vector<Monitor> NativeScreen::available_monitors() const {
  std::vector<Monitor> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    monitors.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
  }
  return monitors;
}

std::optional<Monitor> NativeScreen::monitor_from_point(double x, double y) const {
  // The point is physical; each monitor is tested in its own physical rectangle.
  for (const Monitor& monitor : available_monitors()) {
    const double left = monitor.position.x;
    const double top = monitor.position.y;
    // Right and bottom edges are exclusive: with two scale 1 monitors side by side, the first 1920
    // wide, x = 1920 falls in the second only.
    if (x >= left && y >= top && x < left + monitor.size.width && y < top + monitor.size.height) {
      return monitor;
    }
  }
  return std::nullopt;
}

PhysicalPosition NativeScreen::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return {};
  double x = 0;
  double y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  // The pointer is still logical here, as this lookup expects, so the monitor is found before its
  // scale is applied.
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y));
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  // Scaling comes before rounding to keep the fraction: 100.5 at scale 2 gives 201, where rounding
  // first would give 202.
  return {static_cast<std::int32_t>(std::lround(x * scale)),
          static_cast<std::int32_t>(std::lround(y * scale))};
}

}  // namespace tolvi::platform::gtk
