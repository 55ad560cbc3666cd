/*
 * Answers the page's questions about the application and keeps the channels it registers for
 * application-level events. run finds the name in a compile-time table of member function
 * pointers, wraps the request body in Args and passes the handler's reply to the responder before
 * it returns. The query handlers read the host's context or return a constant. The only state is
 * the listener map, and register_listener, remove_listener and forget_page each take the mutex
 * before touching it.
 */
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
#include "commands/command_table.hpp"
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

class AppCommands final : public bridge::CommandGroup {
 public:
  explicit AppCommands(bridge::Host& host) : host_(host) {}

  std::string_view name() const override { return "app"; }
  bool has(std::string_view command) const override { return commands_.contains(command); }
  void run(std::string_view command, InvokeRequest request, Responder respond) override {
    const Method* method = commands_.find(command);
    if (method == nullptr) return respond(command_not_found(command));
    respond((this->*(*method))(Args(command, request.body), request));
  }

  // The listener channels of the gone page are dropped; their end messages go nowhere.
  void forget_page(std::string_view webview_label) override {
    std::vector<std::unique_ptr<bridge::Channel>> removed;  // dropped after the lock
    // Locals are destroyed in reverse order, so taking the lock after declaring `removed` releases
    // the mutex before a channel's destructor runs. Swapping the two lines would run it with the
    // mutex held.
    std::lock_guard lock(mutex_);
    for (auto it = listeners_.begin(); it != listeners_.end();) {
      auto& channels = it->second;
      for (auto& channel : channels) {
        // The move leaves a null pointer in the slot. The vector keeps its size while it is
        // walked, and the nulls are erased afterwards.
        if (channel->page().webview_label == webview_label) removed.push_back(std::move(channel));
      }
      std::erase(channels, nullptr);
      it = channels.empty() ? listeners_.erase(it) : std::next(it);
    }
  }

 private:
  using Method = bridge::InvokeReply (AppCommands::*)(const Args&, const InvokeRequest&);
  // The 8 must match the definition below the class: with fewer entries the leftover empty names
  // would break the sort check, with more the initializer would not compile.
  static const SortedCommands<Method, 8> commands_;

  const context::Context& context() const { return host_.context(); }
  bridge::InvokeReply version(const Args&, const InvokeRequest&) {
    return bridge::ok(support::to_string(context().package_info.version));
  }
  bridge::InvokeReply app_name(const Args&, const InvokeRequest&) {
    return bridge::ok(context().package_info.name);
  }
  bridge::InvokeReply identifier(const Args&, const InvokeRequest&) {
    return bridge::ok(context().config.identity.identifier);
  }
  bridge::InvokeReply bundle_type(const Args&, const InvokeRequest&) { return bridge::ok(nullptr); }
  bridge::InvokeReply shell_version(const Args&, const InvokeRequest&) {
    return bridge::ok(weft_version);
  }
  bridge::InvokeReply supports_multiple_windows(const Args&, const InvokeRequest&) {
    return bridge::ok(true);
  }

  bridge::InvokeReply register_listener(const Args& args, const InvokeRequest& request) {
    auto event = args.required<EventName>("event");
    if (!event) return bridge::err(std::move(event.error()));
    auto handler = args.required<ChannelRef>("handler");
    if (!handler) return bridge::err(std::move(handler.error()));
    std::lock_guard lock(mutex_);
    // The first registration for an event creates its vector. Nothing is merged: the same handler
    // registered twice gives two channels.
    listeners_[event->value].push_back(std::make_unique<bridge::Channel>(
        host_, request.webview_label, handler->id, request.page_url.origin()));
    return bridge::ok(nullptr);
  }

  bridge::InvokeReply remove_listener(const Args& args, const InvokeRequest&) {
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
        // Moved out before the erase, which would otherwise destroy the channel under the lock.
        // Only the first channel with this id goes.
        removed = std::move(*match);
        channels.erase(match);
      }
      if (channels.empty()) listeners_.erase(it);
    }
    return bridge::ok(nullptr);
  }

  bridge::Host& host_;
  std::mutex mutex_;
  // Channels by event name. Both removal paths erase an entry once its vector is empty.
  std::map<std::string, std::vector<std::unique_ptr<bridge::Channel>>, std::less<>> listeners_;
};

// The names are what the page sends and need not match the methods: "name" runs app_name,
// "weft_version" runs shell_version.
const SortedCommands<AppCommands::Method, 8> AppCommands::commands_{
    std::array<CommandEntry<AppCommands::Method>, 8>{{
        {"bundle_type", &AppCommands::bundle_type},
        {"identifier", &AppCommands::identifier},
        {"name", &AppCommands::app_name},
        {"register_listener", &AppCommands::register_listener},
        {"remove_listener", &AppCommands::remove_listener},
        {"supports_multiple_windows", &AppCommands::supports_multiple_windows},
        {"version", &AppCommands::version},
        {"weft_version", &AppCommands::shell_version},
    }}};

}  // namespace

// The group keeps a reference to `host`, which must outlive it.
std::unique_ptr<bridge::CommandGroup> make_app_commands(bridge::Host& host) {
  return std::make_unique<AppCommands>(host);
}

}  // namespace tolvi::commands
