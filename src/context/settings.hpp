#pragma once
// The configuration record beyond identity and windows: application, security, build,
// bundle and plugin settings; and the compiled-in asset set served under the app scheme.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "context/identity.hpp"
#include "context/protocol.hpp"
#include "context/window_config.hpp"
#include "support/json.hpp"
#include "support/url.hpp"

namespace tolvi::context {

// The window shell's own custom-scheme address: the application's own address when the
// frontend location is not an address.
inline constexpr std::string_view shell_asset_origin = protocol::app_origin;

// ---- Security ----

// A content security policy: one text, or directive name -> sources.
using Csp = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

// Either a flag, or the directive names whose hash/nonce additions are switched off.
using CspModificationSwitch = std::variant<bool, std::vector<std::string>>;

struct AssetScopeRules {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::optional<bool> require_literal_leading_dot;
};
// Either a list of allowed paths, or allowed and denied paths with the leading-dot rule.
using AssetScope = std::variant<std::vector<std::string>, AssetScopeRules>;

struct AssetProtocolSettings {
  bool enabled = false;
  AssetScope scope = std::vector<std::string>{};
};

struct Pattern {
  enum class Kind { brownfield, isolation };
  Kind kind = Kind::brownfield;
  std::optional<std::filesystem::path> isolation_dir;  // isolation only
  // "brownfield" or "isolation", as the page scripts name it.
  std::string_view name() const { return kind == Kind::brownfield ? "brownfield" : "isolation"; }
};

// A capability given inline in the configuration.
struct InlineCapability {
  std::string identifier;
  std::string description;
  bool local = true;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;
};
// A capability given inline or by its identifier.
using CapabilityReference = std::variant<InlineCapability, std::string>;

// Extra response headers the shell would add to what it serves.
struct SecurityHeaders {
  std::optional<std::string> cross_origin_embedder_policy;
  std::optional<std::string> cross_origin_opener_policy;
  std::optional<std::string> cross_origin_resource_policy;
  std::optional<std::string> permissions_policy;
  std::optional<std::string> referrer_policy;
  std::optional<std::string> service_worker_allowed;
  std::optional<std::string> strict_transport_security;
  std::optional<std::string> timing_allow_origin;
  std::optional<std::string> x_content_type_options;
  std::optional<std::string> x_frame_options;
  std::optional<std::string> x_permitted_cross_domain_policies;
  std::optional<std::string> cache_control;
  std::optional<std::string> custom_header;
};

struct SecuritySettings {
  std::optional<Csp> csp;
  std::optional<Csp> dev_csp;
  bool freeze_prototype = false;
  CspModificationSwitch disable_csp_modification = false;
  AssetProtocolSettings asset_protocol;
  Pattern pattern;
  std::vector<CapabilityReference> capabilities;
  std::optional<SecurityHeaders> headers;
};

// ---- Application ----

struct TrayIconSettings {
  std::optional<std::string> id;
  std::filesystem::path icon_path;
  bool icon_as_template = false;
  bool menu_on_left_click = true;
  std::optional<std::string> title;
  std::optional<std::string> tooltip;
};

struct AppSettings {
  std::vector<WindowConfig> windows;
  SecuritySettings security;
  std::optional<TrayIconSettings> tray_icon;
  bool macos_private_api = false;
  bool global_api = false;
  bool gtk_app_id = false;
};

// ---- Build ----

struct FrontendDirectory {
  std::filesystem::path path;
};
struct FrontendFiles {
  std::vector<std::filesystem::path> files;
};
using FrontendLocation = std::variant<support::Url, FrontendDirectory, FrontendFiles>;

struct BuildSettings {
  std::optional<FrontendLocation> frontend_location;
  std::optional<support::Url> dev_url;
  std::optional<std::string> runner;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::vector<std::string>> features;
  bool remove_unused_commands = false;
  std::vector<std::filesystem::path> additional_watch_folders;

  // The frontend location when it is an address, else nullptr.
  const support::Url* frontend_address() const;
};

// ---- Bundle (packaging inputs) ----

using FileMap = std::map<std::string, std::string>;  // destination -> source

struct DmgSettings {
  std::optional<std::filesystem::path> background;
  std::optional<LogicalPosition> window_position;
  double window_width = 660;
  double window_height = 400;
  LogicalPosition app_position{180, 170};
  LogicalPosition application_folder_position{480, 170};
};

struct MacosBundleSettings {
  std::optional<std::vector<std::string>> frameworks;
  FileMap files;
  std::optional<std::string> bundle_version;
  std::string minimum_system_version = "10.13";
  std::optional<std::string> exception_domain;
  std::optional<std::string> signing_identity;
  bool hardened_runtime = true;
  std::optional<std::string> provider_short_name;
  std::optional<std::filesystem::path> entitlements;
  DmgSettings dmg;
};

struct IosBundleSettings {
  std::string minimum_system_version = "14.0";
};

struct DebSettings {
  FileMap files;
};

struct AppImageSettings {
  FileMap files;
};

struct RpmSettings {
  std::string release = "1";
  std::uint32_t epoch = 0;
  std::optional<std::string> compression;
  FileMap files;
};

struct LinuxBundleSettings {
  AppImageSettings appimage;
  DebSettings deb;
  RpmSettings rpm;
};

struct AndroidBundleSettings {
  std::uint32_t min_sdk_version = 24;
};

enum class WebviewInstallKind {
  download_bootstrapper,
  embed_bootstrapper,
  offline_installer,
  skip
};
struct WebviewInstallMode {
  WebviewInstallKind kind = WebviewInstallKind::download_bootstrapper;
  bool silent = true;
};

struct WindowsBundleSettings {
  WebviewInstallMode webview_install_mode;
  bool allow_downgrades = true;
};

enum class BundleTargets { all };

struct BundleSettings {
  bool active = true;
  BundleTargets targets = BundleTargets::all;
  std::optional<std::string> publisher;
  std::optional<std::string> homepage;
  std::vector<std::string> icon;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::filesystem::path> license_file;
  std::optional<std::string> category;
  std::optional<std::vector<std::string>> file_associations;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  std::optional<std::vector<std::string>> resources;
  std::optional<std::vector<std::string>> external_bin;
  bool create_updater_artifacts = false;
  bool use_local_tools_dir = false;
  MacosBundleSettings macos;
  IosBundleSettings ios;
  LinuxBundleSettings linux_packages;
  AndroidBundleSettings android;
  WindowsBundleSettings windows;
};

// ---- Plugins ----

using PluginSettings = std::map<std::string, support::Json>;

// ---- The whole record ----

struct Config {
  IdentitySettings identity;
  AppSettings app;
  BuildSettings build;
  BundleSettings bundle;
  PluginSettings plugins;
};

// The application's own address: in a development build (one whose build settings hold a
// development address) that address; otherwise the frontend location when that is an
// address, else the shell's asset origin.
support::Url app_address(const Config& config);

// ---- Compiled-in assets ----

struct Asset {
  std::string_view content_type;
  std::span<const std::uint8_t> bytes;
  std::vector<std::string_view> csp;  // hashes a content security policy would name
};

class Assets {
 public:
  Assets() = default;
  explicit Assets(std::map<std::string, Asset, std::less<>> files) : files_(std::move(files)) {}

  // The asset at `path` ("/index.html"), or nullptr.
  const Asset* find(std::string_view path) const;
  bool empty() const { return files_.empty(); }

 private:
  std::map<std::string, Asset, std::less<>> files_;
};

// The configuration record around the (already parsed) frontend location and window list.
Config make_config(support::Url frontend_location, std::vector<WindowConfig> windows);

// The empty compiled-in asset set.
Assets make_assets();

}  // namespace tolvi::context
