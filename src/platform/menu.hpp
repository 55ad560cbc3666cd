#pragma once
// A native menu bar as plain data: what the native side renders. Each item names a
// standard action (its kind) and carries its final title and key binding.

#include <optional>
#include <string>
#include <vector>

namespace tolvi::platform {

// The standard item kinds, in their fixed order. Each kind is also the native action the
// item performs.
enum class MenuItemKind {
  separator,
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  minimize,
  maximize,
  fullscreen,
  hide,
  hide_others,
  show_all,
  close_window,
  quit,
  about,
  services,
  bring_all_to_front,
};
inline constexpr int menu_item_kind_count = 18;

// A key binding in the platform-neutral modifier set. `command` is the primary modifier;
// the native side maps it to its own (Control on GTK). An empty key means no binding.
struct Accelerator {
  bool shift = false;
  bool control = false;
  bool alt = false;  // Option
  bool command = false;
  std::string key;  // a letter key is lower case
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Metadata shown by the About action. The native side uses only some of the fields.
struct AboutMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> short_version;
  std::vector<std::string> authors;
  std::optional<std::string> comments;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> website;
  std::optional<std::string> website_label;
  std::optional<std::string> credits;
  friend bool operator==(const AboutMetadata&, const AboutMetadata&) = default;
};

struct MenuItem {
  MenuItemKind kind = MenuItemKind::separator;
  std::string title;
  Accelerator accelerator;
  bool enabled = true;
  std::optional<AboutMetadata> about;  // About items only
};

struct Submenu {
  std::string title;
  std::optional<std::string> id;
  bool enabled = true;
  std::vector<MenuItem> items;
};

struct MenuBar {
  std::vector<Submenu> submenus;
};

}  // namespace tolvi::platform
