#pragma once
// The compiled-in capability grant and its resolution, through the permission catalogue,
// into the allowed and denied command tables.

#include <memory>
#include <string>
#include <vector>

#include "context/access_control.hpp"
#include "context/catalogue.hpp"
#include "support/url.hpp"

namespace tolvi::context {

struct Grant {
  std::vector<std::string> windows;      // glob patterns over window labels
  std::vector<std::string> webviews;     // glob patterns over web-view labels
  bool local = true;                     // local origin only
  std::vector<std::string> remote_urls;  // URL patterns of remote origins
  std::vector<std::string> permissions;  // qualified permission or set identifiers
};

// Window "main", local origin only, the core default sets and the window title command.
Grant make_grant();

struct ResolvedGrant {
  CommandTable allowed;
  CommandTable denied;
};

// Expands every permission reference through the catalogue and appends one entry per
// allowed (or denied) command to "plugin:<group>|<command>". Entries are never merged: a
// command reached through two references carries two identical entries. Fatal when a
// pattern of the grant does not compile.
ResolvedGrant resolve_grant(const Catalogue& catalogue, const Grant& grant);

// The catalogue, the resolved grant and the flags, behind one lock. `own_address` is the
// application's own address (app_address of the configuration): pages under it are local.
std::shared_ptr<const AccessControl> make_access_control(support::Url own_address);

}  // namespace tolvi::context
