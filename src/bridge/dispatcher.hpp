#pragma once
// The one dispatcher behind both carriers: invoke-key check, origin classification,
// authorization and gate, then routing to a built-in command group.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_group.hpp"
#include "bridge/invoke.hpp"

namespace tolvi::bridge {

class Host;

// Label of the window that holds the web view `webview_label`, if that web view exists.
// Main thread only.
std::optional<std::string> window_label_of(Host& host, std::string_view webview_label);

// Splits "plugin:<group>|<command>[|...]" into group and command; nullopt without the prefix.
struct PluginCommand {
  std::string_view group;
  std::string_view command;
};
std::optional<PluginCommand> split_plugin_command(std::string_view name);

class Dispatcher {
 public:
  Dispatcher(Host& host, std::string invoke_key);

  // Groups are searched in registration order.
  void add_group(std::unique_ptr<CommandGroup> group);
  const std::vector<std::unique_ptr<CommandGroup>>& groups() const { return groups_; }

  // Called exactly once per request that carried the right invoke key, from any thread.
  using ReplyFn = std::function<void(InvokeReply, std::uint32_t callback, std::uint32_t error)>;

  // Main thread. A request with a wrong invoke key gets no reply at all.
  void dispatch(InvokeRequest request, ReplyFn reply);

  Host& host() { return host_; }

 private:
  Host& host_;
  std::string invoke_key_;
  std::vector<std::unique_ptr<CommandGroup>> groups_;
};

}  // namespace tolvi::bridge
