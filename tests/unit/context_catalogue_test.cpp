/*
 * Pins the contents and lookup rules of the permission catalogue that make_catalogue() builds.
 * Some tests walk groups() and check what the groups store: their default sets and their
 * allow/deny permission pairs. Others go through find_group, find_set and find_permission, which
 * answer with a pointer or null, and through expand, which turns a textual reference into a flat
 * list of group and permission. The totals are literal numbers, so adding or dropping a command
 * means updating them together with the catalogue. No test changes shared state, so they can run
 * in any order.
 */
#include "context/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tolvi::context {
namespace {

// GoogleTest constructs a new fixture object for each test, so the catalogue is rebuilt each time.
// Pointers returned by its lookups must not be kept beyond the test that made them.
class CatalogueTest : public testing::Test {
 protected:
  const Catalogue catalogue = make_catalogue();
};

// The ten groups, sorted by key, each with one default set whose members are permissions of
// its own ("core" lists the other groups' default sets), and nothing else. That every command
// is served by its group is checked against the registered groups in the shell's tests.
TEST_F(CatalogueTest, EachGroupHasOneDefaultSetOfItsOwn) {
  // Collected in iteration order, so the comparison after the loop checks the sorting as well as
  // the names.
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : catalogue.groups()) {
    SCOPED_TRACE(key);
    keys.push_back(key);
    ASSERT_TRUE(manifest.default_set.has_value());
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_EQ(manifest.default_set->description, "");
    EXPECT_FALSE(manifest.default_set->permissions.empty());
    for (const std::string& member : manifest.default_set->permissions) {
      if (key == "core") {
        // A member of "core" is itself a set reference. Group keys contain a colon too, so the cut
        // is at the last one: "core:window:default" gives "core:window", where cutting at the
        // first would give "core".
        EXPECT_NE(catalogue.find_set(member.substr(0, member.rfind(':')), "default"), nullptr)
            << member;
      } else {
        EXPECT_NE(catalogue.find_permission(key, member), nullptr) << member;
      }
    }
    EXPECT_TRUE(manifest.sets.empty());
    EXPECT_FALSE(manifest.global_scope_schema.has_value());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image",
                                            "core:menu", "core:path", "core:resources", "core:tray",
                                            "core:webview", "core:window"}));
}

TEST_F(CatalogueTest, EveryPermissionFollowsTheConstructionRule) {
  std::size_t commands = 0;
  for (const auto& [key, manifest] : catalogue.groups()) {
    for (const auto& [name, permission] : manifest.permissions) {
      SCOPED_TRACE(key + ":" + name);
      EXPECT_EQ(permission.identifier, name);
      EXPECT_FALSE(permission.version || permission.description || permission.scope_allow ||
                   permission.scope_deny || permission.platforms);
      // Example of the rule: "allow-set-title" loses its 6-character prefix, "set-title" becomes
      // "set_title", and that must be the one command in commands_allowed while commands_denied
      // stays empty. For "deny-", 5 characters are dropped and the two lists swap roles.
      const bool allow = name.starts_with("allow-");
      // Stops the test here because the substr below assumes one of the two prefixes; a name
      // shorter than 5 characters would make it throw.
      ASSERT_TRUE(allow || name.starts_with("deny-"));
      std::string command = name.substr(allow ? 6 : 5);
      for (char& c : command) c = c == '-' ? '_' : c;
      const auto& granted = allow ? permission.commands_allowed : permission.commands_denied;
      const auto& other = allow ? permission.commands_denied : permission.commands_allowed;
      EXPECT_EQ(granted, std::vector<std::string>{command});
      EXPECT_TRUE(other.empty());
      // The counterpart exists.
      const std::string counterpart = (allow ? "deny-" : "allow-") + name.substr(allow ? 6 : 5);
      EXPECT_NE(catalogue.find_permission(key, counterpart), nullptr);
      // Counting the allow half alone counts an allow/deny pair as one command.
      if (allow) ++commands;
    }
  }
  EXPECT_EQ(commands, 163u);
}

TEST_F(CatalogueTest, CoreDefaultExpandsToTheNinetyTwoGroupDefaults) {
  const auto expanded = catalogue.expand("core:default");
  ASSERT_EQ(expanded.size(), 92u);
  std::set<std::string> seen;
  for (const ExpandedPermission& p : expanded) {
    // The group is part of the id because two groups may use the same permission name; without it,
    // such a pair would be reported as a duplicate.
    const std::string id = std::string(p.group) + ":" + p.permission->identifier;
    SCOPED_TRACE(id);
    EXPECT_TRUE(p.permission->identifier.starts_with("allow-"));
    EXPECT_TRUE(p.permission->commands_denied.empty());
    EXPECT_EQ(p.permission->commands_allowed.size(), 1u);
    EXPECT_TRUE(seen.insert(id).second) << "listed twice";
  }
  // Both groups define a permission of this name, but only the tray group has it in its default
  // set. A page that needs the window one must be granted it separately.
  EXPECT_FALSE(seen.contains("core:window:allow-set-title"));
  EXPECT_TRUE(seen.contains("core:tray:allow-set-title"));
  // Stored order: the path group's set comes first, the tray group's last.
  EXPECT_EQ(expanded.front().group, "core:path");
  EXPECT_EQ(expanded.front().permission->identifier, "allow-resolve-directory");
  EXPECT_EQ(expanded.back().group, "core:tray");
  EXPECT_EQ(expanded.back().permission->identifier, "allow-set-show-menu-on-left-click");
}

TEST_F(CatalogueTest, SameNameInTwoGroupsIsTwoPermissions) {
  const Permission* window = catalogue.find_permission("core:window", "allow-set-title");
  const Permission* tray = catalogue.find_permission("core:tray", "allow-set-title");
  ASSERT_NE(window, nullptr);
  ASSERT_NE(tray, nullptr);
  EXPECT_NE(window, tray);
  const auto w = catalogue.expand("core:window:allow-set-title");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].group, "core:window");
  // Compares addresses: expand hands out the catalogue's own permission object, not a copy, so the
  // catalogue must outlive the expansion.
  EXPECT_EQ(w[0].permission, window);
}

TEST_F(CatalogueTest, DenyCloseDeniesCloseAndIsInNoDefaultSet) {
  const Permission* deny = catalogue.find_permission("core:window", "deny-close");
  ASSERT_NE(deny, nullptr);
  EXPECT_EQ(deny->commands_denied, std::vector<std::string>{"close"});
  EXPECT_TRUE(deny->commands_allowed.empty());
  for (const auto& [key, manifest] : catalogue.groups()) {
    for (const std::string& member : manifest.default_set->permissions) {
      EXPECT_EQ(member.find("deny-"), std::string::npos) << key << " holds " << member;
    }
  }
}

TEST_F(CatalogueTest, LookupsOutsideTheCatalogueYieldNothing) {
  // A permission is found only under the group that owns it, with the full group key and the exact
  // letter case.
  EXPECT_EQ(catalogue.find_permission("core:window", "allow-set-webview-zoom"), nullptr);
  EXPECT_NE(catalogue.find_permission("core:webview", "allow-set-webview-zoom"), nullptr);
  EXPECT_EQ(catalogue.find_permission("core:app", "allow-listen"), nullptr);
  EXPECT_EQ(catalogue.find_permission("core", "allow-close"), nullptr);
  EXPECT_EQ(catalogue.find_permission("core:dialog", "allow-open"), nullptr);
  EXPECT_EQ(catalogue.find_permission("core:window", "Allow-Close"), nullptr);
  EXPECT_EQ(catalogue.find_group("window"), nullptr);
  EXPECT_EQ(catalogue.find_set("core:window", "all"), nullptr);
  EXPECT_NE(catalogue.find_set("core", "default"), nullptr);
  // Unknown or malformed references expand to an empty list instead of failing. The last one is a
  // full command name, which is not a permission reference.
  for (const char* reference : {"core:window:allow-set-webview-zoom", "core:nothing:default",
                                "default", "", "core:window:", ":default", "plugin:window|close"}) {
    EXPECT_TRUE(catalogue.expand(reference).empty()) << reference;
  }
}

TEST_F(CatalogueTest, ShellVersionCommandIsNamedAfterTheShell) {
  const Permission* allow = catalogue.find_permission("core:app", "allow-weft-version");
  ASSERT_NE(allow, nullptr);
  EXPECT_EQ(allow->commands_allowed, std::vector<std::string>{"weft_version"});
  EXPECT_NE(catalogue.find_permission("core:app", "deny-weft-version"), nullptr);
}

TEST(FullCommandNameTest, DropsTheCorePrefix) {
  // The leading "core:" gives way to "plugin:", and a bar separates the group from the command.
  // The grant tables are keyed by this form.
  EXPECT_EQ(full_command_name("core:window", "set_title"), "plugin:window|set_title");
  EXPECT_EQ(full_command_name("core:app", "weft_version"), "plugin:app|weft_version");
}

}  // namespace
}  // namespace tolvi::context
