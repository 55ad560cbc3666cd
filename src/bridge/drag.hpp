#pragma once
// Drags from outside the page over a web view, as the page learns of them: the four drag
// events with their payloads, and the file paths a drag's URI list names.

#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"

namespace tolvi::bridge {

class Events;

enum class DragPhase { entered, over, dropped, left };

// One step of a drag. `x`/`y` are the pointer position measured from the web view's
// top-left corner in logical pixels (window points), already truncated to whole numbers.
struct DragEvent {
  DragPhase phase = DragPhase::entered;
  std::vector<std::string> paths;  // entered / dropped only
  int x = 0;
  int y = 0;
};

// "weft:drag-entered", "weft:drag-over", "weft:drag-dropped" or "weft:drag-left".
std::string_view drag_event_name(DragPhase phase);

// entered / dropped: {"paths": [...], "position": {"x": 120.0, "y": 48.0}}
// over:              {"position": {...}}
// left:              null
// Positions are floating-point numbers, so whole numbers serialize as "120.0".
Json drag_payload(const DragEvent& event);

// Emits the event to the listeners an "AnyLabel" emit with `webview_label` reaches.
void emit_drag_event(Events& events, const std::string& webview_label, const DragEvent& event);

// The local file paths named by a "text/uri-list" text: one URI per line (CRLF or LF),
// "#" lines are comments. Only "file:" URIs with an empty or "localhost" host count; their
// paths are percent-decoded. Anything else is left out.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace tolvi::bridge
