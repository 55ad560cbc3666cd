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
#include "platform/menu_tree.hpp"
#include "platform/tray.hpp"

namespace tolvi::bridge {
class Host;
}

namespace tolvi::commands {

struct TrayEntry;

// A menu as a tray icon shows it: a view of one menu of the menu model, not a copy that keeps
// state of its own.
class TrayMenuSource {
 public:
  virtual ~TrayMenuSource() = default;
  // The menu's top-level items as they are now.
  virtual std::vector<platform::MenuNode> items() const = 0;
  // `changed` runs on the main thread after every change to the menu or to an item in it, for
  // as long as the returned handle is kept.
  virtual std::shared_ptr<void> watch(std::function<void()> changed) = 0;
  // An item was chosen in the tray: it is reported as a click on the item in a page-built menu.
  virtual void activate(const std::string& item_id) = 0;
};

// Finds the menu a `[rid, kind]` argument names in the page's resource table. Errors are the
// refusal texts.
using TrayMenuLookup = std::function<std::expected<std::shared_ptr<TrayMenuSource>, std::string>(
    bridge::Host& host, std::string_view webview_label, const ItemRef& menu)>;

// Makes the native icon (platform::Application::create_tray_icon).
using TrayIconFactory =
    std::function<std::unique_ptr<platform::TrayIcon>(platform::TrayIconSetup setup)>;

// `find_menu` empty: no menu exists in any table, so every `[rid, kind]` is refused as the
// resource table refuses it.
std::unique_ptr<bridge::CommandGroup> make_tray_commands(bridge::Host& host,
                                                         TrayIconFactory create_icon,
                                                         TrayMenuLookup find_menu = {});

}  // namespace tolvi::commands

namespace tolvi::bridge {
template <>
struct ResourceType<commands::TrayEntry> {
  static constexpr std::string_view name = "TrayIcon";
};
}  // namespace tolvi::bridge
