// One instance per desktop session: a second launch on the same session bus brings the
// running window forward and ends with status 0; without a usable bus every launch runs on
// its own, and none of them hangs.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace tolvi::e2e {
namespace {

using SingleInstanceTest = ShellTest;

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
