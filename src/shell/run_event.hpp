#pragma once
// Run events: what the shell reports to the program's run-event handler, one at a time on
// the main thread. Exit requests and window close requests can be vetoed by the handler's
// answer.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/application.hpp"

namespace tolvi::shell {

struct Ready {};
struct WindowEventRun {
  std::string label;
  platform::WindowEvent event;
};
struct MenuEventRun {
  std::string id;
};
// Reopen and opened are the system's requests to show the app again and to open URLs with
// it. The handler is ready for them, but no backend raises them yet: the GTK backend has no
// dock icon to click and registers for no URLs.
struct Reopen {
  bool has_visible_windows = false;
};
struct Opened {
  std::vector<std::string> urls;
};
struct ExitRequested {
  std::optional<int> code;
};
struct Exit {};

using RunEvent =
    std::variant<Ready, WindowEventRun, MenuEventRun, Reopen, Opened, ExitRequested, Exit>;

// What the handler answers. Only a close request and an exit request heed `prevent`.
enum class Decision { proceed, prevent };

using RunEventHandler = std::function<Decision(const RunEvent&)>;

// The program's handler: does nothing with any run event.
inline Decision ignore_run_event(const RunEvent&) { return Decision::proceed; }

}  // namespace tolvi::shell
