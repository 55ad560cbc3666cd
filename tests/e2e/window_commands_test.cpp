// The granted window and web-view queries in the real window: their replies right after
// start, the label selector, the title command and maximize toggling.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace tolvi::e2e {
namespace {

class WindowCommandsTest : public ShellTest {
 protected:
  void launch_driver() {
    launch("driver.html");
    report("loaded");
  }

  Json invoke(const std::string& cmd, const std::string& args_js = "{}") {
    return run_in_page("return await window.__WEFT__.invoke(" + Json(cmd).dump() + ", " + args_js +
                       ");");
  }
};

Json size(int width, int height) { return {{"width", width}, {"height", height}}; }
Json position(int x, int y) { return {{"x", x}, {"y", y}}; }

TEST_F(WindowCommandsTest, QueriesAnswerTheWindowsStateRightAfterStart) {
  launch_driver();
  x11::WindowId window = main_window();
  ASSERT_NE(window, 0u);
  // No window manager under Xvfb: the X window is the whole window, frame included.
  const x11::Geometry frame = x11::geometry(window);
  const x11::Geometry screen = x11::screen();
  const int menu_bar = frame.height - 900;  // the content sits below the menu bar
  ASSERT_GT(menu_bar, 0);
  // Positions on the desktop as the toolkit knows them: on Wayland, where no client learns
  // its place, they are relative to the window's own corner.
  const x11::Geometry origin = x11::toolkit_origin(window);
  const int x = frame.x - origin.x;
  const int y = frame.y - origin.y;

  // A monitor object without its name, which depends on the X server.
  Json monitor = {
      {"size", size(screen.width, screen.height)},
      {"position", position(0, 0)},
      {"workArea", {{"position", position(0, 0)}, {"size", size(screen.width, screen.height)}}},
      {"scaleFactor", 1}};
  struct Case {
    std::string cmd;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"plugin:window|inner_size", size(1440, 900)},
      {"plugin:window|outer_size", size(frame.width, frame.height)},
      {"plugin:window|outer_position", position(x, y)},
      {"plugin:window|inner_position", position(x, y + menu_bar)},
      {"plugin:window|scale_factor", 1},
      {"plugin:window|title", "Tolvi PRO"},
      {"plugin:window|theme", "light"},
      {"plugin:window|is_fullscreen", false},
      {"plugin:window|is_maximized", false},
      {"plugin:window|is_minimized", false},
      {"plugin:window|is_decorated", true},
      {"plugin:window|is_resizable", true},
      {"plugin:window|is_maximizable", true},
      {"plugin:window|is_minimizable", true},
      {"plugin:window|is_closable", true},
      {"plugin:window|is_visible", true},
      {"plugin:window|is_enabled", true},
      {"plugin:window|is_always_on_top", false},
      {"plugin:window|current_monitor", monitor},
      {"plugin:window|primary_monitor", monitor},
      {"plugin:window|available_monitors", Json::array({monitor})},
      {"plugin:window|get_all_windows", Json::array({"main"})},
      {"plugin:webview|get_all_webviews",
       Json::array({{{"windowLabel", "main"}, {"label", "main"}}})},
      {"plugin:webview|webview_position", position(0, menu_bar)},
      {"plugin:webview|webview_size", size(1440, 900)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    Json result = invoke(c.cmd);
    ASSERT_EQ(result["ok"], true) << result.dump();
    Json value = result["value"];
    // Monitor names are whatever the X server calls its outputs: a text or null.
    auto drop_name = [](Json& object) {
      if (!object.is_object()) return;
      EXPECT_TRUE(object["name"].is_string() || object["name"].is_null()) << object.dump();
      object.erase("name");
    };
    if (value.is_array()) {
      for (Json& item : value) drop_name(item);
    } else if (c.cmd.ends_with("_monitor")) {
      drop_name(value);
    }
    EXPECT_EQ(value, c.expected);
  }
}

// GTK's integer scale (GDK_SCALE) doubles every physical size; the logical window record
// stays 1440x900.
TEST_F(WindowCommandsTest, SizesArePhysicalPixelsAtScaleTwo) {
  launch("driver.html", {{"GDK_SCALE", "2"}});
  report("loaded");
  Json result = run_in_page(R"(
    const invoke = window.__WEFT__.invoke;
    return { inner: await invoke('plugin:window|inner_size'),
             scale: await invoke('plugin:window|scale_factor'),
             webview: await invoke('plugin:webview|webview_size'),
             ratio: window.devicePixelRatio, width: window.innerWidth };
  )");
  ASSERT_EQ(result["ok"], true) << result.dump();
  const Json& value = result["value"];
  EXPECT_EQ(value["inner"], size(2880, 1800));
  EXPECT_EQ(value["webview"], size(2880, 1800));
  EXPECT_EQ(value["scale"], 2);
  EXPECT_EQ(value["ratio"], 2);
  EXPECT_EQ(value["width"], 1440);
}

TEST_F(WindowCommandsTest, PointerAndPointQueries) {
  launch_driver();
  // The pointer's place in the toolkit's desktop coordinates: on the screen on X11, from the
  // window's corner on Wayland (the pointer is put inside the window there, where the client
  // sees it).
  const x11::WindowId window = main_window();
  ASSERT_NE(window, 0u);
  const x11::Geometry origin = x11::toolkit_origin(window);
  x11::move_pointer(origin.x + 123, origin.y + 234);
  Json result = run_in_page(R"(
    const invoke = window.__WEFT__.invoke;
    return {
      cursor: await invoke('plugin:window|cursor_position'),
      inside: await invoke('plugin:window|monitor_from_point', { x: 10, y: 10 }),
      outside: await invoke('plugin:window|monitor_from_point', { x: -5000, y: -5000 }),
      missing: await e2e.invoke('plugin:window|monitor_from_point', { x: 10 }),
    };
  )");
  ASSERT_EQ(result["ok"], true) << result.dump();
  const Json& value = result["value"];
  EXPECT_EQ(value["cursor"], position(123, 234));
  EXPECT_EQ(value["inside"]["position"], position(0, 0));
  EXPECT_EQ(value["outside"], nullptr);
  EXPECT_EQ(value["missing"]["error"], "command monitor_from_point missing required key y");
}

TEST_F(WindowCommandsTest, WindowOffEveryMonitorHasNoCurrentMonitor) {
  launch_driver();
  x11::WindowId window = main_window();
  ASSERT_NE(window, 0u);
  x11::move(window, 5000, 5000);
  EXPECT_TRUE(eventually([&] {
    return invoke("plugin:window|current_monitor")["value"].is_null();
  })) << invoke("plugin:window|current_monitor").dump();
}

// The theme follows GTK's dark-theme preference, read here from a settings file.
TEST_F(WindowCommandsTest, ThemeFollowsTheDarkThemePreference) {
  const std::string config = ::testing::TempDir() + "e2e-dark-theme";
  std::filesystem::create_directories(config + "/gtk-3.0");
  std::ofstream(config + "/gtk-3.0/settings.ini")
      << "[Settings]\ngtk-application-prefer-dark-theme=1\n";
  launch("driver.html", {{"XDG_CONFIG_HOME", config}});
  report("loaded");
  EXPECT_EQ(invoke("plugin:window|theme")["value"], "dark");
}

TEST_F(WindowCommandsTest, MonitorMembersComeInTheirFixedOrder) {
  launch_driver();
  Json keys = run_in_page(R"(
    const monitor = await window.__WEFT__.invoke('plugin:window|current_monitor');
    return [Object.keys(monitor), Object.keys(monitor.workArea)];
  )");
  EXPECT_EQ(keys["value"][0],
            Json::parse(R"(["name","size","position","workArea","scaleFactor"])"));
  EXPECT_EQ(keys["value"][1], Json::parse(R"(["position","size"])"));
}

TEST_F(WindowCommandsTest, LabelSelectsTheWindow) {
  launch_driver();
  struct Case {
    std::string args_js;
    bool ok;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"{ label: 'main' }", true, "Tolvi PRO"},
      {"{}", true, "Tolvi PRO"},
      {"{ label: 'other' }", false, "window not found"},
      {"{ label: 5 }", false,
       "invalid args `label` for command `title`: invalid type: integer `5`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args_js);
    Json result = invoke("plugin:window|title", c.args_js);
    EXPECT_EQ(result["ok"], c.ok) << result.dump();
    EXPECT_EQ(result[c.ok ? "value" : "error"], c.expected);
  }
  Json webview = invoke("plugin:webview|webview_size", "{ label: 'other' }");
  EXPECT_EQ(webview["error"], "webview not found") << webview.dump();
}

TEST_F(WindowCommandsTest, SetTitleChangesTheWindowsTitle) {
  launch_driver();
  Json result = run_in_page(R"(
    const set = await window.__WEFT__.invoke('plugin:window|set_title', { value: 'Renamed ✓' });
    const missing = await e2e.invoke('plugin:window|set_title', {});
    return { set, missing, title: await window.__WEFT__.invoke('plugin:window|title') };
  )");
  ASSERT_EQ(result["ok"], true) << result.dump();
  EXPECT_EQ(result["value"]["set"], nullptr);
  EXPECT_EQ(result["value"]["missing"]["error"], "command set_title missing required key value");
  EXPECT_EQ(result["value"]["title"], "Renamed ✓");
  EXPECT_TRUE(x11::find_window(shell->pid(), "Renamed ✓")) << "the X window kept its old name";
}

TEST_F(WindowCommandsTest, MobileOnlyQueriesAreNotSupported) {
  launch_driver();
  for (const std::string name : {"activity_name", "scene_identifier"}) {
    Json result = invoke("plugin:window|" + name);
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["error"], name + " is not supported on this platform");
  }
}

// Maximizing is a request to the window manager on X11; these tests run the minimal one
// of mini_wm.cpp, which carries out exactly such requests.
TEST_F(WindowCommandsTest, ToggleMaximizeMaximizesThenRestores) {
  auto manager = start_window_manager();
  launch_driver();
  auto state = [&] {
    return run_in_page(R"(
      const invoke = window.__WEFT__.invoke;
      return { maximized: await invoke('plugin:window|is_maximized'),
               size: await invoke('plugin:window|outer_size') };
    )")["value"];
  };
  const Json before = state();
  ASSERT_EQ(before["maximized"], false) << before.dump();
  const x11::Geometry screen = x11::screen();

  EXPECT_EQ(invoke("plugin:window|internal_toggle_maximize")["value"], nullptr);
  Json maximized;
  EXPECT_TRUE(eventually([&] {
    maximized = state();
    return maximized["maximized"] == true;
  })) << maximized.dump();
  EXPECT_EQ(maximized["size"], size(screen.width, screen.height));

  EXPECT_EQ(invoke("plugin:window|internal_toggle_maximize")["value"], nullptr);
  Json restored;
  EXPECT_TRUE(eventually([&] {
    restored = state();
    return restored["maximized"] == false && restored["size"] == before["size"];
  })) << restored.dump();
}

TEST_F(WindowCommandsTest, DoubleClickOnADragRegionMaximizes) {
  auto manager = start_window_manager();
  launch_driver();
  run_in_page(R"(
    const region = document.createElement('div');
    region.setAttribute('data-weft-drag-region', '');
    region.style.cssText = 'position:fixed;inset:0;';
    document.body.appendChild(region);
    return true;
  )");
  x11::WindowId window = main_window();
  ASSERT_NE(window, 0u);
  const x11::Geometry frame = x11::geometry(window);
  x11::click(frame.x + frame.width / 2, frame.y + frame.height / 2, 1, 2);
  EXPECT_TRUE(eventually([&] { return invoke("plugin:window|is_maximized")["value"] == true; }))
      << diagnostics();
}

TEST_F(WindowCommandsTest, DragRegionMouseDownIsRefusedByAuthorization) {
  launch_driver();
  // A drag region covering the page; a single press on it asks for start_dragging, which
  // the grant does not hold, so the page's call is refused (the console shows it).
  run_in_page(R"(
    const region = document.createElement('div');
    region.setAttribute('data-weft-drag-region', '');
    region.style.cssText = 'position:fixed;inset:0;';
    document.body.appendChild(region);
    window.refusals = [];
    window.addEventListener('unhandledrejection', (event) => {
      window.refusals.push(String(event.reason));
    });
    return true;
  )");
  x11::WindowId window = main_window();
  ASSERT_NE(window, 0u);
  const x11::Geometry frame = x11::geometry(window);
  x11::click(frame.x + frame.width / 2, frame.y + frame.height / 2);
  // The refusal reaches the page as the drag-region script's unhandled rejection.
  Json refusals;
  EXPECT_TRUE(eventually([&] {
    refusals = run_in_page("return window.refusals;");
    return refusals["value"].dump().find(
               "Command plugin:window|start_dragging not allowed by ACL") != std::string::npos;
  })) << refusals.dump();
}

}  // namespace
}  // namespace tolvi::e2e
