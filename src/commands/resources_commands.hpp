#pragma once
// The resources command group: the page lets go of a resource id.
//
// Commands (arguments are members of the JSON body):
//   close {rid} -> null; drops the calling page's reference under `rid` (an object still in
//                  use elsewhere, a menu installed as a window's menu say, lives on). An id the
//                  page's table does not hold is refused: "resource id <rid> is invalid".

#include <memory>

#include "bridge/command_group.hpp"

namespace tolvi::bridge {
class Host;
}

namespace tolvi::commands {

std::unique_ptr<bridge::CommandGroup> make_resources_commands(bridge::Host& host);

}  // namespace tolvi::commands
