#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/window_commands.hpp"
#include "fake_host.hpp"

namespace tolvi::commands {
namespace {

using bridge::Json;
using testing::describe;
using testing::FakeHost;
using testing::run_command;

platform::Monitor sample_monitor(std::optional<std::string> name) {
  platform::Monitor m;
  m.name = std::move(name);
  m.size = {2560, 1600};
  m.position = {-2560, 0};
  m.work_area_size = {2560, 1570};
  m.work_area_position = {-2560, 30};
  m.scale_factor = 2.0;
  return m;
}

class WindowCommandsTest : public ::testing::Test {
 protected:
  WindowCommandsTest() : group(make_window_commands(host)) {
    // Both windows: a 1440x900 page under a title bar 28 pixels high.
    for (const char* label : {"main", "second"}) {
      auto& window = host.add_window(label);
      window.title_text = "Tolvi PRO";
      window.page().size_value = {1440, 900};
      window.outer_size_value = {1440, 928};
      window.inner_position_value = {240, 118};
      window.outer_position_value = {240, 90};
    }
    host.find_window("main")->monitor = sample_monitor("DP-1");
    auto& other = *host.find_window("second");
    other.title_text = "Second";
    other.fullscreen = true;
    other.focused = false;
    other.theme_value = platform::Theme::dark;
    other.scale = 1.5;
    other.page().size_value = {800, 600};
    other.outer_position_value = {-10, -20};
  }

  std::string run(std::string_view command, Json body = Json::object(),
                  std::string webview = "main") {
    return describe(run_command(host, *group, command, std::move(body), std::move(webview)));
  }

  FakeHost host;
  std::unique_ptr<bridge::CommandGroup> group;
};

// Each query's reply for the calling window ("main") and for `label` "second".
TEST_F(WindowCommandsTest, QueryReplyForms) {
  struct Case {
    std::string command, own, second;
  };
  const std::vector<Case> cases = {
      {"is_fullscreen", "ok false", "ok true"},
      {"is_focused", "ok true", "ok false"},
      {"is_resizable", "ok true", "ok true"},
      {"is_always_on_top", "ok false", "ok false"},
      {"is_decorated", "ok true", "ok true"},
      {"is_closable", "ok true", "ok true"},
      {"is_maximizable", "ok true", "ok true"},
      {"is_minimizable", "ok true", "ok true"},
      {"is_maximized", "ok false", "ok false"},
      {"is_minimized", "ok false", "ok false"},
      {"is_visible", "ok true", "ok true"},
      {"is_enabled", "ok true", "ok true"},
      {"inner_size", R"(ok {"width":1440,"height":900})", R"(ok {"width":800,"height":600})"},
      {"outer_size", R"(ok {"width":1440,"height":928})", R"(ok {"width":1440,"height":928})"},
      {"inner_position", R"(ok {"x":240,"y":118})", R"(ok {"x":240,"y":118})"},
      {"outer_position", R"(ok {"x":240,"y":90})", R"(ok {"x":-10,"y":-20})"},
      {"scale_factor", "ok 1.0", "ok 1.5"},
      {"title", R"(ok "Tolvi PRO")", R"(ok "Second")"},
      {"theme", R"(ok "light")", R"(ok "dark")"},
      {"current_monitor",
       R"(ok {"name":"DP-1","size":{"width":2560,"height":1600},"position":{"x":-2560,"y":0},)"
       R"("workArea":{"position":{"x":-2560,"y":30},"size":{"width":2560,"height":1570}},)"
       R"("scaleFactor":2.0})",
       "ok null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.command), c.own) << c.command;
    EXPECT_EQ(run(c.command, {{"label", ""}}), c.own) << c.command << " with empty label";
    EXPECT_EQ(run(c.command, {{"label", nullptr}}), c.own) << c.command << " with null label";
    EXPECT_EQ(run(c.command, {{"label", "second"}}), c.second) << c.command;
  }
}

TEST_F(WindowCommandsTest, LabelSelectorFailures) {
  for (const auto* command :
       {"title", "is_visible", "inner_size", "current_monitor", "available_monitors",
        "primary_monitor", "internal_toggle_maximize", "theme", "scale_factor"}) {
    const std::string name = command;
    EXPECT_EQ(run(name, {{"label", "other"}}), R"(err "window not found")") << name;
    EXPECT_EQ(run(name, {{"label", "Main"}}), R"(err "window not found")") << name;
    EXPECT_EQ(run(name, {{"label", 5}}), "err \"invalid args `label` for command `" + name +
                                             "`: invalid type: integer `5`, expected a string\"")
        << name;
    EXPECT_EQ(run(name, Json::object(), "gone"), R"(err "window not found")")
        << name << " from a web view that no longer exists";
    EXPECT_EQ(describe(run_command(host, *group, name, bridge::Bytes{1, 2})),
              "err \"command " + name +
                  " expected a value for key label but the IPC call used a bytes payload\"")
        << name;
  }
}

TEST_F(WindowCommandsTest, SetTitleThenTitle) {
  EXPECT_EQ(run("set_title", {{"value", "Invoices — Tolvi"}}), "ok null");
  EXPECT_EQ(run("title"), R"(ok "Invoices — Tolvi")");
  EXPECT_EQ(run("title", {{"label", "second"}}), R"(ok "Second")");

  EXPECT_EQ(run("set_title", {{"label", "second"}, {"value", ""}}), "ok null");
  EXPECT_EQ(run("title", {{"label", "second"}}), R"(ok "")");

  EXPECT_EQ(run("set_title", Json::object()),
            R"(err "command set_title missing required key value")");
  EXPECT_EQ(run("set_title", {{"value", nullptr}}),
            "err \"invalid args `value` for command `set_title`: invalid type: null, expected a "
            "string\"");
  EXPECT_EQ(run("set_title", {{"value", true}}),
            "err \"invalid args `value` for command `set_title`: invalid type: boolean `true`, "
            "expected a string\"");
  EXPECT_EQ(run("set_title", {{"label", "other"}, {"value", "x"}}), R"(err "window not found")");
  EXPECT_EQ(run("title"), R"(ok "Invoices — Tolvi")");
}

TEST_F(WindowCommandsTest, ToggleMaximizeOnlyWhenResizable) {
  auto& main = *host.find_window("main");
  EXPECT_EQ(run("internal_toggle_maximize"), "ok null");
  EXPECT_TRUE(main.maximized);
  EXPECT_EQ(run("is_maximized"), "ok true");
  EXPECT_EQ(run("internal_toggle_maximize"), "ok null");
  EXPECT_FALSE(main.maximized);

  main.options.resizable = false;
  EXPECT_EQ(run("internal_toggle_maximize"), "ok null");
  EXPECT_FALSE(main.maximized);
  EXPECT_EQ(main.maximize_toggles, 2);
}

TEST_F(WindowCommandsTest, ScreenQueries) {
  EXPECT_EQ(run("primary_monitor"), "ok null");
  EXPECT_EQ(run("available_monitors"), "ok []");

  auto& screen = host.screen();
  screen.monitors = {sample_monitor(std::nullopt), sample_monitor("HDMI-1")};
  screen.monitors[1].position = {0, 0};
  screen.primary_index = 1;
  screen.cursor = {-5, 7};

  const std::string unnamed =
      R"({"name":null,"size":{"width":2560,"height":1600},"position":{"x":-2560,"y":0},)"
      R"("workArea":{"position":{"x":-2560,"y":30},"size":{"width":2560,"height":1570}},)"
      R"("scaleFactor":2.0})";
  const std::string named =
      R"({"name":"HDMI-1","size":{"width":2560,"height":1600},"position":{"x":0,"y":0},)"
      R"("workArea":{"position":{"x":-2560,"y":30},"size":{"width":2560,"height":1570}},)"
      R"("scaleFactor":2.0})";
  EXPECT_EQ(run("primary_monitor"), "ok " + named);
  EXPECT_EQ(run("available_monitors"), "ok [" + unnamed + "," + named + "]");
  EXPECT_EQ(run("cursor_position"), R"(ok {"x":-5,"y":7})");
  EXPECT_EQ(run("monitor_from_point", {{"x", -100}, {"y", 10.5}}), "ok " + unnamed);
  EXPECT_EQ(run("monitor_from_point", {{"x", 100}, {"y", 10}}), "ok " + named);
  EXPECT_EQ(run("monitor_from_point", {{"x", 100}, {"y", -10}}), "ok null");
  EXPECT_EQ(run("monitor_from_point", {{"x", 1}}),
            R"(err "command monitor_from_point missing required key y")");
  EXPECT_EQ(run("monitor_from_point", {{"x", "1"}, {"y", 1}}),
            "err \"invalid args `x` for command `monitor_from_point`: invalid type: string "
            "\\\"1\\\", expected f64\"");
}

TEST_F(WindowCommandsTest, WindowListAndMobileOnlyCommands) {
  EXPECT_EQ(run("get_all_windows"), R"(ok ["main","second"])");
  EXPECT_EQ(run("activity_name"), R"(err "activity_name is not supported on this platform")");
  EXPECT_EQ(run("scene_identifier"), R"(err "scene_identifier is not supported on this platform")");
}

TEST_F(WindowCommandsTest, MonitorNamesWithInvalidUtf8AreRepaired) {
  host.find_window("main")->monitor = sample_monitor(std::string("B\xff", 2));
  const std::string reply = run("current_monitor");
  EXPECT_TRUE(reply.starts_with("ok {\"name\":\"B\xef\xbf\xbd\"")) << reply;
}

}  // namespace
}  // namespace tolvi::commands
