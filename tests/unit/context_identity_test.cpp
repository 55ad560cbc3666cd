/*
 * Pins the fixed data of the release context: identity, package information, window icon, bundle
 * and security settings, and the compiled-in asset set. Most tests read one shared-by-name fixture
 * member built by make_context(), comparing it with literals, so a deliberate change of a setting
 * has to be repeated here. Two tests go further: one alters a copy of the configuration to see
 * app_address fall back, the other moves a whole context and checks that its access control
 * survives.
 */
#include "context/identity.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "context/context.hpp"

namespace tolvi::context {
namespace {

// The context is const, so a test that needs a different setting works on its own copy.
class IdentityTest : public testing::Test {
 protected:
  const Context context = make_context();
};

TEST_F(IdentityTest, IdentitySettingsAndPackageInfo) {
  const IdentitySettings& identity = context.config.identity;
  EXPECT_FALSE(identity.schema.has_value());
  EXPECT_EQ(identity.product_name, "Tolvi PRO");
  EXPECT_FALSE(identity.main_binary_name.has_value());
  EXPECT_EQ(identity.version, "0.1.0");
  EXPECT_EQ(identity.identifier, "com.quenvar.tolvipro.desktop");

  const PackageInfo& package = context.package_info;
  EXPECT_EQ(package.name, "Tolvi PRO");
  // The settings hold the version as text and the package holds it in parts; printing the parts
  // must give the same text back.
  EXPECT_EQ(package.version, (support::Version{0, 1, 0, {}, {}}));
  EXPECT_EQ(support::to_string(package.version), "0.1.0");
  EXPECT_EQ(package.authors, "Quenvar LLC");
  EXPECT_EQ(package.package_name, "tolvi-pro-desktop");
}

TEST_F(IdentityTest, DescriptionHoldsTheEmDashAsThreeBytes) {
  // The dash is spelled as its UTF-8 bytes. The space after \x94 also ends that escape: a hex
  // escape swallows all hex digits that follow, so a letter such as "a" directly after it would
  // become part of it.
  const std::string_view description = context.package_info.description;
  EXPECT_EQ(description,
            "Tolvi PRO desktop \xE2\x80\x94 native window wrapper around app.tolvi.pro");
  std::size_t non_ascii = 0;
  // The loop variable must be unsigned: where plain char is signed, these bytes are negative and
  // would not compare as 0x80 or more.
  for (unsigned char c : description) non_ascii += c >= 0x80;
  EXPECT_EQ(non_ascii, 3u);
}

TEST_F(IdentityTest, DefaultWindowIconIs32x32RgbaWithFourTransparentPixels) {
  const support::Image& icon = context.default_window_icon;
  EXPECT_EQ(icon.width(), 32u);
  EXPECT_EQ(icon.height(), 32u);
  const auto rgba = icon.rgba();
  // 32 x 32 pixels x 4 bytes = 4096.
  ASSERT_EQ(rgba.size(), 4096u);
  std::size_t transparent = 0, opaque = 0;
  // Starts at byte 3, the alpha of the first pixel, and steps one pixel at a time. Of 1024 pixels,
  // 4 are fully transparent and at least 901 opaque, which leaves room for up to 119 partly
  // transparent ones.
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    transparent += rgba[i] == 0;
    opaque += rgba[i] == 255;
  }
  EXPECT_EQ(transparent, 4u);
  EXPECT_GT(opaque, 900u);  // mostly opaque
  // Near-black at the centre of the top edge, which the mark does not cover.
  const std::size_t top = (1 * 32 + 16) * 4;
  // The sum is computed as int, so it does not wrap at 255; below 120 means an average under 40
  // per channel.
  EXPECT_LT(rgba[top] + rgba[top + 1] + rgba[top + 2], 3 * 40);
  // The bytes are the compiled-in ones, not a copy.
  EXPECT_EQ(rgba.data(), default_window_icon().rgba().data());
}

TEST_F(IdentityTest, IconListNamesTheFiveIconFilesInOrder) {
  const std::vector<std::string> expected = {"icons/32x32.png", "icons/128x128.png",
                                             "icons/128x128@2x.png", "icons/icon.icns",
                                             "icons/icon.ico"};
  EXPECT_EQ(context.config.bundle.icon, expected);
}

TEST_F(IdentityTest, SettingsTables) {
  const Config& config = context.config;
  const SecuritySettings& security = config.app.security;
  EXPECT_FALSE(security.csp || security.dev_csp || security.headers);
  EXPECT_FALSE(security.freeze_prototype);
  EXPECT_EQ(security.disable_csp_modification, CspModificationSwitch{false});
  EXPECT_FALSE(security.asset_protocol.enabled);
  EXPECT_EQ(security.pattern.name(), "brownfield");
  EXPECT_TRUE(security.capabilities.empty());
  EXPECT_FALSE(config.app.tray_icon.has_value());
  EXPECT_FALSE(config.app.macos_private_api || config.app.global_api || config.app.gtk_app_id);

  // The frontend location is the window's address, parsed separately.
  const support::Url* frontend = config.build.frontend_address();
  ASSERT_NE(frontend, nullptr);
  // Equal in value but two separate objects, so changing one location leaves the other as it was.
  EXPECT_EQ(*frontend, *config.app.windows.at(0).url.external_url());
  EXPECT_NE(frontend, config.app.windows.at(0).url.external_url());
  EXPECT_EQ(app_address(config).href(), "https://app.tolvi.pro/");
  EXPECT_FALSE(config.build.dev_url.has_value());

  const BundleSettings& bundle = config.bundle;
  EXPECT_TRUE(bundle.active);
  EXPECT_FALSE(bundle.publisher || bundle.copyright || bundle.homepage || bundle.license);
  EXPECT_EQ(bundle.macos.minimum_system_version, "10.13");
  EXPECT_TRUE(bundle.macos.hardened_runtime);
  EXPECT_EQ(bundle.macos.dmg.window_width, 660);
  EXPECT_EQ(bundle.macos.dmg.window_height, 400);
  EXPECT_EQ(bundle.macos.dmg.app_position, (LogicalPosition{180, 170}));
  EXPECT_EQ(bundle.macos.dmg.application_folder_position, (LogicalPosition{480, 170}));
  EXPECT_EQ(bundle.ios.minimum_system_version, "14.0");
  EXPECT_EQ(bundle.linux_packages.rpm.release, "1");
  EXPECT_EQ(bundle.linux_packages.rpm.epoch, 0u);
  EXPECT_EQ(bundle.android.min_sdk_version, 24u);
  EXPECT_TRUE(bundle.windows.allow_downgrades);
  EXPECT_TRUE(config.plugins.empty());
}

TEST_F(IdentityTest, AppAddressFallsBackToTheShellAssetOrigin) {
  // A frontend given as a directory and no frontend at all lead to the same fallback address. The
  // development address is absent in this context, so it plays no part.
  Config config = context.config;
  config.build.frontend_location = FrontendDirectory{"dist"};
  EXPECT_EQ(app_address(config).href(), "weft://localhost");
  config.build.frontend_location.reset();
  EXPECT_EQ(app_address(config).href(), "weft://localhost");
}

TEST_F(IdentityTest, CompiledInAssetSetIsEmpty) {
  EXPECT_TRUE(context.assets.empty());
  EXPECT_EQ(context.assets.find("/"), nullptr);
  EXPECT_EQ(context.assets.find("/index.html"), nullptr);
}

TEST(ContextTest, IsMovable) {
  // Built locally instead of taken from the fixture, whose const member could not be moved from.
  // The move hands over the same access control object, so a raw pointer taken before it stays
  // valid afterwards.
  Context a = make_context();
  const AccessControl* access = a.access_control.get();
  Context b = std::move(a);
  EXPECT_EQ(b.access_control.get(), access);
  static_assert(std::is_move_constructible_v<Context> && std::is_move_assignable_v<Context>);
}

}  // namespace
}  // namespace tolvi::context
