/*
 * Turns a native drag step into a page event: emit_drag_event derives both the name and the
 * payload from the step's phase, then emits them for the web view's label.
 */
#include "bridge/drag.hpp"

#include "bridge/events.hpp"

namespace tolvi::bridge {

using platform::DragEvent;
using platform::DragPhase;

std::string_view drag_event_name(DragPhase phase) {
  switch (phase) {
    case DragPhase::entered:
      return event_names::drag_entered;
    case DragPhase::over:
      return event_names::drag_over;
    case DragPhase::dropped:
      return event_names::drag_dropped;
    case DragPhase::left:
      return event_names::drag_left;
  }
  // Reached only by a value outside the four enumerators, which is then reported as a drag that
  // left; drag_payload gives null for it too.
  return event_names::drag_left;
}

Json drag_payload(const DragEvent& event) {
  // Doubles, not integers: the page sees 120.0 exactly as a native point would print.
  Json position = {{"x", static_cast<double>(event.x)}, {"y", static_cast<double>(event.y)}};
  switch (event.phase) {
    case DragPhase::entered:
    case DragPhase::dropped:
      return {{"paths", event.paths}, {"position", std::move(position)}};
    case DragPhase::over:
      // Paths are left out while the drag moves; the page gets them on entry and again on the
      // drop.
      return {{"position", std::move(position)}};
    case DragPhase::left:
      break;
  }
  return nullptr;
}

void emit_drag_event(Events& events, const std::string& webview_label, const DragEvent& event) {
  events.emit(drag_event_name(event.phase), drag_payload(event),
              EventTarget{EventTarget::Kind::any_label, webview_label});
}

}  // namespace tolvi::bridge
