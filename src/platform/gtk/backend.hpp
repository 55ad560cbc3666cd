#pragma once
// The GTK + WebKitGTK backend's entry, free of toolkit types so that the launcher can
// include it.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/application.hpp"
#include "platform/retry_policy.hpp"
#include "platform/website_data.hpp"

namespace tolvi::context {
struct Context;
}

namespace tolvi::platform::gtk {

// What the backend is handed besides the context, as plain data.
struct BackendSettings {
  // Where the web views keep website data; none: nothing outlives the process.
  std::optional<WebsiteDataDirectories> website_data;
  // When a window tries again after its page failed to load or its content process ended.
  RecoveryPolicy recovery;
};

// Names the running application after the product, opens the display and prepares the
// web context. Main thread; `context` must outlive the application. Fails when no display
// can be opened.
std::expected<std::unique_ptr<Application>, std::string> make_application(
    const context::Context& context, BackendSettings settings = {});

}  // namespace tolvi::platform::gtk
