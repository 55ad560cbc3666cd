#pragma once
// A menu as a plain tree of items, as the native side renders it: every item has the id its
// activations report, a kind, its state and its children. Only submenus have children.

#include <optional>
#include <string>
#include <vector>

#include "platform/menu.hpp"
#include "support/image.hpp"

namespace tolvi::platform {

enum class MenuNodeKind { normal, check, icon, predefined, submenu, separator };

struct MenuNode {
  std::string id;  // reported when the item is activated
  MenuNodeKind kind = MenuNodeKind::normal;
  std::string text;  // shown as it is: no mnemonic characters
  bool enabled = true;
  bool checked = false;     // check items
  Accelerator accelerator;  // an empty key means none
  // The standard action of a predefined item; its separator kind is a separator.
  std::optional<MenuItemKind> predefined;
  support::Image icon;             // icon items; empty: none
  std::vector<MenuNode> children;  // submenus
};

}  // namespace tolvi::platform
