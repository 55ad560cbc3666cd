#pragma once
// The record of one window and its web view, one field per configuration key, in the
// order the keys are declared (the numbers are the keys' positions).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/color.hpp"
#include "support/url.hpp"

namespace tolvi::context {

using support::Color;

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// An absolute http(s) URL, loaded unchanged.
struct ExternalUrl {
  support::Url url;
};
// A path inside the application's own assets, served through the app scheme.
struct AppPath {
  std::string path;
};
// An absolute URL in a custom scheme.
struct CustomUrl {
  support::Url url;
};

struct WindowUrl : std::variant<ExternalUrl, AppPath, CustomUrl> {
  using variant::variant;
  // The URL when this is an external address, else nullptr.
  const support::Url* external_url() const;
};

// Keep the window inside the monitor's work area, optionally with a margin.
struct PreventOverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
using PreventOverflow = std::variant<bool, PreventOverflowMargin>;

enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };
enum class ScrollBarStyle { default_style, fluent_overlay };

enum class Effect {
  appearance_based,
  light,
  dark,
  medium_light,
  ultra_dark,
  titlebar,
  selection,
  menu,
  popover,
  sidebar,
  header_view,
  sheet,
  window_background,
  hud_window,
  full_screen_ui,
  tooltip,
  content_background,
  under_window_background,
  under_page_background,
  mica,
  mica_dark,
  mica_light,
  tabbed,
  tabbed_dark,
  tabbed_light,
  blur,
  acrylic
};
enum class EffectState { follows_window_active_state, active, inactive };

struct WindowEffects {
  std::vector<Effect> effects;
  std::optional<EffectState> state;
  std::optional<double> radius;
  std::optional<Color> color;
};

struct WindowConfig {
  /* 1 */ std::string label;
  /* 2 */ bool create = true;
  /* 3 */ WindowUrl url = AppPath{"index.html"};
  /* 4 */ std::optional<std::string> user_agent;
  /* 5 */ bool drag_drop_enabled = true;
  /* 6 */ bool center = false;
  /* 7 */ std::optional<double> x;
  /* 8 */ std::optional<double> y;
  /* 9 */ double width = 800.0;
  /* 10 */ double height = 600.0;
  /* 11 */ std::optional<double> min_width;
  /* 12 */ std::optional<double> min_height;
  /* 13 */ std::optional<double> max_width;
  /* 14 */ std::optional<double> max_height;
  /* 15 */ std::optional<PreventOverflow> prevent_overflow;
  /* 16 */ bool resizable = true;
  /* 17 */ bool maximizable = true;
  /* 18 */ bool minimizable = true;
  /* 19 */ bool closable = true;
  /* 20 */ std::string title;
  /* 21 */ bool fullscreen = false;
  /* 22 */ bool focus = true;
  /* 23 */ bool focusable = true;
  /* 24 */ bool transparent = false;
  /* 25 */ bool maximized = false;
  /* 26 */ bool visible = true;
  /* 27 */ bool decorations = true;
  /* 28 */ bool always_on_bottom = false;
  /* 29 */ bool always_on_top = false;
  /* 30 */ bool visible_on_all_workspaces = false;
  /* 31 */ bool content_protected = false;
  /* 32 */ bool skip_taskbar = false;
  /* 33 */ std::optional<std::string> window_classname;
  /* 34 */ std::optional<Theme> theme;
  /* 35 */ TitleBarStyle title_bar_style = TitleBarStyle::visible;
  /* 36 */ std::optional<LogicalPosition> traffic_light_position;
  /* 37 */ bool hidden_title = false;
  /* 38 */ bool accept_first_mouse = false;
  /* 39 */ std::optional<std::string> tabbing_identifier;
  /* 40 */ std::optional<std::string> additional_browser_args;
  /* 41 */ bool shadow = true;
  /* 42 */ std::optional<WindowEffects> window_effects;
  /* 43 */ bool incognito = false;
  /* 44 */ std::optional<std::string> parent;
  /* 45 */ std::optional<support::Url> proxy_url;
  /* 46 */ bool zoom_hotkeys_enabled = false;
  /* 47 */ bool browser_extensions_enabled = false;
  /* 48 */ bool use_https_scheme = false;
  /* 49 */ std::optional<bool> devtools;
  /* 50 */ std::optional<Color> background_color;
  /* 51 */ std::optional<BackgroundThrottling> background_throttling;
  /* 52 */ bool javascript_disabled = false;
  /* 53 */ bool allow_link_preview = true;
  /* 54 */ bool disable_input_accessory_view = false;
  /* 55 */ std::optional<std::filesystem::path> data_directory;
  /* 56 */ std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  /* 57 */ ScrollBarStyle scroll_bar_style = ScrollBarStyle::default_style;
  /* 58 */ std::optional<std::string> activity_name;
  /* 59 */ std::optional<std::string> created_by_activity_name;
  /* 60 */ std::optional<std::string> requested_by_scene_identifier;
  /* 61 */ bool general_autofill_enabled = true;
};

// The configuration keys of the record's text form, in declared order.
inline constexpr std::size_t window_config_field_count = 61;
extern const std::array<std::string_view, window_config_field_count> window_config_keys;

// Position (0-based) of a key of the text form. Accepts the lower camel case key, the
// lower-case hyphenated spelling of every multi-word key except "windowClassname", and
// "disable_input_accessory_view"; any other key yields nothing.
std::optional<std::size_t> window_config_key_index(std::string_view key);

// The `main` window of this program around the given address.
WindowConfig make_main_window(support::Url address);

}  // namespace tolvi::context
