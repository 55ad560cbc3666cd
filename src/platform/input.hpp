#pragma once
// Input on a web view that the backend handles itself and reports to the shell: drags of
// files from other applications and the back / forward mouse buttons.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvi::platform {

// ---- drags from outside the web view

enum class DragPhase { entered, over, dropped, left };

// One step of a drag. `x`/`y` are the pointer position measured from the web view's
// top-left corner in logical pixels (window points), already truncated to whole numbers.
struct DragEvent {
  DragPhase phase = DragPhase::entered;
  std::vector<std::string> paths;  // local file paths; entered / dropped only
  int x = 0;
  int y = 0;
};

// ---- the back and forward mouse buttons

// DOM button numbers of the two extra buttons.
inline constexpr int back_button = 3;
inline constexpr int forward_button = 4;

// The DOM button that an X11 button number stands for when it is one of the two extra
// buttons (8 → 3, 9 → 4); nullopt for every other button.
std::optional<int> extra_button_from_x11(unsigned x11_button);

// The bit a DOM button number sets in MouseEvent.buttons (0 → 1, 1 → 4, 2 → 2, 3 → 8,
// 4 → 16); 0 for anything else.
unsigned buttons_bit(int dom_button);

// A press or release of an extra button, which the web view itself never gets: the shell
// replays it to the page as a DOM event.
struct ExtraButtonEvent {
  bool release = false;  // "mouseup" when true, "mousedown" otherwise
  int button = back_button;
  unsigned buttons = 0;  // buttons held after this press / release, as MouseEvent.buttons
  double x = 0;          // pointer position in the page's viewport (CSS pixels)
  double y = 0;
  double screen_x = 0;  // window's screen position plus the pointer position
  double screen_y = 0;
  int detail = 1;  // click count
  bool ctrl = false;
  bool meta = false;
  bool shift = false;
  bool alt = false;
};

// Counts clicks the way the DOM's `detail` does: a press of the same button soon enough
// after the previous one and near enough to it continues the series.
class ClickCounter {
 public:
  // `time_ms` is the event time; returns the click count of this press.
  int press(int button, std::uint32_t time_ms, double x, double y, std::uint32_t max_interval_ms,
            double max_distance);
  // The count of the latest press (for the matching release).
  int last_count() const { return count_; }

 private:
  int button_ = -1;
  std::uint32_t time_ms_ = 0;
  double x_ = 0;
  double y_ = 0;
  int count_ = 0;
};

}  // namespace tolvi::platform
