/*
 * Turns a key name into a GDK key value by trying a single character first, then the table of
 * names, then the function keys, and gives 0 when none of them matches.
 */
#include "platform/gtk/keys.hpp"

#include <array>

#include "support/names.hpp"

namespace tolvi::platform::gtk {
namespace {

constexpr auto named_keys = std::to_array<support::Named<guint>>({
    {"space", GDK_KEY_space},
    {"tab", GDK_KEY_Tab},
    {"enter", GDK_KEY_Return},
    {"escape", GDK_KEY_Escape},
    {"backspace", GDK_KEY_BackSpace},
    {"delete", GDK_KEY_Delete},
    {"insert", GDK_KEY_Insert},
    {"home", GDK_KEY_Home},
    {"end", GDK_KEY_End},
    {"pageup", GDK_KEY_Page_Up},
    {"pagedown", GDK_KEY_Page_Down},
    {"up", GDK_KEY_Up},
    {"down", GDK_KEY_Down},
    {"left", GDK_KEY_Left},
    {"right", GDK_KEY_Right},
});

}  // namespace

guint keyval_for(std::string_view key) {
  if (key.size() == 1) {
    // Printable ASCII keys: the key value of the character itself.
    const guint keyval = gdk_unicode_to_keyval(static_cast<unsigned char>(key.front()));
    // "A" and "a" end up as the same key value, so Shift counts only as a modifier.
    return gdk_keyval_to_lower(keyval);
  }
  if (auto keyval = support::value_named(named_keys, key)) return *keyval;
  // f1 to f24.
  if (key.size() >= 2 && key.size() <= 3 && key.front() == 'f') {
    // "f12" reads 1, then 1 * 10 + 2 = 12, and becomes GDK_KEY_F1 + 11, as GDK numbers these keys
    // in a row. "f0" and "f25" fall outside the range and give 0.
    int number = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return 0;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24) return GDK_KEY_F1 + guint(number - 1);
  }
  return 0;
}

}  // namespace tolvi::platform::gtk
