#pragma once
// The GTK + WebKitGTK backend's entry, free of toolkit types so that the launcher can
// include it.

#include <expected>
#include <memory>
#include <string>

#include "platform/application.hpp"

namespace tolvi::context {
struct Context;
}

namespace tolvi::platform::gtk {

// Names the running application after the product, opens the display and prepares the
// web context. Main thread; `context` must outlive the application. Fails when no display
// can be opened.
std::expected<std::unique_ptr<Application>, std::string> make_application(
    const context::Context& context);

}  // namespace tolvi::platform::gtk
