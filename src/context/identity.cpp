/*
 * Holds the compiled-in identity texts and icon pixels and turns them into configuration settings,
 * package information and an image. The product name and version feed both make_identity_settings
 * and make_package_info from the same constants, so the two results agree; only the second parses
 * the version.
 */
#include "context/identity.hpp"

#include "support/fatal.hpp"

namespace tolvi::context {
namespace {

constexpr std::string_view product_name = "Tolvi PRO";
constexpr std::string_view version_text = "0.1.0";
constexpr std::string_view bundle_identifier = "com.quenvar.tolvipro.desktop";
constexpr std::string_view authors = "Quenvar LLC";
constexpr std::string_view description =
    "Tolvi PRO desktop \u2014 native window wrapper around app.tolvi.pro";
constexpr std::string_view package_name = "tolvi-pro-desktop";

constexpr std::uint32_t icon_side = 32;
constexpr std::uint8_t icon_rgba[] = {
#include "context/default_icon_rgba.inc"
};
// The included data must hold 32 * 32 * 4 = 4096 bytes; any other count stops the build.
static_assert(sizeof icon_rgba == icon_side * icon_side * 4, "the icon is 32x32 RGBA");

}  // namespace

IdentitySettings make_identity_settings() {
  return {
      .schema = std::nullopt,
      .product_name = std::string(product_name),
      .main_binary_name = std::nullopt,
      .version = std::string(version_text),
      .identifier = std::string(bundle_identifier),
  };
}

PackageInfo make_package_info() {
  auto version = support::parse_version(std::string(version_text));
  if (!version) support::fatal(version.error());
  // The last three fields are views of constants that live as long as the program, while name is
  // an owned copy.
  return {
      .name = std::string(product_name),
      .version = std::move(*version),
      .authors = authors,
      .description = description,
      .package_name = package_name,
  };
}

std::vector<std::string> make_icon_list() {
  return {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
          "icons/icon.ico"};
}

support::Image default_window_icon() {
  // The length is right by the static_assert above, so this cannot fail.
  return support::Image::borrow(icon_side, icon_side, icon_rgba).value();
}

}  // namespace tolvi::context
