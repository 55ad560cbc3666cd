#pragma once
// A command group whose commands are plain functions in a table sorted by name: the shape
// of the event, image, path, resources, webview and window groups (the app, menu and tray
// groups still keep tables of their own).

#include <memory>
#include <span>
#include <string_view>

#include "bridge/args.hpp"
#include "bridge/command_group.hpp"
#include "bridge/host.hpp"

namespace tolvi::commands {

// What a command sees: the host, the request and its arguments, decoded on demand.
struct Call {
  bridge::Host& host;
  const bridge::InvokeRequest& request;
  const bridge::Args& args;
};

using Handler = bridge::InvokeReply (*)(const Call&);

struct Command {
  std::string_view name;
  Handler handler;
};

// For commands that need nothing but their arguments.
template <bridge::InvokeReply (*F)(const bridge::Args&)>
bridge::InvokeReply args_only(const Call& call) {
  return F(call.args);
}

class CommandTable final : public bridge::CommandGroup {
 public:
  // `commands` must be sorted by name and outlive the group.
  CommandTable(bridge::Host& host, std::string_view name, std::span<const Command> commands,
               std::string_view page_script)
      : host_(host), name_(name), commands_(commands), page_script_(page_script) {}

  std::string_view name() const override { return name_; }
  bool has(std::string_view command) const override { return find(command) != nullptr; }
  void run(std::string_view command, bridge::InvokeRequest request,
           bridge::Responder respond) override;
  std::string_view page_script() const override { return page_script_; }

 private:
  const Command* find(std::string_view command) const;

  bridge::Host& host_;
  std::string_view name_;
  std::span<const Command> commands_;
  std::string_view page_script_;
};

}  // namespace tolvi::commands
