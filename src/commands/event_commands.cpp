/*
 * Decodes the page's event requests and passes them to the host's events object, replying with a
 * new listener id or null. Each handler decodes its arguments in turn and returns the first
 * failure as the reply, so nothing is registered, dropped or emitted until all of them have
 * decoded. The handlers keep no state of their own; CommandTable looks them up in a constexpr
 * table and carries the group's page script.
 */
#include "commands/event_commands.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "bridge/args.hpp"
#include "bridge/events.hpp"
#include "bridge/host.hpp"
#include "commands/command_table.hpp"
#include "group_scripts.hpp"
#include "support/script.hpp"

namespace tolvi::commands {

namespace {

using bridge::Args;
using bridge::EventName;
using bridge::EventTarget;
using bridge::InvokeReply;
using bridge::Json;

// `event`, `target`, `handler` -> the new event id.
InvokeReply listen(const Call& call) {
  auto event = call.args.required<EventName>("event");
  if (!event) return bridge::err(std::move(event.error()));
  auto target = call.args.required<EventTarget>("target");
  if (!target) return bridge::err(std::move(target.error()));
  auto handler = call.args.required<std::uint32_t>("handler");
  if (!handler) return bridge::err(std::move(handler.error()));
  // The label comes from the request, not from the arguments: the listener is filed under the
  // webview that asked, whatever `target` says.
  const std::uint32_t id =
      call.host.events().listen(call.request.webview_label, event->value, *target, *handler);
  return bridge::ok(id);
}

// `event`, `eventId` -> null.
InvokeReply unlisten(const Call& call) {
  auto event = call.args.required<EventName>("event");
  if (!event) return bridge::err(std::move(event.error()));
  auto id = call.args.required<std::uint32_t>("eventId");
  if (!id) return bridge::err(std::move(id.error()));
  // The reply is null and does not tell the page whether the id was known.
  call.host.events().unlisten(event->value, *id);
  return bridge::ok(nullptr);
}

// `event`, optional `payload` -> null; reaches every listener of the event.
InvokeReply emit(const Call& call) {
  auto event = call.args.required<EventName>("event");
  if (!event) return bridge::err(std::move(event.error()));
  auto payload = call.args.optional<Json>("payload");
  if (!payload) return bridge::err(std::move(payload.error()));
  // Two layers: the outer one holds a decoding failure, the inner one is empty when the page left
  // `payload` out, and null is emitted then.
  call.host.events().emit(event->value, payload->value_or(Json(nullptr)));
  return bridge::ok(nullptr);
}

// `target`, `event`, optional `payload` -> null; reaches the listeners the target matches.
InvokeReply emit_to(const Call& call) {
  // Decoded before the event, so when both are bad the error is about the target.
  auto target = call.args.required<EventTarget>("target");
  if (!target) return bridge::err(std::move(target.error()));
  auto event = call.args.required<EventName>("event");
  if (!event) return bridge::err(std::move(event.error()));
  auto payload = call.args.optional<Json>("payload");
  if (!payload) return bridge::err(std::move(payload.error()));
  call.host.events().emit(event->value, payload->value_or(Json(nullptr)), *target);
  return bridge::ok(nullptr);
}

// Sorted by name.
constexpr SortedCommands kCommands{std::array{
    Command{"emit", emit},
    Command{"emit_to", emit_to},
    Command{"listen", listen},
    Command{"unlisten", unlisten},
}};

}  // namespace

// The group's page script: `window.__WEFT_EVENT__` with unregisterListener.
std::string_view event_group_script() {
  // Rendered once, on the first call. The static keeps the text alive for the views handed out,
  // which CommandTable stores without copying.
  static const std::string script = support::render_template(
      std::string(scripts::event_group),
      {{"__RAW_unregister_listener_function__", scripts::unregister_listener}});
  return script;
}

// kCommands has static storage, as the group needs: it holds a span into the table.
std::unique_ptr<bridge::CommandGroup> make_event_commands(bridge::Host& host) {
  return std::make_unique<CommandTable>(host, "event", kCommands, event_group_script());
}

}  // namespace tolvi::commands
