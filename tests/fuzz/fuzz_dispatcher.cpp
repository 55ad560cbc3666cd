// Both carriers and the dispatcher over a fake host, with every built-in group name
// registered as a recording group and a grant that would let any remote page call every
// command. Input lines: the sender's URL (Origin header / posting document), the committed
// document's URL, the command name (percent-encoded into the scheme URI as sent), a
// content type; the rest is the body. The body also goes out as a posted envelope text
// of its own.
//
// Properties:
// - a request from a remote sender only ever reaches the channel group;
// - a request reaches a group only when it carried the right invoke key and was local or
//   the channel-data fetch;
// - every request gets at most one reply, and a dropped one none.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channels.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/message_transport.hpp"
#include "bridge/scheme_transport.hpp"
#include "bridge/text.hpp"
#include "context/context.hpp"
#include "fake_host.hpp"
#include "percent_encode.hpp"
#include "support/glob.hpp"

using namespace tolvi;
using namespace tolvi::bridge;

namespace {

constexpr std::string_view key = "fuzz-invoke-key";

struct Reached {
  std::string group;
  std::string command;
  InvokeRequest request;
};

// Records what reached it and answers at once.
class RecordingGroup final : public CommandGroup {
 public:
  RecordingGroup(std::string name, std::vector<Reached>& reached)
      : name_(std::move(name)), reached_(reached) {}
  std::string_view name() const override { return name_; }
  bool has(std::string_view) const override { return true; }
  void run(std::string_view command, InvokeRequest request, Responder respond) override {
    reached_.push_back({name_, std::string(command), std::move(request)});
    respond(ok(nullptr));
  }

 private:
  std::string name_;
  std::vector<Reached>& reached_;
};

// The product's context, with a remote entry for every command that a page of any URL
// matches: only the dispatcher's own rule keeps remote pages out.
context::Context open_context() {
  context::Context ctx = context::make_context();
  const auto& access = *ctx.access_control;
  context::CommandTable allowed = access.allowed();
  for (auto& [command, entries] : allowed) {
    entries.push_back({.origin = context::GrantEntry::Origin::remote,
                       .remote_url_pattern = "*",
                       .windows = {support::Glob::compile("*").value()},
                       .webviews = {support::Glob::compile("*").value()},
                       .scope_id = std::nullopt});
  }
  ctx.access_control = std::make_shared<const context::AccessControl>(
      access.catalogue(), std::move(allowed), access.denied(), access.frontend_location(),
      access.application_manifest());
  return ctx;
}

struct World {
  context::Context ctx = open_context();
  testing::FakeHost host{&ctx};
  Dispatcher dispatcher{host, std::string(key)};
  std::vector<Reached> reached;

  World() {
    host.add_window("main");
    for (std::string_view name : {"app", "event", "image", "menu", "path", "resources", "tray",
                                  "webview", "window", "__weft_channel__"}) {
      dispatcher.add_group(std::make_unique<RecordingGroup>(std::string(name), reached));
    }
  }
};

std::string_view next_line(std::string_view& input) {
  const auto end = input.find('\n');
  const std::string_view line = input.substr(0, end);
  input = end == input.npos ? std::string_view{} : input.substr(end + 1);
  return line;
}

bool is_local(const World& world, const support::Url& url) {
  return world.ctx.access_control->classify_origin(url).local;
}

// Every request that reached a group was allowed to.
void check_reached(const World& world, std::size_t from) {
  for (std::size_t i = from; i < world.reached.size(); ++i) {
    const Reached& r = world.reached[i];
    if (r.request.invoke_key != key) std::abort();
    const bool local = r.request.from_committed_document && is_local(world, r.request.page_url);
    if (!local && (r.group != "__weft_channel__" || r.request.command != channel_fetch_command)) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  world.reached.clear();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view sender = next_line(input);
  const std::string_view committed = next_line(input);
  const std::string_view command = next_line(input);
  const std::string_view content_type = next_line(input);
  const std::string_view body = input;

  // The command scheme, with the right key.
  SchemeRequest http;
  http.method = "POST";
  http.uri = "ipc://localhost/" + tolvi::fuzz::percent_encode(command);
  http.headers = {{"Content-Type", std::string(content_type)},
                  {"Weft-Invoke-Key", std::string(key)},
                  {"Origin", std::string(sender)},
                  {"Weft-Callback", "1"},
                  {"Weft-Error", "2"}};
  http.body.assign(body.begin(), body.end());
  int responses = 0;
  handle_scheme_request(world.dispatcher, "main", http, committed,
                        [&](SchemeResponse) { ++responses; });
  if (responses > 1) std::abort();
  check_reached(world, 0);

  // The posted-message carrier: an envelope around the body (as JSON when it parses, else as
  // a string), and the body as an envelope text of its own.
  Json payload = Json(std::string(body));
  if (auto parsed = parse_json(body)) payload = std::move(*parsed);
  const std::string envelope = support::to_json_text(Json{{"cmd", std::string(command)},
                                                          {"callback", 1},
                                                          {"error", 2},
                                                          {"payload", payload},
                                                          {"__WEFT_INVOKE_KEY__", key}});
  for (std::string_view text : {std::string_view(envelope), body}) {
    const std::size_t before = world.reached.size();
    int answers = 0;
    handle_posted_message(world.dispatcher, world.host, "main", sender, text, committed,
                          [&](std::string) { ++answers; });
    if (answers > 1) std::abort();
    check_reached(world, before);
  }
  world.host.loop().run_pending();
  world.host.find_webview("main")->scripts.clear();
  return 0;
}
