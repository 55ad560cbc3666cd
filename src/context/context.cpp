/*
 * Assembles a Context from a configuration plus the compiled-in package information, icon and
 * assets. Each public builder makes a Config first and passes it to context_for, which derives the
 * access control from that same Config, so changes to the configuration must come before that
 * call.
 */
#include "context/context.hpp"

#include <string>

#include "context/grant.hpp"
#include "support/fatal.hpp"

namespace tolvi::context {
namespace {

support::Url parse_address(std::string_view address) {
  auto url = support::Url::parse(address);
  if (!url) {
    // The dereference below relies on fatal not returning.
    support::fatal("invalid hosted address \"" + std::string(address) +
                   "\": " + url.error().message);
  }
  return std::move(*url);
}

// The context around a configuration: its access control takes the configuration's own
// address as the application's.
Context context_for(Config config) {
  // Must come before the return, whose first initializer moves config away while app_address still
  // has to read it.
  auto access_control = make_access_control(app_address(config));
  return {
      .config = std::move(config),
      .package_info = make_package_info(),
      .default_window_icon = default_window_icon(),
      .assets = make_assets(),
      .access_control = std::move(access_control),
  };
}

std::vector<WindowConfig> main_window_at(std::string_view address, std::string_view title_suffix) {
  WindowConfig window = make_main_window(parse_address(address));
  window.title += title_suffix;
  // Filled with push_back because an initializer list would copy the window instead of moving it.
  std::vector<WindowConfig> windows;
  windows.push_back(std::move(window));
  return windows;
}

}  // namespace

Context make_context_for(std::string_view address) {
  return context_for(make_config(parse_address(address), main_window_at(address, "")));
}

Context make_context() { return make_context_for(hosted_address); }

Context make_development_context(std::string_view development_address) {
  Config config = make_config(parse_address(hosted_address),
                              main_window_at(development_address, development_title_suffix));
  config.build.dev_url = parse_address(development_address);
  config.identity.identifier += development_identifier_suffix;
  // The application's own address is now the development address (app_address).
  return context_for(std::move(config));
}

bool is_development_build(const Context& context) {
  // No separate flag is kept: make_development_context marks its context by storing dev_url.
  return context.config.build.dev_url.has_value();
}

}  // namespace tolvi::context
