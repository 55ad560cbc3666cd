#pragma once
// The permission catalogue: for each built-in command group, one allow and one deny
// permission per command and the group's default set; plus the "core" group whose default
// set bundles the groups' default sets.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace tolvi::context {

struct Permission {
  std::string identifier;  // "allow-set-title"
  std::optional<std::uint64_t> version;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;  // bare command names
  std::vector<std::string> commands_denied;
  std::optional<std::vector<support::Json>> scope_allow;
  std::optional<std::vector<support::Json>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
};

struct PermissionSet {
  std::string identifier;  // "default"
  std::string description;
  // Bare names of the same group's permissions, or qualified identifiers of other groups'
  // sets or permissions ("core:path:default"), in stored order.
  std::vector<std::string> permissions;
};

struct GroupManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> sets;
  std::optional<support::Json> global_scope_schema;
};

// One permission reached by expanding a reference, with the key of its group.
struct ExpandedPermission {
  std::string_view group;  // "core:window"
  const Permission* permission;
};

class Catalogue {
 public:
  using Groups = std::map<std::string, GroupManifest, std::less<>>;

  Catalogue() = default;
  explicit Catalogue(Groups groups) : groups_(std::move(groups)) {}

  const Groups& groups() const { return groups_; }

  const GroupManifest* find_group(std::string_view key) const;
  const Permission* find_permission(std::string_view group, std::string_view name) const;
  // "default" selects the group's default set; other names select named sets.
  const PermissionSet* find_set(std::string_view group, std::string_view name) const;

  // Expands a qualified identifier ("core:default", "core:window:allow-set-title") into
  // its permissions, in order. Unknown groups or names expand to nothing.
  std::vector<ExpandedPermission> expand(std::string_view qualified) const;

 private:
  void expand_into(std::string_view qualified, int depth,
                   std::vector<ExpandedPermission>& out) const;
  void expand_set(std::string_view group, const PermissionSet& set, int depth,
                  std::vector<ExpandedPermission>& out) const;

  Groups groups_;
};

// The command-name prefix of the bridge: "plugin:" + group + "|" + bare name.
std::string full_command_name(std::string_view group_key, std::string_view command);

// The catalogue of the shell's built-in command groups.
Catalogue make_catalogue();

}  // namespace tolvi::context
