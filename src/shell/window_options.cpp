/*
 * Translates one window record into what the backend takes. Most fields are copied as they stand;
 * the rest are optional settings that are resolved to a concrete value or left at the option's own
 * default. The web view's options take their URL from start_url, and app_scheme_origin makes the
 * same split between app paths and full URLs, so the origin it gives belongs to the page that the
 * window loads first. None of these functions keeps state, and they can be called in any order.
 */
#include "shell/window_options.hpp"

#include <string_view>
#include <type_traits>
#include <variant>

#include "bridge/app_scheme.hpp"
#include "context/protocol.hpp"

// Record fields the backend is not told about, because no backend acts on them: create (the
// shell's own), contentProtected, titleBarStyle, trafficLightPosition, hiddenTitle,
// acceptFirstMouse, tabbingIdentifier, additionalBrowserArgs, shadow and windowEffects (macOS
// window dressing the GTK backend has no equivalent for), zoomHotkeysEnabled and
// useHttpsScheme (no page script of this platform reads them), browserExtensionsEnabled,
// backgroundThrottling, allowLinkPreview, disableInputAccessoryView, dataDirectory and
// dataStoreIdentifier (every web view shares the application's one persistent website data store),
// scrollBarStyle, generalAutofillEnabled, and the mobile activity and scene names.

namespace tolvi::shell {

platform::WindowOptions window_options(const context::WindowConfig& config,
                                       bool development_build) {
  platform::WindowOptions options;
  options.label = config.label;
  options.title = config.title;
  options.width = config.width;
  options.height = config.height;
  options.min_width = config.min_width;
  options.min_height = config.min_height;
  options.max_width = config.max_width;
  options.max_height = config.max_height;
  // Three outcomes: a margin is passed on as a size, a plain true becomes a default-constructed
  // size, and false or an absent setting leaves the option untouched. The margin has to be tested
  // first, because std::get<bool> throws when the variant holds something else.
  if (config.prevent_overflow) {
    if (const auto* margin =
            std::get_if<context::PreventOverflowMargin>(&*config.prevent_overflow)) {
      options.prevent_overflow_margin = platform::LogicalSize{static_cast<double>(margin->width),
                                                              static_cast<double>(margin->height)};
    } else if (std::get<bool>(*config.prevent_overflow)) {
      options.prevent_overflow_margin = platform::LogicalSize{};
    }
  }
  options.x = config.x;
  options.y = config.y;
  options.center = config.center;
  options.resizable = config.resizable;
  options.maximizable = config.maximizable;
  options.minimizable = config.minimizable;
  options.closable = config.closable;
  options.decorations = config.decorations;
  options.always_on_top = config.always_on_top;
  options.always_on_bottom = config.always_on_bottom;
  options.visible_on_all_workspaces = config.visible_on_all_workspaces;
  options.skip_taskbar = config.skip_taskbar;
  options.focusable = config.focusable;
  options.focus = config.focus;
  options.maximized = config.maximized;
  options.fullscreen = config.fullscreen;
  options.visible = config.visible;
  options.transparent = config.transparent;
  // Assigned only when the record has a colour, so that otherwise the default of the options type
  // stands.
  if (config.background_color) options.background_color = *config.background_color;
  if (config.theme) {
    options.theme =
        *config.theme == context::Theme::dark ? platform::Theme::dark : platform::Theme::light;
  }
  options.window_classname = config.window_classname;
  options.parent = config.parent;
  // Follows the build alone: a record that turns `devtools` off does not change this.
  options.development_keys = development_build;
  return options;
}

platform::WebViewOptions webview_options(const context::WindowConfig& config,
                                         bool development_build) {
  platform::WebViewOptions options;
  options.label = config.label;
  options.url = start_url(config);
  options.user_agent = config.user_agent;
  options.javascript_enabled = !config.javascript_disabled;
  options.incognito = config.incognito;
  options.transparent = config.transparent;
  if (config.background_color) options.background_color = *config.background_color;
  options.drag_drop_enabled = config.drag_drop_enabled;
  if (config.proxy_url) options.proxy_url = config.proxy_url->href();
  // The record wins in both directions: an explicit false keeps the tools off even in a
  // development build, and an explicit true turns them on in a release build.
  options.devtools = config.devtools.value_or(development_build);
  return options;
}

std::string start_url(const context::WindowConfig& config) {
  return std::visit(
      [](const auto& url) -> std::string {
        using T = std::decay_t<decltype(url)>;
        // Decided at compile time, since the alternatives have different members: an app path has
        // `path`, and every other alternative must have a `url`, or this does not compile.
        if constexpr (std::is_same_v<T, context::AppPath>) {
          std::string_view path = url.path;
          while (!path.empty() && path.front() == '/') path.remove_prefix(1);
          // The slash is added back after the leading ones are dropped, so there is exactly one:
          // "//a/b" gives the origin plus "/a/b", and an empty path gives the origin plus "/".
          return std::string(context::protocol::app_origin) + "/" + std::string(path);
        } else {
          return url.url.href();
        }
      },
      config.url);
}

std::string app_scheme_origin(const context::WindowConfig& config) {
  return std::visit(
      [](const auto& url) -> std::string {
        using T = std::decay_t<decltype(url)>;
        if constexpr (std::is_same_v<T, context::AppPath>) {
          return std::string(context::protocol::app_origin);
        } else {
          return bridge::window_origin(url.url);
        }
      },
      config.url);
}

}  // namespace tolvi::shell
