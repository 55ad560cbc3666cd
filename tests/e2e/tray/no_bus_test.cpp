// A tray icon where there is no session bus, or where it goes away: creating, changing and
// removing the icon still work, end without waiting on anything, and show nothing.

#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bus_fixture.hpp"
#include "menu_nodes.hpp"
#include "platform/gtk/status_notifier.hpp"

namespace tolvi::tray_test {
namespace {

using platform::TrayIconSetup;
using platform::TrayRegistration;
using platform::TrayStatus;
using platform::gtk::StatusNotifierItem;

// Builds a StatusNotifierItem from a full setup, waits with run_until until it reports no_bus,
// then runs its setters and destroys it. One test gets there by pointing the environment at no
// reachable bus before construction, the other by stopping a PrivateBus the item has already
// reached. Every callback, the menu's included, adds to calls, which must stay at 0 because no
// host is there to make a call.
class NoBusTest : public ::testing::Test {
 protected:
  TrayIconSetup full_setup() {
    TrayIconSetup setup;
    setup.id = "no-bus";
    setup.title = "Tolvi";
    setup.tooltip = {"Tolvi", "offline"};
    setup.icon = image(1, 1, {1, 2, 3, 4});
    setup.menu = menu({menu_item("a", "A")});
    auto record = [this](int, int) { ++calls; };
    setup.on_activate = record;
    setup.on_secondary_activate = record;
    setup.on_context_menu = record;
    setup.on_scroll = [this](int, platform::ScrollOrientation) { ++calls; };
    return setup;
  }

  // Sets an icon and a menu and then takes both away, with an empty image and a null menu, so
  // adding and removing are both exercised on each run.
  static void change_everything(StatusNotifierItem& item) {
    item.set_title("Changed");
    item.set_tooltip({"Changed", ""});
    item.set_status(TrayStatus::passive);
    item.set_icon(image(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}));
    item.set_icon({});
    item.set_item_is_menu(true);
    item.set_menu(menu({menu_item("b", "B")}));
    item.set_menu(nullptr);
  }

  int calls = 0;
};

TEST_F(NoBusTest, WithoutASessionBusTheIconWorksAndShowsNowhere) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  std::string runtime_dir = (testing::TempDir() + "tray-no-bus-XXXXXX");
  // mkdtemp replaces the six X in the buffer itself, so from here on runtime_dir holds the real
  // path of a new, empty folder.
  ASSERT_NE(mkdtemp(runtime_dir.data()), nullptr);
  const std::vector<Case> cases = {
      {"an address where no bus listens",
       [] { setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvi-tray-bus", 1); }},
      {"no address, no display and no bus in the runtime folder",
       [&] {
         unsetenv("DBUS_SESSION_BUS_ADDRESS");
         unsetenv("DISPLAY");
         unsetenv("WAYLAND_DISPLAY");
         setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to come before the item is built, since the item starts looking for the bus from then
    // on.
    c.prepare();
    auto item = std::make_unique<StatusNotifierItem>(
        full_setup(), [this](const platform::MenuNode&) { ++calls; });
    change_everything(*item);  // while the bus is still being looked for
    ASSERT_TRUE(run_until([&] { return item->registration() == TrayRegistration::no_bus; }));
    change_everything(*item);
    item.reset();
    EXPECT_EQ(calls, 0);
  }
}

TEST_F(NoBusTest, WhenTheBusGoesAwayTheIconKeepsWorking) {
  PrivateBus bus;
  bus.start();
  auto item = std::make_unique<StatusNotifierItem>(full_setup(),
                                                   [this](const platform::MenuNode&) { ++calls; });
  // Proves a live connection first. Without this wait the bus could stop before the item reached
  // it, and the test would repeat the case of a bus never found.
  ASSERT_TRUE(
      run_until([&] { return item->registration() == TrayRegistration::waiting_for_host; }));
  bus.stop();
  ASSERT_TRUE(run_until([&] { return item->registration() == TrayRegistration::no_bus; }));
  change_everything(*item);
  item.reset();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace tolvi::tray_test
