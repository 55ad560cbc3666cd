/*
 * Runs a command of a plain-function group: a name found in the table is called with the host,
 * request and arguments, any other gets the shared not-found error.
 */
#include "commands/command_table.hpp"

#include <string>

namespace tolvi::commands {

bridge::InvokeReply command_not_found(std::string_view command) {
  return bridge::err("Command " + std::string(command) + " not found");
}

void CommandTable::run(std::string_view command, bridge::InvokeRequest request,
                       bridge::Responder respond) {
  const Handler* handler = find_command(commands_, command);
  if (handler == nullptr) return respond(command_not_found(command));
  const bridge::Args args(command, request.body);
  respond((*handler)(Call{host_, request, args}));
}

}  // namespace tolvi::commands
