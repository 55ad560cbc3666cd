#pragma once
// The one dispatcher behind both carriers: invoke-key check, origin classification,
// authorization and gate, then routing to a built-in command group. The checks need only
// the request's head (command, key, sender), so the carriers run them before they parse a
// body: a request that is dropped or refused never has its body parsed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_group.hpp"
#include "bridge/invoke.hpp"
#include "context/access_control.hpp"

namespace tolvi::bridge {

class Host;

// Splits "plugin:<group>|<command>[|...]" into group and command; nullopt without the prefix.
struct PluginCommand {
  std::string_view group;
  std::string_view command;
};
std::optional<PluginCommand> split_plugin_command(std::string_view name);

// The sender's origin as authorization sees it: local when the local-URL rule accepts the
// page URL and the sender is the web view's committed document; remote otherwise.
context::RequestOrigin classify_sender(const context::AccessControl& access,
                                       const InvokeRequest& request);

// What the head checks decided.
struct Admission {
  enum class Kind {
    admitted,  // go on: read the body, then run()
    dropped,   // wrong invoke key: no reply of any kind
    refused,   // reply Err with `refusal`
  };
  Kind kind = Kind::admitted;
  std::string refusal;
};

class Dispatcher {
 public:
  // The invoke key of the document a web view shows now (nullopt: none, and every request
  // from that web view is dropped). Main thread.
  using KeyLookup = std::function<std::optional<std::string>(std::string_view webview_label)>;

  Dispatcher(Host& host, KeyLookup document_key);
  // One key for every web view.
  Dispatcher(Host& host, std::string invoke_key);

  // Groups are searched in registration order.
  void add_group(std::unique_ptr<CommandGroup> group);
  const std::vector<std::unique_ptr<CommandGroup>>& groups() const { return groups_; }

  // The checks on the request's head, in order: the invoke key of the web view's current
  // document; the sender's origin (a
  // remote sender may only fetch channel data); the grant. The body is not looked at.
  // Main thread.
  Admission admit(const InvokeRequest& request) const;

  // Routes an admitted request to its command group. Main thread.
  // `reply` is called exactly once, from any thread.
  void run(InvokeRequest request, Responder reply);

  // admit() followed by run() or the refusal. Main thread. A request with a wrong invoke
  // key gets no reply at all.
  void dispatch(InvokeRequest request, Responder reply);

  Host& host() { return host_; }

 private:
  Host& host_;
  KeyLookup document_key_;
  std::vector<std::unique_ptr<CommandGroup>> groups_;
};

}  // namespace tolvi::bridge
