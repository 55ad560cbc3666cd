/*
 * Resolves the address an application loads, looks up embedded assets by path, and builds the full
 * configuration record from a frontend URL and a window list. The record made here has a URL as
 * its frontend location and no development address, so app_address gives that same URL back unless
 * a caller later changes the build settings. The asset set made here is empty, so lookups in it
 * find nothing.
 */
#include "context/settings.hpp"

#include "support/fatal.hpp"

namespace tolvi::context {

// The pointer refers into this object's own frontend_location, so it is valid only while the
// settings live and that field is not reassigned.
const support::Url* BuildSettings::frontend_address() const {
  // Must come first: dereferencing an empty optional below would be undefined behaviour.
  if (!frontend_location) return nullptr;
  // A directory or a file list in the variant makes get_if return nullptr.
  return std::get_if<support::Url>(&*frontend_location);
}

support::Url app_address(const Config& config) {
  // Only development builds carry a development address (release builds leave it absent).
  if (config.build.dev_url) return *config.build.dev_url;
  // Returns a copy, so the result does not depend on the lifetime of `config`.
  if (const auto* address = config.build.frontend_address()) return *address;
  auto origin = support::Url::parse(shell_asset_origin);
  if (!origin) support::fatal("invalid shell asset origin: " + origin.error().message);
  return std::move(*origin);
}

// Matching is exact, leading slash included: "index.html" does not find an entry stored as
// "/index.html". The pointer belongs to this set's map and must not outlive it.
const Asset* Assets::find(std::string_view path) const {
  // The map's std::less<> comparator lets a string_view be looked up without building a
  // std::string.
  const auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

Config make_config(support::Url frontend_location, std::vector<WindowConfig> windows) {
  // Each field is spelled out, so changing a default in the header leaves this record as it is. In
  // the dmg layout the two icon positions mirror each other: 180 from the left edge, and 660 - 480
  // = 180 from the right.
  BundleSettings bundle{
      .active = true,
      .targets = BundleTargets::all,
      .publisher = std::nullopt,
      .homepage = std::nullopt,
      .icon = make_icon_list(),
      .copyright = std::nullopt,
      .license = std::nullopt,
      .license_file = std::nullopt,
      .category = std::nullopt,
      .file_associations = std::nullopt,
      .short_description = std::nullopt,
      .long_description = std::nullopt,
      .resources = std::nullopt,
      .external_bin = std::nullopt,
      .create_updater_artifacts = false,
      .use_local_tools_dir = false,
      .macos =
          {
              .frameworks = std::nullopt,
              .files = {},
              .bundle_version = std::nullopt,
              .minimum_system_version = "10.13",
              .exception_domain = std::nullopt,
              .signing_identity = std::nullopt,
              .hardened_runtime = true,
              .provider_short_name = std::nullopt,
              .entitlements = std::nullopt,
              .dmg =
                  {
                      .background = std::nullopt,
                      .window_position = std::nullopt,
                      .window_width = 660,
                      .window_height = 400,
                      .app_position = {180, 170},
                      .application_folder_position = {480, 170},
                  },
          },
      .ios = {.minimum_system_version = "14.0"},
      .linux_packages =
          {
              .appimage = {.files = {}},
              .deb = {.files = {}},
              .rpm = {.release = "1", .epoch = 0, .compression = std::nullopt, .files = {}},
          },
      .android = {.min_sdk_version = 24},
      .windows =
          {
              .webview_install_mode = {.kind = WebviewInstallKind::download_bootstrapper,
                                       .silent = true},
              .allow_downgrades = true,
          },
  };

  // Designated initializers must follow the declaration order of Config and its nested structs, or
  // this stops compiling.
  return {
      .identity = make_identity_settings(),
      .app =
          {
              .windows = std::move(windows),
              .security =
                  {
                      .csp = std::nullopt,
                      .dev_csp = std::nullopt,
                      .freeze_prototype = false,
                      .disable_csp_modification = false,
                      .asset_protocol = {.enabled = false, .scope = std::vector<std::string>{}},
                      .pattern = {.kind = Pattern::Kind::brownfield, .isolation_dir = std::nullopt},
                      .capabilities = {},
                      .headers = std::nullopt,
                  },
              .tray_icon = std::nullopt,
              .macos_private_api = false,
              .global_api = false,
              .gtk_app_id = false,
          },
      .build =
          {
              .frontend_location = FrontendLocation{std::move(frontend_location)},
              .dev_url = std::nullopt,
              .runner = std::nullopt,
              .before_dev_command = std::nullopt,
              .before_build_command = std::nullopt,
              .before_bundle_command = std::nullopt,
              .features = std::nullopt,
              .remove_unused_commands = false,
              .additional_watch_folders = {},
          },
      .bundle = std::move(bundle),
      .plugins = {},
  };
}

Assets make_assets() { return Assets{}; }

}  // namespace tolvi::context
