#pragma once
// What the backend is told about a window from its record: the window's and its web view's
// options, the URL it loads first, and the origin its app scheme answers for.

#include <string>

#include "context/window_config.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace tolvi::shell {

platform::WindowOptions window_options(const context::WindowConfig& config);

// Everything but the start URL is taken from the record; `url` is start_url(config).
platform::WebViewOptions webview_options(const context::WindowConfig& config);

// An external or custom URL as it is; an app path under the app scheme
// ("weft://localhost/<path>", leading slashes dropped).
std::string start_url(const context::WindowConfig& config);

// The origin the app scheme names in Access-Control-Allow-Origin for this web view: the
// window origin of its start URL (bridge::window_origin); the app scheme's own origin for an
// app path.
std::string app_scheme_origin(const context::WindowConfig& config);

}  // namespace tolvi::shell
