#pragma once
// The GDK key value of a key in the menu model's naming: a character key is that character
// (letters lower case), a named key a lower-case name ("f5", "pageup", "enter", "space").

#include <gdk/gdk.h>

#include <string_view>

namespace tolvi::platform::gtk {

// 0 when the name stands for no key.
guint keyval_for(std::string_view key);

}  // namespace tolvi::platform::gtk
