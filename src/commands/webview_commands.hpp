#pragma once
// The web-view command group: the list of web views and a web view's position and size. In a
// release build developer tools stay closed: the group does not know internal_toggle_devtools.
// In a development build (context::is_development_build) it does: the command opens or
// closes the calling web view's inspector.

#include <memory>
#include <string_view>

#include "bridge/command_group.hpp"

namespace tolvi::bridge {
class Host;
}

namespace tolvi::commands {

std::unique_ptr<bridge::CommandGroup> make_webview_commands(bridge::Host& host);

// `window.print` through the bridge: the group's page script.
std::string_view webview_group_script();

}  // namespace tolvi::commands
