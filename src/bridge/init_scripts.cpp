/*
 * Renders the scripts a page receives by filling named placeholders in the script templates.
 * Values under `__TEMPLATE_` names pass through script_expression first, while `__RAW_` names take
 * script text as it stands. The per-document path starts at main_world_script, which renders the
 * invoke script around the key, has initialization_scripts put the pieces in order, and wraps the
 * joined text in the run-once template. The two `window.ipc` scripts depend on constants alone and
 * are cached; the others are rendered on each call.
 */
#include "bridge/init_scripts.hpp"

#include <utility>

#include "bridge/channels.hpp"
#include "bridge/invoke.hpp"
#include "page_scripts.hpp"
#include "support/script.hpp"

namespace tolvi::bridge {

namespace {

using support::Json;
using support::render_template;
using support::script_expression;

// The function scope keeps a group script's top-level `var` and function declarations from
// becoming page globals or clashing with another group's.
std::string wrap_in_function(std::string_view script) {
  std::string wrapped = "(function () { ";
  wrapped += script;
  wrapped += " })();";
  return wrapped;
}

std::string render_bundle(const PageScriptOptions& options) {
  // Rendered on its own first, because the bundle takes the finished pattern script as raw text.
  const std::string pattern = render_template(
      std::string(scripts::pattern),
      {{"__TEMPLATE_pattern__", script_expression(Json{{"pattern", options.pattern}})}});
  return render_template(
      std::string(scripts::bundle),
      {{"__RAW_freeze_prototype__",
        options.freeze_prototype ? scripts::freeze_prototype : std::string_view{}},
       {"__RAW_pattern_script__", pattern},
       {"__RAW_ipc_script__", scripts::pattern_dispatch},
       {"__RAW_core_script__", scripts::core},
       {"__RAW_event_initialization_script__", scripts::event_delivery}});
}

}  // namespace

// The key goes in twice: once as a plain string value, and once as a string holding its JSON text,
// quotes included.
std::string render_invoke_initialization_script(std::string_view invoke_key) {
  return render_template(
      std::string(scripts::invoke_initialization),
      {{"__RAW_process_ipc_message_fn__", scripts::process_ipc_message},
       {"__TEMPLATE_invoke_key__", script_expression(Json(invoke_key))},
       {"__TEMPLATE_invoke_key_json__",
        script_expression(Json(support::to_json_text(Json(invoke_key))))},
       {"__TEMPLATE_channel_fetch_command__", script_expression(Json(channel_fetch_command))},
       {"__TEMPLATE_posted_json_limit__", script_expression(Json(posted_json_limit))}});
}

std::vector<std::string> initialization_scripts(std::string_view invoke_script,
                                                const PageScriptOptions& options) {
  std::vector<std::string> result;
  // Four fixed scripts (presence, invoke, identity, bundle) plus at most one for each group.
  result.reserve(4 + options.group_scripts.size());
  result.emplace_back(scripts::presence);
  result.emplace_back(invoke_script);
  result.push_back(render_template(
      std::string(scripts::identity),
      {{"__TEMPLATE_window_label__", script_expression(Json(options.window_label))},
       {"__TEMPLATE_webview_label__", script_expression(Json(options.webview_label))}}));
  result.push_back(render_bundle(options));
  for (std::string_view group_script : options.group_scripts) {
    // An empty group script adds no entry, so the result can be shorter than the reserved size.
    if (!group_script.empty()) {
      result.push_back(wrap_in_function(group_script));
    }
  }
  return result;
}

std::string main_world_script(std::string_view invoke_key, const PageScriptOptions& options) {
  std::string joined(ipc_main_world_script());
  for (const std::string& script :
       initialization_scripts(render_invoke_initialization_script(invoke_key), options)) {
    // The line break keeps a `//` comment at the end of one script from swallowing the start of
    // the next.
    joined += '\n';
    joined += script;
  }
  return render_template(std::string(scripts::run_once), {{"__RAW_scripts__", joined}});
}

std::string_view ipc_main_world_script() {
  // Rendered on the first call and kept, so the returned view stays valid after the call. This
  // works only because the values are compile-time constants; anything that differs per document
  // must not be added here.
  static const std::string script = render_template(
      std::string(scripts::ipc_main_world),
      {{"__TEMPLATE_channel_fetch_command__", script_expression(Json(channel_fetch_command))},
       {"__TEMPLATE_channel_id_header__", script_expression(Json(channel_id_header))}});
  return script;
}

std::string_view ipc_isolated_world_script() {
  static const std::string script = render_template(
      std::string(scripts::ipc_isolated_world),
      {{"__TEMPLATE_max_request_body__", script_expression(Json(max_request_body))},
       {"__TEMPLATE_body_too_large_message__", script_expression(Json(body_too_large_message))}});
  return script;
}

// The target arrives as JSON and is passed on as it is; the other three values are wrapped in Json
// first, so that the event name becomes a quoted string and the numbers stay numbers.
std::string listener_registration_script(std::string_view event, const support::Json& target,
                                         std::uint32_t handler, std::uint32_t id) {
  return render_template(std::string(scripts::listener_registration),
                         {{"__TEMPLATE_event__", script_expression(Json(event))},
                          {"__TEMPLATE_target__", script_expression(target)},
                          {"__TEMPLATE_handler__", script_expression(Json(handler))},
                          {"__TEMPLATE_id__", script_expression(Json(id))}});
}

}  // namespace tolvi::bridge
