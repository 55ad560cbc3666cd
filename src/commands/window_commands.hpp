#pragma once
// The window command group: the window queries a page may make about its own window (or
// another by label), the title setter, the screen queries, and the maximize toggle used
// by drag regions. Also the JSON reply forms of sizes, positions and monitors, which the
// web-view group shares.

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/command_group.hpp"
#include "bridge/invoke.hpp"
#include "platform/types.hpp"

namespace tolvi::bridge {
class Host;
}

namespace tolvi::commands {

// Reply objects keep their members in the order written.
using OrderedJson = nlohmann::ordered_json;

OrderedJson size_json(const platform::PhysicalSize& size);           // {"width","height"}
OrderedJson position_json(const platform::PhysicalPosition& point);  // {"x","y"}
// {"name","size","position","workArea":{"position","size"},"scaleFactor"}; name null if none.
OrderedJson monitor_json(const platform::Monitor& monitor);

// Ok reply with the value's JSON text (invalid UTF-8 replaced by U+FFFD).
bridge::InvokeReply ok_ordered(const OrderedJson& value);

std::unique_ptr<bridge::CommandGroup> make_window_commands(bridge::Host& host);

// Drag regions: the group's page script.
std::string_view window_group_script();

}  // namespace tolvi::commands
