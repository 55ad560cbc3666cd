/*
 * Turns the compiled-in grant into the command tables that access control is built from.
 * resolve_grant first prepares one list of entries from the grant's origins and label patterns,
 * then expands the permission references and appends that whole list under every command name
 * reached. make_access_control feeds it the built-in catalogue and grant, then moves catalogue,
 * tables and address into one shared const object.
 */
#include "context/grant.hpp"

#include "support/fatal.hpp"

namespace tolvi::context {
namespace {

// Keeps one glob per pattern, in the same order; an empty list gives an empty result.
std::vector<support::Glob> compile_all(const std::vector<std::string>& patterns) {
  std::vector<support::Glob> out;
  out.reserve(patterns.size());
  for (const std::string& pattern : patterns) {
    auto glob = support::Glob::compile(pattern);
    if (!glob) support::fatal(glob.error());
    out.push_back(std::move(*glob));
  }
  return out;
}

}  // namespace

Grant make_grant() {
  return {
      .windows = {"main"},
      .webviews = {},
      .local = true,
      .remote_urls = {},
      .permissions =
          {
              "core:default",
              "core:app:default",
              "core:event:default",
              "core:webview:default",
              "core:window:default",
              "core:window:allow-set-title",
          },
  };
}

ResolvedGrant resolve_grant(const Catalogue& catalogue, const Grant& grant) {
  // The entries one permission contributes per command: one local entry when the grant
  // is local, one remote entry per URL pattern.
  std::vector<GrantEntry> entries;
  const auto windows = compile_all(grant.windows);
  const auto webviews = compile_all(grant.webviews);
  if (grant.local) {
    entries.push_back({.origin = GrantEntry::Origin::local,
                       .remote_url_pattern = {},
                       .windows = windows,
                       .webviews = webviews,
                       .scope_id = std::nullopt});
  }
  // A local grant with two URL patterns gives three entries, the local one first. The grant from
  // make_grant has no URLs, so it gives exactly one.
  for (const std::string& url : grant.remote_urls) {
    entries.push_back({.origin = GrantEntry::Origin::remote,
                       .remote_url_pattern = url,
                       .windows = windows,
                       .webviews = webviews,
                       .scope_id = std::nullopt});
  }

  ResolvedGrant resolved;
  // The first use of a name creates its list and later uses append to it, so entries follow the
  // order of grant.permissions.
  auto add = [&entries](CommandTable& table, std::string name) {
    auto& list = table[std::move(name)];
    list.insert(list.end(), entries.begin(), entries.end());
  };
  // A reference that expands to nothing adds no entries and raises no error.
  for (const std::string& reference : grant.permissions) {
    for (const ExpandedPermission& expanded : catalogue.expand(reference)) {
      for (const std::string& command : expanded.permission->commands_allowed) {
        add(resolved.allowed, full_command_name(expanded.group, command));
      }
      for (const std::string& command : expanded.permission->commands_denied) {
        add(resolved.denied, full_command_name(expanded.group, command));
      }
    }
  }
  return resolved;
}

std::shared_ptr<const AccessControl> make_access_control(support::Url own_address) {
  Catalogue catalogue = make_catalogue();
  // Resolving reads the catalogue, so it must finish before the next statement moves the catalogue
  // away.
  ResolvedGrant resolved = resolve_grant(catalogue, make_grant());
  return std::make_shared<const AccessControl>(std::move(catalogue), std::move(resolved.allowed),
                                               std::move(resolved.denied), std::move(own_address),
                                               /*application_manifest=*/false);
}

}  // namespace tolvi::context
