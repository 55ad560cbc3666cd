#include "context/access_control.hpp"
#include "context/protocol.hpp"

#include <algorithm>

namespace tolvi::context {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";
constexpr std::string_view asset_scheme = protocol::app_scheme;
constexpr std::string_view asset_domain = protocol::app_host;

// Remote entries carry a URL pattern. This program's grant has none; the subset supported
// here is a glob over the page URL's serialization, and a pattern that does not compile
// matches nothing.
bool remote_pattern_matches(const std::string& pattern, const support::Url& url) {
  const auto glob = support::Glob::compile(pattern);
  return glob && glob->matches(url.href());
}

bool origin_matches(const GrantEntry& entry, const RequestOrigin& origin) {
  if (origin.local) return entry.origin == GrantEntry::Origin::local;
  if (entry.origin != GrantEntry::Origin::remote || !origin.url) return false;
  return remote_pattern_matches(entry.remote_url_pattern, *origin.url);
}

bool any_matches(const std::vector<support::Glob>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [label](const support::Glob& glob) { return glob.matches(label); });
}

}  // namespace

std::string not_allowed_message(std::string_view command) {
  std::string out = "Command ";
  out += command;
  out += " not allowed by ACL";
  return out;
}

AccessControl::AccessControl(Catalogue catalogue, CommandTable allowed, CommandTable denied,
                             support::Url frontend_location, bool application_manifest)
    : catalogue_(std::move(catalogue)),
      allowed_(std::move(allowed)),
      denied_(std::move(denied)),
      frontend_location_(std::move(frontend_location)),
      application_manifest_(application_manifest) {}

RequestOrigin AccessControl::classify_origin(const support::Url& page_url,
                                             std::span<const std::string> custom_schemes) const {
  // 1. The shell's own asset origin. The asset scheme is not a special scheme, so its host
  // parses as an opaque host, which counts as a domain here; an IP host has no domain and
  // never passes. The asset origin has no port: with one, the URL names another origin.
  if (page_url.scheme() == asset_scheme && !page_url.port_number()) {
    const auto kind = page_url.host_kind();
    if ((kind == support::Url::HostKind::domain || kind == support::Url::HostKind::opaque) &&
        page_url.host_text() == asset_domain) {
      return {.local = true, .url = std::nullopt};
    }
  }
  // 2. Same scheme, host and port as the frontend location.
  if (page_url.is_relative_to(frontend_location_)) return {.local = true, .url = std::nullopt};
  // 3. A custom scheme the application registered.
  const std::string_view scheme = page_url.scheme();
  if (std::any_of(custom_schemes.begin(), custom_schemes.end(),
                  [scheme](const std::string& s) { return s == scheme; })) {
    return {.local = true, .url = std::nullopt};
  }
  return {.local = false, .url = page_url};
}

std::optional<std::vector<GrantEntry>> AccessControl::authorize(std::string_view command,
                                                                std::string_view window_label,
                                                                std::string_view webview_label,
                                                                const RequestOrigin& origin) const {
  std::lock_guard lock(mutex_);
  return authorize_locked(command, window_label, webview_label, origin);
}

std::optional<std::vector<GrantEntry>> AccessControl::authorize_locked(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const RequestOrigin& origin) const {
  if (const auto denied = denied_.find(command); denied != denied_.end()) {
    for (const GrantEntry& entry : denied->second) {
      if (origin_matches(entry, origin)) return std::nullopt;
    }
  }
  const auto allowed = allowed_.find(command);
  if (allowed == allowed_.end()) return std::nullopt;
  std::vector<GrantEntry> passing;
  for (const GrantEntry& entry : allowed->second) {
    if (!origin_matches(entry, origin)) continue;
    if (any_matches(entry.webviews, webview_label) || any_matches(entry.windows, window_label)) {
      passing.push_back(entry);
    }
  }
  if (passing.empty()) return std::nullopt;
  return passing;
}

bool AccessControl::application_manifest() const {
  std::lock_guard lock(mutex_);
  return application_manifest_;
}

std::expected<std::vector<GrantEntry>, std::string> AccessControl::check(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const RequestOrigin& origin) const {
  std::optional<std::vector<GrantEntry>> entries;
  bool manifest = false;
  {
    std::lock_guard lock(mutex_);
    entries = authorize_locked(command, window_label, webview_label, origin);
    manifest = application_manifest_;
  }
  const bool subject = !origin.local || manifest || command.starts_with(plugin_prefix);
  if (subject && !entries && command != channel_fetch_command) {
    return std::unexpected(not_allowed_message(command));
  }
  if (!entries) return std::vector<GrantEntry>{};
  return std::move(*entries);
}

}  // namespace tolvi::context
