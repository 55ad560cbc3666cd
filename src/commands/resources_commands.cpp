/*
 * Answers a page's request to let go of a resource id by closing it in the table kept for the
 * calling webview.
 */
#include "commands/resources_commands.hpp"

#include <algorithm>
#include <array>

#include "bridge/resources.hpp"
#include "commands/command_table.hpp"

namespace tolvi::commands {

namespace {

using bridge::InvokeReply;

// `rid` -> null.
InvokeReply close(const Call& call) {
  auto rid = call.args.required<bridge::ResourceId>("rid");
  if (!rid) return bridge::err(std::move(rid.error()));
  bridge::Resources* table = call.host.resources(call.request.webview_label);
  // A webview without a table is answered like one whose table lacks the id, so the page sees one
  // kind of refusal.
  if (!table) return bridge::err(bridge::invalid_resource_message(*rid));
  if (auto closed = table->close(*rid); !closed) return bridge::err(std::move(closed.error()));
  return bridge::ok(nullptr);
}

// Sorted by name.
constexpr SortedCommands kCommands{std::array{
    Command{"close", close},
}};

}  // namespace

std::unique_ptr<bridge::CommandGroup> make_resources_commands(bridge::Host& host) {
  return std::make_unique<CommandTable>(host, "resources", kCommands);
}

}  // namespace tolvi::commands
