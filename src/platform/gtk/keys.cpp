#include "platform/gtk/keys.hpp"

#include <array>

namespace tolvi::platform::gtk {
namespace {

struct NamedKey {
  std::string_view name;
  guint keyval;
};

constexpr std::array named_keys{
    NamedKey{"space", GDK_KEY_space},
    NamedKey{"tab", GDK_KEY_Tab},
    NamedKey{"enter", GDK_KEY_Return},
    NamedKey{"escape", GDK_KEY_Escape},
    NamedKey{"backspace", GDK_KEY_BackSpace},
    NamedKey{"delete", GDK_KEY_Delete},
    NamedKey{"insert", GDK_KEY_Insert},
    NamedKey{"home", GDK_KEY_Home},
    NamedKey{"end", GDK_KEY_End},
    NamedKey{"pageup", GDK_KEY_Page_Up},
    NamedKey{"pagedown", GDK_KEY_Page_Down},
    NamedKey{"up", GDK_KEY_Up},
    NamedKey{"down", GDK_KEY_Down},
    NamedKey{"left", GDK_KEY_Left},
    NamedKey{"right", GDK_KEY_Right},
};

}  // namespace

guint keyval_for(std::string_view key) {
  if (key.size() == 1) {
    // Printable ASCII keys: the key value of the character itself.
    const guint keyval = gdk_unicode_to_keyval(static_cast<unsigned char>(key.front()));
    return gdk_keyval_to_lower(keyval);
  }
  for (const NamedKey& entry : named_keys) {
    if (entry.name == key) return entry.keyval;
  }
  // f1 to f24.
  if (key.size() >= 2 && key.size() <= 3 && key.front() == 'f') {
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
