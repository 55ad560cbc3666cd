#pragma once
// The tray group: tray icons the page makes, with an icon, a title, a tooltip and a menu, and
// the clicks of a tray host reported on the icon's handler channel.
//
// Tray icons belong to the application, not to the page that made them: they are kept in an
// application-wide registry by their id and stay when that page goes. Their resource ids are
// per page like every resource: `get_by_id` gives the calling page one for an icon another
// page made.
//
// Commands (arguments are members of the JSON body):
//   new {options, handler?}          -> [rid, id]; options: id, icon, menu, tooltip, title,
//                                       tempDirPath, iconAsTemplate, menuOnLeftClick,
//                                       showMenuOnLeftClick
//   get_by_id {id}                   -> rid or null
//   remove_by_id {id}                -> null; the icon leaves the tray
//   set_icon {rid, icon}             set_menu {rid, menu}          set_tooltip {rid, tooltip}
//   set_title {rid, title}           set_visible {rid, visible}
//   set_show_menu_on_left_click {rid, onLeft}
//   set_temp_dir_path {rid, path}    set_icon_as_template {rid, asTemplate}   (no effect here)
//   set_icon_with_as_template {rid, icon, asTemplate}                        (as set_icon)
// The setters answer null.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_group.hpp"
#include "bridge/resources.hpp"
#include "commands/menu_args.hpp"
#include "platform/tray.hpp"

namespace tolvi::bridge {
class Host;
}

namespace tolvi::commands {

struct TrayEntry;

// Makes the native icon (platform::Application::create_tray_icon).
using TrayIconFactory =
    std::function<std::unique_ptr<platform::TrayIcon>(platform::TrayIconSetup setup)>;

// Menus are looked up as the menu group does (find_menu_item) and handed to the icon, which
// shows the model's menu itself, as a menu bar does. A choice in a tray menu goes the way of
// a choice in a menu bar: the backend reports it as it reports every menu's
// (platform::ApplicationSetup::on_menu).
std::unique_ptr<bridge::CommandGroup> make_tray_commands(bridge::Host& host,
                                                         TrayIconFactory create_icon);

}  // namespace tolvi::commands

namespace tolvi::bridge {
template <>
struct ResourceType<commands::TrayEntry> {
  static constexpr std::string_view name = "TrayIcon";
};
}  // namespace tolvi::bridge
