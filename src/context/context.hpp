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

// The context of a development build around its development address (a server of the hosted
// application's authors, e.g. "http://localhost:5173/"): the window loads that address and it
// is the application's own address, so its pages get the grant while the hosted address is
// one remote site among others. The frontend location stays the hosted address. The bundle
// identifier gets `development_identifier_suffix`, which keeps the build's website data, its
// single-instance name and its app id apart from the release build's; the window title says
// what the build is. Fatal when the address does not parse.
Context make_development_context(std::string_view development_address);

// Whether `context` is a development build's (its configuration has a development address).
bool is_development_build(const Context& context);

}  // namespace tolvi::context
