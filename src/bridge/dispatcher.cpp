#include "bridge/dispatcher.hpp"

#include <atomic>
#include <cstdio>
#include <exception>

#include "bridge/channels.hpp"
#include "bridge/host.hpp"
#include "context/context.hpp"

namespace tolvi::bridge {

namespace {

constexpr std::string_view plugin_prefix = "plugin:";

// Compares without stopping at the first difference, so the time taken does not
// tell how much of a guessed key was right.
bool same_key(std::string_view a, std::string_view b) {
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// Shared by every copy of one request's responder: the first reply wins, later
// ones are dropped, and a command that lets go of its responder without
// answering still gets the page's call settled.
class ReplyOnce {
 public:
  ReplyOnce(Responder reply, std::string command)
      : reply_(std::move(reply)), command_(std::move(command)) {}
  ~ReplyOnce() { send(err("command " + command_ + " ended without a reply")); }
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;

  void send(InvokeReply reply) {
    if (sent_.exchange(true)) return;
    reply_(std::move(reply));
  }

 private:
  Responder reply_;
  std::string command_;
  std::atomic<bool> sent_{false};
};

}  // namespace

std::optional<PluginCommand> split_plugin_command(std::string_view name) {
  if (!name.starts_with(plugin_prefix)) return std::nullopt;
  name.remove_prefix(plugin_prefix.size());
  const std::size_t bar = name.find('|');
  if (bar == name.npos) return PluginCommand{name, {}};
  std::string_view command = name.substr(bar + 1);
  return PluginCommand{name.substr(0, bar), command.substr(0, command.find('|'))};
}

Dispatcher::Dispatcher(Host& host, KeyLookup document_key)
    : host_(host), document_key_(std::move(document_key)) {}

Dispatcher::Dispatcher(Host& host, std::string invoke_key)
    : Dispatcher(host, [key = std::move(invoke_key)](std::string_view) {
        return std::optional<std::string>(key);
      }) {}

void Dispatcher::add_group(std::unique_ptr<CommandGroup> group) {
  groups_.push_back(std::move(group));
}

context::RequestOrigin classify_sender(const context::AccessControl& access,
                                       const InvokeRequest& request) {
  context::RequestOrigin origin = access.classify_origin(request.page_url);
  if (!request.from_committed_document) origin = {.local = false, .url = request.page_url};
  return origin;
}

Admission Dispatcher::admit(const InvokeRequest& request) const {
  const std::optional<std::string> key = document_key_(request.webview_label);
  if (!key || !same_key(request.invoke_key, *key)) {
    std::fputs("tolvi: dropped a bridge request that carried a wrong invoke key\n", stderr);
    return {.kind = Admission::Kind::dropped, .refusal = {}};
  }
  const context::AccessControl& access = *host_.context().access_control;
  const context::RequestOrigin origin = classify_sender(access, request);
  // A remote page reaches nothing but the channel-data fetch, whatever the grant holds.
  if (!origin.local && request.command != channel_fetch_command) {
    return {.kind = Admission::Kind::refused,
            .refusal = context::not_allowed_message(request.command)};
  }
  auto granted = access.check(request.command, request.window_label, request.webview_label, origin);
  if (!granted) return {.kind = Admission::Kind::refused, .refusal = std::move(granted.error())};
  return {};
}

void Dispatcher::dispatch(InvokeRequest request, Responder reply) {
  Admission admission = admit(request);
  switch (admission.kind) {
    case Admission::Kind::dropped:
      return;
    case Admission::Kind::refused:
      return reply(err(std::move(admission.refusal)));
    case Admission::Kind::admitted:
      return run(std::move(request), std::move(reply));
  }
}

void Dispatcher::run(InvokeRequest request, Responder reply) {
  const auto plugin = split_plugin_command(request.command);
  if (!plugin) {
    // The application's own command handler knows no commands.
    return reply(err("Command " + request.command + " not found"));
  }
  CommandGroup* group = nullptr;
  for (const auto& candidate : groups_) {
    if (candidate->name() == plugin->group) {
      group = candidate.get();
      break;
    }
  }
  if (!group) {
    return reply(err("plugin " + std::string(plugin->group) + " not found"));
  }
  if (!group->has(plugin->command)) {
    return reply(err("Command " + std::string(plugin->command) + " not found"));
  }

  // `request` is moved into the group below; keep the bare command name alive
  // separately.
  const std::string command(plugin->command);
  auto once = std::make_shared<ReplyOnce>(std::move(reply), command);
  Responder respond = [once](InvokeReply outcome) { once->send(std::move(outcome)); };
  try {
    group->run(command, std::move(request), std::move(respond));
  } catch (const std::exception& failure) {
    once->send(err(failure.what()));
  }
}

}  // namespace tolvi::bridge
