/*
 * Serves window and screen queries from the page, plus a title setter and a maximize toggle, and
 * holds the JSON forms that the web-view group reuses. Most table entries are instances of
 * window_query, which selects a window, calls one getter and passes the value through a form
 * function to ok_ordered. Commands that need arguments, act on the window or ask the screen have
 * handlers of their own. Failures travel back as error replies, starting with the first check that
 * fails, and nothing is remembered between calls.
 */
#include "commands/window_commands.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <optional>
#include <string>

#include "bridge/args.hpp"
#include "bridge/host.hpp"
#include "commands/command_table.hpp"
#include "group_scripts.hpp"
#include "platform/window.hpp"
#include "support/script.hpp"

namespace tolvi::commands {

// OrderedJson keeps insertion order, so the order of these assignments is the order of the members
// in the reply text.
OrderedJson size_json(const platform::PhysicalSize& size) {
  OrderedJson out = OrderedJson::object();
  out["width"] = size.width;
  out["height"] = size.height;
  return out;
}

OrderedJson position_json(const platform::PhysicalPosition& point) {
  OrderedJson out = OrderedJson::object();
  out["x"] = point.x;
  out["y"] = point.y;
  return out;
}

OrderedJson monitor_json(const platform::Monitor& monitor) {
  OrderedJson out = OrderedJson::object();
  // A monitor without a name still gets the member, with null as its value. Both branches are
  // spelled as OrderedJson because a string and nullptr have no common type for the conditional.
  out["name"] = monitor.name ? OrderedJson(*monitor.name) : OrderedJson(nullptr);
  out["size"] = size_json(monitor.size);
  out["position"] = position_json(monitor.position);
  OrderedJson work_area = OrderedJson::object();
  work_area["position"] = position_json(monitor.work_area_position);
  work_area["size"] = size_json(monitor.work_area_size);
  out["workArea"] = std::move(work_area);
  out["scaleFactor"] = monitor.scale_factor;
  return out;
}

bridge::InvokeReply ok_ordered(const OrderedJson& value) {
  // Indent -1 gives compact text on one line, and the false leaves non-ASCII characters unescaped.
  // The replace handler matters for titles and names that come from outside: the library's default
  // handler throws on invalid UTF-8.
  return bridge::OkJson{value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)};
}

namespace {

using bridge::InvokeReply;

constexpr std::string_view kWindowNotFound = "window not found";

// The `label` selector: absent or empty names the window that hosts the calling web view.
std::expected<platform::Window*, std::string> select_window(const Call& call) {
  auto label = call.args.optional<std::string>("label");
  // A `label` that cannot be read is answered with the argument's own error; it does not fall back
  // to the calling window.
  if (!label) return std::unexpected(std::move(label.error()));
  const std::string& target = *label && !(*label)->empty() ? **label : call.request.window_label;
  if (auto* window = call.host.find_window(target)) return window;
  return std::unexpected(std::string(kWindowNotFound));
}

// No monitor is a valid answer and becomes null in an Ok reply, not an error.
OrderedJson optional_monitor_json(const std::optional<platform::Monitor>& monitor) {
  return monitor ? monitor_json(*monitor) : OrderedJson(nullptr);
}

// One query of the selected window, answered with the JSON form `form` gives its value.
template <auto Query, auto Form>
InvokeReply window_query(const Call& call) {
  auto window = select_window(call);
  if (!window) return bridge::err(std::move(window.error()));
  // `Query` is a pointer to a Window member and `Form` a plain function, both fixed at compile
  // time, so each table entry is its own function. For inner_size, a window of 800 by 600 goes
  // through size_json and is answered as {"width":800,"height":600}.
  return ok_ordered(Form(((*window)->*Query)()));
}

// These small adapters give window_query one shape of `Form` for plain values; the conversion to
// JSON happens in the return.
OrderedJson bool_json(bool value) { return value; }
OrderedJson number_json(double value) { return value; }
OrderedJson text_json(const std::string& value) { return value; }
OrderedJson theme_json(platform::Theme theme) {
  // Anything other than dark is reported as "light", so a new Theme value would need its own
  // branch here.
  return theme == platform::Theme::dark ? "dark" : "light";
}

// The parameter type accepts only const getters that return bool, so a getter of another type
// fails to compile instead of being turned into true or false.
template <bool (platform::Window::*Query)() const>
InvokeReply boolean_query(const Call& call) {
  return window_query<Query, bool_json>(call);
}

InvokeReply primary_monitor(const Call& call) {
  // The window serves only as a check: an unknown label is an error, but the answer comes from the
  // screen and is the same for whichever window was found.
  auto window = select_window(call);
  if (!window) return bridge::err(std::move(window.error()));
  return ok_ordered(optional_monitor_json(call.host.screen().primary_monitor()));
}

InvokeReply available_monitors(const Call& call) {
  auto window = select_window(call);
  if (!window) return bridge::err(std::move(window.error()));
  // Starting from an array keeps the reply a list even when the screen reports no monitors: it is
  // then [], not null.
  OrderedJson list = OrderedJson::array();
  for (const auto& monitor : call.host.screen().available_monitors()) {
    list.push_back(monitor_json(monitor));
  }
  return ok_ordered(list);
}

InvokeReply internal_toggle_maximize(const Call& call) {
  auto window = select_window(call);
  if (!window) return bridge::err(std::move(window.error()));
  // A window that cannot be resized is left as it is, and the page still gets null, so the reply
  // does not tell whether anything changed.
  if ((*window)->is_resizable()) (*window)->toggle_maximize();
  return bridge::ok(nullptr);
}

InvokeReply set_title(const Call& call) {
  // `value` is read before the window is looked up, so when both are wrong the page hears about
  // `value`. The window group's default permission set does not include this command; it needs a
  // grant of its own.
  auto value = call.args.required<std::string>("value");
  if (!value) return bridge::err(std::move(value.error()));
  auto window = select_window(call);
  if (!window) return bridge::err(std::move(window.error()));
  (*window)->set_title(*value);
  return bridge::ok(nullptr);
}

InvokeReply get_all_windows(const Call& call) {
  OrderedJson labels = OrderedJson::array();
  for (auto* window : call.host.windows()) labels.push_back(window->label());
  return ok_ordered(labels);
}

InvokeReply cursor_position(const Call& call) {
  // The position is that of the screen as a whole, so no window is selected and a `label` is
  // ignored.
  return ok_ordered(position_json(call.host.screen().cursor_position()));
}

InvokeReply monitor_from_point(const Call& call) {
  // `x` is checked before `y`, so with both missing the error names `x`. A point on no monitor is
  // answered with null.
  auto x = call.args.required<double>("x");
  if (!x) return bridge::err(std::move(x.error()));
  auto y = call.args.required<double>("y");
  if (!y) return bridge::err(std::move(y.error()));
  return ok_ordered(optional_monitor_json(call.host.screen().monitor_from_point(*x, *y)));
}

// Android activities and iOS scenes do not exist on a desktop.
InvokeReply activity_name(const Call&) {
  return bridge::err("activity_name is not supported on this platform");
}
InvokeReply scene_identifier(const Call&) {
  return bridge::err("scene_identifier is not supported on this platform");
}

using Window = platform::Window;

// Exactly the window commands the page is granted, sorted by name.
constexpr SortedCommands kCommands{std::array{
    Command{"activity_name", activity_name},
    Command{"available_monitors", available_monitors},
    Command{"current_monitor", window_query<&Window::current_monitor, optional_monitor_json>},
    Command{"cursor_position", cursor_position},
    Command{"get_all_windows", get_all_windows},
    Command{"inner_position", window_query<&Window::inner_position, position_json>},
    Command{"inner_size", window_query<&Window::inner_size, size_json>},
    Command{"internal_toggle_maximize", internal_toggle_maximize},
    Command{"is_always_on_top", boolean_query<&Window::is_always_on_top>},
    Command{"is_closable", boolean_query<&Window::is_closable>},
    Command{"is_decorated", boolean_query<&Window::is_decorated>},
    Command{"is_enabled", boolean_query<&Window::is_enabled>},
    Command{"is_focused", boolean_query<&Window::is_focused>},
    Command{"is_fullscreen", boolean_query<&Window::is_fullscreen>},
    Command{"is_maximizable", boolean_query<&Window::is_maximizable>},
    Command{"is_maximized", boolean_query<&Window::is_maximized>},
    Command{"is_minimizable", boolean_query<&Window::is_minimizable>},
    Command{"is_minimized", boolean_query<&Window::is_minimized>},
    Command{"is_resizable", boolean_query<&Window::is_resizable>},
    Command{"is_visible", boolean_query<&Window::is_visible>},
    Command{"monitor_from_point", monitor_from_point},
    Command{"outer_position", window_query<&Window::outer_position, position_json>},
    Command{"outer_size", window_query<&Window::outer_size, size_json>},
    Command{"primary_monitor", primary_monitor},
    Command{"scale_factor", window_query<&Window::scale_factor, number_json>},
    Command{"scene_identifier", scene_identifier},
    Command{"set_title", set_title},
    Command{"theme", window_query<&Window::theme, theme_json>},
    Command{"title", window_query<&Window::title, text_json>},
}};

}  // namespace

// The group's page script: drag regions.
std::string_view window_group_script() { return scripts::window_drag_region; }

// The catalogue lists further window commands, such as center and close, that kCommands does not
// hold; a permission for one of those does not add it to this group.
std::unique_ptr<bridge::CommandGroup> make_window_commands(bridge::Host& host) {
  return std::make_unique<CommandTable>(host, "window", kCommands, window_group_script());
}

}  // namespace tolvi::commands
