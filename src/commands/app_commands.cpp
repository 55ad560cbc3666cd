#include "commands/app_commands.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/channels.hpp"
#include "bridge/host.hpp"
#include "context/context.hpp"
#include "support/semver.hpp"

namespace tolvi::commands {

namespace {

using bridge::Args;
using bridge::ChannelRef;
using bridge::EventName;
using bridge::InvokeRequest;
using bridge::Json;
using bridge::Responder;

// Sorted: the commands the grant allows.
constexpr std::array<std::string_view, 8> app_command_names = {
    "bundle_type",       "identifier",      "name",
    "register_listener", "remove_listener", "supports_multiple_windows",
    "version",           "weft_version",
};

class AppCommands final : public bridge::CommandGroup {
 public:
  explicit AppCommands(bridge::Host& host) : host_(host) {}

  std::string_view name() const override { return "app"; }

  bool has(std::string_view command) const override {
    return std::binary_search(app_command_names.begin(), app_command_names.end(), command);
  }

  void run(std::string_view command, InvokeRequest request, Responder respond) override {
    const context::Context& ctx = host_.context();
    if (command == "version")
      return respond(bridge::ok(support::to_string(ctx.package_info.version)));
    if (command == "name") return respond(bridge::ok(ctx.package_info.name));
    if (command == "identifier") return respond(bridge::ok(ctx.config.identity.identifier));
    if (command == "bundle_type") return respond(bridge::ok(nullptr));
    if (command == "weft_version") return respond(bridge::ok(weft_version));
    if (command == "supports_multiple_windows") return respond(bridge::ok(true));
    if (command == "register_listener") return respond(register_listener(command, request));
    if (command == "remove_listener") return respond(remove_listener(command, request));
    respond(bridge::err("Command " + std::string(command) + " not found"));
  }

  // The listener channels of the gone page are dropped; their end messages go nowhere.
  void forget_page(std::string_view webview_label) override {
    std::vector<std::unique_ptr<bridge::Channel>> removed;  // dropped after the lock
    std::lock_guard lock(mutex_);
    for (auto it = listeners_.begin(); it != listeners_.end();) {
      auto& channels = it->second;
      for (auto& channel : channels) {
        if (channel->page().webview_label == webview_label) removed.push_back(std::move(channel));
      }
      std::erase(channels, nullptr);
      it = channels.empty() ? listeners_.erase(it) : std::next(it);
    }
  }

 private:
  bridge::InvokeReply register_listener(std::string_view command, const InvokeRequest& request) {
    const Args args(command, request.body);
    auto event = args.required<EventName>("event");
    if (!event) return bridge::err(std::move(event.error()));
    auto handler = args.required<ChannelRef>("handler");
    if (!handler) return bridge::err(std::move(handler.error()));
    std::lock_guard lock(mutex_);
    listeners_[event->value].push_back(
        std::make_unique<bridge::Channel>(host_, request.webview_label, handler->id));
    return bridge::ok(nullptr);
  }

  bridge::InvokeReply remove_listener(std::string_view command, const InvokeRequest& request) {
    const Args args(command, request.body);
    auto event = args.required<EventName>("event");
    if (!event) return bridge::err(std::move(event.error()));
    auto channel_id = args.required<std::uint32_t>("channelId");
    if (!channel_id) return bridge::err(std::move(channel_id.error()));
    std::unique_ptr<bridge::Channel> removed;  // dropped after the lock: sends the end message
    std::lock_guard lock(mutex_);
    if (auto it = listeners_.find(event->value); it != listeners_.end()) {
      auto& channels = it->second;
      auto match = std::find_if(channels.begin(), channels.end(),
                                [&](const auto& channel) { return channel->id() == *channel_id; });
      if (match != channels.end()) {
        removed = std::move(*match);
        channels.erase(match);
      }
      if (channels.empty()) listeners_.erase(it);
    }
    return bridge::ok(nullptr);
  }

  bridge::Host& host_;
  std::mutex mutex_;
  std::map<std::string, std::vector<std::unique_ptr<bridge::Channel>>, std::less<>> listeners_;
};

}  // namespace

std::unique_ptr<bridge::CommandGroup> make_app_commands(bridge::Host& host) {
  return std::make_unique<AppCommands>(host);
}

}  // namespace tolvi::commands
