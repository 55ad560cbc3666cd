/*
 * Checks how a grant, a list of permission references plus window, webview and origin conditions,
 * becomes the tables of allowed and denied commands. The first three tests pin the application's
 * real grant: the literal table is checked for its own totals, then compared with the table held
 * by the context's access control, whose entries are finally inspected one by one. The last test
 * calls resolve_grant directly on a small handmade grant, to show what the real one does not
 * contain: repeated, denied, remote and unknown references. A change to a default set in the
 * catalogue also has to be made in the literal table.
 */
#include "context/grant.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

#include "context/context.hpp"

namespace tolvi::context {
namespace {

// The whole reachable native surface of the page: every granted command with the number of
// grant entries that allow it. Commands of the app, event, webview and window default sets
// are reached through "core:default" and again through their own group's default set.
const std::vector<std::pair<std::string_view, std::size_t>> expected_table = {
    {"plugin:app|bundle_type", 2},
    {"plugin:app|identifier", 2},
    {"plugin:app|name", 2},
    {"plugin:app|register_listener", 2},
    {"plugin:app|remove_listener", 2},
    {"plugin:app|supports_multiple_windows", 2},
    {"plugin:app|version", 2},
    {"plugin:app|weft_version", 2},
    {"plugin:event|emit", 2},
    {"plugin:event|emit_to", 2},
    {"plugin:event|listen", 2},
    {"plugin:event|unlisten", 2},
    {"plugin:image|from_bytes", 1},
    {"plugin:image|from_path", 1},
    {"plugin:image|new", 1},
    {"plugin:image|rgba", 1},
    {"plugin:image|size", 1},
    {"plugin:menu|append", 1},
    {"plugin:menu|create_default", 1},
    {"plugin:menu|get", 1},
    {"plugin:menu|insert", 1},
    {"plugin:menu|is_checked", 1},
    {"plugin:menu|is_enabled", 1},
    {"plugin:menu|items", 1},
    {"plugin:menu|new", 1},
    {"plugin:menu|popup", 1},
    {"plugin:menu|prepend", 1},
    {"plugin:menu|remove", 1},
    {"plugin:menu|remove_at", 1},
    {"plugin:menu|set_accelerator", 1},
    {"plugin:menu|set_as_app_menu", 1},
    {"plugin:menu|set_as_help_menu_for_nsapp", 1},
    {"plugin:menu|set_as_window_menu", 1},
    {"plugin:menu|set_as_windows_menu_for_nsapp", 1},
    {"plugin:menu|set_checked", 1},
    {"plugin:menu|set_enabled", 1},
    {"plugin:menu|set_icon", 1},
    {"plugin:menu|set_text", 1},
    {"plugin:menu|text", 1},
    {"plugin:path|basename", 1},
    {"plugin:path|dirname", 1},
    {"plugin:path|extname", 1},
    {"plugin:path|is_absolute", 1},
    {"plugin:path|join", 1},
    {"plugin:path|normalize", 1},
    {"plugin:path|resolve", 1},
    {"plugin:path|resolve_directory", 1},
    {"plugin:resources|close", 1},
    {"plugin:tray|get_by_id", 1},
    {"plugin:tray|new", 1},
    {"plugin:tray|remove_by_id", 1},
    {"plugin:tray|set_icon", 1},
    {"plugin:tray|set_icon_as_template", 1},
    {"plugin:tray|set_icon_with_as_template", 1},
    {"plugin:tray|set_menu", 1},
    {"plugin:tray|set_show_menu_on_left_click", 1},
    {"plugin:tray|set_temp_dir_path", 1},
    {"plugin:tray|set_title", 1},
    {"plugin:tray|set_tooltip", 1},
    {"plugin:tray|set_visible", 1},
    {"plugin:webview|get_all_webviews", 2},
    {"plugin:webview|internal_toggle_devtools", 2},
    {"plugin:webview|webview_position", 2},
    {"plugin:webview|webview_size", 2},
    {"plugin:window|activity_name", 2},
    {"plugin:window|available_monitors", 2},
    {"plugin:window|current_monitor", 2},
    {"plugin:window|cursor_position", 2},
    {"plugin:window|get_all_windows", 2},
    {"plugin:window|inner_position", 2},
    {"plugin:window|inner_size", 2},
    {"plugin:window|internal_toggle_maximize", 2},
    {"plugin:window|is_always_on_top", 2},
    {"plugin:window|is_closable", 2},
    {"plugin:window|is_decorated", 2},
    {"plugin:window|is_enabled", 2},
    {"plugin:window|is_focused", 2},
    {"plugin:window|is_fullscreen", 2},
    {"plugin:window|is_maximizable", 2},
    {"plugin:window|is_maximized", 2},
    {"plugin:window|is_minimizable", 2},
    {"plugin:window|is_minimized", 2},
    {"plugin:window|is_resizable", 2},
    {"plugin:window|is_visible", 2},
    {"plugin:window|monitor_from_point", 2},
    {"plugin:window|outer_position", 2},
    {"plugin:window|outer_size", 2},
    {"plugin:window|primary_monitor", 2},
    {"plugin:window|scale_factor", 2},
    {"plugin:window|scene_identifier", 2},
    {"plugin:window|set_title", 1},
    {"plugin:window|theme", 2},
    {"plugin:window|title", 2},
};

// The totals follow from the grant: core:default contributes 92 entries, the app, event, webview
// and window default sets repeat 8 + 4 + 4 + 28 = 44 of them, and set_title of the window group,
// which is in no default set, adds 1. That makes 93 commands and 137 entries.
TEST(ResolvedGrantTest, TheExpectedTableHasTheDocumentedShape) {
  std::size_t twos = 0, ones = 0, entries = 0;
  // Any count other than 2 lands in ones, so a mistyped 3 is not caught by the split alone; the
  // sum of entries exposes it.
  for (const auto& [name, count] : expected_table) {
    (count == 2 ? twos : ones) += 1;
    entries += count;
  }
  EXPECT_EQ(expected_table.size(), 93u);
  EXPECT_EQ(twos, 44u);
  EXPECT_EQ(ones, 49u);
  EXPECT_EQ(entries, 137u);
}

TEST(ResolvedGrantTest, AllowedTableEqualsTheGrantedSurfaceExactly) {
  // The context is a temporary that dies at the end of this statement. Holding access_control in a
  // local keeps the table that allowed refers to alive.
  const auto access = make_context().access_control;
  const CommandTable& allowed = access->allowed();

  std::vector<std::pair<std::string_view, std::size_t>> actual;
  // The table is read in its own iteration order and must match the literal list, which is sorted
  // by full command name.
  for (const auto& [name, list] : allowed) actual.emplace_back(name, list.size());
  // Compared as whole ordered lists: a missing, extra, misordered or miscounted command
  // shows up in the diff.
  EXPECT_EQ(actual, expected_table);
  EXPECT_TRUE(access->denied().empty());
}

TEST(ResolvedGrantTest, EveryEntryIsLocalForWindowMainOnly) {
  const auto access = make_context().access_control;
  // A local entry carries no remote pattern, and an empty webview list goes with the single window
  // pattern.
  for (const auto& [name, list] : access->allowed()) {
    SCOPED_TRACE(name);
    for (const GrantEntry& entry : list) {
      EXPECT_EQ(entry.origin, GrantEntry::Origin::local);
      EXPECT_TRUE(entry.remote_url_pattern.empty());
      // Asserted first because the next line indexes the list.
      ASSERT_EQ(entry.windows.size(), 1u);
      EXPECT_EQ(entry.windows[0].source(), "main");
      EXPECT_TRUE(entry.webviews.empty());
      EXPECT_FALSE(entry.scope_id.has_value());
    }
  }
  EXPECT_FALSE(access->application_manifest());
}

TEST(ResolvedGrantTest, ResolutionKeepsDuplicatesAndFillsTheDeniedTable) {
  const Catalogue catalogue = make_catalogue();
  // Five references: one allow given twice, the matching deny, an unknown group and an unknown
  // permission. The last two must vanish without an error and without leaving an entry in either
  // table.
  const Grant grant{.windows = {"w*"},
                    .webviews = {"v"},
                    .local = true,
                    .remote_urls = {"https://example.com/*"},
                    .permissions = {"core:window:allow-close", "core:window:allow-close",
                                    "core:window:deny-close", "core:nowhere:default",
                                    "core:window:no-such-permission"}};
  const ResolvedGrant resolved = resolve_grant(catalogue, grant);

  ASSERT_EQ(resolved.allowed.size(), 1u);
  const auto& close = resolved.allowed.at("plugin:window|close");
  // Two references, one local and one remote entry each.
  ASSERT_EQ(close.size(), 4u);
  EXPECT_EQ(close[0].origin, GrantEntry::Origin::local);
  EXPECT_EQ(close[1].origin, GrantEntry::Origin::remote);
  EXPECT_EQ(close[1].remote_url_pattern, "https://example.com/*");
  EXPECT_EQ(close[0], close[2]);
  EXPECT_EQ(close[1], close[3]);
  // The window and webview patterns are kept as written in the grant; the wildcard is not expanded
  // during resolution.
  EXPECT_EQ(close[0].windows[0].source(), "w*");
  EXPECT_EQ(close[0].webviews[0].source(), "v");

  // The deny reference yields 1 x (1 local + 1 remote) = 2 entries under the same command name.
  // Resolution does not cancel an allow against a deny: the command stays in both tables, and
  // choosing between them is left to whoever reads the tables.
  ASSERT_EQ(resolved.denied.size(), 1u);
  EXPECT_EQ(resolved.denied.at("plugin:window|close").size(), 2u);
}

}  // namespace
}  // namespace tolvi::context
