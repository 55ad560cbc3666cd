/*
 * Acts as a Wayland client that types, clicks and moves the pointer through virtual devices.
 * Connecting binds the seat and two device managers from the registry, uploads a keymap and
 * creates both devices. The input methods then send requests on that one connection, and each ends
 * in a roundtrip, so the compositor has processed the events by the time the call returns. Key
 * names are looked up in the same keymap the compositor received, which keeps the codes sent and
 * their meaning in agreement.
 */
#include "wayland_input.hpp"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace tolvi::e2e {

struct WaylandInput::State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboard_manager = nullptr;
  zwlr_virtual_pointer_manager_v1* pointer_manager = nullptr;
  zwp_virtual_keyboard_v1* keyboard = nullptr;
  zwlr_virtual_pointer_v1* pointer = nullptr;
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;

  // The null checks let connect() drop a half-built State on any early return. Proxies go before
  // the connection they belong to, and the roundtrip delivers the destroy requests before the
  // disconnect.
  ~State() {
    if (keyboard) zwp_virtual_keyboard_v1_destroy(keyboard);
    if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
    if (keyboard_manager) zwp_virtual_keyboard_manager_v1_destroy(keyboard_manager);
    if (pointer_manager) zwlr_virtual_pointer_manager_v1_destroy(pointer_manager);
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    if (display) {
      wl_display_roundtrip(display);
      wl_display_disconnect(display);
    }
    if (keymap) xkb_keymap_unref(keymap);
    if (xkb) xkb_context_unref(xkb);
  }

  // Milliseconds of a monotonic clock, cut to the protocol's 32 bits, so the value wraps about
  // every 49.7 days. Only differences between timestamps mean anything.
  static std::uint32_t now() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }

  // The evdev code of the first key whose first level gives `keysym`.
  std::optional<std::uint32_t> key_for(xkb_keysym_t keysym) const {
    // Only layout 0, level 0 is searched, so a symbol that needs Shift is not found: "z" has a key
    // here, "Z" gives nullopt.
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap);
         code <= xkb_keymap_max_keycode(keymap); ++code) {
      const xkb_keysym_t* syms = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms);
      for (int i = 0; i < count; ++i) {
        // For example, the q key is XKB keycode 24 and is returned as evdev code 16.
        if (syms[i] == keysym) return code - 8;  // XKB keycodes are evdev codes + 8
      }
    }
    return std::nullopt;
  }

  void key(std::uint32_t code, bool pressed) {
    zwp_virtual_keyboard_v1_key(
        keyboard, now(), code,
        pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  }
};

namespace {

// Runs once for each global the compositor announces, during the first roundtrip in connect(). The
// first seat wins and later ones are ignored.
void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t) {
  auto* state = static_cast<WaylandInput::State*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && state->seat == nullptr) {
    state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    state->keyboard_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    state->pointer_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  }
}

// Removals need no action, but libwayland aborts on an event whose listener slot is null.
void on_global_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registry_listener = {on_global, on_global_remove};

}  // namespace

WaylandInput::WaylandInput(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because unique_ptr can delete State only where the type is complete; the header
// merely declares it.
WaylandInput::~WaylandInput() = default;

std::unique_ptr<WaylandInput> WaylandInput::connect(std::string& error) {
  auto state = std::make_unique<State>();
  state->display = wl_display_connect(nullptr);
  if (!state->display) {
    error = "cannot connect to the Wayland display (WAYLAND_DISPLAY)";
    return nullptr;
  }
  state->registry = wl_display_get_registry(state->display);
  // The listener keeps this raw pointer. It stays valid when the unique_ptr is moved into the
  // WaylandInput, as the State itself does not move.
  wl_registry_add_listener(state->registry, &registry_listener, state.get());
  // The globals arrive as events, so the three checked members are still null until this returns.
  wl_display_roundtrip(state->display);
  if (!state->seat || !state->keyboard_manager || !state->pointer_manager) {
    error = "the compositor offers no seat, virtual keyboard or virtual pointer";
    return nullptr;
  }

  // A US keymap, handed to the compositor as a file.
  state->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  state->keymap = xkb_keymap_new_from_names(state->xkb, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!state->keymap) {
    error = "cannot compile a US keymap";
    return nullptr;
  }
  char* text = xkb_keymap_get_as_string(state->keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  // The terminating NUL counts towards the size sent with the keymap.
  const std::size_t size = std::strlen(text) + 1;
  const int fd = memfd_create("weft-keymap", MFD_CLOEXEC);
  // A short write counts as failure, since the compositor would otherwise get a truncated keymap.
  const bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
  std::free(text);
  if (!written) {
    if (fd >= 0) close(fd);
    error = "cannot write the keymap";
    return nullptr;
  }
  state->keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(state->keyboard_manager, state->seat);
  // The protocol demands a keymap before the first key event.
  zwp_virtual_keyboard_v1_keymap(state->keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<std::uint32_t>(size));
  // libwayland duplicated the descriptor when the request was queued, so this copy can go.
  close(fd);
  state->pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(state->pointer_manager, state->seat);
  // Requests return no status; a protocol error shows up only as a failed roundtrip.
  if (wl_display_roundtrip(state->display) < 0) {
    error = "the compositor refused the virtual devices";
    return nullptr;
  }
  return std::unique_ptr<WaylandInput>(new WaylandInput(std::move(state)));
}

// Every name is resolved before the first event is sent, so a false return leaves no key held
// down.
bool WaylandInput::chord(std::string_view chord) {
  struct Modifier {
    std::string_view name;
    xkb_keysym_t keysym;
    const char* xkb_name;
  };
  static constexpr Modifier modifiers[] = {
      {"ctrl", XKB_KEY_Control_L, XKB_MOD_NAME_CTRL},
      {"shift", XKB_KEY_Shift_L, XKB_MOD_NAME_SHIFT},
      {"alt", XKB_KEY_Alt_L, XKB_MOD_NAME_ALT},
      {"super", XKB_KEY_Super_L, XKB_MOD_NAME_LOGO},
  };
  std::vector<std::string> parts;
  // "ctrl+shift+z" becomes "ctrl", "shift", "z". Even an empty chord yields one part, so
  // parts.back() is valid.
  for (std::size_t start = 0;;) {
    const auto plus = chord.find('+', start);
    parts.emplace_back(chord.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::vector<std::uint32_t> held;
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const Modifier* found = nullptr;
    for (const Modifier& modifier : modifiers) {
      if (parts[i] == modifier.name) found = &modifier;
    }
    if (!found) return false;
    auto code = state_->key_for(found->keysym);
    if (!code) return false;
    held.push_back(*code);
    // The bit position is the modifier's index in the keymap: with Shift at 0 and Control at 2,
    // "ctrl+shift" gives 1 | 4 = 5.
    mask |= 1u << xkb_keymap_mod_get_index(state_->keymap, found->xkb_name);
  }
  xkb_keysym_t keysym = xkb_keysym_from_name(parts.back().c_str(), XKB_KEYSYM_NO_FLAGS);
  if (keysym == XKB_KEY_NoSymbol) {
    // The exact spelling is tried first because case can tell keysyms apart, as in "q" and "Q";
    // this fallback accepts "escape" for Escape.
    keysym = xkb_keysym_from_name(parts.back().c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
  }
  auto code = keysym == XKB_KEY_NoSymbol ? std::nullopt : state_->key_for(keysym);
  if (!code) return false;

  for (std::uint32_t modifier : held) state_->key(modifier, true);
  // The protocol carries modifier state in a request of its own, apart from the key events, so it
  // must precede the main key.
  if (mask != 0) zwp_virtual_keyboard_v1_modifiers(state_->keyboard, mask, 0, 0, 0);
  state_->key(*code, true);
  state_->key(*code, false);
  for (auto it = held.rbegin(); it != held.rend(); ++it) state_->key(*it, false);
  // Clears the state set above, or the modifiers would still apply to later keys.
  if (mask != 0) zwp_virtual_keyboard_v1_modifiers(state_->keyboard, 0, 0, 0, 0);
  sync();
  return true;
}

// The compositor scales x/width and y/height to the layout: x 720 of 1440 is halfway across.
// Coordinates must not be negative, as the casts would wrap them to huge values.
void WaylandInput::move_pointer(int x, int y, int width, int height) {
  zwlr_virtual_pointer_v1_motion_absolute(
      state_->pointer, State::now(), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
      static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  zwlr_virtual_pointer_v1_frame(state_->pointer);
  sync();
}

void WaylandInput::button(int x11_button, bool pressed) {
  // Button 1 has no case below and keeps this value.
  std::uint32_t code = BTN_LEFT;
  switch (x11_button) {
    case 2:
      code = BTN_MIDDLE;
      break;
    case 3:
      code = BTN_RIGHT;
      break;
    case 8:
      code = BTN_SIDE;
      break;
    case 9:
      code = BTN_EXTRA;
      break;
    default:
      break;
  }
  zwlr_virtual_pointer_v1_button(
      state_->pointer, State::now(), code,
      pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  // A frame closes the group of pointer events that belong together.
  zwlr_virtual_pointer_v1_frame(state_->pointer);
  sync();
}

void WaylandInput::sync() { wl_display_roundtrip(state_->display); }

}  // namespace tolvi::e2e
