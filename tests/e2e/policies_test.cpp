// What the web view does on its own, in the real engine: no new windows, no downloads, no
// script dialogs, navigation anywhere, a reload after the content process dies, the app
// scheme's replies, the back / forward mouse buttons, drags from another application, the
// file chooser and the absent inspector.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace tolvi::e2e {
namespace {

namespace fs = std::filesystem;

class PoliciesTest : public ShellTest {
 protected:
  void launch_driver(std::map<std::string, std::string> env = {}) {
    launch("driver.html", std::move(env));
    report("loaded");
  }

  // Visible windows of the test shell that have a title (the main window, and any dialog
  // or window the page could have opened).
  std::vector<std::string> shell_windows() {
    CommandResult result = run_command({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                        std::to_string(shell->pid()), "--name", ".+"});
    std::vector<std::string> ids;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) ids.push_back(line);
    }
    return ids;
  }

  // The page's report of its next `type` mouse event (reports travel on their own and may
  // arrive out of order).
  Json mouse_report(const std::string& type) {
    auto found = server.wait_report(
        "mouse", [&](const Json& report) { return report.value("type", "") == type; });
    if (!found) {
      ADD_FAILURE() << "no " << type << " report\n" << diagnostics();
      return Json();
    }
    return *found;
  }

  // A visible window of the test shell titled exactly `title` (all criteria must match).
  std::optional<x11::WindowId> find_titled(const std::string& title) {
    std::optional<x11::WindowId> found;
    eventually([&] { return (found = titled(title)).has_value(); });
    return found;
  }

  // The same, as things are now (no waiting).
  std::optional<x11::WindowId> titled(const std::string& title) {
    CommandResult result = run_command({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                        std::to_string(shell->pid()), "--name", "^" + title + "$"});
    if (result.out.empty()) return std::nullopt;
    return std::stoul(result.out);
  }

  // The web view's rectangle on the screen: the window's, less the menu bar above it.
  x11::Geometry webview_on_screen() {
    const x11::Geometry window = x11::geometry(main_window());
    const Json inner = run_in_page("return [innerWidth, innerHeight];");
    x11::Geometry view = window;
    view.width = inner["value"][0].get<int>();
    view.height = inner["value"][1].get<int>();
    view.y = window.y + window.height - view.height;
    return view;
  }
};

// Pointer moves and clicks go through XTEST in order, so nothing waits for them to land
// ("mousemove --sync" never returns when the pointer is already there).
void mouse_move(int x, int y) {
  run_command({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05"});
}

void click(int x, int y, int button) {
  run_command({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click",
               std::to_string(button)});
}

void press(int x, int y) {
  run_command({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"});
}

// ---- new windows, dialogs, closing --------------------------------------------------

TEST_F(PoliciesTest, PageContentOpensNoWindow) {
  launch_driver();
  ASSERT_EQ(shell_windows().size(), 1u) << diagnostics();
  Json result = run_in_page(R"(
    const opened = window.open('/blank.html?opened-by-script', '_blank');
    const link = document.createElement('a');
    link.href = '/blank.html?opened-by-link';
    link.target = '_blank';
    document.body.appendChild(link);
    link.click();
    await new Promise((resolve) => setTimeout(resolve, 500));
    await e2e.nextPaint();
    return { opened: opened === null, href: location.href };
  )");
  EXPECT_EQ(result["value"]["opened"], true) << result.dump();
  EXPECT_EQ(result["value"]["href"], server.app_address()) << result.dump();
  EXPECT_EQ(shell_windows().size(), 1u);
  for (const std::string& path : server.request_log()) {
    EXPECT_EQ(path.find("opened-by"), std::string::npos) << path;
  }
}

TEST_F(PoliciesTest, ScriptDialogsShowNothingAndReturnAtOnce) {
  launch_driver();
  Json result = run_in_page(R"(
    return {
      alert: String(alert('hello')),
      confirm: confirm('sure?'),
      prompt: prompt('name?', 'default'),
    };
  )");
  EXPECT_EQ(result["value"],
            Json::parse(R"({"alert": "undefined", "confirm": false, "prompt": null})"))
      << result.dump();
  EXPECT_EQ(shell_windows().size(), 1u);
}

TEST_F(PoliciesTest, ScriptWindowCloseDoesNothing) {
  launch_driver();
  // WebKit's content process stops the page's loads in flight when a script closes the
  // window, whoever answers it; the wait keeps the page's own fetches out of that moment.
  Json during = run_in_page(R"(
    window.close();
    const closed = window.closed;
    await new Promise((resolve) => setTimeout(resolve, 200));
    const response = await fetch('/blank.html');
    return { closed, after: window.closed, fetched: response.status };
  )");
  EXPECT_EQ(during["value"]["fetched"], 200) << during.dump();
  Json after = run_in_page("return location.href;");
  EXPECT_EQ(after["value"], server.app_address());
  EXPECT_TRUE(shell->running());
  EXPECT_EQ(shell_windows().size(), 1u);
}

// ---- downloads -----------------------------------------------------------------------

std::vector<std::string> files_under(const fs::path& root) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (it->is_regular_file() &&
        it->path().filename().string().find("policies-download") != std::string::npos) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

TEST_F(PoliciesTest, DownloadsSaveNothing) {
  // A home of its own, so that any file WebKit might save would land where the test looks.
  char home_template[] = "/tmp/weft-policies-home-XXXXXX";
  ASSERT_NE(::mkdtemp(home_template), nullptr);
  const fs::path home = home_template;
  fs::create_directories(home / "Downloads");
  server.route("/policies-download.txt", [](const ServerRequest&) {
    ServerResponse response;
    response.content_type = "text/plain";
    response.body = "saved?";
    return response;
  });
  server.route("/policies-download-attachment", [](const ServerRequest&) {
    ServerResponse response;
    response.content_type = "text/plain";
    response.headers.emplace_back("Content-Disposition",
                                  "attachment; filename=\"policies-download-2.txt\"");
    response.body = "saved?";
    return response;
  });
  server.route("/policies-download.bin", [](const ServerRequest&) {
    ServerResponse response;
    response.content_type = "application/x-weft-unknown";
    response.body = std::string(1000, 'x');
    return response;
  });
  launch_driver({{"HOME", home.string()}, {"XDG_DOWNLOAD_DIR", (home / "Downloads").string()}});

  Json result = run_in_page(R"(
    window.samePage = 'still here';
    const link = document.createElement('a');
    link.href = '/policies-download.txt';
    link.download = 'policies-download.txt';
    document.body.appendChild(link);
    link.click();
    await new Promise((resolve) => setTimeout(resolve, 500));
    location.href = '/policies-download-attachment';
    await new Promise((resolve) => setTimeout(resolve, 500));
    location.href = '/policies-download.bin';
    await new Promise((resolve) => setTimeout(resolve, 500));
    return true;
  )");
  EXPECT_EQ(result["ok"], true) << result.dump();
  // Neither response replaced the page.
  EXPECT_TRUE(eventually([&] {
    auto requests = server.request_log();
    return std::find(requests.begin(), requests.end(), "/policies-download.bin") != requests.end();
  })) << diagnostics();
  Json still = run_in_page("return window.samePage;");
  EXPECT_EQ(still["value"], "still here") << still.dump();
  EXPECT_EQ(shell_windows().size(), 1u);
  EXPECT_TRUE(files_under(home).empty());
  shell.reset();
  EXPECT_TRUE(files_under(home).empty());
  fs::remove_all(home);
}

// ---- navigation ------------------------------------------------------------------------

TEST_F(PoliciesTest, NavigationToAnotherOriginIsAllowedInFramesAndTheMainFrame) {
  launch_driver();
  run_in_page("const frame = document.createElement('iframe'); frame.src = " +
              Json(server.remote_origin() + "/policies_frame.html").dump() +
              "; document.body.appendChild(frame); return true;");
  Json frame = report("frame");
  EXPECT_EQ(frame["origin"], server.remote_origin());
  EXPECT_EQ(frame["top"], false);

  run_in_page("location.href = " + Json(server.remote_origin() + "/bridge_remote.html").dump() +
              "; return true;");
  Json remote = report("remote");
  EXPECT_EQ(remote["origin"], server.remote_origin());
  // The bridge is there, and authorization refuses the remote page.
  EXPECT_EQ(remote["results"]["plugin:app|version"]["ok"], false) << remote.dump();
  EXPECT_EQ(remote["results"]["plugin:app|version"]["error"],
            "Command plugin:app|version not allowed by ACL")
      << remote.dump();
}

// ---- content process -------------------------------------------------------------------

TEST_F(PoliciesTest, KilledContentProcessReloadsThePageAndTheBridgeWorksAgain) {
  launch_driver();
  run_in_page("window.beforeKill = true; return true;");
  const auto processes = web_processes_under(shell->pid());
  ASSERT_FALSE(processes.empty()) << "no web content process under the test shell";
  for (pid_t pid : processes) ::kill(pid, SIGKILL);

  report("loaded");  // the page loaded anew
  Json fresh = run_in_page("return window.beforeKill === undefined;");
  EXPECT_EQ(fresh["value"], true) << fresh.dump();
  Json version = run_in_page("return await window.__WEFT__.invoke('plugin:app|version');");
  EXPECT_EQ(version["value"], "0.1.0") << version.dump();
  EXPECT_TRUE(shell->running());
}

// ---- app scheme ----------------------------------------------------------------------------

TEST_F(PoliciesTest, AppSchemeAnswersAssetNotFoundToTheWindowOrigin) {
  launch_driver();
  struct Case {
    std::string url;
    std::string body;
  };
  const Case cases[] = {
      {"weft://localhost/", "asset not found: index.html"},
      {"weft://localhost", "asset not found: index.html"},
      {"weft://localhost/deeper/path/app.js?v=1", "asset not found: deeper/path/app.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The page can read the reply only because it allows the window origin (CORS).
    Json result = run_in_page("const response = await fetch(" + Json(c.url).dump() + R"();
      return { status: response.status, type: response.headers.get('content-type'),
               body: await response.text() };)");
    ASSERT_EQ(result["ok"], true) << result.dump();
    EXPECT_EQ(result["value"]["status"], 500);
    EXPECT_EQ(result["value"]["type"], "text/plain");
    EXPECT_EQ(result["value"]["body"], c.body);
  }
}

// A page reached by a link cannot take the window to the app scheme: its navigation there is
// cancelled and the page stays. (The application's own pages may go there:
// ShellNavigation.OnlyTheApplicationsOwnPagesGoToTheAppScheme.)
TEST_F(PoliciesTest, ARemotePageCannotNavigateToTheAppScheme) {
  launch_driver();
  const std::string remote = server.remote_origin() + "/driver.html";
  run_in_page("location.href = " + Json(remote).dump() + "; return true;");
  report("loaded");
  for (const std::string how :
       {"location.href = 'weft://localhost/';", "location.assign('weft://localhost/index.html');",
        "document.body.insertAdjacentHTML('beforeend', "
        "'<a id=\"go\" href=\"weft://localhost/\">go</a>'); "
        "document.getElementById('go').click();"}) {
    SCOPED_TRACE(how);
    Json started = run_in_page(how + std::string(" return true;"));
    ASSERT_EQ(started["ok"], true) << started.dump();
    // Were the navigation let through, this document would be gone and the next script
    // never answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Json still = run_in_page("return location.href;");
    ASSERT_EQ(still["ok"], true) << still.dump() << diagnostics();
    EXPECT_EQ(still["value"], remote);
  }
}

// ---- back / forward buttons --------------------------------------------------------------

TEST_F(PoliciesTest, BackAndForwardButtonsReplayTheEventAndMoveThroughHistory) {
  launch("policies_history.html");
  EXPECT_EQ(report("page")["n"], "1");
  run_in_page("location.href = '/policies_history.html?n=2'; return true;");
  EXPECT_EQ(report("page")["n"], "2");

  const x11::Geometry view = webview_on_screen();
  const int x = view.x + 200;
  const int y = view.y + 150;

  click(x, y, 8);
  Json down = mouse_report("mousedown");
  Json up = mouse_report("mouseup");
  EXPECT_EQ(report("page")["n"], "1") << diagnostics();

  EXPECT_EQ(down["n"], "2");
  EXPECT_EQ(down["type"], "mousedown");
  EXPECT_EQ(up["type"], "mouseup");
  EXPECT_EQ(down["target"], "body");
  EXPECT_EQ(down["button"], 3);
  EXPECT_EQ(down["buttons"], 8);
  EXPECT_EQ(up["buttons"], 0);
  EXPECT_EQ(down["detail"], 1);
  for (const char* flag : {"bubbles", "cancelable", "composed"}) {
    EXPECT_EQ(down[flag], true) << flag;
  }
  EXPECT_EQ(down["isTrusted"], false);
  EXPECT_EQ(up["cancelled"], false);
  for (const char* member : {"x", "clientX", "pageX", "layerX"}) {
    EXPECT_EQ(down[member], 200) << member;
  }
  for (const char* member : {"y", "clientY", "pageY", "layerY"}) {
    EXPECT_EQ(down[member], 150) << member;
  }
  EXPECT_EQ(down["screenX"], x);
  EXPECT_EQ(down["screenY"], y);
  EXPECT_EQ(down["ctrlKey"], false);

  click(x, y, 9);
  Json forward_down = mouse_report("mousedown");
  EXPECT_EQ(forward_down["button"], 4);
  EXPECT_EQ(forward_down["buttons"], 16);
  EXPECT_EQ(report("page")["n"], "2") << diagnostics();
}

TEST_F(PoliciesTest, CancelledMouseupKeepsThePage) {
  launch("policies_history.html");
  EXPECT_EQ(report("page")["n"], "1");
  run_in_page("location.href = '/policies_history.html?n=2&cancel=1'; return true;");
  EXPECT_EQ(report("page")["n"], "2");
  const x11::Geometry view = webview_on_screen();

  click(view.x + 100, view.y + 100, 8);
  EXPECT_EQ(mouse_report("mousedown")["button"], 3);
  Json up = mouse_report("mouseup");
  EXPECT_EQ(up["type"], "mouseup");
  EXPECT_EQ(up["cancelled"], true);
  // history.back() would navigate a moment later; give it that moment.
  Json here = run_in_page(
      "await new Promise((resolve) => setTimeout(resolve, 500)); return location.search;");
  EXPECT_EQ(here["value"], "?n=2&cancel=1");
  EXPECT_EQ(server.reports("page").size(), 2u) << diagnostics();
}

TEST_F(PoliciesTest, MiddleButtonReachesThePageUnchanged) {
  launch("policies_history.html");
  report("page");
  const x11::Geometry view = webview_on_screen();
  click(view.x + 100, view.y + 100, 2);
  Json down = mouse_report("mousedown");
  EXPECT_EQ(down["button"], 1);
  EXPECT_EQ(down["isTrusted"], true);
}

TEST_F(PoliciesTest, FirstClickOnAnInactiveWindowOnlyActivatesIt) {
  launch("policies_history.html");
  report("page");
  const x11::Geometry view = webview_on_screen();
  Json setup = run_in_page(R"(
    window.presses = [];
    document.addEventListener('mousedown', (e) => presses.push([e.clientX, e.clientY]));
    document.addEventListener('mouseup', (e) => presses.push(['up', e.clientX, e.clientY]));
    return true;
  )");
  ASSERT_EQ(setup["ok"], true) << setup.dump();

  // Another application's window takes the input focus.
  Process other({TOLVI_DRAG_SOURCE_PATH, "--at", "20", "20"}, {{"NO_AT_BRIDGE", "1"}});
  ASSERT_TRUE(other.wait_stdout_line("ready")) << other.stderr_text();
  const auto other_window = x11::find_window(other.pid(), "weft drag source");
  ASSERT_TRUE(other_window);
  x11::focus(*other_window);
  eventually([&] { return run_in_page("return document.hasFocus();")["value"] == false; });

  // The first click brings the window forward and reaches nothing; the next one is a click.
  click(view.x + 100, view.y + 100, 1);
  eventually([&] { return run_in_page("return document.hasFocus();")["value"] == true; });
  click(view.x + 150, view.y + 120, 1);
  Json presses;
  eventually([&] {
    presses = run_in_page("return presses;")["value"];
    return presses.size() >= 2;
  });
  EXPECT_EQ(presses, Json::parse(R"([[150, 120], ["up", 150, 120]])")) << diagnostics();
}

// ---- drag and drop from another application ------------------------------------------------

class DragTest : public PoliciesTest {
 protected:
  void SetUp() override {
    PoliciesTest::SetUp();
    launch_driver();
    Json setup = run_in_page(R"(
      window.bridgeDrags = [];
      window.domDrags = [];
      for (const name of ['weft:drag-entered', 'weft:drag-over', 'weft:drag-dropped',
                          'weft:drag-left']) {
        await e2e.listen(name, { kind: 'Webview', label: 'main' }, (delivery) => {
          bridgeDrags.push({ event: delivery.event, payload: delivery.payload });
        });
      }
      for (const type of ['dragenter', 'dragover', 'dragleave', 'drop']) {
        document.addEventListener(type, (e) => { domDrags.push(type); e.preventDefault(); });
      }
      document.body.style.minHeight = '100vh';
      return true;
    )");
    ASSERT_EQ(setup["ok"], true) << setup.dump();
    view_ = webview_on_screen();
  }

  // Starts the drag source with `args` at the top-left corner of the screen.
  void start_source(std::vector<std::string> args) {
    std::vector<std::string> argv = {TOLVI_DRAG_SOURCE_PATH, "--at", "20", "20"};
    argv.insert(argv.end(), args.begin(), args.end());
    source_ = std::make_unique<Process>(std::move(argv),
                                        std::map<std::string, std::string>{{"NO_AT_BRIDGE", "1"}});
    ASSERT_TRUE(source_->wait_stdout_line("ready")) << source_->stderr_text();
  }

  // Presses on the source and moves in steps to (x, y) on the web view.
  void drag_to(int x, int y) {
    press(60, 50);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
      mouse_move(60 + (x - 60) * i / steps, 50 + (y - 50) * i / steps);
    }
    // A last small step: GTK reports a motion only after the XDND status round trip.
    mouse_move(x + 1, y + 1);
    mouse_move(x, y);
  }

  // The bridge drag deliveries once `last` has arrived.
  Json deliveries_until(const std::string& last) {
    Json seen;
    eventually([&] {
      seen = run_in_page("return window.bridgeDrags;")["value"];
      return !seen.empty() && seen.back()["event"] == last;
    });
    return seen;
  }

  x11::Geometry view_;
  std::unique_ptr<Process> source_;
};

TEST_F(DragTest, DroppedFilesBecomeBridgeEventsAndNeverDomEvents) {
  start_source({"/tmp/weft policies/a.txt", "/tmp/\xC3\xBC.png"});
  drag_to(view_.x + 300, view_.y + 200);
  x11::pointer_up();
  ASSERT_TRUE(source_->wait_stdout_line("drag-end"));

  const Json seen = deliveries_until("weft:drag-dropped");
  ASSERT_GE(seen.size(), 2u) << seen.dump();
  const Json paths = {"/tmp/weft policies/a.txt", "/tmp/\xC3\xBC.png"};
  EXPECT_EQ(seen.front()["event"], "weft:drag-entered");
  EXPECT_EQ(seen.front()["payload"]["paths"], paths);
  const Json& dropped = seen.back()["payload"];
  EXPECT_EQ(dropped["paths"], paths);
  EXPECT_EQ(dropped["position"], Json::parse(R"({"x": 300, "y": 200})")) << seen.dump();
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
    EXPECT_EQ(seen[i]["event"], "weft:drag-over") << seen.dump();
    EXPECT_FALSE(seen[i]["payload"].contains("paths"));
  }
  // No drag-left after the drop, and the page's own drag listeners never ran.
  Json dom =
      run_in_page("await e2e.nextPaint(); return [window.domDrags, window.bridgeDrags.length];");
  EXPECT_EQ(dom["value"][0], Json::array()) << dom.dump();
  EXPECT_EQ(dom["value"][1], seen.size());
}

TEST_F(DragTest, DragThatLeavesAgainEndsWithDragLeft) {
  start_source({"/tmp/leaving.txt"});
  drag_to(view_.x + 200, view_.y + 100);
  // Back out over the source's side of the screen, then let go.
  mouse_move(view_.x + 100, view_.y + 100);
  mouse_move(30, 30);
  mouse_move(25, 25);
  x11::pointer_up();
  ASSERT_TRUE(source_->wait_stdout_line("drag-end"));

  const Json seen = deliveries_until("weft:drag-left");
  ASSERT_GE(seen.size(), 2u) << seen.dump();
  EXPECT_EQ(seen.front()["event"], "weft:drag-entered");
  EXPECT_EQ(seen.front()["payload"]["paths"], Json::array({"/tmp/leaving.txt"}));
  EXPECT_TRUE(seen.back()["payload"].is_null());
  Json dom = run_in_page("return window.domDrags;");
  EXPECT_EQ(dom["value"], Json::array());
}

TEST_F(DragTest, TextDragReportsNoPaths) {
  start_source({"--text", "just some text"});
  drag_to(view_.x + 150, view_.y + 120);
  x11::pointer_up();
  ASSERT_TRUE(source_->wait_stdout_line("drag-end"));
  const Json seen = deliveries_until("weft:drag-dropped");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front()["payload"]["paths"], Json::array());
  EXPECT_EQ(seen.back()["payload"]["paths"], Json::array());
  EXPECT_EQ(seen.back()["payload"]["position"], Json::parse(R"({"x": 150, "y": 120})"));
  Json dom = run_in_page("return window.domDrags;");
  EXPECT_EQ(dom["value"], Json::array());
}

// ---- file chooser ------------------------------------------------------------------------

TEST_F(PoliciesTest, FileInputOpensAModalChooserThatCanBeCancelledOrAnswered) {
  const fs::path chosen = fs::temp_directory_path() / "weft-policies-chosen.txt";
  std::ofstream(chosen) << "chosen";
  launch("policies_file_input.html");
  report("loaded");
  const x11::Geometry window = x11::geometry(main_window());
  const int x = window.x + window.width / 2;
  const int y = window.y + window.height / 2;

  click(x, y, 1);
  auto dialog = find_titled("Open Files");
  ASSERT_TRUE(dialog.has_value()) << diagnostics();
  // A modal dialog of the main window.
  std::ostringstream main_id;
  main_id << "window id # 0x" << std::hex << main_window();
  std::string properties;
  EXPECT_TRUE(eventually([&] {
    properties = run_command({"xprop", "-id", std::to_string(*dialog)}).out;
    return properties.find("WM_TRANSIENT_FOR(WINDOW): " + main_id.str()) != std::string::npos &&
           properties.find("_NET_WM_STATE_MODAL") != std::string::npos;
  })) << properties;
  x11::key(*dialog, "Escape");
  EXPECT_EQ(report("files")["cancelled"], true);

  click(x, y, 1);
  dialog = find_titled("Open Files");
  ASSERT_TRUE(dialog.has_value()) << diagnostics();
  // The chooser lists its folder in the background: give the location entry a moment
  // before typing into it and before answering.
  x11::key(*dialog, "ctrl+l");
  run_command({"xdotool", "sleep", "1"});
  run_command({"xdotool", "type", "--delay", "20", chosen.string()});
  run_command({"xdotool", "sleep", "1", "key", "Return"});
  EXPECT_EQ(report("files")["names"], Json::array({"weft-policies-chosen.txt"}));
  fs::remove(chosen);
}

// ---- inspector ---------------------------------------------------------------------------

TEST_F(PoliciesTest, InspectorShortcutsDoNothing) {
  launch_driver();
  const x11::WindowId window = main_window();
  for (const char* chord : {"ctrl+shift+i", "F12", "ctrl+shift+c", "ctrl+shift+j"}) {
    x11::key(window, chord);
  }
  Json settled = run_in_page("await e2e.nextPaint(); return location.href;");
  EXPECT_EQ(settled["value"], server.app_address());
  EXPECT_EQ(shell_windows().size(), 1u);
  EXPECT_TRUE(shell->running());
}

// ---- camera and microphone -------------------------------------------------------------

// Platform limit: the machine under Xvfb has no camera or microphone, and WebKit turns a
// capture request down for lack of a device before it asks for permission, so the
// Allow / Deny dialog cannot be reached here (the product does not enable WebKit's mock
// capture devices, and the test shell runs the product's settings). What can be checked
// is that the request is never granted without the user.
// With WebKit's simulated devices the request reaches the question, and the page gets
// exactly what the user answers.
TEST_F(PoliciesTest, CaptureRequestsAskTheUserAndFollowTheAnswer) {
  launch_driver({{"WEFT_E2E_MOCK_CAPTURE", "1"}});
  struct Case {
    std::string constraints;
    std::string answer;  // the dialog button's mnemonic
    bool granted;
  };
  // Different devices each time: WebKit remembers a page's earlier answer per device.
  const std::vector<Case> cases = {
      {"{ audio: true }", "alt+d", false},
      {"{ video: true }", "alt+a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.constraints);
    Json started = run_in_page("window.capture = e2e.settle(navigator.mediaDevices.getUserMedia(" +
                               c.constraints +
                               ").then((stream) => stream.getTracks().map((t) => t.kind))); "
                               "return true;");
    ASSERT_EQ(started["ok"], true) << started.dump();
    const auto dialog = find_titled("Permission");
    ASSERT_TRUE(dialog) << "no permission question\n" << diagnostics();
    x11::key(*dialog, c.answer);
    Json result = run_in_page("return await window.capture;");
    EXPECT_EQ(result["value"]["ok"], c.granted) << result.dump();
    if (c.granted) {
      EXPECT_EQ(result["value"]["value"], Json::array({"video"})) << result.dump();
    } else {
      EXPECT_NE(result["value"]["error"].dump().find("NotAllowedError"), std::string::npos)
          << result.dump();
    }
    eventually([&] { return shell_windows().size() == 1u; });
  }
}

// One question at a time: while a question is open no second one appears. A request made
// meanwhile is denied at once, or (the engine queues a page's requests) asked only once the
// first has been answered; the open question still gets its answer. The question names the
// committed page's origin and what it embeds.
TEST_F(PoliciesTest, OneQuestionAtATime) {
  launch_driver({{"WEFT_E2E_MOCK_CAPTURE", "1"}});
  Json started = run_in_page(R"(
    window.first = e2e.settle(navigator.mediaDevices.getUserMedia({ video: true })
        .then(() => 'granted'));
    window.second = null;
    e2e.settle(navigator.mediaDevices.getUserMedia({ audio: true }).then(() => 'granted'))
        .then((outcome) => { window.second = outcome; });
    return true;)");
  ASSERT_EQ(started["ok"], true) << started.dump();
  const auto dialog = find_titled("Permission");
  ASSERT_TRUE(dialog) << "no permission question\n" << diagnostics();
  // Give a second question every chance to appear before counting.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(shell_windows().size(), 2u) << "one window and one question";

  x11::key(*dialog, "alt+a");
  Json first = run_in_page("return await window.first;");
  EXPECT_EQ(first["value"], (Json{{"ok", true}, {"value", "granted"}})) << first.dump();

  // The second request: denied already, or asked now; deny it.
  Json second;
  EXPECT_TRUE(eventually([&] {
    second = run_in_page("return window.second;")["value"];
    if (!second.is_null()) return true;
    if (const auto asked = titled("Permission")) x11::key(*asked, "alt+d");
    return false;
  })) << diagnostics();
  EXPECT_EQ(second["ok"], false) << second.dump();
  EXPECT_NE(second.dump().find("NotAllowedError"), std::string::npos) << second.dump();
}

TEST_F(PoliciesTest, CameraRequestIsNeverGrantedSilently) {
  launch_driver();
  Json result = run_in_page(R"(
    return await e2e.settle(navigator.mediaDevices.getUserMedia({ video: true, audio: true })
                                .then(() => 'granted'));
  )");
  EXPECT_EQ(result["value"]["ok"], false) << result.dump();
  EXPECT_EQ(shell_windows().size(), 1u);
}

std::string mount_namespace(pid_t pid) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", error).string();
}

// The web content process runs in WebKit's sandbox: it sees a file system of its own (its
// mount namespace is not the UI process's).
TEST_F(PoliciesTest, TheWebContentProcessRunsSandboxed) {
  launch_driver();
  const std::string ui = mount_namespace(shell->pid());
  ASSERT_FALSE(ui.empty()) << "cannot read the UI process's mount namespace";
  const std::vector<pid_t> content = web_processes_under(shell->pid());
  ASSERT_FALSE(content.empty()) << "no web content process below the shell";
  for (const pid_t pid : content) {
    const std::string own = mount_namespace(pid);
    EXPECT_FALSE(own.empty()) << pid;
    EXPECT_NE(own, ui) << "web content process " << pid << " shares the UI process's mounts";
  }
}

}  // namespace
}  // namespace tolvi::e2e
