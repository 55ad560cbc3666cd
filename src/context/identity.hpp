#pragma once
// The program's identity: the identity settings of the configuration, the package
// information the shell uses at run time, the icon list for packaging and the default
// window icon compiled into the program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/image.hpp"
#include "support/semver.hpp"

namespace tolvi::context {

// The hosted web application's address: what the window loads and the frontend location.
inline constexpr std::string_view hosted_address = "https://app.tolvi.pro/";

// What a development build adds to the bundle identifier ("com.quenvar.tolvipro.desktop.dev")
// and to the main window's title.
inline constexpr std::string_view development_identifier_suffix = ".dev";
inline constexpr std::string_view development_title_suffix = " (development build)";

struct IdentitySettings {
  std::optional<std::string> schema;
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
};

struct PackageInfo {
  std::string name;
  support::Version version;
  std::string_view authors;       // compiled-in text
  std::string_view description;   // compiled-in text
  std::string_view package_name;  // compiled-in text
};

IdentitySettings make_identity_settings();

// Fatal when the compiled-in version text does not parse.
PackageInfo make_package_info();

// The five icon files packaging reads, relative to the project root.
std::vector<std::string> make_icon_list();

// Refers to the compiled-in pixels; nothing is copied.
support::Image default_window_icon();

}  // namespace tolvi::context
