#include "context/context.hpp"

#include <string>

#include "context/grant.hpp"
#include "support/fatal.hpp"

namespace tolvi::context {
namespace {

support::Url parse_address(std::string_view address) {
  auto url = support::Url::parse(address);
  if (!url) {
    support::fatal("invalid hosted address \"" + std::string(address) +
                   "\": " + url.error().message);
  }
  return std::move(*url);
}

}  // namespace

Context make_context_for(std::string_view address) {
  // The window's address and the frontend location are parsed separately: each owns its
  // parsed form.
  std::vector<WindowConfig> windows;
  windows.push_back(make_main_window(parse_address(address)));
  support::Url frontend_location = parse_address(address);
  PackageInfo package_info = make_package_info();
  auto access_control = make_access_control(frontend_location);
  return {
      .config = make_config(std::move(frontend_location), std::move(windows)),
      .package_info = std::move(package_info),
      .default_window_icon = default_window_icon(),
      .assets = make_assets(),
      .access_control = std::move(access_control),
  };
}

Context make_context() { return make_context_for(hosted_address); }

Context make_development_context(std::string_view development_address) {
  WindowConfig window = make_main_window(parse_address(development_address));
  window.title += development_title_suffix;
  std::vector<WindowConfig> windows;
  windows.push_back(std::move(window));
  Config config = make_config(parse_address(hosted_address), std::move(windows));
  config.build.dev_url = parse_address(development_address);
  config.identity.identifier += development_identifier_suffix;
  // The application's own address is now the development address (app_address).
  auto access_control = make_access_control(app_address(config));
  return {
      .config = std::move(config),
      .package_info = make_package_info(),
      .default_window_icon = default_window_icon(),
      .assets = make_assets(),
      .access_control = std::move(access_control),
  };
}

bool is_development_build(const Context& context) {
  return context.config.build.dev_url.has_value();
}

}  // namespace tolvi::context
