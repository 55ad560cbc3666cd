#pragma once
// The in-memory Host for bridge and command-group tests: the real Events and Channels over
// the headless backend's loop, windows, web views and screen, with what a shell keeps
// besides (the application menu, each page's resource table, the number of the document
// each web view shows). Tests set the windows' state through the headless classes' members.

#include <cstdlib>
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
#include "headless.hpp"

namespace tolvi::testing {

class FakeHost final : public bridge::Host {
 public:
  // `ctx` is only needed by groups that read the application context.
  explicit FakeHost(const context::Context* ctx = nullptr) : ctx_(ctx), events_(*this) {}

  // Opens a window through the headless application, its web view labelled `webview_label`
  // (the window's label when empty). The web view shows a document from the start; each one
  // it commits after that gets the next number.
  platform::headless::HeadlessWindow& add_window(std::string label,
                                                 std::string webview_label = {}) {
    platform::WindowSetup setup;
    setup.options.label = label;
    setup.webview.options.label = webview_label.empty() ? label : std::move(webview_label);
    const std::string view = setup.webview.options.label;
    setup.webview.on_page_committed = [this, view](const std::string&) { new_document(view); };
    new_document(view);
    auto made = app.create_window(std::move(setup));
    if (!made) std::abort();  // the test made window creation fail
    window_list_.emplace_back(static_cast<platform::headless::HeadlessWindow*>(made->release()));
    return *window_list_.back();
  }

  platform::headless::Loop& loop() override { return app.main_loop(); }
  const context::Context& context() const override {
    if (ctx_ == nullptr) std::abort();  // the test did not give a context
    return *ctx_;
  }
  bridge::Events& events() override { return events_; }
  bridge::Channels& channels() override { return channels_; }

  platform::headless::HeadlessWindow* find_window(std::string_view label) override {
    return app.window(label);
  }
  platform::headless::Page* find_webview(std::string_view label) override {
    for (auto& window : window_list_) {
      if (window->page().label() == label) return &window->page();
    }
    return nullptr;
  }
  std::vector<platform::Window*> windows() override {
    std::vector<platform::Window*> out;
    for (auto& window : window_list_) out.push_back(window.get());
    return out;
  }
  platform::headless::HeadlessScreen& screen() override { return app.headless_screen(); }
  platform::ImageDecoder& image_decoder() override { return *images; }
  platform::MenuNode::Ptr app_menu() override { return app_menu_value; }
  platform::MenuNode::Ptr set_app_menu(platform::MenuNode::Ptr menu) override {
    std::swap(app_menu_value, menu);
    app.set_menu(app_menu_value);
    return menu;
  }
  platform::MenuNode::Ptr make_default_menu() override {
    if (default_menu) return default_menu();
    return platform::MenuNode::make(platform::MenuKind::menu, platform::make_menu_id());
  }
  bridge::Resources* resources(std::string_view label) override {
    if (!find_webview(label)) return nullptr;
    return &resource_tables_[std::string(label)];
  }
  std::uint64_t current_document(std::string_view label) const override {
    std::lock_guard lock(documents_mutex_);
    const auto found = documents_.find(label);
    return found == documents_.end() ? 0 : found->second;
  }

  platform::headless::HeadlessApplication app{platform::ApplicationSetup{}};
  // The headless backend's decoder unless a test hands the host another (the GTK backend's).
  platform::ImageDecoder* images = &app.images;
  // Builds the default menu when set; otherwise an empty menu.
  std::function<platform::MenuNode::Ptr()> default_menu;
  platform::MenuNode::Ptr app_menu_value;

 private:
  void new_document(const std::string& webview_label) {
    std::lock_guard lock(documents_mutex_);
    documents_[webview_label] = next_document_++;
  }

  const context::Context* ctx_;
  bridge::Events events_;
  bridge::Channels channels_;
  std::vector<std::unique_ptr<platform::headless::HeadlessWindow>> window_list_;  // in order
  std::map<std::string, bridge::Resources, std::less<>> resource_tables_;
  mutable std::mutex documents_mutex_;  // current_document() is read from any thread
  std::map<std::string, std::uint64_t, std::less<>> documents_;
  std::uint64_t next_document_ = 1;
};

// The request the page in web view `webview_label` sends for `command` of `group`.
inline bridge::InvokeRequest command_request(FakeHost& host, const bridge::CommandGroup& group,
                                             std::string_view command, bridge::Body body,
                                             std::string webview_label) {
  bridge::InvokeRequest request;
  request.command = "plugin:" + std::string(group.name()) + "|" + std::string(command);
  request.body = std::move(body);
  request.webview_label = std::move(webview_label);
  // As a carrier resolves it: the window that holds the web view.
  if (auto* view = host.find_webview(request.webview_label)) {
    request.window_label = view->window_label();
  }
  return request;
}

// Runs one command of `group` as the page in web view `webview_label` would, and returns
// its reply (the loop then runs until nothing is queued, so deferred replies arrive too).
inline std::optional<bridge::InvokeReply> run_command(FakeHost& host, bridge::CommandGroup& group,
                                                      std::string_view command, bridge::Body body,
                                                      std::string webview_label = "main") {
  std::optional<bridge::InvokeReply> reply;
  int replies = 0;
  group.run(command,
            command_request(host, group, command, std::move(body), std::move(webview_label)),
            [&](bridge::InvokeReply r) {
              ++replies;
              reply = std::move(r);
            });
  host.loop().run_pending();
  if (replies > 1) std::abort();  // a command must answer exactly once
  return reply;
}

// The same for a command that answers from another thread: waits for its one reply.
inline bridge::InvokeReply run_command_until_answered(FakeHost& host, bridge::CommandGroup& group,
                                                      std::string_view command, bridge::Body body,
                                                      std::string webview_label = "main") {
  auto reply = std::make_shared<std::optional<bridge::InvokeReply>>();
  group.run(command,
            command_request(host, group, command, std::move(body), std::move(webview_label)),
            [reply](bridge::InvokeReply r) {
              if (reply->has_value()) std::abort();  // a command must answer exactly once
              *reply = std::move(r);
            });
  host.loop().run_until([&] { return reply->has_value(); });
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
