#pragma once
// A small in-memory Host for command-group tests: windows, web views and a screen whose
// state the test sets directly, an event loop that runs posted tasks when asked, and the
// real Events and Channels. Header-only so any unit test can include it.

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/channels.hpp"
#include "bridge/events.hpp"
#include "bridge/host.hpp"
#include "bridge/invoke.hpp"
#include "bridge/resources.hpp"
#include "platform/event_loop.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace tolvi::testing {

// Tasks posted from "other threads" wait until run_pending(); the test thread counts as the
// main thread unless `main_thread` is cleared.
class FakeLoop final : public platform::EventLoop {
 public:
  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      tasks.push_back(std::move(task));
    }
    posted_.notify_all();
  }
  bool is_main_thread() const override { return main_thread; }

  void run_pending() {
    while (auto task = next()) (*task)();
  }

  // Runs tasks as they come, other threads' included, until `done` holds.
  void run_until(const std::function<bool()>& done) {
    while (!done()) {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [this] { return !tasks.empty(); });
      lock.unlock();
      run_pending();
    }
  }

  bool main_thread = true;
  std::deque<std::function<void()>> tasks;  // guarded by mutex_ while other threads post

 private:
  std::optional<std::function<void()>> next() {
    std::lock_guard lock(mutex_);
    if (tasks.empty()) return std::nullopt;
    auto task = std::move(tasks.front());
    tasks.pop_front();
    return task;
  }
  std::mutex mutex_;
  std::condition_variable posted_;
};

class FakeWebView final : public platform::WebView {
 public:
  FakeWebView(std::string label, std::string window_label)
      : label_(std::move(label)), window_label_(std::move(window_label)) {}

  // The web view shows a new document (as after a navigation).
  void commit() { document = next_document()++; }

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_label_; }
  void evaluate_script(const std::string& script) override { scripts.push_back(script); }
  void set_scripts(std::vector<platform::UserScript>) override {}
  std::string uri() const override { return page_uri; }
  platform::PhysicalPosition position() const override { return position_value; }
  platform::PhysicalSize size() const override { return size_value; }
  void reload() override { ++reloads; }
  void toggle_inspector() override { ++inspector_toggles; }

  std::vector<std::string> scripts;  // every evaluated script, in order
  int reloads = 0;
  int inspector_toggles = 0;
  std::string page_uri;
  std::uint64_t document = next_document()++;
  platform::PhysicalPosition position_value;
  platform::PhysicalSize size_value;

 private:
  static std::uint64_t& next_document() {
    static std::uint64_t next = 1;
    return next;
  }
  std::string label_;
  std::string window_label_;
};

// Every query answers the public member of the same meaning.
class FakeWindow final : public platform::Window {
 public:
  explicit FakeWindow(std::string label, std::string webview_label = {})
      : label_(label), view_(webview_label.empty() ? label : webview_label, label) {}

  const std::string& label() const override { return label_; }
  platform::WebView& webview() override { return view_; }
  FakeWebView& fake_webview() { return view_; }
  const FakeWebView& fake_webview() const { return view_; }

  std::string title() const override { return title_text; }
  void set_title(const std::string& title) override { title_text = title; }

  platform::PhysicalSize inner_size() const override { return inner_size_value; }
  platform::PhysicalSize outer_size() const override { return outer_size_value; }
  platform::PhysicalPosition inner_position() const override { return inner_position_value; }
  platform::PhysicalPosition outer_position() const override { return outer_position_value; }
  double scale_factor() const override { return scale; }
  platform::Theme theme() const override { return theme_value; }

  bool is_fullscreen() const override { return fullscreen; }
  bool is_maximized() const override { return maximized; }
  bool is_minimized() const override { return minimized; }
  bool is_focused() const override { return focused; }
  bool is_decorated() const override { return decorated; }
  bool is_resizable() const override { return resizable; }
  bool is_maximizable() const override { return maximizable; }
  bool is_minimizable() const override { return minimizable; }
  bool is_closable() const override { return closable; }
  bool is_visible() const override { return visible; }
  bool is_enabled() const override { return enabled; }
  bool is_always_on_top() const override { return always_on_top; }

  std::optional<platform::Monitor> current_monitor() const override { return monitor; }

  void toggle_maximize() override {
    ++toggles;
    if (resizable) maximized = !maximized;
  }
  void request_close() override { ++close_requests; }
  void destroy() override { ++destroys; }
  void set_menu(platform::MenuNode::Ptr menu) override { own_menu = std::move(menu); }
  platform::MenuNode::Ptr menu() const override { return own_menu; }
  void popup_menu(platform::MenuNode::Ptr menu,
                  std::optional<platform::PhysicalPosition> position) override {
    popups.emplace_back(std::move(menu), position);
  }

  std::string title_text = "Tolvi PRO";
  platform::PhysicalSize inner_size_value{1440, 900};
  platform::PhysicalSize outer_size_value{1440, 928};
  platform::PhysicalPosition inner_position_value{240, 118};
  platform::PhysicalPosition outer_position_value{240, 90};
  double scale = 1.0;
  platform::Theme theme_value = platform::Theme::light;
  bool fullscreen = false, maximized = false, minimized = false, focused = true;
  bool decorated = true, resizable = true, maximizable = true, minimizable = true;
  bool closable = true, visible = true, enabled = true, always_on_top = false;
  std::optional<platform::Monitor> monitor;
  int toggles = 0;
  int close_requests = 0;
  int destroys = 0;
  // Every context menu shown, in order, with its position.
  std::vector<std::pair<platform::MenuNode::Ptr, std::optional<platform::PhysicalPosition>>> popups;
  platform::MenuNode::Ptr own_menu;

 private:
  std::string label_;
  FakeWebView view_;
};

class FakeScreen final : public platform::Screen {
 public:
  std::optional<platform::Monitor> primary_monitor() const override {
    if (primary_index < monitors.size()) return monitors[primary_index];
    return std::nullopt;
  }
  std::vector<platform::Monitor> available_monitors() const override { return monitors; }
  std::optional<platform::Monitor> monitor_from_point(double x, double y) const override {
    for (const auto& m : monitors) {
      if (x >= m.position.x && y >= m.position.y && x < m.position.x + double(m.size.width) &&
          y < m.position.y + double(m.size.height)) {
        return m;
      }
    }
    return std::nullopt;
  }
  platform::PhysicalPosition cursor_position() const override { return cursor; }

  std::vector<platform::Monitor> monitors;
  std::size_t primary_index = 0;
  platform::PhysicalPosition cursor;
};

class NoImageDecoder final : public platform::ImageDecoder {
 public:
  std::expected<support::Image, std::string> decode(const platform::EncodedImage&) override {
    return std::unexpected(std::string("this test decodes no images"));
  }
};

class FakeHost final : public bridge::Host {
 public:
  // `ctx` is only needed by groups that read the application context.
  explicit FakeHost(const context::Context* ctx = nullptr) : ctx_(ctx), events_(*this) {}

  FakeWindow& add_window(std::string label, std::string webview_label = {}) {
    window_list.push_back(std::make_unique<FakeWindow>(std::move(label), std::move(webview_label)));
    return *window_list.back();
  }

  platform::EventLoop& loop() override { return event_loop; }
  const context::Context& context() const override {
    if (ctx_ == nullptr) std::abort();  // the test did not give a context
    return *ctx_;
  }
  bridge::Events& events() override { return events_; }
  bridge::Channels& channels() override { return channels_; }

  platform::Window* find_window(std::string_view label) override {
    for (auto& w : window_list) {
      if (w->label() == label) return w.get();
    }
    return nullptr;
  }
  platform::WebView* find_webview(std::string_view label) override {
    for (auto& w : window_list) {
      if (w->webview().label() == label) return &w->webview();
    }
    return nullptr;
  }
  std::vector<platform::Window*> windows() override {
    std::vector<platform::Window*> out;
    for (auto& w : window_list) out.push_back(w.get());
    return out;
  }
  platform::Screen& screen() override { return screen_value; }
  platform::ImageDecoder& image_decoder() override { return *images; }
  platform::MenuNode::Ptr app_menu() override { return app_menu_value; }
  platform::MenuNode::Ptr set_app_menu(platform::MenuNode::Ptr menu) override {
    std::swap(app_menu_value, menu);
    return menu;
  }
  platform::MenuNode::Ptr make_default_menu() override {
    if (default_menu) return default_menu();
    return platform::MenuNode::make(platform::MenuKind::menu, platform::make_menu_id());
  }
  bridge::Resources* resources(std::string_view label) override {
    if (!find_webview(label)) return nullptr;
    return &resource_tables[std::string(label)];
  }
  std::uint64_t current_document(std::string_view label) const override {
    for (const auto& w : window_list) {
      if (w->fake_webview().label() == label) return w->fake_webview().document;
    }
    return 0;
  }

  FakeLoop event_loop;
  FakeScreen screen_value;
  std::vector<std::unique_ptr<FakeWindow>> window_list;
  std::map<std::string, bridge::Resources> resource_tables;
  // Decodes nothing unless a test hands the host a decoder (the headless backend's, say).
  NoImageDecoder no_images;
  platform::ImageDecoder* images = &no_images;
  // Builds the default menu when set; otherwise an empty menu.
  std::function<platform::MenuNode::Ptr()> default_menu;
  platform::MenuNode::Ptr app_menu_value;

 private:
  const context::Context* ctx_;
  bridge::Events events_;
  bridge::Channels channels_;
};

// Runs one command of `group` as the page in web view `webview_label` would, and returns
// its reply (the fake loop's pending tasks are run first, so deferred replies arrive too).
inline std::optional<bridge::InvokeReply> run_command(FakeHost& host, bridge::CommandGroup& group,
                                                      std::string_view command, bridge::Body body,
                                                      std::string webview_label = "main") {
  bridge::InvokeRequest request;
  request.command = "plugin:" + std::string(group.name()) + "|" + std::string(command);
  request.body = std::move(body);
  request.webview_label = std::move(webview_label);
  // As a carrier resolves it: the window that holds the web view.
  if (auto* view = host.find_webview(request.webview_label))
    request.window_label = view->window_label();
  std::optional<bridge::InvokeReply> reply;
  int replies = 0;
  group.run(command, std::move(request), [&](bridge::InvokeReply r) {
    ++replies;
    reply = std::move(r);
  });
  host.event_loop.run_pending();
  if (replies > 1) std::abort();  // a command must answer exactly once
  return reply;
}

// The same for a command that answers from another thread: waits for its one reply.
inline bridge::InvokeReply run_command_until_answered(FakeHost& host, bridge::CommandGroup& group,
                                                      std::string_view command, bridge::Body body,
                                                      std::string webview_label = "main") {
  bridge::InvokeRequest request;
  request.command = "plugin:" + std::string(group.name()) + "|" + std::string(command);
  request.body = std::move(body);
  request.webview_label = std::move(webview_label);
  // As a carrier resolves it: the window that holds the web view.
  if (auto* view = host.find_webview(request.webview_label))
    request.window_label = view->window_label();
  auto reply = std::make_shared<std::optional<bridge::InvokeReply>>();
  group.run(command, std::move(request), [reply](bridge::InvokeReply r) {
    if (reply->has_value()) std::abort();  // a command must answer exactly once
    *reply = std::move(r);
  });
  host.event_loop.run_until([&] { return reply->has_value(); });
  return std::move(**reply);
}

// "ok <json text>", "bytes <n>", "err <json text>" or "no reply": one comparable text.
inline std::string describe(const std::optional<bridge::InvokeReply>& reply) {
  if (!reply) return "no reply";
  if (auto* json = std::get_if<bridge::OkJson>(&*reply)) return "ok " + json->json;
  if (auto* bytes = std::get_if<bridge::OkBytes>(&*reply)) {
    return "bytes " + std::to_string(bytes->bytes.size());
  }
  return "err " + support::to_json_text(std::get<bridge::Err>(*reply).value);
}

}  // namespace tolvi::testing
