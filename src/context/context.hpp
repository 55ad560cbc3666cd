#pragma once
// The application context: everything compiled into the program that the window shell is
// built from. Built once, at start, and never changed afterwards.

#include <memory>
#include <string_view>

#include "context/access_control.hpp"
#include "context/identity.hpp"
#include "context/settings.hpp"
#include "context/window_config.hpp"

namespace tolvi::context {

struct Context {
  Config config;
  PackageInfo package_info;
  support::Image default_window_icon;
  Assets assets;
  std::shared_ptr<const AccessControl> access_control;
};

// The product's context, around the compiled-in hosted address.
Context make_context();

// The same context around another address (tests use a loopback address, so that their
// pages are the application's own origin). Fatal when the address does not parse.
Context make_context_for(std::string_view address);

}  // namespace tolvi::context
