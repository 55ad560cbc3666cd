/*
 * Copies a menu's children, in order, into plain tray items. tray_item and tray_menu_items call
 * each other, so a node that holds children brings its whole subtree along; the menu passed in
 * gets no item itself.
 */
#include "platform/menu_tree.hpp"

namespace tolvi::platform {
namespace {

TrayMenuItemKind tray_kind(MenuKind kind) {
  switch (kind) {
    case MenuKind::menu:
    case MenuKind::submenu:
      return TrayMenuItemKind::submenu;
    case MenuKind::normal:
      return TrayMenuItemKind::normal;
    case MenuKind::check:
      return TrayMenuItemKind::check;
    case MenuKind::icon:
      return TrayMenuItemKind::icon;
    case MenuKind::predefined:
      return TrayMenuItemKind::predefined;
    case MenuKind::separator:
      return TrayMenuItemKind::separator;
  }
  // Reached only by a kind the switch does not list, which then shows as a normal item.
  return TrayMenuItemKind::normal;
}

TrayMenuItem tray_item(const MenuNode::Ptr& shown) {
  const MenuNode& node = *shown;
  TrayMenuItem item;
  // Held weakly, so the snapshot does not keep the node alive.
  item.node = shown;
  item.id = node.id();
  item.kind = tray_kind(node.kind());
  item.text = node.text();
  item.enabled = node.enabled();
  item.checked = node.checked();
  item.accelerator = node.accelerator().value_or(Accelerator{});
  // Other kinds leave `predefined` unset.
  if (node.kind() == MenuKind::predefined || node.kind() == MenuKind::separator) {
    item.predefined = node.predefined();
  }
  item.icon = node.icon().value_or(support::Image{});
  if (node.holds_children()) item.children = tray_menu_items(node);
  return item;
}

}  // namespace

std::vector<TrayMenuItem> tray_menu_items(const MenuNode& menu) {
  std::vector<TrayMenuItem> items;
  for (const MenuNode::Ptr& child : menu.children()) items.push_back(tray_item(child));
  return items;
}

}  // namespace tolvi::platform
