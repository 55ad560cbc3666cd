#pragma once
// The app scheme "weft": serves the compiled-in assets at
// weft://localhost/<path>.

#include <string>
#include <string_view>

#include "bridge/scheme_transport.hpp"
#include "context/protocol.hpp"
#include "support/url.hpp"

namespace tolvi::context {
class AccessControl;
class Assets;
}  // namespace tolvi::context

namespace tolvi::bridge {

// The asset path a request URI asks for: the URI up to its first "?" or "#",
// without the leading "weft://localhost" (anything else gives an empty path),
// one trailing "/" dropped, percent-decoded; empty becomes "index.html",
// otherwise one leading "/" is removed.
std::string app_scheme_path(std::string_view uri);

// Found (looking for the path, then path + ".html", path + "/index.html",
// "index.html"): 200 with the asset's content type and content-security-policy.
// Otherwise 500 text/plain "asset not found: <path>". Both carry
// Access-Control-Allow-Origin: `window_origin`.
SchemeResponse serve_app_scheme(const context::Assets& assets, std::string_view uri,
                                std::string_view window_origin);

// Whether a web view whose last committed document is `committed_url` may navigate to
// `target_url`. A navigation to the app scheme is cancelled when the committed document is
// not the application's own (local by the grant's rule): a page reached by a link would
// otherwise put a document of the local origin, with the whole grant, into the window. With
// nothing committed yet the load is the shell's own start, which is allowed.
bool app_scheme_navigation_allowed(const context::AccessControl& access,
                                   std::string_view committed_url, std::string_view target_url);

// The origin a web view's start URL gives its window: "null" for data: URLs and
// opaque origins, otherwise scheme "://" host, plus ":" port when the URL has
// one.
std::string window_origin(const support::Url& start_url);

}  // namespace tolvi::bridge
