#include "commands/command_table.hpp"

#include <algorithm>
#include <string>

namespace tolvi::commands {

void CommandTable::run(std::string_view command, bridge::InvokeRequest request,
                       bridge::Responder respond) {
  const Command* entry = find(command);
  if (entry == nullptr) {
    respond(bridge::err("Command " + std::string(command) + " not found"));
    return;
  }
  const bridge::Args args(command, request.body);
  respond(entry->handler(Call{host_, request, args}));
}

const Command* CommandTable::find(std::string_view command) const {
  auto it = std::ranges::lower_bound(commands_, command, {}, &Command::name);
  return it != commands_.end() && it->name == command ? &*it : nullptr;
}

}  // namespace tolvi::commands
