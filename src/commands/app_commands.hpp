#pragma once
// The app command group: what the page may ask about the application, and listeners for
// application-level events.
//
// Commands (arguments are members of the JSON body):
//   version                   -> the package version as text, "0.1.0"
//   name                      -> the package name, "Tolvi PRO"
//   identifier                -> the bundle identifier, "com.quenvar.tolvipro.desktop"
//   bundle_type               -> null: a Linux build is not installed from a bundle format
//                                 that the application could name
//   weft_version              -> the window shell's version, "0.1.0"
//   supports_multiple_windows -> true
//   register_listener {event, handler: "__CHANNEL__:<id>"} -> null; keeps a channel that
//                                 receives the payloads of that application-level event
//   remove_listener {event, channelId: <id>} -> null; drops the matching channel (which sends
//                                 the channel's end message). Removing an unknown listener is
//                                 not an error.
// No application-level event fires on this platform (they exist for mobile back buttons and
// the like), so registered channels only ever carry their end message.

#include <memory>
#include <string_view>

#include "bridge/command_group.hpp"

namespace tolvi::bridge {
class Host;
}

namespace tolvi::commands {

inline constexpr std::string_view weft_version = "0.1.0";

std::unique_ptr<bridge::CommandGroup> make_app_commands(bridge::Host& host);

}  // namespace tolvi::commands
