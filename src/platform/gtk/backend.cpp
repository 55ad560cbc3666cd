#include "platform/gtk/backend.hpp"

#include "platform/gtk/application.hpp"

namespace tolvi::platform::gtk {

std::expected<std::unique_ptr<Application>, std::string> make_application(
    const context::Context& context, BackendSettings settings) {
  auto app = NativeApplication::create(context, std::move(settings));
  if (!app) return std::unexpected(std::move(app.error()));
  return std::unique_ptr<Application>(std::move(*app));
}

}  // namespace tolvi::platform::gtk
