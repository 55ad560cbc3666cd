#include "commands/event_commands.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "bridge/args.hpp"
#include "bridge/events.hpp"
#include "bridge/host.hpp"
#include "bridge/init_scripts.hpp"

namespace tolvi::commands {

namespace {

using bridge::Args;
using bridge::EventName;
using bridge::EventTarget;
using bridge::InvokeReply;
using bridge::Json;

struct Call {
  bridge::Host& host;
  const bridge::InvokeRequest& request;
  const Args& args;
};

// `event`, `target`, `handler` -> the new event id.
InvokeReply listen(const Call& call) {
  auto event = call.args.required<EventName>("event");
  if (!event) return bridge::err(std::move(event.error()));
  auto target = call.args.required<EventTarget>("target");
  if (!target) return bridge::err(std::move(target.error()));
  auto handler = call.args.required<std::uint32_t>("handler");
  if (!handler) return bridge::err(std::move(handler.error()));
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
  call.host.events().unlisten(event->value, *id);
  return bridge::ok(nullptr);
}

// `event`, optional `payload` -> null; reaches every listener of the event.
InvokeReply emit(const Call& call) {
  auto event = call.args.required<EventName>("event");
  if (!event) return bridge::err(std::move(event.error()));
  auto payload = call.args.optional<Json>("payload");
  if (!payload) return bridge::err(std::move(payload.error()));
  call.host.events().emit(event->value, payload->value_or(Json(nullptr)));
  return bridge::ok(nullptr);
}

// `target`, `event`, optional `payload` -> null; reaches the listeners the target matches.
InvokeReply emit_to(const Call& call) {
  auto target = call.args.required<EventTarget>("target");
  if (!target) return bridge::err(std::move(target.error()));
  auto event = call.args.required<EventName>("event");
  if (!event) return bridge::err(std::move(event.error()));
  auto payload = call.args.optional<Json>("payload");
  if (!payload) return bridge::err(std::move(payload.error()));
  call.host.events().emit(event->value, payload->value_or(Json(nullptr)), *target);
  return bridge::ok(nullptr);
}

struct Command {
  std::string_view name;
  InvokeReply (*handler)(const Call&);
};

// Sorted by name.
constexpr std::array kCommands{
    Command{"emit", emit},
    Command{"emit_to", emit_to},
    Command{"listen", listen},
    Command{"unlisten", unlisten},
};

static_assert(std::ranges::is_sorted(kCommands, {}, &Command::name));

class EventCommands final : public bridge::CommandGroup {
 public:
  explicit EventCommands(bridge::Host& host) : host_(host) {}

  std::string_view name() const override { return "event"; }

  bool has(std::string_view command) const override { return find(command) != nullptr; }

  void run(std::string_view command, bridge::InvokeRequest request,
           bridge::Responder respond) override {
    const Command* entry = find(command);
    if (entry == nullptr) {
      respond(bridge::err("Command " + std::string(command) + " not found"));
      return;
    }
    const Args args(command, request.body);
    respond(entry->handler(Call{host_, request, args}));
  }

  std::string_view page_script() const override { return bridge::event_group_script(); }

 private:
  static const Command* find(std::string_view command) {
    auto it = std::ranges::lower_bound(kCommands, command, {}, &Command::name);
    return it != kCommands.end() && it->name == command ? &*it : nullptr;
  }

  bridge::Host& host_;
};

}  // namespace

std::unique_ptr<bridge::CommandGroup> make_event_commands(bridge::Host& host) {
  return std::make_unique<EventCommands>(host);
}

}  // namespace tolvi::commands
