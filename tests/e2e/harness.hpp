#pragma once
// End-to-end harness: a loopback HTTP server with two origins that serves the fixture pages
// and collects their reports, the test shell process, and helpers that drive and inspect
// its window on the X server named by DISPLAY (Xvfb in CI) or, with TOLVI_E2E_WAYLAND=1, as a
// native Wayland client of the sway named by WAYLAND_DISPLAY and SWAYSOCK (a headless sway
// in CI, tools/test-wayland.sh).

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tolvi::e2e {

using Json = nlohmann::json;
using Seconds = std::chrono::seconds;

// Generous limit for anything a test waits for; it only keeps a broken run from hanging.
inline constexpr Seconds default_timeout{60};

// ---------------------------------------------------------------------------------------
// Loopback HTTP server

struct ServerRequest {
  std::string method;
  std::string path;                            // decoded path, e.g. "/report"
  std::string query;                           // raw query without "?", "" when none
  std::uint16_t port = 0;                      // local port the request arrived on (which origin)
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

struct ServerResponse {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // How long the server holds the answer back; the server keeps serving other requests
  // meanwhile.
  std::chrono::milliseconds hold{0};
  // When set, the server writes these bytes on the connection as they are, in place of an
  // HTTP answer (something that is not HTTP, an answer cut short, or nothing at all), and
  // closes it; the members above are then not used.
  std::optional<std::string> raw{};
};

using Route = std::function<ServerResponse(const ServerRequest&)>;

// A certificate and its private key (PEM files) for a server that speaks https.
struct TlsFiles {
  std::string certificate;
  std::string key;
};

// Listens on two loopback ports: the application's own origin (the test shell's address) and
// a second origin that plays a remote site. Both serve the same routes: "/" serves the start
// page, other paths the registered routes or else files of the fixture page folder.
// POST /report stores the JSON body (an object with a "kind" member) for the test to read;
// GET /command hands the page the next queued instruction (204 when there is none).
class TestServer {
 public:
  // With `tls`, the application's origin is served over https with that certificate.
  explicit TestServer(std::optional<TlsFiles> tls = std::nullopt);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t app_port() const { return app_port_; }
  std::uint16_t remote_port() const { return remote_port_; }
  std::string app_origin() const;     // "http://127.0.0.1:<app port>" (https with TLS)
  std::string remote_origin() const;  // "http://127.0.0.1:<remote port>"
  std::string app_address() const { return app_origin() + "/"; }

  // Listens on `port` of loopback too, with the same routes (the origin a development
  // build is made for, say); returns that origin, "http://127.0.0.1:<port>", or records a
  // failure and returns nothing when the port cannot be had. set_listening leaves it out.
  std::optional<std::string> listen_also(std::uint16_t port);

  // Stops listening on both ports (connections are refused there, as from a server that is
  // down), or listens on them again.
  void set_listening(bool listening);

  // The fixture file (relative to the page folder) served for "/".
  void set_start_page(std::string file);
  // A dynamic route for an exact path; runs on the server thread.
  void route(std::string path, Route handler);

  // Removes and returns the first report of `kind`, waiting for it up to `timeout`.
  std::optional<Json> wait_report(std::string_view kind, Seconds timeout = default_timeout);
  // Same, for the first report of `kind` that `matches`; earlier ones of that kind stay.
  std::optional<Json> wait_report(std::string_view kind,
                                  const std::function<bool(const Json&)>& matches,
                                  Seconds timeout = default_timeout);
  // Every report of `kind` received so far (not removed).
  std::vector<Json> reports(std::string_view kind) const;
  // Every report received so far, for failure messages.
  std::string all_reports_text() const;

  // Queues an instruction for the page, which polls GET /command (see pages/harness.js).
  void send_command(Json command);

  // Paths of the requests served so far, in arrival order (e.g. "/page.html").
  std::vector<std::string> request_log() const;

 private:
  struct Impl;
  ServerResponse handle(const ServerRequest& request);

  std::unique_ptr<Impl> impl_;
  bool tls_ = false;
  std::uint16_t app_port_ = 0;
  std::uint16_t remote_port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable reported_;
  std::string start_page_ = "blank.html";
  std::map<std::string, Route> routes_;
  std::vector<Json> reports_;
  std::vector<Json> consumed_;
  std::vector<Json> commands_;
  std::vector<std::string> request_log_;
};

// Polls `condition` until it holds or `timeout` passes; returns its last value.
bool eventually(const std::function<bool()>& condition, Seconds timeout = default_timeout);

// Reads a fixture file of the page folder.
std::string read_page(std::string_view file);

// ---------------------------------------------------------------------------------------
// Processes

struct ExitStatus {
  bool exited = false;  // true: normal exit with `code`; false: killed by `signal`
  int code = 0;
  int signal = 0;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// A child process with captured stdout and stderr, ended (with its process group) when the
// object goes away: SIGTERM first, SIGKILL if it is still there shortly after.
class Process {
 public:
  // `env` entries override or add to this process's environment; an empty value unsets.
  Process(std::vector<std::string> argv, std::map<std::string, std::string> env = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  std::optional<ExitStatus> wait_exit(Seconds timeout = default_timeout);
  bool running();
  void kill();
  // Waits until no live process is left in the process group (the web engine's helpers
  // finish their work after the main process has exited; killing them cuts that short).
  bool wait_group_gone(Seconds timeout = default_timeout);

  std::string stdout_text() const;
  std::string stderr_text() const;
  // Waits until stdout holds a complete line that starts with `prefix`; returns that line.
  std::optional<std::string> wait_stdout_line(std::string_view prefix,
                                              Seconds timeout = default_timeout);
  // Same, for the first such line (the prefix removed) that `matches`.
  std::optional<std::string> wait_stdout_line(
      std::string_view prefix, const std::function<bool(std::string_view rest)>& matches,
      Seconds timeout = default_timeout);
  // Waits until stderr contains `text`.
  bool wait_stderr(std::string_view text, Seconds timeout = default_timeout);
  // Waits until every writer of stdout and stderr has closed them.
  bool wait_output_closed(Seconds timeout = default_timeout);

 private:
  void read_loop(int out_fd, int err_fd, int wake_fd);

  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  bool output_closed_ = false;
  int wake_fd_ = -1;  // written to stop the reader
  std::thread reader_;
};

// The web content processes started (directly or through the sandbox) by `ancestor`.
std::vector<pid_t> web_processes_under(pid_t ancestor);

// Runs a command (looked up in PATH) to completion and returns its status and output.
struct CommandResult {
  ExitStatus status;
  std::string out;
  std::string err;
};
CommandResult run_command(const std::vector<std::string>& argv);

// The test shell: the full product run sequence around `address`, with test-only additions.
// Extra environment: WEFT_E2E_INSPECT=1 makes it print "menu-json: <json>" once the main
// window's menu bar exists (see test_shell.cpp).
std::unique_ptr<Process> start_test_shell(const std::string& address,
                                          std::vector<std::string> extra_args = {},
                                          std::map<std::string, std::string> env = {});

// Another program that shows a window on the display the tests drive (a build of the
// product's own entry, say), with `args` and the same environment as the test shell.
std::unique_ptr<Process> start_program(const std::string& path, std::vector<std::string> args = {},
                                       std::map<std::string, std::string> env = {});

// A window manager that only carries out maximize and full-screen requests (mini_wm.cpp);
// Xvfb runs none. Started and ready on return; stops when the object goes away.
std::unique_ptr<Process> start_window_manager();

// True when the tests run the shell as a Wayland client under sway (TOLVI_E2E_WAYLAND=1).
bool on_wayland();

// ---------------------------------------------------------------------------------------
// Display helpers. On X11: xdotool, xwininfo and ImageMagick's import. On Wayland: sway's
// tree and commands (swaymsg), a virtual keyboard and pointer (wayland_input.hpp) and grim;
// a window id is then sway's container id and positions are in sway's output layout.

namespace x11 {

using WindowId = unsigned long;

struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The visible top-level window of process `pid` titled exactly `title`.
std::optional<WindowId> find_window(pid_t pid, std::string_view title,
                                    Seconds timeout = default_timeout);
// Absolute position and size of a window (the X window itself, without WM frame).
Geometry geometry(WindowId window);
Geometry screen();
std::string window_name(WindowId window);
// What the desktop matches the window to a desktop entry by: on X11 the class part of
// WM_CLASS, on Wayland the app id.
std::string application_id(WindowId window);

// Gives the window the input focus (there is no window manager to do it).
void focus(WindowId window);
// Gives the window the input focus and sends a key chord through XTEST, e.g. "ctrl+w".
void key(WindowId window, std::string_view chord);
void resize(WindowId window, int width, int height);
void move(WindowId window, int x, int y);
void move_pointer(int x, int y);
// Moves the pointer to absolute (x, y) and clicks `button` `repeat` times.
void click(int x, int y, int button = 1, int repeat = 1);
void pointer_down(int x, int y, int button = 1);
void pointer_up(int button = 1);
// Sends key chords through XTEST to whatever has the keyboard (an open menu, say).
void keys(const std::vector<std::string>& chords);

// Colour of one screen pixel as 0xRRGGBB.
std::uint32_t pixel(int x, int y);

// Saves a picture of the whole screen as a PNG file; false when that failed.
bool screenshot(const std::string& path);

// Where (0, 0) of the toolkit's own desktop coordinates (gdk_window_get_origin) of `window`
// is on the screen: the screen's corner on X11; on Wayland, where a client knows nothing of
// its place, the window's top-left corner.
Geometry toolkit_origin(WindowId window);

// On Wayland, adds the virtual keyboard and pointer to the seat (kept for the process),
// before a window needs them; nothing on X11.
void prepare_input();

// The mapped windows titled `title`, of any process (on Wayland also those on a workspace
// not shown).
std::vector<WindowId> windows_titled(std::string_view title);
// The window with the keyboard focus (0 when none).
WindowId focused_window();
// Takes the keyboard focus from every window (to the root window on X11, to an empty
// workspace on Wayland).
void focus_nothing();

}  // namespace x11

// ---------------------------------------------------------------------------------------
// Fixture

// Base for end-to-end tests: a fresh server per test, the DISPLAY check, and the shell.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the test shell on the app origin with `start_page` served for "/". Unless `env`
  // says otherwise, the shell keeps its website data under data_home() and cache_home().
  void launch(std::string start_page, std::map<std::string, std::string> env = {},
              std::vector<std::string> extra_args = {});
  // The shell's main window (waits for it to be mapped).
  x11::WindowId main_window();
  // Waits for a report; on timeout records a failure that shows the shell's stderr.
  Json report(std::string_view kind, Seconds timeout = default_timeout);
  // Runs `body` as an async function body in a page that called e2e.drive() (driver.html)
  // and returns {"ok": true, "value": ...} or {"ok": false, "error": ...}.
  Json run_in_page(std::string body, Seconds timeout = default_timeout);
  // Diagnostics for assertion messages.
  std::string diagnostics() const;

  // Starts the test shell on `address`, with this test's data and cache folders unless `env`
  // names others.
  void start_shell(const std::string& address, std::map<std::string, std::string> env = {},
                   std::vector<std::string> extra_args = {});
  // The shell's bridge probe reports (WEFT_E2E_PROBE_BRIDGE=1, bridge_probe.hpp): waits for
  // the first one after the first `seen` of them that `matches`; `seen` is then the number
  // read so far.
  std::optional<Json> wait_probe(std::size_t& seen, const std::function<bool(const Json&)>& matches,
                                 Seconds timeout = default_timeout);

  // This test's own $XDG_DATA_HOME and $XDG_CACHE_HOME (removed after the test), so that
  // no test sees another's cookies or storage.
  std::string data_home() const { return temp_root_ + "/data"; }
  std::string cache_home() const { return temp_root_ + "/cache"; }

  TestServer server;
  std::unique_ptr<Process> shell;
  int next_script_id_ = 0;

 private:
  std::string temp_root_;
};

}  // namespace tolvi::e2e
