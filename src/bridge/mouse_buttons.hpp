#pragma once
// The back and forward mouse buttons: the web view does not get them; the backend reports
// them (platform::ExtraButtonEvent) and the page receives a replayed DOM "mousedown" /
// "mouseup" with `button` 3 (back) or 4 (forward). An uncancelled "mouseup" goes back or
// forward in the page's history.

#include <string>

#include "platform/input.hpp"

namespace tolvi::bridge {

// The script that dispatches the event to the element under the pointer and, after an
// uncancelled "mouseup", calls history.back() (3) or history.forward() (4).
std::string extra_button_script(const platform::ExtraButtonEvent& event);

}  // namespace tolvi::bridge
