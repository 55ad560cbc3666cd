/*
 * Maps the text keys of a window configuration to field positions, and builds the main window's
 * record. The key table is the shared reference: window_config_key_index scans it and derives the
 * hyphenated spellings from it on the fly, so a key is written down only once. Table order, the
 * numbered fields of WindowConfig and the field count have to change together, because a returned
 * index means a position in that order.
 */
#include "context/window_config.hpp"

namespace tolvi::context {

const support::Url* WindowUrl::external_url() const {
  // CustomUrl also holds a URL, but only the ExternalUrl alternative counts here; a custom-scheme
  // address or an app path gives nullptr. The pointer lives as long as this object keeps that
  // alternative.
  const auto* external = std::get_if<ExternalUrl>(this);
  return external ? &external->url : nullptr;
}

// The numbers at the right are 1-based, while lookups return 0-based indexes: "minWidth" is number
// 11 and has index 10. Too many entries fail to compile, but too few would compile and leave empty
// names at the end, which an empty key would then match.
const std::array<std::string_view, window_config_field_count> window_config_keys = {
    "label",                       // 1
    "create",                      // 2
    "url",                         // 3
    "userAgent",                   // 4
    "dragDropEnabled",             // 5
    "center",                      // 6
    "x",                           // 7
    "y",                           // 8
    "width",                       // 9
    "height",                      // 10
    "minWidth",                    // 11
    "minHeight",                   // 12
    "maxWidth",                    // 13
    "maxHeight",                   // 14
    "preventOverflow",             // 15
    "resizable",                   // 16
    "maximizable",                 // 17
    "minimizable",                 // 18
    "closable",                    // 19
    "title",                       // 20
    "fullscreen",                  // 21
    "focus",                       // 22
    "focusable",                   // 23
    "transparent",                 // 24
    "maximized",                   // 25
    "visible",                     // 26
    "decorations",                 // 27
    "alwaysOnBottom",              // 28
    "alwaysOnTop",                 // 29
    "visibleOnAllWorkspaces",      // 30
    "contentProtected",            // 31
    "skipTaskbar",                 // 32
    "windowClassname",             // 33
    "theme",                       // 34
    "titleBarStyle",               // 35
    "trafficLightPosition",        // 36
    "hiddenTitle",                 // 37
    "acceptFirstMouse",            // 38
    "tabbingIdentifier",           // 39
    "additionalBrowserArgs",       // 40
    "shadow",                      // 41
    "windowEffects",               // 42
    "incognito",                   // 43
    "parent",                      // 44
    "proxyUrl",                    // 45
    "zoomHotkeysEnabled",          // 46
    "browserExtensionsEnabled",    // 47
    "useHttpsScheme",              // 48
    "devtools",                    // 49
    "backgroundColor",             // 50
    "backgroundThrottling",        // 51
    "javascriptDisabled",          // 52
    "allowLinkPreview",            // 53
    "disableInputAccessoryView",   // 54
    "dataDirectory",               // 55
    "dataStoreIdentifier",         // 56
    "scrollBarStyle",              // 57
    "activityName",                // 58
    "createdByActivityName",       // 59
    "requestedBySceneIdentifier",  // 60
    "generalAutofillEnabled",      // 61
};

namespace {

// "minWidth" -> "min-width".
std::string hyphenated(std::string_view camel) {
  std::string out;
  for (char c : camel) {
    // Only ASCII capitals are converted, and each one gets its own hyphen: "useHttpsScheme"
    // becomes "use-https-scheme". A name without capitals comes back unchanged.
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      // For 'W' this is 87 - 65 + 97 = 119, which is 'w'. The arithmetic is done in int, hence the
      // cast back to char.
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// A linear scan that returns at the first name matching in any accepted spelling. Comparison is
// case-sensitive, so "minwidth" is not recognised.
std::optional<std::size_t> window_config_key_index(std::string_view key) {
  for (std::size_t i = 0; i < window_config_keys.size(); ++i) {
    const std::string_view name = window_config_keys[i];
    if (key == name) return i;
    // Single-word names such as "label" have no separate hyphenated form and drop out at the
    // second test. "windowClassname" is excluded by name, so "window-classname" finds nothing. For
    // the key "min-width" the scan reaches "minWidth" at i = 10, the spellings agree, and 10 is
    // returned.
    if (name != "windowClassname" && hyphenated(name) != name && key == hyphenated(name)) {
      return i;
    }
    // The one underscore spelling accepted; all three forms of this key return 53. Other
    // underscore keys, such as "min_width", fall through to nullopt.
    if (name == "disableInputAccessoryView" && key == "disable_input_accessory_view") return i;
  }
  return std::nullopt;
}

// Takes over the address and wraps it as an ExternalUrl, so external_url() on the result returns
// it rather than nullptr.
WindowConfig make_main_window(support::Url address) {
  // Compared with the defaults of WindowConfig, this sets a label, title, URL, centring, size,
  // minimum size and an opaque, nearly black background. The initial 1440 by 900 lies above the
  // 1100 by 720 minimum, which the default 800 by 600 would not. Position is left unset because
  // the window is centred, and no maximum size is given. Initializers must stay in the declaration
  // order of the fields.
  return {
      .label = "main",
      .create = true,
      .url = ExternalUrl{std::move(address)},
      .user_agent = std::nullopt,
      .drag_drop_enabled = true,
      .center = true,
      .x = std::nullopt,
      .y = std::nullopt,
      .width = 1440.0,
      .height = 900.0,
      .min_width = 1100.0,
      .min_height = 720.0,
      .max_width = std::nullopt,
      .max_height = std::nullopt,
      .prevent_overflow = std::nullopt,
      .resizable = true,
      .maximizable = true,
      .minimizable = true,
      .closable = true,
      .title = "Tolvi PRO",
      .fullscreen = false,
      .focus = true,
      .focusable = true,
      .transparent = false,
      .maximized = false,
      .visible = true,
      .decorations = true,
      .always_on_bottom = false,
      .always_on_top = false,
      .visible_on_all_workspaces = false,
      .content_protected = false,
      .skip_taskbar = false,
      .window_classname = std::nullopt,
      .theme = std::nullopt,
      .title_bar_style = TitleBarStyle::visible,
      .traffic_light_position = std::nullopt,
      .hidden_title = false,
      .accept_first_mouse = false,
      .tabbing_identifier = std::nullopt,
      .additional_browser_args = std::nullopt,
      .shadow = true,
      .window_effects = std::nullopt,
      .incognito = false,
      .parent = std::nullopt,
      .proxy_url = std::nullopt,
      .zoom_hotkeys_enabled = false,
      .browser_extensions_enabled = false,
      .use_https_scheme = false,
      .devtools = std::nullopt,
      .background_color = Color{.r = 4, .g = 5, .b = 6, .a = 255},
      .background_throttling = std::nullopt,
      .javascript_disabled = false,
      .allow_link_preview = true,
      .disable_input_accessory_view = false,
      .data_directory = std::nullopt,
      .data_store_identifier = std::nullopt,
      .scroll_bar_style = ScrollBarStyle::default_style,
      .activity_name = std::nullopt,
      .created_by_activity_name = std::nullopt,
      .requested_by_scene_identifier = std::nullopt,
      .general_autofill_enabled = true,
  };
}

}  // namespace tolvi::context
