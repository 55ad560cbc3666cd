/*
 * Builds the catalogue of permissions from compiled-in tables and resolves permission names
 * against it. make_catalogue turns every command into an allow and a deny permission and attaches
 * each group's default set, stopping on a set member that names no permission. Afterwards expand
 * takes a qualified name such as "core:window:default" and follows sets into further sets until it
 * has a flat list of permissions. Its results point into the catalogue, so the catalogue has to
 * outlive them and stay unchanged. The lookups only read and report an unknown name as null or as
 * an empty result.
 */
#include "context/catalogue.hpp"

#include <span>

#include "support/fatal.hpp"

namespace tolvi::context {
namespace {

using Names = std::span<const std::string_view>;

// ---- The commands of each group, by bare name, sorted ----

constexpr std::string_view app_commands[] = {"app_hide",
                                             "app_show",
                                             "bundle_type",
                                             "default_window_icon",
                                             "fetch_data_store_identifiers",
                                             "identifier",
                                             "name",
                                             "register_listener",
                                             "remove_data_store",
                                             "remove_listener",
                                             "set_app_theme",
                                             "set_dock_visibility",
                                             "supports_multiple_windows",
                                             "version",
                                             "weft_version"};

// All four commands are also in event_default. A name added here becomes two permissions, but it
// is granted by default only if its allow form is added there too.
constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};

// Bare names may repeat between groups: "new" is also a menu and a tray command. Permissions are
// stored per group, so the allow-new of one group does not cover another.
constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};

// Names are written as the command is called, with underscores; the dashed spelling belongs to
// permissions and is derived in permission_suffix.
constexpr std::string_view menu_commands[] = {"append",
                                              "create_default",
                                              "get",
                                              "insert",
                                              "is_checked",
                                              "is_enabled",
                                              "items",
                                              "new",
                                              "popup",
                                              "prepend",
                                              "remove",
                                              "remove_at",
                                              "set_accelerator",
                                              "set_as_app_menu",
                                              "set_as_help_menu_for_nsapp",
                                              "set_as_window_menu",
                                              "set_as_windows_menu_for_nsapp",
                                              "set_checked",
                                              "set_enabled",
                                              "set_icon",
                                              "set_text",
                                              "text"};

// Each of these has its allow permission in path_default, so the default grant covers the whole
// group.
constexpr std::string_view path_commands[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};

// A group with a single command still yields two permissions, allow-close and deny-close.
constexpr std::string_view resources_commands[] = {"close"};

// These must match the names in the tray group's command list letter for letter, as the permission
// is made from this text and not from the handler.
constexpr std::string_view tray_commands[] = {"get_by_id",
                                              "new",
                                              "remove_by_id",
                                              "set_icon",
                                              "set_icon_as_template",
                                              "set_icon_with_as_template",
                                              "set_menu",
                                              "set_show_menu_on_left_click",
                                              "set_temp_dir_path",
                                              "set_title",
                                              "set_tooltip",
                                              "set_visible"};

// Listing a command here only creates its permissions. For example, print and reparent are listed,
// but neither table of the web-view group holds them.
constexpr std::string_view webview_commands[] = {"clear_all_browsing_data",
                                                 "create_webview",
                                                 "create_webview_window",
                                                 "get_all_webviews",
                                                 "internal_toggle_devtools",
                                                 "print",
                                                 "reparent",
                                                 "set_webview_auto_resize",
                                                 "set_webview_background_color",
                                                 "set_webview_focus",
                                                 "set_webview_position",
                                                 "set_webview_size",
                                                 "set_webview_zoom",
                                                 "webview_close",
                                                 "webview_hide",
                                                 "webview_position",
                                                 "webview_show",
                                                 "webview_size"};

// The list is wider than what the window group answers: it includes commands that change a window,
// such as minimize and set_size, so that they can be named in a grant or a denial. Of the setters,
// the group itself holds only set_title.
constexpr std::string_view window_commands[] = {"activity_name",
                                                "available_monitors",
                                                "center",
                                                "close",
                                                "create",
                                                "current_monitor",
                                                "cursor_position",
                                                "destroy",
                                                "get_all_windows",
                                                "hide",
                                                "inner_position",
                                                "inner_size",
                                                "internal_toggle_maximize",
                                                "is_always_on_top",
                                                "is_closable",
                                                "is_decorated",
                                                "is_enabled",
                                                "is_focused",
                                                "is_fullscreen",
                                                "is_maximizable",
                                                "is_maximized",
                                                "is_minimizable",
                                                "is_minimized",
                                                "is_resizable",
                                                "is_visible",
                                                "maximize",
                                                "minimize",
                                                "monitor_from_point",
                                                "outer_position",
                                                "outer_size",
                                                "primary_monitor",
                                                "request_user_attention",
                                                "scale_factor",
                                                "scene_identifier",
                                                "set_always_on_bottom",
                                                "set_always_on_top",
                                                "set_background_color",
                                                "set_badge_count",
                                                "set_badge_label",
                                                "set_closable",
                                                "set_content_protected",
                                                "set_cursor_grab",
                                                "set_cursor_icon",
                                                "set_cursor_position",
                                                "set_cursor_visible",
                                                "set_decorations",
                                                "set_effects",
                                                "set_enabled",
                                                "set_focus",
                                                "set_focusable",
                                                "set_fullscreen",
                                                "set_icon",
                                                "set_ignore_cursor_events",
                                                "set_max_size",
                                                "set_maximizable",
                                                "set_min_size",
                                                "set_minimizable",
                                                "set_overlay_icon",
                                                "set_position",
                                                "set_progress_bar",
                                                "set_resizable",
                                                "set_shadow",
                                                "set_simple_fullscreen",
                                                "set_size",
                                                "set_size_constraints",
                                                "set_skip_taskbar",
                                                "set_theme",
                                                "set_title",
                                                "set_title_bar_style",
                                                "set_visible_on_all_workspaces",
                                                "show",
                                                "start_dragging",
                                                "start_resize_dragging",
                                                "theme",
                                                "title",
                                                "toggle_maximize",
                                                "unmaximize",
                                                "unminimize"};

// ---- The default sets, members in stored order ----

constexpr std::string_view core_default[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

// Eight of the fifteen app commands. Left out are the ones that hide or show the application, set
// the theme or dock visibility, handle data stores, or return the default window icon; these need
// an explicit grant.
constexpr std::string_view app_default[] = {
    "allow-version",         "allow-name",
    "allow-weft-version",    "allow-identifier",
    "allow-bundle-type",     "allow-register-listener",
    "allow-remove-listener", "allow-supports-multiple-windows"};

// Members without a colon are names in the same group, in the dashed form that permission_suffix
// produces: "emit_to" becomes "allow-emit-to". A member written with an underscore would stop
// make_catalogue.
constexpr std::string_view event_default[] = {"allow-listen", "allow-unlisten", "allow-emit",
                                              "allow-emit-to"};

// Stored order is kept through to the result of expand, so here allow-new comes first although the
// command list starts with from_bytes.
constexpr std::string_view image_default[] = {"allow-new", "allow-from-bytes", "allow-from-path",
                                              "allow-rgba", "allow-size"};

// Covers all 22 menu commands. A command added to menu_commands has to be added here as well if it
// is to stay that way; nothing checks for a command that is absent from the set.
constexpr std::string_view menu_default[] = {"allow-new",
                                             "allow-append",
                                             "allow-prepend",
                                             "allow-insert",
                                             "allow-remove",
                                             "allow-remove-at",
                                             "allow-items",
                                             "allow-get",
                                             "allow-popup",
                                             "allow-create-default",
                                             "allow-set-as-app-menu",
                                             "allow-set-as-window-menu",
                                             "allow-text",
                                             "allow-set-text",
                                             "allow-is-enabled",
                                             "allow-set-enabled",
                                             "allow-set-accelerator",
                                             "allow-set-as-windows-menu-for-nsapp",
                                             "allow-set-as-help-menu-for-nsapp",
                                             "allow-is-checked",
                                             "allow-set-checked",
                                             "allow-set-icon"};

// The order differs from path_commands on purpose of storage only: members are found by name, so
// neither list depends on the order of the other.
constexpr std::string_view path_default[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute"};

// The same bare name could stand in another group's set without conflict, because a member without
// a colon is looked up only in the set's own group.
constexpr std::string_view resources_default[] = {"allow-close"};

// Covers all twelve tray commands, including set_temp_dir_path and set_icon_as_template, which are
// accepted but have no effect here.
constexpr std::string_view tray_default[] = {"allow-new",
                                             "allow-get-by-id",
                                             "allow-remove-by-id",
                                             "allow-set-icon",
                                             "allow-set-menu",
                                             "allow-set-tooltip",
                                             "allow-set-title",
                                             "allow-set-visible",
                                             "allow-set-temp-dir-path",
                                             "allow-set-icon-as-template",
                                             "allow-set-icon-with-as-template",
                                             "allow-set-show-menu-on-left-click"};

// Four of the eighteen web-view commands: the three queries and the inspector toggle. The toggle's
// permission is granted regardless of build, while the command itself is in the group's table only
// in a development build.
constexpr std::string_view webview_default[] = {"allow-get-all-webviews", "allow-webview-position",
                                                "allow-webview-size",
                                                "allow-internal-toggle-devtools"};

// These 28 entries match the window group's command table except for set_title, which that table
// holds but this set does not grant. Most are queries; internal_toggle_maximize is the one that
// changes the window.
constexpr std::string_view window_default[] = {
    "allow-get-all-windows",    "allow-scale-factor",
    "allow-inner-position",     "allow-outer-position",
    "allow-inner-size",         "allow-outer-size",
    "allow-is-fullscreen",      "allow-is-minimized",
    "allow-is-maximized",       "allow-is-focused",
    "allow-is-decorated",       "allow-is-resizable",
    "allow-is-maximizable",     "allow-is-minimizable",
    "allow-is-closable",        "allow-is-visible",
    "allow-is-enabled",         "allow-title",
    "allow-current-monitor",    "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position",    "allow-theme",
    "allow-is-always-on-top",   "allow-activity-name",
    "allow-scene-identifier",   "allow-internal-toggle-maximize"};

// ---- The catalogue ----

struct GroupData {
  // The full group key, for example "core:event". It is matched as a whole, so "event" alone finds
  // nothing.
  std::string_view key;
  // A view of one of the arrays above, which have static storage and so outlive it. It may be
  // empty for a group that has only a default set.
  Names commands;
  // Members are either bare permission names of this group or qualified names with a colon that
  // lead into another group.
  Names default_set;
};

// "core" has no commands; its default set only refers to the default sets of the other groups. A
// new group needs a row here for its permissions to exist, and an entry in core_default to be
// reached through "core:default".
constexpr GroupData groups[] = {
    {"core", {}, core_default},
    {"core:app", app_commands, app_default},
    {"core:event", event_commands, event_default},
    {"core:image", image_commands, image_default},
    {"core:menu", menu_commands, menu_default},
    {"core:path", path_commands, path_default},
    {"core:resources", resources_commands, resources_default},
    {"core:tray", tray_commands, tray_default},
    {"core:webview", webview_commands, webview_default},
    {"core:window", window_commands, window_default},
};

// "set_title" -> "set-title".
std::string permission_suffix(std::string_view command) {
  // Works on a copy and replaces every underscore, so "remove_by_id" becomes "remove-by-id" and
  // "emit" stays as it is. Two commands of one group that differed only in '_' and '-' would get
  // the same permission name.
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// Nesting deeper than this can only come from a cycle between sets.
constexpr int max_set_depth = 8;

}  // namespace

// Builds the name under which a command is called: "core:window" and "set_title" give
// "plugin:window|set_title". The command keeps its underscores, unlike in a permission name. The
// "plugin:" start is also what makes AccessControl::check require a grant even from a local page.
std::string full_command_name(std::string_view group_key, std::string_view command) {
  constexpr std::string_view core_prefix = "core:";
  std::string_view group = group_key;
  // Only a leading "core:" is cut off. The key "core" itself has no colon and stays whole, as does
  // the key of a group outside core.
  if (group.starts_with(core_prefix)) group.remove_prefix(core_prefix.size());
  std::string out = "plugin:";
  out += group;
  out += '|';
  out += command;
  return out;
}

// Returns null for an unknown key. The pointer refers to the catalogue's own entry, so callers
// must not keep it longer than the catalogue.
const GroupManifest* Catalogue::find_group(std::string_view key) const {
  const auto it = groups_.find(key);
  return it == groups_.end() ? nullptr : &it->second;
}

// Takes the permission name, such as "allow-set-title", not the command name. Null means that
// either the group or the name is unknown; the caller cannot tell which.
const Permission* Catalogue::find_permission(std::string_view group, std::string_view name) const {
  const GroupManifest* manifest = find_group(group);
  if (!manifest) return nullptr;
  const auto it = manifest->permissions.find(name);
  return it == manifest->permissions.end() ? nullptr : &it->second;
}

const PermissionSet* Catalogue::find_set(std::string_view group, std::string_view name) const {
  const GroupManifest* manifest = find_group(group);
  if (!manifest) return nullptr;
  // The default set lives in its own optional member and not in `sets`, so this name has to be
  // handled before the map is searched. A group without one gives null.
  if (name == "default") return manifest->default_set ? &*manifest->default_set : nullptr;
  const auto it = manifest->sets.find(name);
  return it == manifest->sets.end() ? nullptr : &it->second;
}

// "core:event:default" gives four permissions, in the order allow-listen, allow-unlisten,
// allow-emit, allow-emit-to. "core:default" gives 92 over nine groups. Duplicates are not removed:
// a permission reached by two routes appears twice.
std::vector<ExpandedPermission> Catalogue::expand(std::string_view qualified) const {
  std::vector<ExpandedPermission> out;
  expand_into(qualified, 0, out);
  return out;
}

void Catalogue::expand_into(std::string_view qualified, int depth,
                            std::vector<ExpandedPermission>& out) const {
  // The last colon divides group from name because group keys contain colons themselves:
  // "core:window:allow-title" splits into "core:window" and "allow-title", while "core:default"
  // splits into "core" and "default". Text without a colon adds nothing.
  const auto colon = qualified.rfind(':');
  if (colon == std::string_view::npos) return;
  const std::string_view group = qualified.substr(0, colon);
  const std::string_view name = qualified.substr(colon + 1);
  const auto it = groups_.find(group);
  // An unknown group adds nothing and reports no error, so a caller that must reject bad names has
  // to notice the empty result itself.
  if (it == groups_.end()) return;
  // Sets are tried before permissions, so if a group had both under one name the set would win.
  if (const PermissionSet* set = find_set(group, name)) {
    // Passes on the catalogue's own key, it->first, rather than `group`, which is only a slice of
    // the text the caller handed in.
    expand_set(it->first, *set, depth, out);
  } else if (const Permission* permission = find_permission(group, name)) {
    out.push_back({it->first, permission});
  }
}

// `depth` counts how many sets have been entered on the way here. It goes up only when a qualified
// member leads back into expand_into; bare members are resolved on the spot.
void Catalogue::expand_set(std::string_view group, const PermissionSet& set, int depth,
                           std::vector<ExpandedPermission>& out) const {
  // Ends a cycle quietly and keeps what was gathered so far. Depths 0 to 7 are expanded, so a set
  // holding one permission and a reference to itself would give that permission eight times.
  if (depth >= max_set_depth) return;
  for (const std::string& member : set.permissions) {
    // From "core:default", the member "core:path:default" goes this way at depth 1 and adds the
    // eight path permissions. A bare name is looked up only as a permission, so a set that refers
    // to another set has to write it in qualified form, even within its own group.
    if (member.find(':') != std::string::npos) {
      expand_into(member, depth + 1, out);
    } else if (const Permission* permission = find_permission(group, member)) {
      out.push_back({group, permission});
    }
  }
}

// For each row the permissions come first and the default set second, because the set's members
// are checked against the permissions just made. The event group's four commands, for example,
// give eight permissions and a set of four members.
Catalogue make_catalogue() {
  Catalogue::Groups manifests;
  for (const GroupData& data : groups) {
    GroupManifest manifest;
    for (std::string_view command : data.commands) {
      // Computed once and shared by both permissions, so the allow and deny names of a command
      // always differ only in their prefix.
      const std::string suffix = permission_suffix(command);
      // Allow and deny are separate permissions, each filling only its own command list with the
      // bare command name. The optional fields stay unset, so neither carries a scope or a
      // platform limit.
      Permission allow{.identifier = "allow-" + suffix,
                       .version = std::nullopt,
                       .description = std::nullopt,
                       .commands_allowed = {std::string(command)},
                       .commands_denied = {},
                       .scope_allow = std::nullopt,
                       .scope_deny = std::nullopt,
                       .platforms = std::nullopt};
      Permission deny{.identifier = "deny-" + suffix,
                      .version = std::nullopt,
                      .description = std::nullopt,
                      .commands_allowed = {},
                      .commands_denied = {std::string(command)},
                      .scope_allow = std::nullopt,
                      .scope_deny = std::nullopt,
                      .platforms = std::nullopt};
      // The key is copied from `identifier` before the permission is moved into the map, since a
      // pair builds its first member before its second. Key and identifier therefore stay equal.
      manifest.permissions.emplace(allow.identifier, std::move(allow));
      manifest.permissions.emplace(deny.identifier, std::move(deny));
    }
    PermissionSet set{.identifier = "default", .description = "", .permissions = {}};
    for (std::string_view member : data.default_set) {
      // Compiled-in data: a default set member that names no permission of its group is a
      // defect in the tables above, caught at start.
      if (member.find(':') == std::string_view::npos && !manifest.permissions.contains(member)) {
        // Only bare members reach this check. A qualified one such as "core:path:default" may name
        // a group whose row has not been built yet, so a misspelled entry in core_default is not
        // noticed here and simply expands to nothing.
        support::fatal("permission catalogue: " + std::string(data.key) +
                       " default set names unknown permission " + std::string(member));
      }
      // Copies the member into an owned string and keeps the order of the table, which expand
      // later follows.
      set.permissions.emplace_back(member);
    }
    // Set for every group, so find_set finds "default" in each group built here.
    manifest.default_set = std::move(set);
    // The manifest is moved, so it has to be complete by now; the next pass starts with a fresh
    // one.
    manifests.emplace(std::string(data.key), std::move(manifest));
  }
  return Catalogue(std::move(manifests));
}

}  // namespace tolvi::context
