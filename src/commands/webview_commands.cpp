/*
 * Answers a page's questions about its web views and, in a development build, toggles the
 * inspector. A handler finds its web view by label, or walks the host's windows for the list, and
 * turns the result into JSON with helpers shared with the window group. make_webview_commands
 * chooses between two fixed command tables by build kind and passes the chosen one on with the
 * group's page script. The handlers keep no state between calls; what they need arrives in the
 * Call.
 */
#include "commands/webview_commands.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <string>

#include "bridge/args.hpp"
#include "bridge/host.hpp"
#include "commands/command_table.hpp"
#include "commands/window_commands.hpp"
#include "context/context.hpp"
#include "group_scripts.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"
#include "support/script.hpp"

namespace tolvi::commands {

namespace {

using bridge::InvokeReply;

// The web-view `label` selector: absent or empty names the calling web view.
std::expected<platform::WebView*, std::string> select_webview(const Call& call) {
  auto label = call.args.optional<std::string>("label");
  if (!label) return std::unexpected(std::move(label.error()));
  // The reference points either at the text inside `label` or at the request's own label, so
  // `label` must stay alive until the lookup is done.
  const std::string& target = *label && !(*label)->empty() ? **label : call.request.webview_label;
  if (auto* view = call.host.find_webview(target)) return view;
  return std::unexpected(std::string("webview not found"));
}

InvokeReply get_all_webviews(const Call& call) {
  OrderedJson list = OrderedJson::array();
  // One entry per window, in the host's order, because a window is asked for exactly one web view.
  for (auto* window : call.host.windows()) {
    const platform::WebView& view = window->webview();
    OrderedJson entry = OrderedJson::object();
    entry["windowLabel"] = view.window_label();
    entry["label"] = view.label();
    list.push_back(std::move(entry));
  }
  return ok_ordered(list);
}

InvokeReply webview_position(const Call& call) {
  auto view = select_webview(call);
  if (!view) return bridge::err(std::move(view.error()));
  return ok_ordered(position_json((*view)->position()));
}

InvokeReply webview_size(const Call& call) {
  auto view = select_webview(call);
  if (!view) return bridge::err(std::move(view.error()));
  return ok_ordered(size_json((*view)->size()));
}

// Opens or closes the calling web view's inspector (development builds only).
InvokeReply internal_toggle_devtools(const Call& call) {
  // Takes the caller's label straight from the request instead of using select_webview, so a
  // `label` argument has no effect here.
  auto* view = call.host.find_webview(call.request.webview_label);
  if (!view) return bridge::err(std::string("webview not found"));
  view->toggle_inspector();
  return ok_ordered(nullptr);
}

// Sorted by name.
constexpr SortedCommands kCommands{std::array{
    Command{"get_all_webviews", get_all_webviews},
    Command{"webview_position", webview_position},
    Command{"webview_size", webview_size},
}};
// A development build's: the same and the inspector toggle.
constexpr SortedCommands kDevelopmentCommands{std::array{
    Command{"get_all_webviews", get_all_webviews},
    Command{"internal_toggle_devtools", internal_toggle_devtools},
    Command{"webview_position", webview_position},
    Command{"webview_size", webview_size},
}};

}  // namespace

// The group's page script: `window.print` through the bridge.
std::string_view webview_group_script() { return scripts::webview_group; }

std::unique_ptr<bridge::CommandGroup> make_webview_commands(bridge::Host& host) {
  // The catalogue's default web-view set allows internal_toggle_devtools whatever the build;
  // leaving it out of kCommands is what keeps it from a release build's group.
  if (context::is_development_build(host.context())) {
    return std::make_unique<CommandTable>(host, "webview", kDevelopmentCommands,
                                          webview_group_script());
  }
  return std::make_unique<CommandTable>(host, "webview", kCommands, webview_group_script());
}

}  // namespace tolvi::commands
