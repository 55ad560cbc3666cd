#pragma once
// The event command group: pages register and drop listeners and emit events, to all
// listeners or to one target.

#include <memory>

#include "bridge/command_group.hpp"

namespace tolvi::bridge {
class Host;
}

namespace tolvi::commands {

std::unique_ptr<bridge::CommandGroup> make_event_commands(bridge::Host& host);

}  // namespace tolvi::commands
