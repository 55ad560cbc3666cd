#pragma once
// What the backend is told about a window from its record: the window's and its web view's
// options, the URL it loads first, and the origin its app scheme answers for.

#include <string>

#include "context/window_config.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace tolvi::shell {

// `development_build`: the window gets a development build's keys (inspector, reload).
platform::WindowOptions window_options(const context::WindowConfig& config, bool development_build);

// Everything but the start URL is taken from the record; `url` is start_url(config). The
// record's `devtools`, when absent, is the build's default: on in a development build, off
// in a release build.
platform::WebViewOptions webview_options(const context::WindowConfig& config,
                                         bool development_build);

// An external or custom URL as it is; an app path under the app scheme
// ("weft://localhost/<path>", leading slashes dropped).
std::string start_url(const context::WindowConfig& config);

// The origin the app scheme names in Access-Control-Allow-Origin for this web view: the
// window origin of its start URL (bridge::window_origin); the app scheme's own origin for an
// app path.
std::string app_scheme_origin(const context::WindowConfig& config);

}  // namespace tolvi::shell
