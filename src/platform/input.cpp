/*
 * Translates mouse button numbers with stateless switches, and counts click series by comparing
 * each press with the one stored before it.
 */
#include "platform/input.hpp"

#include <cmath>

namespace tolvi::platform {

std::optional<int> extra_button_from_x11(unsigned x11_button) {
  switch (x11_button) {
    case 8:
      return back_button;
    case 9:
      return forward_button;
    default:
      return std::nullopt;
  }
}

unsigned buttons_bit(int dom_button) {
  switch (dom_button) {
    case 0:
      return 1;
    case 1:
      return 4;
    case 2:
      return 2;
    case back_button:
      return 8;
    case forward_button:
      return 16;
    default:
      return 0;
  }
}

int ClickCounter::press(int button, std::uint32_t time_ms, double x, double y,
                        std::uint32_t max_interval_ms, double max_distance) {
  // Event times are 32-bit milliseconds that wrap; unsigned subtraction copes with that.
  const bool continues = count_ > 0 && button == button_ &&
                         static_cast<std::uint32_t>(time_ms - time_ms_) <= max_interval_ms &&
                         std::abs(x - x_) <= max_distance && std::abs(y - y_) <= max_distance;
  // The stored time and place are those of the latest press, not of the first in the series. With
  // a limit of 500 ms, presses at 0, 400 and 800 ms count 1, 2, 3, though the last is 800 ms after
  // the first.
  count_ = continues ? count_ + 1 : 1;
  button_ = button;
  time_ms_ = time_ms;
  x_ = x;
  y_ = y;
  return count_;
}

}  // namespace tolvi::platform
