#pragma once
// A tray icon: an icon in the desktop's notification area (system tray) with a title, a
// tooltip and an optional menu. Every member is called on the main thread only, and every
// callback runs there.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/menu_tree.hpp"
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
  std::optional<std::vector<TrayMenuItem>> menu;  // the top-level items; none: no menu

  // Positions are screen coordinates as the host reports them (0, 0 when it does not know).
  std::function<void(int x, int y)> on_activate;            // primary click
  std::function<void(int x, int y)> on_secondary_activate;  // middle click
  std::function<void(int x, int y)> on_context_menu;        // context click, hosts without menu
  std::function<void(int delta, ScrollOrientation)> on_scroll;
  // A menu item was chosen. A check item that shows a node of the menu model has been
  // flipped in the model first, as the menu bar flips it; the owner of the model hands over
  // the new menu, so the model stays the one source of truth.
  std::function<void(const std::string& id)> on_menu_activate;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;  // removes the icon from the tray

  virtual void set_icon(support::Image icon) = 0;  // an empty image removes the icon
  virtual void set_title(std::string title) = 0;
  virtual void set_tooltip(TrayToolTip tooltip) = 0;
  virtual void set_status(TrayStatus status) = 0;
  virtual void set_item_is_menu(bool item_is_menu) = 0;
  // Replaces the menu. Items keep their native identity while their ids stay, so a host
  // that shows the menu updates in place.
  virtual void set_menu(std::optional<std::vector<TrayMenuItem>> menu) = 0;

  virtual TrayRegistration registration() const = 0;
};

}  // namespace tolvi::platform
