#pragma once
// A menu exported on D-Bus as com.canonical.dbusmenu, the interface tray hosts read a
// StatusNotifierItem's menu from. The host asks for the layout and the items' properties and
// sends events back; a click on an item reports the item's id.
//
// Items get numeric ids (0 is the root) that stay the same while an item with the same id
// stays in the menu; the n-th item with a given id keeps the number of the n-th one before.
// Replacing the items emits ItemsPropertiesUpdated for items whose properties changed and,
// when items were added, removed or moved, LayoutUpdated with a new revision.

#include <gio/gio.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/menu_tree.hpp"

namespace tolvi::platform::gtk {

class DbusMenu {
 public:
  // Called on the main thread with the id of a clicked item (enabled, neither a separator
  // nor a submenu).
  using Activate = std::function<void(const std::string& id)>;

  explicit DbusMenu(Activate on_activate);
  ~DbusMenu();  // unexports
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  void set_items(const std::vector<TrayMenuItem>& items);

  // Exports the menu at `path` on `connection`, replacing an earlier export.
  std::expected<void, std::string> export_on(GDBusConnection* connection, const std::string& path);
  void unexport();

  // The layout revision: it grows whenever the menu's structure changes.
  std::uint32_t revision() const;

  struct State;  // defined in the source file

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tolvi::platform::gtk
