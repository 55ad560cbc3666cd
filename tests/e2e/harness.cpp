/*
 * Serves test pages over loopback HTTP, runs the shell under test as a child process, and acts on
 * its windows through X11 or sway tools. ShellTest ties these together: launch sets the start page
 * and starts the shell on the server's address, and run_in_page queues a script that is handed out
 * at /command and answered at /report. The server thread and one reader thread per Process fill
 * buffers under a mutex and wake waiters through a condition variable. Waits take a timeout and
 * come back empty or false when it passes; the fixture turns that into a test failure with
 * diagnostics.
 */
#include "harness.hpp"

#include "wayland_input.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <libsoup/soup.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

extern char** environ;

namespace tolvi::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Suffixes are compared case-sensitively, so "app.js" is text/javascript while "APP.JS" falls
// through to application/octet-stream.
std::string content_type_for(std::string_view path) {
  auto ends_with = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends_with(".html")) return "text/html; charset=utf-8";
  if (ends_with(".js")) return "text/javascript; charset=utf-8";
  if (ends_with(".css")) return "text/css; charset=utf-8";
  if (ends_with(".json")) return "application/json";
  if (ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

// Tells a file that cannot be opened (nullopt) from an empty one (""), so handle answers 404 for
// the first and 200 for the second.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The condition is tested before the deadline, so a zero timeout still gives one try. A wait can
// overrun by one sleep of 100 ms plus the time the condition itself takes.
bool eventually(const std::function<bool()>& condition, Seconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// A missing page comes back as "", the same as an empty one.
std::string read_page(std::string_view file) {
  auto text = read_file(std::string(TOLVI_E2E_PAGES_DIR) + "/" + std::string(file));
  return text.value_or("");
}

// ---------------------------------------------------------------------------------------
// TestServer

struct TestServer::Impl {
  // Context, loop and server are created on the server thread before the constructor's wait ends,
  // and released by that thread once the loop stops. Work on the server from other threads goes
  // through run.
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  SoupServer* server = nullptr;
  std::thread thread;

  // Runs `task` on the server thread and waits for it.
  void run(const std::function<void()>& task) {
    // Both the promise and the pair of pointers live on this stack frame, which works because the
    // call does not return until the task has finished. Called on the server thread itself, GLib
    // runs the job at once, so the wait does not block.
    std::promise<void> done;
    auto job = std::make_pair(&task, &done);
    g_main_context_invoke(
        context,
        [](gpointer data) {
          auto* pair = static_cast<decltype(job)*>(data);
          (*pair->first)();
          // This has to be the last use of the pair: once the value is set, the waiting thread may
          // return and end its lifetime.
          pair->second->set_value();
          return G_SOURCE_REMOVE;
        },
        &job);
    done.get_future().wait();
  }
};

namespace {

// Carries the C++ handler through libsoup's untyped user_data pointer. The server owns it through
// the destroy function given to soup_server_add_handler.
struct HandlerData {
  std::function<ServerResponse(const ServerRequest&)> handle;
};

// Runs on the server thread for each request: copies the libsoup message into a ServerRequest,
// asks TestServer::handle for the answer, then sends it raw, at once or after a hold.
void soup_callback(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                   gpointer user_data) {
  auto* data = static_cast<HandlerData*>(user_data);
  ServerRequest request;
  request.method = soup_server_message_get_method(message);
  request.path = path;
  if (const char* query = g_uri_get_query(soup_server_message_get_uri(message))) {
    request.query = query;
  }
  // The local port tells a route which listener was reached: app, remote or one added by
  // listen_also.
  if (GSocketAddress* local = soup_server_message_get_local_address(message);
      local != nullptr && G_IS_INET_SOCKET_ADDRESS(local)) {
    request.port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
  }
  soup_message_headers_foreach(
      soup_server_message_get_request_headers(message),
      [](const char* name, const char* value, gpointer out) {
        std::string key = name;
        // Names are lowercased so that a test can look up "content-type" however the client
        // spelled it. When a name is repeated, the last value wins.
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        static_cast<std::map<std::string, std::string>*>(out)->insert_or_assign(key, value);
      },
      &request.headers);
  // Flattening returns a reference of our own, dropped below once the bytes are copied. An empty
  // body may have a null data pointer, hence the fallback to "" with size 0.
  if (GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(message))) {
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
    request.body.assign(bytes ? bytes : "", size);
    g_bytes_unref(body);
  }

  // The handler runs synchronously on the server thread, so a route that blocks holds up the other
  // requests too. A delayed answer belongs in response.hold instead.
  ServerResponse response = data->handle(request);
  if (response.raw) {
    // The connection is the handler's from here: libsoup writes nothing more on it.
    if (GIOStream* stream = soup_server_message_steal_connection(message)) {
      GOutputStream* out = g_io_stream_get_output_stream(stream);
      // The bytes go out exactly as given, with no status line or headers added, and the
      // connection is closed after them. The response's other fields are ignored in this case.
      g_output_stream_write_all(out, response.raw->data(), response.raw->size(), nullptr, nullptr,
                                nullptr);
      g_io_stream_close(stream, nullptr, nullptr);
      g_object_unref(stream);
    }
    return;
  }
  soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  // Keeps the client from storing the answer, so a reload reaches the server and its request log
  // again. Headers from the response are appended, so a Cache-Control of its own is added beside
  // this one rather than replacing it.
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // libsoup sends the body after this callback has returned and the local response is gone, so it
  // needs its own copy.
  soup_server_message_set_response(message, response.content_type.c_str(), SOUP_MEMORY_COPY,
                                   response.body.data(), response.body.size());
  // Pausing delays the answer without blocking the thread: a hold of 500 sends it after half a
  // second, while other requests are served in between.
  if (response.hold.count() > 0) {
    soup_server_message_pause(message);
    GSource* timer = g_timeout_source_new(static_cast<guint>(response.hold.count()));
    // The timer holds its own reference to the message, released by g_object_unref when the source
    // is removed, so the message outlives the callback's return.
    g_source_set_callback(
        timer,
        [](gpointer held) {
          soup_server_message_unpause(static_cast<SoupServerMessage*>(held));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(message), g_object_unref);
    // The timer must join the context the server thread pushed as its default; the global default
    // context is not run by this loop. Once attached, the context keeps the source, so our
    // reference can go.
    g_source_attach(timer, g_main_context_get_thread_default());
    g_source_unref(timer);
  }
}

}  // namespace

// Starts the server thread and blocks until it has reported its two ports. The first is the app
// origin, on HTTPS when certificate files are given; the second is the remote origin, on plain
// HTTP.
TestServer::TestServer(std::optional<TlsFiles> tls)
    : impl_(std::make_unique<Impl>()), tls_(tls.has_value()) {
  std::promise<std::pair<std::uint16_t, std::uint16_t>> ports;
  auto ready = ports.get_future();
  auto* handler = new HandlerData{[this](const ServerRequest& r) { return handle(r); }};
  impl_->thread = std::thread([this, handler, &ports, tls] {
    // The context becomes the thread's default before the server is set up, so that the listening
    // sockets are attached to it and served by this loop.
    impl_->context = g_main_context_new();
    g_main_context_push_thread_default(impl_->context);
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    impl_->server = soup_server_new("server-header", "weft-e2e", nullptr);
    if (tls) {
      GError* error = nullptr;
      GTlsCertificate* certificate =
          g_tls_certificate_new_from_files(tls->certificate.c_str(), tls->key.c_str(), &error);
      if (certificate == nullptr) {
        g_printerr("e2e server: %s\n", error->message);
        g_error_free(error);
      } else {
        soup_server_set_tls_certificate(impl_->server, certificate);
        g_object_unref(certificate);
      }
    }
    // A null path makes this the fallback handler for the whole server, so routing is left to
    // handle. The last argument frees the HandlerData along with the registration.
    soup_server_add_handler(impl_->server, nullptr, soup_callback, handler,
                            [](gpointer data) { delete static_cast<HandlerData*>(data); });
    std::uint16_t found[2] = {0, 0};
    // Port 0 lets the kernel choose a free port. A failed listen leaves its entry at 0, which the
    // constructor reports as a test failure.
    for (auto& port : found) {
      GError* error = nullptr;
      const auto options = static_cast<SoupServerListenOptions>(
          SOUP_SERVER_LISTEN_IPV4_ONLY |
          (tls && &port == &found[0] ? SOUP_SERVER_LISTEN_HTTPS : 0));
      if (!soup_server_listen_local(impl_->server, 0, options, &error)) {
        g_printerr("e2e server: %s\n", error->message);
        g_error_free(error);
        break;
      }
      // The newest listener is the first URI whose port is not taken yet.
      GSList* uris = soup_server_get_uris(impl_->server);
      // With a first listener on 40001, found becomes {40001, 0}. The second pass sees 40001 and
      // 40002, skips the one already recorded and stores 40002.
      for (GSList* item = uris; item != nullptr; item = item->next) {
        auto candidate = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(item->data)));
        if (candidate != found[0] && candidate != found[1]) port = candidate;
      }
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    // Releases the constructor before the loop runs. The sockets already listen, so early
    // connections and queued jobs wait until the loop picks them up.
    ports.set_value({found[0], found[1]});
    g_main_loop_run(impl_->loop);
    // Reached after the destructor quits the loop. The server goes before the context its sources
    // are attached to, all on the thread that used them.
    soup_server_disconnect(impl_->server);
    g_object_unref(impl_->server);
    g_main_loop_unref(impl_->loop);
    g_main_context_pop_thread_default(impl_->context);
    g_main_context_unref(impl_->context);
  });
  auto [app, remote] = ready.get();
  app_port_ = app;
  remote_port_ = remote;
  if (app_port_ == 0 || remote_port_ == 0) {
    ADD_FAILURE() << "the loopback test server could not listen on two ports";
  }
}

TestServer::~TestServer() {
  // Quitting from inside the loop works even when the loop has not started yet: the job stays
  // queued and runs once it does. A direct g_main_loop_quit before g_main_loop_run would be lost.
  g_main_context_invoke(
      impl_->context,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop);
  // The handler uses this object, so the thread has to end before any member is destroyed.
  impl_->thread.join();
}

std::string TestServer::app_origin() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(app_port_);
}

// Simulates the server going away and coming back. Listening again uses the same two port numbers,
// so the origins the page knows stay valid; ports added by listen_also are not reopened.
void TestServer::set_listening(bool listening) {
  impl_->run([this, listening] {
    if (!listening) return soup_server_disconnect(impl_->server);
    for (std::uint16_t port : {app_port_, remote_port_}) {
      GError* error = nullptr;
      // The app port gets HTTPS back if it had it at the start, to match what app_origin returns.
      const auto options = static_cast<SoupServerListenOptions>(
          SOUP_SERVER_LISTEN_IPV4_ONLY |
          (tls_ && port == app_port_ ? SOUP_SERVER_LISTEN_HTTPS : 0));
      if (!soup_server_listen_local(impl_->server, port, options, &error)) {
        ADD_FAILURE() << "the test server cannot listen on port " << port
                      << " again: " << error->message;
        g_error_free(error);
      }
    }
  });
}

// Opens one more plain HTTP listener, answered by the same handler, and returns its origin. A port
// that cannot be opened is recorded as a test failure and gives nullopt.
std::optional<std::string> TestServer::listen_also(std::uint16_t port) {
  bool listening = false;
  impl_->run([this, port, &listening] {
    GError* error = nullptr;
    listening = soup_server_listen_local(impl_->server, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    if (!listening) {
      ADD_FAILURE() << "the test server cannot listen on port " << port << ": " << error->message;
      g_error_free(error);
    }
  });
  if (!listening) return std::nullopt;
  return "http://127.0.0.1:" + std::to_string(port);
}

// Plain HTTP even when the app origin uses TLS. The differing port alone makes it another origin
// to the browser.
std::string TestServer::remote_origin() const {
  return "http://127.0.0.1:" + std::to_string(remote_port_);
}

// Takes effect at the next request for "/". The lock is needed because handle reads the value on
// the server thread.
void TestServer::set_start_page(std::string file) {
  std::lock_guard lock(mutex_);
  start_page_ = std::move(file);
}

// A second handler for the same path replaces the first. Routes are looked up before the built-in
// paths, so one can also take over a page file, /command or /report.
void TestServer::route(std::string path, Route handler) {
  std::lock_guard lock(mutex_);
  routes_.insert_or_assign(std::move(path), std::move(handler));
}

// Answers on the server thread, in this order: a registered route, the report and command channel,
// then a file from the pages directory.
ServerResponse TestServer::handle(const ServerRequest& request) {
  Route route;
  std::string start_page;
  {
    std::lock_guard lock(mutex_);
    // The channel's own traffic is left out, so a page asking for commands again and again does
    // not fill the log.
    if (request.path != "/command" && request.path != "/report") {
      request_log_.push_back(request.path);
    }
    // The route is copied so that it can run after the lock is released. It may then call
    // send_command, route or other methods that take the same mutex.
    if (auto found = routes_.find(request.path); found != routes_.end()) route = found->second;
    start_page = start_page_;
  }
  if (route) return route(request);

  // Reports may come from either origin, so they are open to cross-origin posts.
  if (request.path == "/report") {
    ServerResponse response;
    response.content_type = "text/plain";
    response.headers = {{"Access-Control-Allow-Origin", "*"},
                        {"Access-Control-Allow-Headers", "*"}};
    // A cross-origin post may be preceded by a preflight request. It needs the headers above but
    // carries no report, so nothing is recorded.
    if (request.method == "OPTIONS") return response;
    // With exceptions turned off, bad JSON gives a discarded value instead of throwing through
    // libsoup's C code.
    Json report = Json::parse(request.body, nullptr, false);
    if (report.is_discarded() || !report.is_object()) {
      // Stored reports have to be objects, because the readers call value("kind", ...) on them,
      // which throws for other JSON types. Wrapping the body keeps it visible in the diagnostics.
      report = Json{{"kind", "malformed-report"}, {"body", request.body}};
    }
    {
      std::lock_guard lock(mutex_);
      reports_.push_back(std::move(report));
    }
    reported_.notify_all();
    return response;
  }

  if (request.path == "/command") {
    std::lock_guard lock(mutex_);
    // 204 tells the page that nothing is waiting. Otherwise the oldest command is handed out and
    // removed, so each one is delivered to a single request.
    if (commands_.empty()) return {204, "text/plain", {}, ""};
    ServerResponse response{200, "application/json", {}, commands_.front().dump()};
    commands_.erase(commands_.begin());
    return response;
  }

  // "/" maps to the start page and "/app.js" to "app.js" in the pages directory.
  std::string file = request.path == "/" ? start_page : request.path.substr(1);
  // Rejects ".." anywhere in the name, so a request cannot climb out of the pages directory. A
  // plain file called "a..js" is refused as well.
  if (file.find("..") != std::string::npos) return {403, "text/plain", {}, "forbidden"};
  auto body = read_file(std::string(TOLVI_E2E_PAGES_DIR) + "/" + file);
  if (!body) return {404, "text/plain", {}, "not found"};
  return {200, content_type_for(file), {}, std::move(*body)};
}

std::optional<Json> TestServer::wait_report(std::string_view kind, Seconds timeout) {
  return wait_report(
      kind, [](const Json&) { return true; }, timeout);
}

// Takes the oldest pending report that fits and leaves the others for later waits, so two calls
// for the same kind return two different reports. The predicate runs with mutex_ held and must not
// call methods of this server that lock it.
std::optional<Json> TestServer::wait_report(std::string_view kind,
                                            const std::function<bool(const Json&)>& matches,
                                            Seconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<Json> found;
  // The predicate is tested before sleeping, so a report that arrived before the call is found at
  // once.
  reported_.wait_for(lock, timeout, [&] {
    for (auto it = reports_.begin(); it != reports_.end(); ++it) {
      if (it->value("kind", "") == kind && matches(*it)) {
        found = *it;
        // Consumed reports are kept so that reports and all_reports_text can still show them.
        consumed_.push_back(*it);
        reports_.erase(it);
        return true;
      }
    }
    return false;
  });
  return found;
}

// Does not consume anything. Reports already taken come first, so the order can differ from
// arrival: if A then B arrive and a test has waited for B, the result is B, A.
std::vector<Json> TestServer::reports(std::string_view kind) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> result;
  for (const auto* list : {&consumed_, &reports_}) {
    for (const auto& report : *list) {
      if (report.value("kind", "") == kind) result.push_back(report);
    }
  }
  return result;
}

std::string TestServer::all_reports_text() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const auto* list : {&consumed_, &reports_}) {
    for (const auto& report : *list) text += "  " + report.dump() + "\n";
  }
  return text;
}

// The command sits in the queue until the page asks for /command; nothing is pushed to the page.
void TestServer::send_command(Json command) {
  std::lock_guard lock(mutex_);
  commands_.push_back(std::move(command));
}

std::vector<std::string> TestServer::request_log() const {
  std::lock_guard lock(mutex_);
  return request_log_;
}

// ---------------------------------------------------------------------------------------
// Process

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  // The timeout status of run_command, {false, 0, SIGKILL}, prints as "signal 9 (Killed)".
  if (status.exited) return out << "exit status " << status.code;
  return out << "signal " << status.signal << " (" << strsignal(status.signal) << ")";
}

namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

// Close-on-exec keeps these descriptors out of programs started by this or another Process. A
// stray copy of a write end would keep the reader from seeing end of file. On failure both ends
// are -1.
Pipe make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  return {fds[0], fds[1]};
}

}  // namespace

// Starts argv[0], which must be a path since execve does not search PATH, with the inherited
// environment changed by env. Strings and pointer arrays are built before fork, because the child
// of a multithreaded process should not allocate memory.
Process::Process(std::vector<std::string> argv, std::map<std::string, std::string> env) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    merged.insert_or_assign(std::string(text.substr(0, equals)),
                            std::string(text.substr(equals + 1)));
  }
  for (auto& [name, value] : env) {
    // An empty value removes the variable: {"DISPLAY", ""} starts the child without DISPLAY. A
    // variable that is set but empty can therefore not be passed through env.
    if (value.empty()) {
      merged.erase(name);
    } else {
      merged.insert_or_assign(name, value);
    }
  }
  std::vector<std::string> env_text;
  for (auto& [name, value] : merged) env_text.push_back(name + "=" + value);
  std::vector<char*> env_ptrs;
  // Filled in a second loop because growing env_text may move its strings and leave earlier
  // pointers dangling.
  for (auto& entry : env_text) env_ptrs.push_back(entry.data());
  env_ptrs.push_back(nullptr);
  std::vector<char*> argv_ptrs;
  for (auto& arg : argv) argv_ptrs.push_back(arg.data());
  argv_ptrs.push_back(nullptr);

  Pipe out = make_pipe();
  Pipe err = make_pipe();
  pid_ = fork();
  if (pid_ == 0) {
    // Both the child and the parent set the group, so it exists whichever of them runs first, and
    // a signal to -pid_ finds it.
    setpgid(0, 0);
    // A crash or kill during a test leaves no core file. Programs the child starts inherit the
    // limit.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // The copies made by dup2 do not inherit close-on-exec, so only the standard descriptors carry
    // the pipes past execve.
    dup2(out.write, STDOUT_FILENO);
    dup2(err.write, STDERR_FILENO);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, STDIN_FILENO);
    execve(argv_ptrs[0], argv_ptrs.data(), env_ptrs.data());
    // Reached only when execve fails. The message goes into the captured stderr, and _exit ends
    // the child without running the parent's exit handlers or flushing its copied buffers.
    dprintf(STDERR_FILENO, "cannot execute %s: %s\n", argv_ptrs[0], strerror(errno));
    _exit(127);
  }
  // The parent must drop its write ends, or the reader would wait for end of file even after the
  // child is gone.
  close(out.write);
  close(err.write);
  if (pid_ > 0) setpgid(pid_, pid_);
  // The reader gets the read end and closes it itself; the write end stays here so that the
  // destructor can interrupt poll.
  Pipe wake = make_pipe();
  wake_fd_ = wake.write;
  reader_ = std::thread([this, out, err, wake] { read_loop(out.read, err.read, wake.read); });
}

// Asks the whole group to end with SIGTERM, gives the leader five seconds, then kills. The status
// is collected as well, so no zombie remains.
Process::~Process() {
  if (pid_ > 0 && !status_) {
    ::kill(-pid_, SIGTERM);
    if (!wait_exit(Seconds{5})) kill();
  }
  // Sent even when the leader has already exited, since its helpers may still be running in the
  // group.
  kill();
  wait_exit(Seconds{10});
  // A helper that left the process group may still hold the pipes: stop reading anyway.
  if (!wait_output_closed(Seconds{5})) {
    [[maybe_unused]] auto written = write(wake_fd_, "x", 1);
  }
  // The reader appends to members of this object, so it has to finish before they are destroyed.
  reader_.join();
  close(wake_fd_);
}

// Drains stdout and stderr in one thread, so the child cannot block on a full pipe while a test
// waits on something else. It ends when both streams have closed or the wake pipe fires.
void Process::read_loop(int out_fd, int err_fd, int wake_fd) {
  pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  // Counts the two output pipes only; the wake pipe does not keep the loop going.
  int open_count = 2;
  char buffer[8192];
  while (open_count > 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents != 0) break;
    for (int i = 0; i < 2; ++i) {
      // Checks for any event, not just POLLIN, since a closed pipe may report POLLHUP alone.
      // Reading on then yields what is left and finally 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so this retires the stream without reshaping the
        // array.
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      {
        std::lock_guard lock(mutex_);
        (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
      }
      changed_.notify_all();
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  {
    std::lock_guard lock(mutex_);
    // Set after the last append, so once wait_output_closed returns true, stdout_text and
    // stderr_text are final.
    output_closed_ = true;
  }
  changed_.notify_all();
}

// Polls every 20 ms because waitpid has no timeout of its own. nullopt means the child was not
// started, is still running at the deadline, or could not be waited for.
std::optional<ExitStatus> Process::wait_exit(Seconds timeout) {
  // A child can be reaped only once, so the status is cached; later calls answer from here instead
  // of getting an error from waitpid.
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  auto deadline = Clock::now() + timeout;
  while (true) {
    int raw = 0;
    pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      ExitStatus status;
      status.exited = WIFEXITED(raw);
      status.code = status.exited ? WEXITSTATUS(raw) : 0;
      status.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
      status_ = status;
      return status_;
    }
    if (done < 0 || Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Looks through /proc for live processes whose group id is pid_, including helpers that outlived
// the leader. It only waits and sends no signal.
bool Process::wait_group_gone(Seconds timeout) {
  if (pid_ <= 0) return true;
  return eventually(
      [this] {
        bool alive = false;
        if (DIR* proc = ::opendir("/proc")) {
          while (dirent* entry = ::readdir(proc)) {
            if (std::atoi(entry->d_name) <= 0) continue;
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)),
                             std::istreambuf_iterator<char>());
            // The line reads like "1234 (my (odd) app) S 1 1200 ...", and the name may hold spaces
            // and parentheses. Parsing after the last ")" gives state S, parent 1 and group 1200.
            const auto close = text.rfind(')');
            // A process can vanish between listing and reading; its text is then empty and it is
            // skipped.
            if (close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            std::string state;
            pid_t parent = 0;
            pid_t group = 0;
            rest >> state >> parent >> group;
            // Zombies keep an entry until their parent reaps them but no longer run, so they do
            // not count.
            if (group == pid_ && state != "Z") alive = true;
          }
          ::closedir(proc);
        }
        return !alive;
      },
      timeout);
}

// A single check without waiting. If the child has exited, this also reaps it and stores its
// status.
bool Process::running() { return pid_ > 0 && !wait_exit(Seconds{0}); }

// Sends SIGKILL without reaping; wait_exit does that. The check on pid_ matters: after a failed
// fork it is -1, and negating that would address process 1.
void Process::kill() {
  // The child leads its own process group, which also holds the web engine's helpers.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

// Can stay false after the child has exited, as long as a descendant still holds one of the pipes.
bool Process::wait_output_closed(Seconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return output_closed_; });
}

std::string Process::stdout_text() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string Process::stderr_text() const {
  std::lock_guard lock(mutex_);
  return err_;
}

// Returns the whole line, prefix included, whereas the overload with a predicate returns just the
// part after it. For prefix "ready" and line "ready 5" that is "ready 5" here and " 5" there.
std::optional<std::string> Process::wait_stdout_line(std::string_view prefix, Seconds timeout) {
  auto rest = wait_stdout_line(
      prefix, [](std::string_view) { return true; }, timeout);
  if (!rest) return std::nullopt;
  return std::string(prefix) + *rest;
}

// Searches from the beginning of the output each time and consumes nothing, so repeating a call
// finds the same first match. The predicate runs under the lock and must not call stdout_text.
std::optional<std::string> Process::wait_stdout_line(
    std::string_view prefix, const std::function<bool(std::string_view rest)>& matches,
    Seconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> line;
  changed_.wait_for(lock, timeout, [&] {
    std::size_t start = 0;
    while (true) {
      std::size_t end = out_.find('\n', start);
      // Text without a newline yet is left alone until the rest of the line arrives.
      if (end == std::string::npos) return false;
      std::string_view candidate(out_.data() + start, end - start);
      if (candidate.starts_with(prefix) && matches(candidate.substr(prefix.size()))) {
        line = std::string(candidate.substr(prefix.size()));
        return true;
      }
      start = end + 1;
    }
  });
  return line;
}

// Searches everything written so far, so text printed before the call counts too.
bool Process::wait_stderr(std::string_view text, Seconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return err_.find(text) != std::string::npos; });
}

// Takes a snapshot of /proc and returns, in ascending order, the live web processes that descend
// from the given one at any depth.
std::vector<pid_t> web_processes_under(pid_t ancestor) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const auto open = text.find('(');
      const auto close = text.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      name[pid] = text.substr(open + 1, close - open - 1);
      std::istringstream rest(text.substr(close + 2));
      std::string state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      // Zombies get a name but no parent entry, so the check below drops them.
      if (state != "Z") parent[pid] = ppid;
    }
    ::closedir(proc);
  }
  std::vector<pid_t> found;
  for (const auto& [pid, comm] : name) {
    // Linux cuts process names to 15 characters, so the 16 letters of "WebKitWebProcess" appear
    // without the last "s".
    if (comm.rfind("WebKitWebProces", 0) != 0 || !parent.contains(pid)) continue;
    // Follows parents upward: with 4321 under 4310 under 4300, asking for 4300 finds 4321 at the
    // second step. An unknown parent reads as 0, which ends the walk, as does reaching process 1.
    for (pid_t up = parent[pid]; up > 1; up = parent[up]) {
      if (up == ancestor) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// Runs a program to its end and collects status and output. A name found in no PATH directory is
// passed on unchanged and normally ends as exit status 127 from the failed execve.
CommandResult run_command(const std::vector<std::string>& argv) {
  std::vector<std::string> resolved = argv;
  if (!resolved.empty() && resolved[0].find('/') == std::string::npos) {
    // Resolve through PATH, as execve does not.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
      std::string candidate = dir + "/" + resolved[0];
      if (access(candidate.c_str(), X_OK) == 0) {
        resolved[0] = candidate;
        break;
      }
    }
  }
  Process process(resolved);
  CommandResult result;
  // A command that outlasts the timeout is reported as killed; the Process destructor then stops
  // it on return.
  result.status = process.wait_exit(default_timeout).value_or(ExitStatus{false, 0, SIGKILL});
  // Exit and end of output are separate events, so wait for the pipes before copying the text. A
  // descendant that holds them open costs at most five seconds.
  process.wait_output_closed(Seconds{5});
  result.out = process.stdout_text();
  result.err = process.stderr_text();
  return result;
}

std::unique_ptr<Process> start_test_shell(const std::string& address,
                                          std::vector<std::string> extra_args,
                                          std::map<std::string, std::string> env) {
  std::vector<std::string> args = {address};
  for (auto& arg : extra_args) args.push_back(std::move(arg));
  return start_program(TOLVI_TEST_SHELL_PATH, std::move(args), std::move(env));
}

// Defaults are added with try_emplace, so a value the test passes itself wins over them.
std::unique_ptr<Process> start_program(const std::string& path, std::vector<std::string> args,
                                       std::map<std::string, std::string> env) {
  std::vector<std::string> argv = {path};
  for (auto& arg : args) argv.push_back(std::move(arg));
  // No accessibility bus under Xvfb: without this GTK waits for one at start.
  env.try_emplace("NO_AT_BRIDGE", "1");
  // The display the tests drive and nothing else, whatever session the tests run in.
  if (on_wayland()) {
    // The empty value makes Process remove the inherited DISPLAY, so the program cannot fall back
    // to an X server.
    env.try_emplace("DISPLAY", "");
    env.try_emplace("GDK_BACKEND", "wayland");
  } else {
    env.try_emplace("WAYLAND_DISPLAY", "");
    env.try_emplace("GDK_BACKEND", "x11");
  }
  // No session bus unless the test brings its own: the shell runs as an instance of its
  // own, whatever else runs on the display (GLib would otherwise start a bus for the
  // display, and every shell on it would be one application).
  env.try_emplace("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  return std::make_unique<Process>(std::move(argv), std::move(env));
}

// Returns once the manager prints its "ready" line. The caller must keep the result, since
// destroying it stops the manager; a failed start is recorded and the process is still returned.
std::unique_ptr<Process> start_window_manager() {
  auto manager = std::make_unique<Process>(std::vector<std::string>{TOLVI_E2E_WM_PATH});
  if (!manager->wait_stdout_line("ready")) {
    ADD_FAILURE() << "the test window manager did not start: " << manager->stderr_text();
  }
  return manager;
}

// Only the exact value "1" selects Wayland; unset or anything else means X11.
bool on_wayland() {
  const char* wayland = std::getenv("TOLVI_E2E_WAYLAND");
  return wayland != nullptr && std::string_view(wayland) == "1";
}

// ---------------------------------------------------------------------------------------
// Display helpers

namespace x11 {

namespace {

// For calls that are expected to succeed: a failure is recorded in the test, and whatever was
// printed is still returned. Searches use run_command directly, since finding nothing is a normal
// result there.
std::string xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  CommandResult result = run_command(argv);
  if (!result.status.exited || result.status.code != 0) {
    ADD_FAILURE() << "xdotool failed: " << result.status << ": " << result.err;
  }
  return result.out;
}

// Makes a title match literally: "Page (1)" becomes "Page \(1\)".
std::string regex_escape(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Reads lines such as "X=10" into {"X": 10}. Lines without "=" are skipped, and a value that is
// not a number gives 0.
std::map<std::string, int> shell_values(const std::string& text) {
  std::map<std::string, int> values;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
  }
  return values;
}

}  // namespace

namespace {

// Repeats the search until the timeout, since a window appears some time after its process starts.
// The anchors and escaping compare the title as a whole.
std::optional<WindowId> xdotool_find_window(pid_t pid, std::string_view title, Seconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (true) {
    CommandResult result =
        run_command({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name",
                     "^" + regex_escape(title) + "$"});
    if (result.status.exited && result.status.code == 0 && !result.out.empty()) {
      // xdotool prints one id per line and stoul stops at the first newline, so "123\n456\n" gives
      // 123.
      return std::stoul(result.out);
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

namespace {

// ----- Wayland: sway's tree and commands, the virtual devices, grim

WaylandInput& wayland_input() {
  // Connects on first use and keeps the one connection for the rest of the test program. Without
  // it there is no reference to return, so the reason is recorded and the program aborts.
  static std::unique_ptr<WaylandInput> input = [] {
    std::string error;
    auto connected = WaylandInput::connect(error);
    if (!connected) ADD_FAILURE() << "no virtual input on the Wayland display: " << error;
    return connected;
  }();
  if (!input) std::abort();
  return *input;
}

// On failure the result is a null Json, which each_node and range loops treat as empty, so callers
// carry on with nothing found.
Json sway_get(std::string_view type) {
  CommandResult result = run_command({"swaymsg", "-r", "-t", std::string(type)});
  Json reply = Json::parse(result.out, nullptr, false);
  if (!result.status.exited || result.status.code != 0 || reply.is_discarded()) {
    ADD_FAILURE() << "swaymsg -t " << type << " failed: " << result.status << ": " << result.err;
    return Json();
  }
  return reply;
}

void sway_command(const std::string& command) {
  CommandResult result = run_command({"swaymsg", command});
  if (!result.status.exited || result.status.code != 0) {
    ADD_FAILURE() << "swaymsg " << command << " failed: " << result.status << ": " << result.out
                  << result.err;
  }
}

// Every container of sway's tree, tiled and floating, depth first.
void each_node(const Json& node, const std::function<void(const Json&)>& visit) {
  // A null tree from a failed sway_get stops here and visits nothing.
  if (!node.is_object()) return;
  visit(node);
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (node.contains(children)) {
      for (const Json& child : node[children]) each_node(child, visit);
    }
  }
}

// A window (a container with an app id) of the tree by container id; null when gone.
Json sway_window(WindowId window) {
  Json found;
  each_node(sway_get("get_tree"), [&](const Json& node) {
    if (node.value("id", 0ul) == window && node.contains("app_id")) found = node;
  });
  return found;
}

// The app_id rules out outputs, workspaces and split containers; visible is false for a window on
// a hidden workspace.
bool sway_visible(const Json& node) {
  return node.contains("app_id") && node.value("visible", false);
}

// window_rect is relative to the container, so the two corners are added: rect at 100,50 with
// content at 2,24 sized 800x600 gives {102, 74, 800, 600}. A window that is gone gives zeros.
Geometry sway_geometry(const Json& node) {
  if (!node.is_object()) return {};
  const Json& rect = node["rect"];
  const Json& content = node["window_rect"];
  return {rect["x"].get<int>() + content["x"].get<int>(),
          rect["y"].get<int>() + content["y"].get<int>(), content["width"].get<int>(),
          content["height"].get<int>()};
}

}  // namespace

// Waits for a visible window with this process id and exact title. A zero timeout looks once.
std::optional<WindowId> find_window(pid_t pid, std::string_view title, Seconds timeout) {
  if (!on_wayland()) return xdotool_find_window(pid, title, timeout);
  auto deadline = Clock::now() + timeout;
  while (true) {
    std::optional<WindowId> found;
    each_node(sway_get("get_tree"), [&](const Json& node) {
      if (sway_visible(node) && node.value("pid", 0) == pid && node.value("name", "") == title) {
        found = node["id"].get<WindowId>();
      }
    });
    if (found) return found;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Looks once, without waiting. Under X11 only visible windows are listed, and a search without
// matches simply gives an empty list.
std::vector<WindowId> windows_titled(std::string_view title) {
  std::vector<WindowId> ids;
  if (on_wayland()) {
    // Every window sway has mapped, shown on the current workspace or not.
    each_node(sway_get("get_tree"), [&](const Json& node) {
      if (node.contains("app_id") && node.value("name", "") == title) {
        ids.push_back(node["id"].get<WindowId>());
      }
    });
    return ids;
  }
  CommandResult found = run_command(
      {"xdotool", "search", "--all", "--onlyvisible", "--name", "^" + regex_escape(title) + "$"});
  std::istringstream lines(found.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) ids.push_back(std::stoul(line));
  }
  return ids;
}

WindowId focused_window() {
  if (on_wayland()) {
    WindowId focused = 0;
    each_node(sway_get("get_tree"), [&](const Json& node) {
      if (node.contains("app_id") && node.value("focused", false)) {
        focused = node["id"].get<WindowId>();
      }
    });
    return focused;
  }
  CommandResult focus = run_command({"xdotool", "getwindowfocus"});
  // The leading "0" lets stoul accept empty output, while "0123\n" still reads as 123. A result of
  // 0 means that no window has the focus.
  return focus.status.exited && focus.status.code == 0 ? std::stoul("0" + focus.out) : 0;
}

void focus_nothing() {
  if (on_wayland()) {
    // A workspace of its own with no window on it.
    sway_command("workspace weft-empty");
    return;
  }
  CommandResult info = run_command({"xwininfo", "-root"});
  const auto at = info.out.find("Window id: ");
  if (at == std::string::npos) {
    ADD_FAILURE() << "xwininfo -root: " << info.out << info.err;
    return;
  }
  // Skips the 11 characters of "Window id: ". From "Window id: 0x1e3 (the root window)" this takes
  // 0x1e3, and the root window gets the focus so that no application window has it.
  std::istringstream words(info.out.substr(at + 11));
  std::string id;
  words >> id;
  focus(std::stoul(id, nullptr, 16));
}

Geometry geometry(WindowId window) {
  if (on_wayland()) return sway_geometry(sway_window(window));
  auto values = shell_values(xdotool({"getwindowgeometry", "--shell", std::to_string(window)}));
  return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

// On Wayland this is the extent of all active outputs: two of 1920x1080 side by side, the second
// at x 1920, give 3840x1080.
Geometry screen() {
  Geometry result;
  if (on_wayland()) {
    for (const Json& output : sway_get("get_outputs")) {
      if (!output.value("active", false)) continue;
      const Json& rect = output["rect"];
      result.width = std::max(result.width, rect["x"].get<int>() + rect["width"].get<int>());
      result.height = std::max(result.height, rect["y"].get<int>() + rect["height"].get<int>());
    }
    return result;
  }
  std::stringstream text(xdotool({"getdisplaygeometry"}));
  text >> result.width >> result.height;
  return result;
}

// On Wayland the window must still exist, because value() throws on the null that sway_window
// returns for one that is gone.
std::string window_name(WindowId window) {
  if (on_wayland()) return sway_window(window).value("name", "");
  std::string name = xdotool({"getwindowname", std::to_string(window)});
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string application_id(WindowId window) {
  if (on_wayland()) return sway_window(window).value("app_id", "");
  // WM_CLASS(STRING) = "instance", "class"
  CommandResult result = run_command({"xprop", "-id", std::to_string(window), "WM_CLASS"});
  std::smatch match;
  // Captures the second string, so "tolvi", "Tolvi" gives Tolvi. The pattern contains a
  // parenthesis followed by a quote, which would end a raw string without the re delimiter.
  static const std::regex pair(R"re("[^"]*", "([^"]*)")re");
  if (!std::regex_search(result.out, match, pair)) {
    ADD_FAILURE() << "no WM_CLASS: " << result.out << result.err;
    return "";
  }
  return match[1].str();
}

void focus(WindowId window) {
  if (on_wayland()) {
    sway_command("[con_id=" + std::to_string(window) + "] focus");
    wayland_input().sync();
    return;
  }
  xdotool({"windowfocus", "--sync", std::to_string(window)});
}

// Keys go to whichever window has the focus, so it is moved first. On X11 both steps share one
// xdotool call, and --sync waits for the focus before the key is sent.
void key(WindowId window, std::string_view chord) {
  if (on_wayland()) {
    focus(window);
    return keys({std::string(chord)});
  }
  xdotool({"windowfocus", "--sync", std::to_string(window), "key", std::string(chord)});
}

// Asks for the new size without waiting for the window to take it, so a test should poll geometry
// afterwards.
void resize(WindowId window, int width, int height) {
  if (on_wayland()) {
    return sway_command("[con_id=" + std::to_string(window) + "] resize set width " +
                        std::to_string(width) + " px height " + std::to_string(height) + " px");
  }
  xdotool({"windowsize", std::to_string(window), std::to_string(width), std::to_string(height)});
}

void move(WindowId window, int x, int y) {
  if (on_wayland()) {
    return sway_command("[con_id=" + std::to_string(window) + "] move absolute position " +
                        std::to_string(x) + " px " + std::to_string(y) + " px");
  }
  xdotool({"windowmove", std::to_string(window), std::to_string(x), std::to_string(y)});
}

// The Wayland device takes the position together with the size of the layout, so the outputs are
// queried on each move.
void move_pointer(int x, int y) {
  if (on_wayland()) {
    const Geometry layout = screen();
    return wayland_input().move_pointer(x, y, layout.width, layout.height);
  }
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
}

// No --sync on mousemove: it waits for a motion that never comes when the pointer is already
// there. XTEST events are handled in order, so the click still lands after the move.
void click(int x, int y, int button, int repeat) {
  if (on_wayland()) {
    move_pointer(x, y);
    // One move, then a press and a release per repeat, so a repeat of 2 is a double click.
    for (int i = 0; i < repeat; ++i) {
      wayland_input().button(button, true);
      wayland_input().button(button, false);
    }
    return;
  }
  xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat",
           std::to_string(repeat), std::to_string(button)});
}

// Leaves the button held until pointer_up is called with the same button; moves in between make a
// drag.
void pointer_down(int x, int y, int button) {
  if (on_wayland()) {
    move_pointer(x, y);
    return wayland_input().button(button, true);
  }
  xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", std::to_string(button)});
}

void pointer_up(int button) {
  if (on_wayland()) return wayland_input().button(button, false);
  xdotool({"mouseup", std::to_string(button)});
}

void keys(const std::vector<std::string>& chords) {
  if (on_wayland()) {
    for (const std::string& chord : chords) {
      if (!wayland_input().chord(chord)) ADD_FAILURE() << "no key for the chord " << chord;
      // The same 50 ms gap that --delay gives on X11.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return;
  }
  std::vector<std::string> args = {"key", "--delay", "50"};
  args.insert(args.end(), chords.begin(), chords.end());
  xdotool(args);
}

// Returns the colour as 0xRRGGBB. The failure value 0xFFFFFFFF lies outside that 24-bit range, so
// it cannot be mistaken for white.
std::uint32_t pixel(int x, int y) {
  if (on_wayland()) {
    // A binary PPM: "P6\n1 1\n255\n" and three bytes.
    CommandResult result = run_command(
        {"grim", "-g", std::to_string(x) + "," + std::to_string(y) + " 1x1", "-t", "ppm", "-"});
    const std::string& out = result.out;
    if (out.size() < 3 || !out.starts_with("P6")) {
      ADD_FAILURE() << "cannot read a pixel from grim: " << result.err;
      return 0xFFFFFFFF;
    }
    // The pixel is the last three bytes, so the header needs no parsing: 0x12, 0x34, 0x56 become
    // 0x123456.
    const auto* bytes = reinterpret_cast<const unsigned char*>(out.data() + out.size() - 3);
    return (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
  }
  CommandResult result =
      run_command({"import", "-window", "root", "-crop",
                   "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "txt:-"});
  std::smatch match;
  // Picks the colour out of a line such as "0,0: (18,52,86) #123456". The heading's "#" is
  // followed by a space and does not match.
  static const std::regex hex("#([0-9A-Fa-f]{6})");
  if (!std::regex_search(result.out, match, hex)) {
    ADD_FAILURE() << "cannot read a pixel from ImageMagick: " << result.out << result.err;
    return 0xFFFFFFFF;
  }
  return static_cast<std::uint32_t>(std::stoul(match[1].str(), nullptr, 16));
}

// Returns false on failure without recording one, so the caller decides whether it matters.
bool screenshot(const std::string& path) {
  CommandResult result =
      on_wayland() ? run_command({"grim", path}) : run_command({"import", "-window", "root", path});
  return result.status.exited && result.status.code == 0;
}

// Makes the connection during SetUp, before the shell starts, instead of at the first input. X11
// needs no preparation.
void prepare_input() {
  if (on_wayland()) wayland_input();
}

// Gives the corner of the window's content on Wayland and 0,0 on X11. Only x and y are filled in.
Geometry toolkit_origin(WindowId window) {
  if (!on_wayland()) return {};
  Geometry at = geometry(window);
  return {at.x, at.y, 0, 0};
}

}  // namespace x11

// ---------------------------------------------------------------------------------------
// Fixture

void ShellTest::SetUp() {
  // A variable that is set but empty counts as missing.
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (on_wayland()) {
    ASSERT_TRUE(set("WAYLAND_DISPLAY") && set("SWAYSOCK"))
        << "The Wayland lane drives a real window under sway and needs WAYLAND_DISPLAY and "
           "SWAYSOCK: run it with tools/test-wayland.sh, which starts a headless sway.";
    x11::prepare_input();
  } else {
    ASSERT_TRUE(set("DISPLAY"))
        << "End-to-end tests drive a real window and need an X display: run them under Xvfb, "
           "e.g. `xvfb-run -a -s \"-screen 0 1920x1200x24\" ctest -L e2e` (tools/test.sh does).";
  }
  // mkdtemp replaces the X characters in place, so it needs a writable string. temp_root_ is
  // stored only after success, and TearDown leaves the disk alone while it is empty.
  std::string root = "/tmp/weft-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(root.data()), nullptr) << std::strerror(errno);
  temp_root_ = root;
}

void ShellTest::TearDown() {
  // Printed before the shell is reset, because its captured stderr goes away with it.
  if (HasFailure() && shell) {
    std::cerr << "--- test shell stderr ---\n"
              << shell->stderr_text() << "--- reports ---\n"
              << server.all_reports_text();
  }
  // The shell must have stopped before its data and cache directories are deleted, or it could
  // write into them again.
  shell.reset();
  if (!temp_root_.empty()) {
    // With an error code, a failed removal does not throw out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(temp_root_, ignored);
  }
}

// The start page is set first, so that the shell's first request for "/" already gets it.
void ShellTest::launch(std::string start_page, std::map<std::string, std::string> env,
                       std::vector<std::string> extra_args) {
  server.set_start_page(std::move(start_page));
  start_shell(server.app_address(), std::move(env), std::move(extra_args));
}

void ShellTest::start_shell(const std::string& address, std::map<std::string, std::string> env,
                            std::vector<std::string> extra_args) {
  env.try_emplace("XDG_DATA_HOME", data_home());
  env.try_emplace("XDG_CACHE_HOME", cache_home());
  // The new process starts before the assignment destroys the previous one. A test that restarts
  // the shell on the same data directory should reset it first if the two must not overlap.
  shell = start_test_shell(address, std::move(extra_args), std::move(env));
}

// seen is the caller's position in the probe output: with seen at 2 and four probe lines, the
// search begins at the third and sets seen to 3. Probes that do not match are passed over for
// good.
std::optional<Json> ShellTest::wait_probe(std::size_t& seen,
                                          const std::function<bool(const Json&)>& matches,
                                          Seconds timeout) {
  std::optional<Json> found;
  eventually(
      [&] {
        std::istringstream lines(shell->stdout_text());
        std::size_t index = 0;
        for (std::string line; std::getline(lines, line);) {
          // eof after getline means the last line has no newline yet and may be half written, so
          // it is left for the next round.
          if (!line.starts_with("probe: ") || lines.eof()) continue;
          if (index++ < seen) continue;
          seen = index;
          Json probe = Json::parse(line.substr(7), nullptr, false);
          if (!probe.is_discarded() && matches(probe)) {
            found = std::move(probe);
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

// Needs a started shell. A missing window is recorded as a failure and returned as id 0, and the
// test goes on.
x11::WindowId ShellTest::main_window() {
  auto window = x11::find_window(shell->pid(), "Tolvi PRO");
  if (!window) {
    ADD_FAILURE() << "the main window did not appear\n" << diagnostics();
    return 0;
  }
  return *window;
}

// Consumes the report it returns. On timeout the failure is recorded and a null Json comes back,
// so a caller should check before reading fields.
Json ShellTest::report(std::string_view kind, Seconds timeout) {
  auto found = server.wait_report(kind, timeout);
  if (!found) {
    ADD_FAILURE() << "no \"" << kind << "\" report from the page\n" << diagnostics();
    return Json();
  }
  return *found;
}

Json ShellTest::run_in_page(std::string body, Seconds timeout) {
  // The id ties the answer to its script: a late result for script 3 is not taken for that of
  // script 4.
  const int id = ++next_script_id_;
  server.send_command({{"id", id}, {"script", std::move(body)}});
  auto result = server.wait_report(
      "result", [id](const Json& report) { return report.value("id", 0) == id; }, timeout);
  if (!result) {
    ADD_FAILURE() << "the page did not run script " << id << "\n" << diagnostics();
    // Keeps the shape of a real answer, so callers can read "ok" and "error" without a separate
    // check.
    return Json{{"ok", false}, {"error", "no result"}};
  }
  return *result;
}

std::string ShellTest::diagnostics() const {
  std::string text = "reports so far:\n" + server.all_reports_text();
  // The shell may not have been started yet, for example when only the server is in use.
  if (shell) text += "test shell stderr:\n" + shell->stderr_text();
  return text;
}

}  // namespace tolvi::e2e
