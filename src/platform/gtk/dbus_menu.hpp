#pragma once
// A menu of the menu model exported on D-Bus as com.canonical.dbusmenu, the interface tray
// hosts read a StatusNotifierItem's menu from. The host asks for the layout and the items'
// properties and sends events back; a click on an item that can be chosen goes where a
// choice in the menu bar goes.
//
// The export reads the model itself, as the menu bar does (platform/menu_export.hpp numbers
// its items and watches them): a change to the model is announced to the host with
// ItemsPropertiesUpdated for the items whose properties changed and, when items came or
// went, LayoutUpdated with a new revision and the nearest item that holds the change. The
// changes of one turn of the main loop go out together, and every call is answered from the
// model as it is at that moment.

#include <gio/gio.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/dbus_support.hpp"
#include "platform/menu.hpp"

namespace tolvi::platform::gtk {

class DbusMenu {
 public:
  // Called on the main thread with the item the host chose (enabled, neither a separator nor
  // a submenu), after the reply went out and a check item was flipped in the model.
  using Activate = std::function<void(const MenuNode& item)>;

  DbusMenu(MenuNode::Ptr menu, Activate on_activate);
  ~DbusMenu();  // unexports
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Shows `menu` in place of the menu shown so far.
  void set_menu(MenuNode::Ptr menu);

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
    std::int32_t number = 0;  // its dbusmenu id
    MenuNode::Ptr node;       // the model's node
  };
  // One method call of the interface, with `parameters` of the method's signature as the
  // bus delivers them: the reply, and the items it chose, in order. The caller answers,
  // flips the chosen check items and then tells the owner; this only brings the export up
  // to date with the model first (announcing what changed), and calls nobody.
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
