// A development build in the real engine: the product's own entry built with a development
// address on loopback (tolvi_e2e_dev_build, TOLVI_E2E_DEV_PORT), against this test's server
// listening there. Its pages get the grant, the web inspector opens from the toggle command
// and from Ctrl+Shift+I, Ctrl+R reloads, and the build says what it is. Beside it, a release
// build (the test shell, whose own origin is another loopback port) refuses the same page and
// never opens an inspector.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace tolvi::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view development_title = "Tolvi PRO (development build)";

class DevBuildTest : public ShellTest {
 protected:
  // The development address the test build was compiled with.
  static std::string development_origin() {
    return "http://127.0.0.1:" + std::to_string(TOLVI_E2E_DEV_PORT);
  }

  // Serves the development address and starts the development build on `start_page`, with
  // this test's data and cache folders.
  void launch_development_build(std::string start_page = "driver.html") {
    ASSERT_EQ(server.listen_also(TOLVI_E2E_DEV_PORT), development_origin());
    server.set_start_page(std::move(start_page));
    shell = start_program(TOLVI_E2E_DEV_BUILD_PATH, {},
                          {{"XDG_DATA_HOME", data_home()}, {"XDG_CACHE_HOME", cache_home()}});
    report("loaded");
  }

  // The inspector probe's lines so far (inspector_probe.hpp), oldest first.
  std::vector<Json> inspector_states() const {
    std::vector<Json> states;
    std::istringstream lines(shell->stdout_text());
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("inspector: ") && !lines.eof()) {
        states.push_back(Json::parse(line.substr(11)));
      }
    }
    return states;
  }

  // Waits until the probe's latest state says the inspector is `open` (or not).
  bool inspector_becomes(bool open) {
    return eventually([&] {
      const auto states = inspector_states();
      return !states.empty() && states.back()["open"] == open;
    });
  }

  std::string inspector_history() const {
    std::string text;
    for (const Json& state : inspector_states()) text += state.dump() + "\n";
    return text;
  }
};

TEST_F(DevBuildTest, DevelopmentBuildGrantsItsAddressAndSaysWhatItIs) {
  launch_development_build();
  ASSERT_TRUE(x11::find_window(shell->pid(), development_title)) << diagnostics();
  EXPECT_TRUE(shell->wait_stderr("development build: loading " + development_origin() + "/"))
      << shell->stderr_text();

  Json answers = run_in_page(R"js(
    return [location.href,
            await e2e.invoke('plugin:app|version'),
            await e2e.invoke('plugin:app|identifier'),
            await e2e.invoke('plugin:path|resolve_directory', { directory: 'AppLocalData' }),
            await e2e.invoke('plugin:path|resolve_directory', { directory: 'AppCache' })];
  )js");
  ASSERT_EQ(answers["ok"], true) << answers.dump();
  const Json& value = answers["value"];
  EXPECT_EQ(value[0], development_origin() + "/");
  EXPECT_EQ(value[1], (Json{{"ok", true}, {"value", "0.1.0"}}));
  EXPECT_EQ(value[2], (Json{{"ok", true}, {"value", "com.quenvar.tolvipro.desktop.dev"}}));
  const std::string local_data = data_home() + "/com.quenvar.tolvipro.desktop.dev";
  const std::string cache = cache_home() + "/com.quenvar.tolvipro.desktop.dev";
  EXPECT_EQ(value[3], (Json{{"ok", true}, {"value", local_data}}));
  EXPECT_EQ(value[4], (Json{{"ok", true}, {"value", cache}}));
  // The website data goes there, and never into the release build's folders.
  EXPECT_TRUE(fs::is_directory(local_data));
  EXPECT_TRUE(fs::is_directory(cache));
  EXPECT_FALSE(fs::exists(data_home() + "/com.quenvar.tolvipro.desktop"));
  EXPECT_FALSE(fs::exists(cache_home() + "/com.quenvar.tolvipro.desktop"));
}

TEST_F(DevBuildTest, InspectorOpensFromTheToggleCommandAndFromCtrlShiftI) {
  launch_development_build();
  const auto window = x11::find_window(shell->pid(), development_title);
  ASSERT_TRUE(window) << diagnostics();
  ASSERT_TRUE(inspector_becomes(false)) << inspector_history();

  const std::string toggle = "return await e2e.invoke('plugin:webview|internal_toggle_devtools');";
  EXPECT_EQ(run_in_page(toggle)["value"], (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(inspector_becomes(true)) << inspector_history();
  EXPECT_EQ(run_in_page(toggle)["value"], (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(inspector_becomes(false)) << inspector_history();

  x11::key(*window, "ctrl+shift+i");
  EXPECT_TRUE(inspector_becomes(true)) << inspector_history();
  EXPECT_EQ(run_in_page(toggle)["value"], (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(inspector_becomes(false)) << inspector_history();
}

TEST_F(DevBuildTest, CtrlRReloadsThePage) {
  launch_development_build();
  const auto window = x11::find_window(shell->pid(), development_title);
  ASSERT_TRUE(window) << diagnostics();
  ASSERT_EQ(run_in_page("window.marker = 'before'; return window.marker;")["value"], "before");
  x11::key(*window, "ctrl+r");
  report("loaded");
  EXPECT_EQ(run_in_page("return typeof window.marker;")["value"], "undefined");
}

// The release build's own page is on another port; the page at the development address is a
// remote site to it, and the inspector stays closed whatever asks for it.
TEST_F(DevBuildTest, ReleaseBuildRefusesThePageAtTheDevelopmentAddressAndKeepsTheInspectorClosed) {
  ASSERT_EQ(server.listen_also(TOLVI_E2E_DEV_PORT), development_origin());
  launch("driver.html", {{"WEFT_E2E_PROBE_INSPECTOR", "1"}});
  report("loaded");
  const x11::WindowId window = main_window();
  const std::string toggle = "return await e2e.invoke('plugin:webview|internal_toggle_devtools');";
  EXPECT_EQ(run_in_page(toggle)["value"],
            (Json{{"ok", false}, {"error", "Command internal_toggle_devtools not found"}}));

  // The keys: each reaches the page, and then nothing of the window's acts on it.
  ASSERT_EQ(run_in_page(R"js(
    window.marker = 'kept';
    addEventListener('keydown', (event) => e2e.report('keydown', { key: event.key }));
    return true;
  )js")["ok"],
            true);
  for (const char* chord : {"ctrl+shift+i", "F12", "ctrl+r", "a"}) x11::key(window, chord);
  // The plain key comes last: once the page has it, the chords before it have been through
  // the page and back to the window.
  ASSERT_TRUE(server.wait_report("keydown", [](const Json& down) { return down["key"] == "a"; }))
      << diagnostics();
  // A title set now is seen by the probe only after the window handled those keys.
  EXPECT_EQ(
      run_in_page("return await e2e.invoke('plugin:window|set_title', { value: 'keys handled' });")
          ["value"],
      (Json{{"ok", true}, {"value", nullptr}}));
  ASSERT_TRUE(eventually([&] {
    const auto states = inspector_states();
    return !states.empty() && states.back()["title"] == "keys handled";
  })) << inspector_history();
  for (const Json& state : inspector_states()) {
    EXPECT_EQ(state["exists"], false) << inspector_history();
  }
  // Not reloaded: the document that holds the marker still runs.
  EXPECT_EQ(run_in_page("return window.marker;")["value"], "kept");

  run_in_page("location.href = " + Json(development_origin() + "/driver.html").dump() +
              "; return true;");
  report("loaded");
  Json answers = run_in_page(R"js(
    return [location.origin,
            await e2e.invoke('plugin:app|version'),
            await e2e.invoke('plugin:webview|internal_toggle_devtools')];
  )js");
  ASSERT_EQ(answers["ok"], true) << answers.dump();
  EXPECT_EQ(answers["value"][0], development_origin());
  EXPECT_EQ(answers["value"][1],
            (Json{{"ok", false}, {"error", "Command plugin:app|version not allowed by ACL"}}));
  EXPECT_EQ(
      answers["value"][2],
      (Json{{"ok", false},
            {"error", "Command plugin:webview|internal_toggle_devtools not allowed by ACL"}}));

  // Still no inspector.
  for (const Json& state : inspector_states()) {
    EXPECT_EQ(state["exists"], false) << inspector_history();
  }
  EXPECT_TRUE(shell->running());
}

}  // namespace
}  // namespace tolvi::e2e
