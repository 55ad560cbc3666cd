#pragma once
// A virtual keyboard and pointer on a wlroots compositor's seat (sway in the Wayland lane),
// through the virtual-keyboard and wlr virtual-pointer protocols: the headless compositor has
// no input devices of its own, and without a keyboard no window ever gets the focus.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tolvi::e2e {

class WaylandInput {
 public:
  // Connects to WAYLAND_DISPLAY and adds both devices to the seat; nullptr (and `error` set)
  // when the compositor offers either protocol not.
  static std::unique_ptr<WaylandInput> connect(std::string& error);
  ~WaylandInput();
  WaylandInput(const WaylandInput&) = delete;
  WaylandInput& operator=(const WaylandInput&) = delete;

  // A chord in xdotool's spelling ("ctrl+q", "Escape", "ctrl+shift+z"): the modifiers go down,
  // the key is pressed and released, the modifiers come up. False for an unknown key name.
  bool chord(std::string_view chord);
  // The pointer to (x, y) of the output layout whose size is `width` x `height`.
  void move_pointer(int x, int y, int width, int height);
  // An X11 button number (1 left, 2 middle, 3 right, 8 back, 9 forward) goes down or up.
  void button(int x11_button, bool pressed);
  // Waits until the compositor has handled everything sent so far.
  void sync();

  struct State;  // the connection and the devices (wayland_input.cpp)

 private:
  explicit WaylandInput(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tolvi::e2e
