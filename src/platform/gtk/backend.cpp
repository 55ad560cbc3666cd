/*
 * Builds the GTK application and hands it out as the toolkit-neutral Application, or passes on the
 * error text when creation fails.
 */
#include "platform/backend.hpp"

#include "platform/gtk/application.hpp"

namespace tolvi::platform {

std::expected<std::unique_ptr<Application>, std::string> make_application(ApplicationSetup setup) {
  auto app = gtk::NativeApplication::create(std::move(setup));
  if (!app) return std::unexpected(std::move(app.error()));
  return std::unique_ptr<Application>(std::move(*app));
}

}  // namespace tolvi::platform
