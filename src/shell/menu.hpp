#pragma once
// The default application menu: standard items with their default texts and key
// bindings, and the six submenus, built as a menu tree (platform::MenuNode).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/menu.hpp"

namespace tolvi::shell {

using platform::AboutMetadata;
using platform::Accelerator;
using platform::Predefined;

inline constexpr std::string_view window_menu_id = "__weft_window_menu__";
inline constexpr std::string_view help_menu_id = "__weft_help_menu__";
// A development build's own View items (the shell acts on them; pages never hear of them).
inline constexpr std::string_view reload_menu_id = "__weft_reload__";
inline constexpr std::string_view toggle_devtools_menu_id = "__weft_toggle_devtools__";

// One standard item. Without a text of its own it shows its kind's default text.
struct StandardItem {
  Predefined kind = Predefined::separator;
  std::optional<std::string> text;
  bool enabled = true;
  std::optional<AboutMetadata> about;  // About only
};

// What the default menu is made from.
struct MenuInputs {
  std::string package_name;  // application submenu title and About name
  std::string version;       // package version as text
  std::optional<std::string> copyright;
  std::optional<std::string> publisher;
  // A development build's development address; absent in a release build.
  std::optional<std::string> development_address;
};

// The kind's default text, mnemonic markers included; Hide, Quit and About end with the
// running application's name.
std::string default_text(Predefined kind, std::string_view app_name);

// "&&" becomes "&", every other "&" is dropped.
std::string remove_mnemonics(std::string_view text);

// The key binding a kind fixes (empty key when it has none).
Accelerator kind_accelerator(Predefined kind);

// The text an item shows: its own or the default, mnemonic markers removed.
std::string item_text(const StandardItem& item, std::string_view app_name);

// The About metadata of the default menu.
AboutMetadata default_about(const MenuInputs& inputs);

// The menu node of a standard item (kind predefined, or separator), with its text resolved
// against the running application's name and the accelerator its kind fixes.
platform::MenuNode::Ptr standard_node(const StandardItem& item, std::string_view app_name);

// The default menu: application submenu, File, Edit, View, Window, Help. Item texts use the
// running application's name; submenus and items without a fixed identifier get made ones.
// In a development build View also holds Reload (Ctrl+R) and Toggle Developer Tools
// (Ctrl+Shift+I), and About says that the build is one and what it loads.
platform::MenuNode::Ptr default_menu(const MenuInputs& inputs, std::string_view app_name);

}  // namespace tolvi::shell
