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
#include <string_view>
#include <vector>

#include "platform/gtk/dbus_support.hpp"
#include "platform/menu_tree.hpp"

namespace tolvi::platform::gtk {

class DbusMenu {
 public:
  // Called on the main thread with the id of a clicked item (enabled, neither a separator
  // nor a submenu), after a check item's node in the model has been flipped.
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

  // What one call may ask for or deliver; a call over a limit is answered with an error and
  // does nothing. Ids named more than once in a call count once, and a call chooses an
  // item at most once, so a caller cannot make a reply or the owner's work grow past the
  // menu's own size by repeating itself.
  static constexpr std::size_t max_ids_per_call = 65536;
  static constexpr std::size_t max_names_per_call = 64;
  static constexpr std::size_t max_events_per_call = 1024;

  // An item a call chose.
  struct Choice {
    std::int32_t number = 0;        // its dbusmenu id
    std::string id;                 // the model's id
    std::weak_ptr<MenuNode> check;  // a check item's node in the model, flipped when chosen
  };
  // One method call of the interface, with `parameters` of the method's signature as the
  // bus delivers them: the reply, and the items it chose, in order. The caller answers,
  // flips the chosen check items and then tells the owner; this sends nothing, changes
  // nothing and calls nobody.
  struct CallResult {
    BusReply reply;
    std::vector<Choice> clicked;
  };
  CallResult call(std::string_view method, GVariant* parameters) const;

  struct State;  // defined in the source file

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tolvi::platform::gtk
