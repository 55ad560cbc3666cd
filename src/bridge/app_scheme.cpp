/*
 * Serves the app scheme's URIs out of an asset table and decides which pages may navigate to that
 * scheme. A URI is first reduced to a table key, then looked up with fallbacks, and both the found
 * and the failed reply carry the caller's window origin as their CORS header. The functions keep
 * no state between calls.
 */
#include "bridge/app_scheme.hpp"

#include "context/access_control.hpp"
#include "context/protocol.hpp"
#include "context/settings.hpp"
#include "support/text.hpp"

namespace tolvi::bridge {

std::string app_scheme_path(std::string_view uri) {
  // Query and fragment go before decoding, so an escaped %3F or %23 stays part of the path.
  uri = uri.substr(0, uri.find_first_of("?#"));
  constexpr std::string_view root = context::protocol::app_origin;
  // A URI outside the app origin leaves nothing here and so maps to index.html.
  std::string_view rest = uri.starts_with(root) ? uri.substr(root.size()) : std::string_view{};
  if (rest.ends_with('/')) rest.remove_suffix(1);
  std::string path = support::percent_decode(rest);
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

SchemeResponse serve_app_scheme(const context::Assets& assets, std::string_view uri,
                                std::string_view window_origin) {
  const std::string path = app_scheme_path(uri);
  const context::Asset* asset = assets.find(path);
  // For "docs" the order is "docs", "docs.html", "docs/index.html", then the root index.html, so
  // an unknown path still gets the entry page; the 500 below needs index.html itself to be absent.
  if (asset == nullptr) asset = assets.find(path + ".html");
  if (asset == nullptr) asset = assets.find(path + "/index.html");
  if (asset == nullptr) asset = assets.find("index.html");

  SchemeResponse response;
  if (asset != nullptr) {
    response.status = 200;
    response.headers.emplace_back("Content-Type", std::string(asset->content_type));
    // The asset's policy: the source hashes it names, as one script-src directive.
    if (!asset->csp.empty()) {
      std::string policy = "script-src 'self'";
      for (std::string_view source : asset->csp) {
        policy += ' ';
        policy += source;
      }
      response.headers.emplace_back("Content-Security-Policy", std::move(policy));
    }
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(window_origin));
    response.body.assign(asset->bytes.begin(), asset->bytes.end());
    return response;
  }
  const std::string message = "asset not found: " + path;
  response.status = 500;
  response.headers.emplace_back("Content-Type", "text/plain");
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(window_origin));
  response.body.assign(message.begin(), message.end());
  return response;
}

std::string window_origin(const support::Url& start_url) {
  // Opaque origins serialize as the literal "null", which is what the browser compares the CORS
  // header with.
  if (start_url.scheme() == "data" || start_url.origin_is_opaque()) return "null";
  std::string origin(start_url.scheme());
  origin += "://";
  origin += start_url.host_text().value_or("");
  if (auto port = start_url.port_number()) {
    origin += ":";
    origin += std::to_string(*port);
  }
  return origin;
}

bool app_scheme_navigation_allowed(const context::AccessControl& access,
                                   std::string_view committed_url, std::string_view target_url) {
  const auto target = support::Url::parse(target_url);
  // Only app-scheme targets are judged here; others, unparsable ones included, pass.
  if (!target || target->scheme() != context::protocol::app_scheme) return true;
  // Before the first commit there is no page to classify.
  if (committed_url.empty()) return true;
  const auto committed = support::Url::parse(committed_url);
  return committed && access.classify_origin(*committed).local;
}

}  // namespace tolvi::bridge
