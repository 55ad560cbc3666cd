#pragma once
// The event command group: pages register and drop listeners and emit events, to all
// listeners or to one target.

#include <memory>
#include <string_view>

#include "bridge/command_group.hpp"

namespace tolvi::bridge {
class Host;
}

namespace tolvi::commands {

std::unique_ptr<bridge::CommandGroup> make_event_commands(bridge::Host& host);

// `window.__WEFT_EVENT__` with unregisterListener: the group's page script.
std::string_view event_group_script();

}  // namespace tolvi::commands
