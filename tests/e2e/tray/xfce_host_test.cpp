// The tray icon against a real tray host: the systray plugin of Debian's xfce4-panel (4.18),
// which runs the StatusNotifierWatcher itself, on this executable's private session bus and
// the test's X server, with a panel configuration of its own (xfconfd keeps it in a
// temporary folder). The host's bus calls, read with dbus-monitor, show what it did with a
// click: Activate or ContextMenu on the item, or a menu shown from /MenuBar.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../harness.hpp"
#include "bus_fixture.hpp"
#include "menu_nodes.hpp"
#include "platform/gtk/status_notifier.hpp"

namespace tolvi::e2e {
namespace {

using platform::MenuKind;
using platform::MenuNode;
using platform::TrayRegistration;
using platform::gtk::StatusNotifierItem;
using tray_test::BusClient;
using tray_test::run_until;

constexpr const char* panel_binary = "/usr/bin/xfce4-panel";
constexpr const char* xfconfd_binary = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";

// One panel along the top of the screen holding only the systray plugin.
constexpr const char* panel_config = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

// Iterates the default main context (the icon and the client live there) until `done`.
bool wait_for(const std::function<bool()>& done,
              std::chrono::seconds limit = tray_test::wait_limit) {
  const guint poll = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const bool held = run_until(done, limit);
  g_source_remove(poll);
  return held;
}

// Lets the host and the X server settle for a while, serving the bus meanwhile.
void settle(int milliseconds) {
  bool done = false;
  g_timeout_add(
      milliseconds,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &done);
  run_until([&] { return done; });
}

class XfceHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::access(panel_binary, X_OK), 0)
        << "xfce4-panel is not installed (tools/install-deps.sh)";
    ASSERT_EQ(::access(xfconfd_binary, X_OK), 0)
        << "xfconf is not installed (tools/install-deps.sh)";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server (xvfb-run)";
    bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    config_home =
        std::filesystem::temp_directory_path() / ("tolvi-xfce-" + std::to_string(::getpid()));
    const auto folder = config_home / "xfce4/xfconf/xfce-perchannel-xml";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "xfce4-panel.xml") << panel_config;
    const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", config_home.string()},
                                                    {"DBUS_SESSION_BUS_ADDRESS", bus}};
    monitor = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/dbus-monitor", "--address", bus, "type='method_call'"});
    ASSERT_TRUE(monitor->wait_stdout_line("signal")) << monitor->stderr_text();
    xfconfd = std::make_unique<Process>(std::vector<std::string>{xfconfd_binary}, env);
    ASSERT_TRUE(wait_for([&] { return client.name_has_owner("org.xfce.Xfconf"); }))
        << xfconfd->stderr_text();
    panel = std::make_unique<Process>(std::vector<std::string>{panel_binary, "--disable-wm-check"},
                                      env);
    ASSERT_TRUE(wait_for([&] { return client.name_has_owner("org.kde.StatusNotifierWatcher"); }))
        << panel->stderr_text();
  }

  void TearDown() override {
    item.reset();
    panel.reset();
    xfconfd.reset();
    monitor.reset();
    std::filesystem::remove_all(config_home);
  }

  // Makes the icon (a solid red square, found on screen by its colour).
  void make_item(MenuNode::Ptr menu) {
    platform::TrayIconSetup setup;
    setup.id = "xfce-host-test";
    setup.title = "Tray test";
    std::vector<std::uint8_t> red;
    for (int i = 0; i < 22 * 22; ++i) red.insert(red.end(), {255, 0, 0, 255});
    setup.icon = tray_test::image(22, 22, std::move(red));
    setup.menu = std::move(menu);
    setup.on_activate = [this](int, int) { calls.push_back("activate"); };
    setup.on_context_menu = [this](int, int) { calls.push_back("context-menu"); };
    item = std::make_unique<StatusNotifierItem>(std::move(setup), [this](const MenuNode& chosen) {
      calls.push_back("menu:" + chosen.id());
    });
    ASSERT_TRUE(wait_for([&] { return item->registration() == TrayRegistration::registered; }));
    ASSERT_TRUE(wait_for([&] { return icon_position().has_value(); })) << "the icon never showed";
  }

  // The icon's centre on screen.
  std::optional<std::pair<int, int>> icon_position() {
    const x11::Geometry screen = x11::screen();
    const int rows = 64;
    CommandResult shot =
        run_command({"import", "-window", "root", "-crop",
                     std::to_string(screen.width) + "x" + std::to_string(rows) + "+0+0", "-depth",
                     "8", "rgb:-"});
    if (shot.out.size() < std::size_t(screen.width) * rows * 3) return std::nullopt;
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < screen.width; ++x) {
        const auto* p =
            reinterpret_cast<const unsigned char*>(shot.out.data()) + (y * screen.width + x) * 3;
        if (p[0] > 240 && p[1] < 20 && p[2] < 20) {
          sx += x;
          sy += y;
          ++n;
        }
      }
    }
    if (n < 16) return std::nullopt;
    return std::pair{int(sx / n), int(sy / n)};
  }

  // Makes a change to the icon and waits for the host to read the item again (GetAll),
  // and then for a moment in which it reads what follows (a new menu's layout); false when
  // it does not read the item.
  bool host_reads(const std::function<void()>& change) {
    const std::size_t seen = monitor->stdout_text().size();
    change();
    const bool read = wait_for(
        [&] {
          return monitor->stdout_text().find(
                     "path=/StatusNotifierItem; interface=org.freedesktop.DBus.Properties; "
                     "member=GetAll",
                     seen) != std::string::npos;
        },
        std::chrono::seconds(10));
    settle(1000);
    return read;
  }

  // Clicks the icon with `button` and returns the host's method calls that the click led to,
  // as dbus-monitor shows them: once the host has reacted (or did not within a while), and
  // a moment more for what follows.
  std::string click(int button) {
    const auto at = icon_position();
    if (!at) return "no icon on screen";
    const std::size_t seen = monitor->stdout_text().size();
    x11::click(at->first, at->second, button);
    wait_for(
        [&] {
          const std::string after = monitor->stdout_text().substr(seen);
          return menu_shown(after) || called(after, "Activate") || called(after, "ContextMenu");
        },
        std::chrono::seconds(5));
    settle(500);
    std::string after = monitor->stdout_text().substr(seen);
    x11::keys({"Escape"});  // closes a menu the click opened
    settle(300);
    return after;
  }

  // The host reads the menu (GetLayout, AboutToShow, Event: libdbusmenu-gtk reads the
  // layout again as it shows the menu) in the calls after a click.
  static bool menu_shown(const std::string& calls) {
    return calls.find("path=/MenuBar; interface=com.canonical.dbusmenu;") != std::string::npos;
  }
  static bool called(const std::string& calls, const std::string& member) {
    return calls.find("interface=org.kde.StatusNotifierItem; member=" + member) !=
           std::string::npos;
  }

  BusClient client;
  std::string bus;
  std::filesystem::path config_home;
  std::unique_ptr<Process> monitor;
  std::unique_ptr<Process> xfconfd;
  std::unique_ptr<Process> panel;
  std::unique_ptr<StatusNotifierItem> item;
  MenuNode::Ptr model;
  std::vector<std::string> calls;
};

TEST_F(XfceHostTest, MenuChangesMadeAtRunTimeReachTheHost) {
  model = MenuNode::make(MenuKind::menu, "tray");
  platform::MenuItemOptions dark;
  dark.text = "Dark mode";
  dark.checked = true;
  ASSERT_TRUE(model->append(MenuNode::make(MenuKind::check, "dark", dark)));

  // An icon made without a menu: a left click is an activation.
  make_item(nullptr);
  std::string host = click(1);
  EXPECT_TRUE(called(host, "Activate")) << host;

  // A menu added later: the host reads the item again, and right-click shows the menu.
  EXPECT_TRUE(host_reads([&] { item->set_menu(model); }));
  host = click(3);
  EXPECT_TRUE(menu_shown(host)) << host;

  // Chosen in the tray menu, the check item flips in the model.
  {
    const auto at = icon_position();
    ASSERT_TRUE(at);
    const std::size_t seen = monitor->stdout_text().size();
    x11::click(at->first, at->second, 3);
    ASSERT_TRUE(wait_for([&] { return menu_shown(monitor->stdout_text().substr(seen)); }));
    settle(500);
    x11::keys({"Down", "Return"});
    ASSERT_TRUE(wait_for([&] {
      return std::find(calls.begin(), calls.end(), "menu:dark") != calls.end();
    })) << monitor->stdout_text().substr(seen);
    EXPECT_FALSE(model->children()[0]->checked());
  }

  // An item the model gains later reaches the host by itself, with no menu handed over: the
  // host reads the layout again, and the new item can be chosen there.
  {
    const std::size_t seen = monitor->stdout_text().size();
    platform::MenuItemOptions later;
    later.text = "Later";
    ASSERT_TRUE(model->append(MenuNode::make(MenuKind::normal, "later", later)));
    EXPECT_TRUE(wait_for([&] {
      return monitor->stdout_text().find("member=GetLayout", seen) != std::string::npos;
    })) << monitor->stdout_text().substr(seen);
    const auto at = icon_position();
    ASSERT_TRUE(at);
    x11::click(at->first, at->second, 3);
    ASSERT_TRUE(wait_for([&] { return menu_shown(monitor->stdout_text().substr(seen)); }));
    settle(500);
    x11::keys({"Down", "Down", "Return"});
    ASSERT_TRUE(wait_for([&] {
      return std::find(calls.begin(), calls.end(), "menu:later") != calls.end();
    })) << monitor->stdout_text().substr(seen);
  }

  // Show the menu on a left click: a left click opens the menu and activates nothing.
  calls.clear();
  EXPECT_TRUE(host_reads([&] { item->set_item_is_menu(true); }));
  host = click(1);
  EXPECT_TRUE(menu_shown(host)) << host;
  EXPECT_FALSE(called(host, "Activate")) << host;

  // No menu any more: right-click shows none.
  EXPECT_TRUE(host_reads([&] { item->set_item_is_menu(false); }));
  EXPECT_TRUE(host_reads([&] { item->set_menu(nullptr); }));
  host = click(3);
  EXPECT_FALSE(menu_shown(host)) << host;
}

}  // namespace
}  // namespace tolvi::e2e
