// The window shell as a user meets it: the main window's size, position, title, minimum
// size and background, the menu bar, closing and quitting, and the fatal start failures.

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace tolvi::e2e {
namespace {

constexpr int content_width = 1440;
constexpr int content_height = 900;
constexpr int min_content_width = 1100;
constexpr int min_content_height = 720;

using WindowShellTest = ShellTest;

// The menu bar as the shell's inspector prints it, once it exists (below).
Json inspect_menu_bar(Process& shell);

TEST_F(WindowShellTest, MainWindowHasItsConfiguredSizeTitleAndCentredPosition) {
  launch("shell_window.html");
  Json page = report("window");
  EXPECT_EQ(page["innerWidth"], content_width);
  EXPECT_EQ(page["innerHeight"], content_height);
  EXPECT_EQ(page["devicePixelRatio"], 1);

  x11::WindowId window = main_window();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(x11::window_name(window), "Tolvi PRO");
  // The menu bar sits above the content inside the window, so the window is as wide as the
  // content and taller by the menu bar.
  x11::Geometry frame = x11::geometry(window);
  x11::Geometry screen = x11::screen();
  EXPECT_EQ(frame.width, content_width);
  EXPECT_GT(frame.height, content_height);
  // Centred on the screen (integer halves may round either way).
  EXPECT_NEAR(frame.x, (screen.width - frame.width) / 2, 1);
  EXPECT_NEAR(frame.y, (screen.height - frame.height) / 2, 1);
}

// The desktop matches the window to the installed desktop entry: on Wayland by the app id
// (the entry's file name without ".desktop"), on X11 by the WM_CLASS class the entry's
// StartupWMClass names. Neither depends on the executable's file name (the test shell's
// differs from the product's).
TEST_F(WindowShellTest, AppIdAndWindowClassMatchTheDesktopEntry) {
  const std::string entry_path = TOLVI_DESKTOP_ENTRY;
  std::ifstream entry(entry_path);
  ASSERT_TRUE(entry) << entry_path;
  std::string wm_class;
  for (std::string line; std::getline(entry, line);) {
    if (line.starts_with("StartupWMClass=")) wm_class = line.substr(15);
  }
  std::string app_id = std::filesystem::path(entry_path).filename().string();
  app_id.resize(app_id.size() - std::string_view(".desktop").size());
  ASSERT_EQ(app_id, "com.quenvar.tolvipro.desktop");
  ASSERT_FALSE(wm_class.empty());

  launch("blank.html", {{"WEFT_E2E_INSPECT", "1"}});
  report("loaded");
  const x11::WindowId window = main_window();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(x11::application_id(window), on_wayland() ? app_id : wm_class);
  // A picture of the window with its menu bar, for a person to look at.
  ASSERT_TRUE(inspect_menu_bar(*shell).is_object()) << diagnostics();
  if (const char* folder = std::getenv("WEFT_E2E_SCREENSHOTS"); folder && *folder) {
    EXPECT_TRUE(x11::screenshot(std::string(folder) + "/" + (on_wayland() ? "wayland" : "x11") +
                                "_main_window.png"));
  }
}

// A chord that neither the page nor a shortcut takes reaches the page once (a plain key
// typed after it shows that everything before it has arrived), and Ctrl+Q still quits.
TEST_F(WindowShellTest, AnUnhandledChordReachesThePageOnce) {
  launch("driver.html");
  report("loaded");
  Json listening = run_in_page(R"(
    addEventListener('keydown', (event) =>
        e2e.reportSync('keydown', { key: event.key, ctrl: event.ctrlKey }));
    return true;
  )");
  ASSERT_EQ(listening["ok"], true) << listening.dump();
  const x11::WindowId window = main_window();
  ASSERT_NE(window, 0u);
  x11::key(window, "ctrl+j");
  x11::key(window, "x");
  ASSERT_TRUE(server.wait_report("keydown", [](const Json& k) { return k["key"] == "x"; }))
      << diagnostics();
  int chords = 0;
  for (const Json& k : server.reports("keydown")) chords += k["key"] == "j" && k["ctrl"] == true;
  EXPECT_EQ(chords, 1) << server.all_reports_text();

  x11::key(window, "ctrl+q");
  auto status = shell->wait_exit();
  ASSERT_TRUE(status) << "the process did not exit\n" << diagnostics();
  EXPECT_TRUE(status->exited) << *status;
  EXPECT_EQ(status->code, 0);
}

TEST_F(WindowShellTest, ResizingBelowTheMinimumStopsAtTheMinimumContentSize) {
  launch("shell_window.html");
  report("window");
  x11::WindowId window = main_window();
  ASSERT_NE(window, 0u);

  // Without a window manager nothing but the shell itself can hold the window at its
  // minimum, so this checks the shell's own constraint.
  x11::resize(window, 800, 600);
  auto resized = server.wait_report("resized", [](const Json& size) {
    return size["innerWidth"] == min_content_width && size["innerHeight"] == min_content_height;
  });
  EXPECT_TRUE(resized) << "the content never settled at " << min_content_width << "x"
                       << min_content_height << "\n"
                       << diagnostics();
  EXPECT_TRUE(eventually([&] { return x11::geometry(window).width == min_content_width; }))
      << "window width " << x11::geometry(window).width;
}

TEST_F(WindowShellTest, BackgroundColourShowsBehindATransparentPage) {
  launch("blank.html");
  report("loaded");
  x11::WindowId window = main_window();
  ASSERT_NE(window, 0u);
  x11::Geometry frame = x11::geometry(window);
  // The lower half of the window is web view (the menu bar is at the top).
  const int x = frame.x + frame.width / 2;
  const int y = frame.y + frame.height * 3 / 4;
  EXPECT_TRUE(eventually([&] { return x11::pixel(x, y) == 0x040506; }))
      << "pixel at (" << x << ", " << y << ") is " << std::hex << x11::pixel(x, y);
}

// The menu bar as shown: submenu titles and, per item, its text and accelerator ("-" is a
// separator). Command maps to Ctrl, Option to Alt, Control to Super.
struct ShownItem {
  std::string label;
  std::string accel;
};
struct ShownMenu {
  std::string title;
  std::vector<ShownItem> items;
};

std::vector<ShownMenu> expected_menu_bar(const std::string& app) {
  return {
      {"Tolvi PRO",
       {{"About " + app, ""},
        {"-", ""},
        {"Services", ""},
        {"-", ""},
        {"Hide " + app, "ctrl+h"},
        {"Hide Others", "ctrl+alt+h"},
        {"-", ""},
        {"Quit " + app, "ctrl+q"}}},
      {"File", {{"Close Window", "ctrl+w"}}},
      {"Edit",
       {{"Undo", "ctrl+z"},
        {"Redo", "ctrl+shift+z"},
        {"-", ""},
        {"Cut", "ctrl+x"},
        {"Copy", "ctrl+c"},
        {"Paste", "ctrl+v"},
        {"Select All", "ctrl+a"}}},
      {"View", {{"Toggle Full Screen", "ctrl+super+f"}}},
      {"Window", {{"Minimize", "ctrl+m"}, {"Zoom", ""}, {"-", ""}, {"Close Window", "ctrl+w"}}},
      {"Help", {}},
  };
}

Json inspect_menu_bar(Process& shell) {
  auto line = shell.wait_stdout_line("menu-json: ");
  if (!line) return Json();
  return Json::parse(line->substr(std::string_view("menu-json: ").size()));
}

TEST_F(WindowShellTest, MenuBarShowsTheSixDefaultSubmenus) {
  launch("blank.html", {{"WEFT_E2E_INSPECT", "1"}});
  Json shown = inspect_menu_bar(*shell);
  ASSERT_TRUE(shown.is_object()) << diagnostics();
  const std::string app = shown["application_name"];
  auto expected = expected_menu_bar(app);

  ASSERT_EQ(shown["menus"].size(), expected.size()) << shown.dump(2);
  for (std::size_t m = 0; m < expected.size(); ++m) {
    const Json& menu = shown["menus"][m];
    SCOPED_TRACE("submenu " + expected[m].title);
    EXPECT_EQ(menu["label"], expected[m].title);
    ASSERT_TRUE(menu["submenu"]) << menu.dump(2);
    ASSERT_EQ(menu["items"].size(), expected[m].items.size()) << menu.dump(2);
    for (std::size_t i = 0; i < expected[m].items.size(); ++i) {
      const Json& item = menu["items"][i];
      const ShownItem& want = expected[m].items[i];
      SCOPED_TRACE("item " + std::to_string(i) + " " + want.label);
      EXPECT_EQ(item["separator"], want.label == "-");
      if (want.label == "-") continue;
      EXPECT_EQ(item["label"], want.label);
      EXPECT_EQ(item["accel"], want.accel);
      EXPECT_TRUE(item["enabled"]);
    }
  }
  // Services carries an empty submenu; Help has no items at all.
  const Json& services = shown["menus"][0]["items"][2];
  EXPECT_TRUE(services["submenu"]);
  EXPECT_TRUE(services["items"].empty());
}

// Closing the window from the keyboard or from either menu ends the process with status 0.
TEST_F(WindowShellTest, CloseWindowFromKeyboardAndMenusExitsWithStatusZero) {
  struct Case {
    std::string name;
    std::string menu;               // submenu to open, "" for the shortcut alone
    std::vector<std::string> keys;  // then these keys
  };
  const std::vector<Case> cases = {
      {"Ctrl+W", "", {"ctrl+w"}},
      {"File > Close Window", "File", {"Down", "Return"}},
      {"Window > Close Window", "Window", {"Down", "Down", "Down", "Return"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launch("blank.html", {{"WEFT_E2E_INSPECT", "1"}});
    report("loaded");
    x11::WindowId window = main_window();
    ASSERT_NE(window, 0u);
    Json shown = inspect_menu_bar(*shell);
    ASSERT_TRUE(shown.is_object()) << diagnostics();

    if (c.menu.empty()) {
      x11::key(window, c.keys.front());
    } else {
      const Json* title = nullptr;
      for (const Json& menu : shown["menus"]) {
        if (menu["label"] == c.menu) title = &menu;
      }
      ASSERT_NE(title, nullptr) << shown.dump(2);
      const x11::Geometry origin = x11::toolkit_origin(window);
      x11::click(origin.x + (*title)["x"].get<int>() + (*title)["width"].get<int>() / 2,
                 origin.y + (*title)["y"].get<int>() + (*title)["height"].get<int>() / 2);
      x11::keys(c.keys);
    }
    auto status = shell->wait_exit();
    ASSERT_TRUE(status) << "the process did not exit\n" << diagnostics();
    EXPECT_TRUE(status->exited) << *status << "\n" << diagnostics();
    EXPECT_EQ(status->code, 0);
  }
}

TEST_F(WindowShellTest, CtrlQQuitsWithStatusZeroWithoutCloseEvents) {
  launch("driver.html");
  report("loaded");
  // A close-requested listener on "main" would keep the window open on any close request,
  // so the process only exits if quitting raises none.
  Json listening = run_in_page(R"(
    await e2e.listen('weft:close-requested', { kind: 'Window', label: 'main' },
                     () => e2e.reportSync('close-requested'));
    await e2e.listen('weft:window-destroyed', { kind: 'Any' },
                     () => e2e.reportSync('window-destroyed'));
    return true;
  )");
  ASSERT_EQ(listening["ok"], true) << listening.dump();

  x11::key(main_window(), "ctrl+q");
  auto status = shell->wait_exit();
  ASSERT_TRUE(status) << "the process did not exit\n" << diagnostics();
  EXPECT_TRUE(status->exited) << *status;
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(server.reports("close-requested").empty());
  EXPECT_TRUE(server.reports("window-destroyed").empty());
}

TEST_F(WindowShellTest, FullScreenShortcutTogglesFullScreen) {
  // Full screen is a request to the window manager on X11: run the minimal one.
  auto manager = start_window_manager();
  launch("driver.html");
  report("loaded");
  x11::WindowId window = main_window();
  ASSERT_NE(window, 0u);
  auto fullscreen = [&] {
    return run_in_page(
        "return await window.__WEFT__.invoke('plugin:window|is_fullscreen');")["value"];
  };
  ASSERT_EQ(fullscreen(), false);
  x11::key(window, "ctrl+super+f");
  EXPECT_TRUE(eventually([&] { return fullscreen() == true; })) << diagnostics();
  x11::key(window, "ctrl+super+f");
  EXPECT_TRUE(eventually([&] { return fullscreen() == false; })) << diagnostics();
}

// A display that does not exist, for a build that cannot open one.
std::string missing_display() {
  for (int number = 4711;; ++number) {
    struct stat info;
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (stat(socket.c_str(), &info) != 0) return ":" + std::to_string(number);
  }
}

TEST_F(WindowShellTest, StartFailuresEndInTheirFatalReportAndAbort) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      // The build step cannot open the display.
      {"build failure",
       {{"DISPLAY", missing_display()}, {"GDK_BACKEND", "x11"}},
       {},
       "error while running the Tolvi PRO desktop application"},
      // Neither a Wayland nor an X display: the report names both variables.
      {"no display",
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
       {},
       "cannot open display (WAYLAND_DISPLAY is not set) or (DISPLAY is not set)"},
      // Two window records labelled "main": the second cannot be created at ready.
      {"window creation failure", {}, {"--duplicate-main-window"}, "Failed to setup app: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launch("blank.html", c.env, c.args);
    auto status = shell->wait_exit();
    ASSERT_TRUE(status) << "the process did not end\n" << diagnostics();
    EXPECT_FALSE(status->exited) << *status;
    EXPECT_EQ(status->signal, SIGABRT) << *status;
    EXPECT_NE(shell->stderr_text().find(c.message), std::string::npos) << shell->stderr_text();
  }
}

}  // namespace
}  // namespace tolvi::e2e
