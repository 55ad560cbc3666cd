// One instance per desktop session: a second launch on the same session bus brings the
// running window forward and ends with status 0; without a usable bus every launch runs on
// its own, and none of them hangs.

#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <expected>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace tolvi::e2e {
namespace {

using SingleInstanceTest = ShellTest;

constexpr const char* identifier = "com.quenvar.tolvipro.desktop";
constexpr const char* object_path = "/com/quenvar/tolvipro/desktop";

// The address of a private session bus for this test alone, kept up by a shell that waits.
struct PrivateBus {
  Process daemon{{"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c",
                  "echo \"bus: $DBUS_SESSION_BUS_ADDRESS\"; exec sleep 600"}};
  std::string address;
  PrivateBus() {
    if (auto line = daemon.wait_stdout_line("bus: ")) address = line->substr(5);
  }
};

class BusInstanceTest : public ShellTest {
 protected:
  // Starts the shell on `bus` with the driver page; its main window once the page has loaded
  // (0 when the bus or the window is missing).
  x11::WindowId launch_on(const PrivateBus& bus) {
    EXPECT_FALSE(bus.address.empty()) << bus.daemon.stderr_text();
    if (bus.address.empty()) return 0;
    launch("driver.html", {{"DBUS_SESSION_BUS_ADDRESS", bus.address}});
    report("loaded");
    return main_window();
  }
};

// Calls org.freedesktop.Application.Activate on the running instance, from a connection of
// another process's kind: empty on success, else the error's message.
std::expected<void, std::string> activate(const std::string& bus, GVariant* platform_data) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      bus.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) {
    std::string message = error->message;
    g_error_free(error);
    return std::unexpected("cannot connect: " + message);
  }
  GVariant* reply = g_dbus_connection_call_sync(connection, identifier, object_path,
                                                "org.freedesktop.Application", "Activate",
                                                g_variant_new("(@a{sv})", platform_data), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &error);
  g_object_unref(connection);
  if (!reply) {
    std::string message = error->message;
    g_error_free(error);
    return std::unexpected(message);
  }
  g_variant_unref(reply);
  return {};
}

GVariant* startup_data(const std::string& startup_id) {
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&data, "{sv}", "desktop-startup-id",
                        g_variant_new_string(startup_id.c_str()));
  return g_variant_builder_end(&data);
}

// The window's last user-interaction time as GTK gives it to the window manager
// (_NET_WM_USER_TIME); empty when unset.
std::string user_time(x11::WindowId window) {
  CommandResult time = run_command({"xprop", "-id", std::to_string(window), "_NET_WM_USER_TIME"});
  const auto at = time.out.find(" = ");
  if (at == std::string::npos) return "";
  std::string value = time.out.substr(at + 3);
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

TEST_F(BusInstanceTest, ActivateTakesOnlyASaneStartupIdAndRefusesAnOverLargeCall) {
  PrivateBus bus;
  const x11::WindowId window = launch_on(bus);
  ASSERT_NE(window, 0u);

  struct Case {
    std::string what;
    std::string startup_id;
    bool answered;     // false: a D-Bus error
    std::string time;  // the time the id carries
    bool used;         // the window took the id's time
  };
  const Case cases[] = {
      {"a startup id over 16 MiB", std::string(17 << 20, 'x') + "_TIME1001", false, "1001", false},
      {"a startup id over the length limit", std::string(300, 'x') + "_TIME1002", true, "1002",
       false},
      {"a startup id with a newline", "launch\n1_TIME1003", true, "1003", false},
      {"a startup id with a space", "launch 1_TIME1004", true, "1004", false},
      {"a sane startup id", "launch-1_TIME1005", true, "1005", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = activate(bus.address, startup_data(c.startup_id));
    EXPECT_EQ(answer.has_value(), c.answered) << (answer ? "" : answer.error());
    ASSERT_TRUE(shell->running()) << diagnostics();
    // A round trip through the page: the instance has handled the call.
    Json version = run_in_page("return await window.__WEFT__.invoke('plugin:app|version');");
    EXPECT_EQ(version["value"], "0.1.0") << version.dump();
    if (c.used) {
      EXPECT_TRUE(eventually([&] { return user_time(window) == c.time; })) << user_time(window);
    } else {
      EXPECT_NE(user_time(window), c.time);
    }
  }
}

// A second launch forwards the launcher's startup id and activation token, and the running
// instance presents its window with the one that fits the display (here X11: the startup
// id first, else the token).
TEST_F(BusInstanceTest, SecondLaunchForwardsTheStartupIdAndTheActivationToken) {
  PrivateBus bus;
  const x11::WindowId window = launch_on(bus);
  ASSERT_NE(window, 0u);
  Process monitor({"/usr/bin/dbus-monitor", "--address", bus.address,
                   "type='method_call',interface='org.freedesktop.Application'"});
  ASSERT_TRUE(monitor.wait_stdout_line("signal"))  // NameAcquired: the monitor is on the bus
      << monitor.stderr_text();

  struct Case {
    std::string what;
    std::string startup_id;  // DESKTOP_STARTUP_ID; empty: unset
    std::string token;       // XDG_ACTIVATION_TOKEN; empty: unset
    std::string time;        // the window's user time afterwards
  };
  const Case cases[] = {
      {"a startup id alone", "launch-1_TIME2001", "", "2001"},
      {"an activation token alone", "", "token-2_TIME2002", "2002"},
      {"both", "launch-3_TIME2003", "token-3_TIME2503", "2003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto second = start_test_shell(server.app_address(), {},
                                   {{"DBUS_SESSION_BUS_ADDRESS", bus.address},
                                    {"DESKTOP_STARTUP_ID", c.startup_id},
                                    {"XDG_ACTIVATION_TOKEN", c.token},
                                    {"XDG_DATA_HOME", data_home()},
                                    {"XDG_CACHE_HOME", cache_home()}});
    auto status = second->wait_exit();
    ASSERT_TRUE(status) << "the second launch did not end\n" << second->stderr_text();
    EXPECT_TRUE(status->exited && status->code == 0) << *status << "\n" << second->stderr_text();
    EXPECT_TRUE(eventually([&] { return user_time(window) == c.time; }))
        << "user time " << user_time(window);
    for (const std::string& forwarded : {c.startup_id, c.token}) {
      if (forwarded.empty()) continue;
      EXPECT_TRUE(eventually([&] {
        return monitor.stdout_text().find("\"" + forwarded + "\"") != std::string::npos;
      })) << monitor.stdout_text();
    }
  }
  const std::string seen = monitor.stdout_text();
  EXPECT_NE(seen.find("\"desktop-startup-id\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"activation-token\""), std::string::npos) << seen;
  EXPECT_TRUE(shell->running());
}

TEST_F(SingleInstanceTest, SecondLaunchBringsTheFirstWindowForwardAndExitsZero) {
  // A private session bus for this test alone, kept up by a shell that waits.
  Process bus({"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c",
               "echo \"bus: $DBUS_SESSION_BUS_ADDRESS\"; exec sleep 600"});
  auto line = bus.wait_stdout_line("bus: ");
  ASSERT_TRUE(line) << bus.stderr_text();
  const std::map<std::string, std::string> env = {{"DBUS_SESSION_BUS_ADDRESS", line->substr(5)}};

  launch("driver.html", env);
  report("loaded");
  const x11::WindowId first = main_window();
  ASSERT_NE(first, 0u);
  // Something else has the keyboard now.
  x11::focus_nothing();
  ASSERT_NE(x11::focused_window(), first);

  auto second = start_test_shell(server.app_address(), {},
                                 {{"DBUS_SESSION_BUS_ADDRESS", line->substr(5)},
                                  {"XDG_DATA_HOME", data_home()},
                                  {"XDG_CACHE_HOME", cache_home()}});
  auto status = second->wait_exit();
  ASSERT_TRUE(status) << "the second launch did not end\n" << second->stderr_text();
  EXPECT_TRUE(status->exited && status->code == 0) << *status << "\n" << second->stderr_text();

  // On Wayland only the compositor moves the focus, and only for a launch that hands over
  // the activation token its launcher gave it (XDG_ACTIVATION_TOKEN); this launch has none,
  // so there the window is not expected to come forward.
  if (!on_wayland()) {
    EXPECT_TRUE(eventually([&] { return x11::focused_window() == first; }))
        << "focused: " << x11::focused_window() << ", first window: " << first;
  }
  EXPECT_EQ(x11::windows_titled("Tolvi PRO"), std::vector<x11::WindowId>{first});
  EXPECT_TRUE(shell->running());
  // The first instance goes on working as before.
  Json version = run_in_page("return await window.__WEFT__.invoke('plugin:app|version');");
  EXPECT_EQ(version["value"], "0.1.0") << version.dump();
}

TEST_F(SingleInstanceTest, WithoutAUsableBusEachLaunchRunsOnItsOwn) {
  // A socket that takes connections and never answers them: a bus that hangs.
  const std::string silent_path = data_home() + "-silent-bus";
  const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, silent_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 8), 0);

  struct Case {
    std::string name;
    std::string bus;
  };
  const Case cases[] = {
      {"unsupported address", "disabled:"},
      {"no bus at the address", "unix:path=" + data_home() + "-no-bus"},
      {"a bus that never answers", "unix:path=" + silent_path},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::map<std::string, std::string> env = {{"DBUS_SESSION_BUS_ADDRESS", c.bus}};
    launch("blank.html", env);
    auto other = start_test_shell(server.app_address(), {},
                                  {{"DBUS_SESSION_BUS_ADDRESS", c.bus},
                                   {"XDG_DATA_HOME", data_home()},
                                   {"XDG_CACHE_HOME", cache_home()}});
    EXPECT_TRUE(x11::find_window(shell->pid(), "Tolvi PRO")) << diagnostics();
    EXPECT_TRUE(x11::find_window(other->pid(), "Tolvi PRO")) << other->stderr_text();
    EXPECT_TRUE(shell->running());
    EXPECT_TRUE(other->running());
    other.reset();
    shell.reset();
  }
  ::close(silent);
}

}  // namespace
}  // namespace tolvi::e2e
