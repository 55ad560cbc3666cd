#pragma once
// The entry of the backend this build was configured with (CMake cache variable
// TOLVI_BACKEND, one folder under src/platform/ per value). Free of toolkit types.

#include <expected>
#include <memory>
#include <string>

#include "platform/application.hpp"

namespace tolvi::platform {

// Creates the native application on the calling (main) thread. Fails when the platform
// cannot be used (for example, no display can be opened).
std::expected<std::unique_ptr<Application>, std::string> make_application(ApplicationSetup setup);

}  // namespace tolvi::platform
