#pragma once
// The tray icon as a freedesktop StatusNotifierItem, spoken directly over GDBus.
//
// Each icon has its own connection to the session bus, owns the bus name
// org.kde.StatusNotifierItem-<pid>-<n>, exports the item at /StatusNotifierItem and its menu
// (com.canonical.dbusmenu) at /MenuBar, and registers with org.kde.StatusNotifierWatcher
// by that bus name, again whenever a watcher appears. The session bus is reached off the
// main thread and nothing waits for it: without a watcher or without any bus the icon is
// created and updated all the same and shows nowhere. Destroying the icon closes its
// connection, which takes the name off the bus and so the icon out of every tray.
//
// Icons travel as pixels (IconPixmap): the image at its own size (at most 256 pixels on its
// longer side) and centred in squares of 16, 22, 32 and 48 pixels.

#include <gio/gio.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gtk/dbus_menu.hpp"
#include "platform/gtk/dbus_support.hpp"
#include "platform/tray.hpp"

namespace tolvi::platform::gtk {

// A method call to the item (org.kde.StatusNotifierItem), read from its parameters.
struct ItemCall {
  enum class Kind { activate, secondary_activate, context_menu, scroll };
  Kind kind = Kind::activate;
  int x = 0;  // activate, secondary_activate, context_menu
  int y = 0;
  int delta = 0;  // scroll
  ScrollOrientation orientation = ScrollOrientation::vertical;
};

// Reads a call as the bus delivers it (`parameters` of the method's signature); an unknown
// method is an error.
std::expected<ItemCall, BusError> read_item_call(std::string_view method, GVariant* parameters);

class StatusNotifierItem final : public TrayIcon {
 public:
  static constexpr const char* object_path = "/StatusNotifierItem";
  static constexpr const char* menu_path = "/MenuBar";
  // The Menu property when the icon has no menu (the value Qt and KDE hosts understand).
  static constexpr const char* no_menu_path = "/NO_DBUSMENU";
  // The longest side of the icon's own-size pixmap; larger images are scaled down to it.
  static constexpr int max_icon_size = 256;

  // A choice in the menu goes to `on_menu_choice` (a check item already flipped in the
  // model), as a menu bar hands its choices to the application. Main thread.
  explicit StatusNotifierItem(TrayIconSetup setup, DbusMenu::Activate on_menu_choice = {});
  ~StatusNotifierItem() override;
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // The bus name the icon owns, or will own once on the bus.
  const std::string& bus_name() const;

  void set_icon(support::Image icon) override;
  void set_title(std::string title) override;
  void set_tooltip(TrayToolTip tooltip) override;
  void set_status(TrayStatus status) override;
  void set_item_is_menu(bool item_is_menu) override;
  void set_menu(MenuNode::Ptr menu) override;
  TrayRegistration registration() const override;

  struct Impl;  // defined in the source file

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tolvi::platform::gtk
