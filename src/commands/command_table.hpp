#pragma once
// The command table every built-in command group looks its commands up in, and the group
// whose commands are plain functions in one (the event, image, path, resources, webview and
// window groups; the app, menu and tray groups keep state and call member functions).

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "bridge/args.hpp"
#include "bridge/command_group.hpp"
#include "bridge/host.hpp"

namespace tolvi::commands {

namespace detail {
// Not constexpr: a table that calls it cannot be built at compile time, so the build stops.
void command_names_must_be_sorted_and_unique();
}  // namespace detail

// Handlers by command name, sorted by name so that a lookup is a binary search. The
// constructor runs at compile time and stops the build when the names are out of order or
// one is listed twice.
template <class Handler>
struct CommandEntry {
  std::string_view name;
  Handler handler;
};

// Binary search in entries sorted by name.
template <class Handler>
const Handler* find_command(std::span<const CommandEntry<Handler>> entries, std::string_view name) {
  const auto it = std::ranges::lower_bound(entries, name, {}, &CommandEntry<Handler>::name);
  return it != entries.end() && it->name == name ? &it->handler : nullptr;
}

template <class Handler, std::size_t N>
class SortedCommands {
 public:
  using Entry = CommandEntry<Handler>;

  consteval SortedCommands(const std::array<Entry, N>& entries) : entries_(entries) {
    for (std::size_t i = 1; i < N; ++i) {
      if (!(entries_[i - 1].name < entries_[i].name)) {
        detail::command_names_must_be_sorted_and_unique();
      }
    }
  }

  // The handler of `name`, or nullptr.
  const Handler* find(std::string_view name) const { return find_command(entries(), name); }
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  std::span<const Entry> entries() const { return entries_; }

 private:
  std::array<Entry, N> entries_;
};

template <class Handler, std::size_t N>
SortedCommands(const std::array<CommandEntry<Handler>, N>&) -> SortedCommands<Handler, N>;

// What a command sees: the host, the request and its arguments, decoded on demand.
struct Call {
  bridge::Host& host;
  const bridge::InvokeRequest& request;
  const bridge::Args& args;
};

using Handler = bridge::InvokeReply (*)(const Call&);
using Command = CommandEntry<Handler>;
template <std::size_t N>
using Commands = SortedCommands<Handler, N>;

// For commands that need nothing but their arguments.
template <bridge::InvokeReply (*F)(const bridge::Args&)>
bridge::InvokeReply args_only(const Call& call) {
  return F(call.args);
}

// The reply to a command the group does not know.
bridge::InvokeReply command_not_found(std::string_view command);

// A group of plain functions. `commands` must outlive the group.
class CommandTable final : public bridge::CommandGroup {
 public:
  template <std::size_t N>
  CommandTable(bridge::Host& host, std::string_view name, const Commands<N>& commands,
               std::string_view page_script = {})
      : host_(host), name_(name), commands_(commands.entries()), page_script_(page_script) {}

  std::string_view name() const override { return name_; }
  bool has(std::string_view command) const override {
    return find_command(commands_, command) != nullptr;
  }
  void run(std::string_view command, bridge::InvokeRequest request,
           bridge::Responder respond) override;
  std::string_view page_script() const override { return page_script_; }

 private:
  bridge::Host& host_;
  std::string_view name_;
  std::span<const Command> commands_;
  std::string_view page_script_;
};

}  // namespace tolvi::commands
