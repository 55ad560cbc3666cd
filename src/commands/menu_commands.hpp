#pragma once
// The menu group: menus a page builds from menu nodes (platform/menu.hpp) kept in its resource
// table, installed as the application menu or a window's menu, or shown as context menus.
// Items are named as `[rid, kind]`; replies that name an item give `[rid, id, kind]` with
// kind one of "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined" (menu_args.hpp).
//
// Commands (arguments are members of the JSON body):
//   new {kind, options?, handler?}            -> [rid, id]
//   append / prepend {rid, kind, items}       -> null
//   insert {rid, kind, items, position}       -> null
//   remove {rid, kind, item}                  -> null
//   remove_at {rid, kind, position}           -> the removed item, or null
//   items {rid, kind}                         -> [[rid, id, kind], ...]
//   get {rid, kind, id}                       -> the item with that id (nested submenus
//                                                searched too), or null
//   popup {rid, kind, window?, at?}           -> null; a context menu of the window
//   create_default                            -> [rid, id] of a copy of the default menu
//   set_as_app_menu {rid}                     -> the previous app menu as [rid, id], or null
//   set_as_window_menu {rid, window?}         -> the window's previous own menu, or null
//   set_as_windows_menu_for_nsapp {rid}, set_as_help_menu_for_nsapp {rid} -> null
//   text / set_text {rid, kind, text}, is_enabled / set_enabled {rid, kind, enabled},
//   is_checked / set_checked {rid, checked}, set_accelerator {rid, kind, accelerator},
//   set_icon {rid, icon}
// Each activation of an item sends its id, as text, on the channel given as that item's
// handler, or else on the handler of the nearest node above it that has one.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command_group.hpp"
#include "bridge/resources.hpp"
#include "commands/menu_args.hpp"
#include "platform/menu.hpp"

namespace tolvi::bridge {
class Host;

template <>
struct ResourceType<platform::MenuNode> {
  static constexpr std::string_view name = "Menu";
};
}  // namespace tolvi::bridge

namespace tolvi::commands {

// What the menu group needs from the shell besides the Host (which gives the application menu
// and the default one): the standard items' texts and key bindings as the default menu has
// them.
struct MenuShell {
  // The text a predefined item shows by default (the application's name filled in).
  std::function<std::string(platform::Predefined)> standard_text;
  // The key binding a predefined item has by default, if any.
  std::function<std::optional<platform::Accelerator>(platform::Predefined)> standard_accelerator;
};

std::unique_ptr<bridge::CommandGroup> make_menu_commands(bridge::Host& host, MenuShell shell);

// The node a `[rid, kind]` item reference (menu_args.hpp) names in the page's resource table,
// refused as the menu group refuses: `resource id <n> is invalid`, `... is not a Menu` (an
// object that is no menu node), `... is not a Check` (a node of another kind). Main thread.
// Other groups that take menus (the tray's `menu`) use it; activations of the items of such a
// menu reach their handlers when the backend reports them through ApplicationSetup::on_menu.
std::expected<platform::MenuNode::Ptr, std::string> find_menu_item(bridge::Host& host,
                                                                   std::string_view webview_label,
                                                                   const ItemRef& ref);

}  // namespace tolvi::commands
