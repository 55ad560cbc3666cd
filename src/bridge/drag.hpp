#pragma once
// Drags from outside the page over a web view, as the page learns of them: the four drag
// events with their payloads. The backend reports each step (platform::DragEvent).

#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "platform/input.hpp"

namespace tolvi::bridge {

class Events;

// "weft:drag-entered", "weft:drag-over", "weft:drag-dropped" or "weft:drag-left".
std::string_view drag_event_name(platform::DragPhase phase);

// entered / dropped: {"paths": [...], "position": {"x": 120.0, "y": 48.0}}
// over:              {"position": {...}}
// left:              null
// Positions are floating-point numbers, so whole numbers serialize as "120.0".
Json drag_payload(const platform::DragEvent& event);

// Emits the event to the listeners an "AnyLabel" emit with `webview_label` reaches.
void emit_drag_event(Events& events, const std::string& webview_label,
                     const platform::DragEvent& event);

}  // namespace tolvi::bridge
