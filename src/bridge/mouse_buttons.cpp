/*
 * Turns a native button event into page script text by writing the event as a JSON object and
 * passing it as the sole argument to an embedded function expression.
 */
#include "bridge/mouse_buttons.hpp"

#include <string_view>

#include "page_scripts.hpp"
#include "support/json.hpp"

namespace tolvi::bridge {

std::string extra_button_script(const platform::ExtraButtonEvent& event) {
  const support::Json pointer = {
      {"type", event.release ? "mouseup" : "mousedown"},
      {"button", event.button},
      {"buttons", event.buttons},
      {"x", event.x},
      {"y", event.y},
      {"screenX", event.screen_x},
      {"screenY", event.screen_y},
      {"detail", event.detail},
      {"ctrlKey", event.ctrl},
      {"metaKey", event.meta},
      {"shiftKey", event.shift},
      {"altKey", event.alt},
  };
  std::string_view function = scripts::extra_mouse_button;
  // A semicolon left at the end would cut the function off from its argument list: "f;\n" becomes
  // "f", then "f({...});". The empty test comes first because back() on an empty view is
  // undefined.
  while (!function.empty() &&
         (function.back() == '\n' || function.back() == ' ' || function.back() == ';')) {
    function.remove_suffix(1);
  }
  std::string script(function);
  script += "(";
  script += support::to_json_text(pointer);
  script += ");";
  return script;
}

}  // namespace tolvi::bridge
