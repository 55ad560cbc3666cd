#pragma once
// A tray icon: an icon in the desktop's notification area (system tray) with a title, a
// tooltip and an optional menu. Every member is called on the main thread only, and every
// callback runs there.

#include <functional>
#include <string>

#include "platform/menu.hpp"
#include "support/image.hpp"

namespace tolvi::platform {

// Active shows the icon; passive asks the host to hide it (or tuck it away).
enum class TrayStatus { passive, active, needs_attention };

enum class ScrollOrientation { vertical, horizontal };

struct TrayToolTip {
  std::string title;
  std::string description;
  friend bool operator==(const TrayToolTip&, const TrayToolTip&) = default;
};

// How far the icon got towards being shown by a tray host.
enum class TrayRegistration {
  connecting,        // the session bus is being reached
  no_bus,            // there is no session bus (or it went away): the icon shows nowhere
  waiting_for_host,  // on the bus, waiting for a tray host (watcher) to appear
  registered,        // a tray host knows the icon
};

struct TrayIconSetup {
  std::string id;  // stable identifier the tray host may use to remember the icon
  std::string title;
  TrayToolTip tooltip;
  TrayStatus status = TrayStatus::active;
  support::Image icon;  // empty: no icon
  // The host should show the menu on a primary click instead of reporting an activation.
  bool item_is_menu = false;
  // A menu of the menu model (its root's children are the menu's items); null: no menu. The
  // icon shows it as it is, every later change included, as a menu bar does.
  MenuNode::Ptr menu;

  // Positions are screen coordinates as the host reports them (0, 0 when it does not know).
  std::function<void(int x, int y)> on_activate;            // primary click
  std::function<void(int x, int y)> on_secondary_activate;  // middle click
  std::function<void(int x, int y)> on_context_menu;        // context click, hosts without menu
  std::function<void(int delta, ScrollOrientation)> on_scroll;
  // An item chosen in the menu goes where a choice in a menu bar goes (the backend's
  // application): a check item flips in the model, a predefined item performs its action,
  // and any other is reported through ApplicationSetup::on_menu.
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;  // removes the icon from the tray

  virtual void set_icon(support::Image icon) = 0;  // an empty image removes the icon
  virtual void set_title(std::string title) = 0;
  virtual void set_tooltip(TrayToolTip tooltip) = 0;
  virtual void set_status(TrayStatus status) = 0;
  virtual void set_item_is_menu(bool item_is_menu) = 0;
  // Shows `menu` (null: none) from now on. Items that also showed in the menu before keep
  // their identity, so a host that shows the menu updates in place.
  virtual void set_menu(MenuNode::Ptr menu) = 0;

  virtual TrayRegistration registration() const = 0;
};

}  // namespace tolvi::platform
