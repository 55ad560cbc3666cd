#pragma once
// The access control state: the resolved command table with the run-time authorization
// check and the gate that every bridge request passes before it is dispatched.
//
// authorize() and check() take this state's lock; the window and web-view labels come in as
// texts, so no other lock is ever taken while this one is held.

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/catalogue.hpp"
#include "context/protocol.hpp"
#include "support/glob.hpp"
#include "support/url.hpp"

namespace tolvi::context {

// The channel-data fetch command: the gate never refuses it.
using protocol::channel_fetch_command;

struct GrantEntry {
  enum class Origin { local, remote };
  Origin origin = Origin::local;
  std::string remote_url_pattern;  // only for remote entries
  std::vector<support::Glob> windows;
  std::vector<support::Glob> webviews;
  std::optional<std::uint64_t> scope_id;

  friend bool operator==(const GrantEntry&, const GrantEntry&) = default;
};

// Origin of one request: local, or remote carrying the page URL.
struct RequestOrigin {
  bool local = false;
  std::optional<support::Url> url;  // set when remote
};

using CommandTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

// "Command <name> not allowed by ACL".
std::string not_allowed_message(std::string_view command);

class AccessControl {
 public:
  AccessControl(Catalogue catalogue, CommandTable allowed, CommandTable denied,
                support::Url frontend_location, bool application_manifest);

  // Local when the URL is on the shell's asset origin (scheme "weft", domain "localhost"),
  // relative to the frontend location, or in one of `custom_schemes` (the schemes the
  // application registered with the shell; none here).
  RequestOrigin classify_origin(const support::Url& page_url,
                                std::span<const std::string> custom_schemes = {}) const;

  // Matching grant entries (copies, in table order), or nothing.
  std::optional<std::vector<GrantEntry>> authorize(std::string_view command,
                                                   std::string_view window_label,
                                                   std::string_view webview_label,
                                                   const RequestOrigin& origin) const;

  bool application_manifest() const;

  // Authorization followed by the gate. Ok: the request may be dispatched, with the
  // matching entries (empty when the request was not subject to authorization).
  // Error: "Command <name> not allowed by ACL".
  std::expected<std::vector<GrantEntry>, std::string> check(std::string_view command,
                                                            std::string_view window_label,
                                                            std::string_view webview_label,
                                                            const RequestOrigin& origin) const;

  const Catalogue& catalogue() const { return catalogue_; }
  const CommandTable& allowed() const { return allowed_; }
  const CommandTable& denied() const { return denied_; }
  const support::Url& frontend_location() const { return frontend_location_; }

 private:
  std::optional<std::vector<GrantEntry>> authorize_locked(std::string_view command,
                                                          std::string_view window_label,
                                                          std::string_view webview_label,
                                                          const RequestOrigin& origin) const;

  mutable std::mutex mutex_;
  Catalogue catalogue_;
  CommandTable allowed_;
  CommandTable denied_;
  support::Url frontend_location_;
  bool application_manifest_;
};

}  // namespace tolvi::context
