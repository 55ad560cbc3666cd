#pragma once
// A tray icon's menu as the tray exports it: a snapshot of a menu of the menu model
// (platform/menu.hpp) taken by tray_menu_items, with every item's id, kind, state and
// children, and the model's node each item shows. It owns no state of its own: the tray
// group takes a new snapshot after every change to the model and hands it to the icon, and a
// choice made in the tray acts on the node itself, as one made in the menu bar does. Only
// submenus have children.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/menu.hpp"
#include "support/image.hpp"

namespace tolvi::platform {

enum class TrayMenuItemKind { normal, check, icon, predefined, submenu, separator };

struct TrayMenuItem {
  std::string id;  // reported when the item is activated
  TrayMenuItemKind kind = TrayMenuItemKind::normal;
  std::string text;  // shown as it is: no mnemonic characters
  bool enabled = true;
  bool checked = false;     // check items
  Accelerator accelerator;  // an empty key means none
  // The standard action of a predefined item; its separator kind is a separator.
  std::optional<Predefined> predefined;
  support::Image icon;                 // icon items; empty: none
  std::vector<TrayMenuItem> children;  // submenus
  // The model's node the item shows; empty for items not taken from the model.
  std::weak_ptr<MenuNode> node;
};

// The items of `menu` (a menu or submenu of the model) as they are now, nested submenus
// included.
std::vector<TrayMenuItem> tray_menu_items(const MenuNode& menu);

}  // namespace tolvi::platform
