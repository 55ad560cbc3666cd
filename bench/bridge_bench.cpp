// Native cost of the bridge, without the web engine: collecting and delivering an emit to
// 1, 100 and 10,000 listeners, and one request through the dispatcher and each carrier's
// parsing and reply building. The web view is the headless backend's page (under the unit
// tests' in-memory host), whose script evaluation only stores the text, so the figures are
// the program's own share of a call.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/events.hpp"
#include "bridge/message_transport.hpp"
#include "bridge/scheme_transport.hpp"
#include "commands/app_commands.hpp"
#include "context/context.hpp"
#include "fake_host.hpp"

namespace tolvi::bridge {
namespace {

using testing::FakeHost;
using Kind = EventTarget::Kind;

constexpr std::string_view address = "http://127.0.0.1:8080/";
constexpr std::string_view invoke_key = "bench-invoke-key-20c";

// ---------------------------------------------------------------------------------------
// Events

// `listeners` listeners of "bench:event" in the web view "main", half of them for any
// target and half for the window "main", plus as many listeners of another event that the
// collection has to pass over.
struct EventFixture {
  FakeHost host;
  platform::headless::HeadlessWindow& window = host.add_window("main");

  explicit EventFixture(std::int64_t listeners) {
    for (std::int64_t i = 0; i < listeners; ++i) {
      const EventTarget target =
          i % 2 == 0 ? EventTarget{Kind::any, ""} : EventTarget{Kind::window, "main"};
      host.events().listen("main", "bench:event", target, static_cast<std::uint32_t>(i));
      host.events().listen("main", "bench:other", target, static_cast<std::uint32_t>(i));
    }
    window.page().scripts.clear();
  }
};

void BM_EventCollect(benchmark::State& state) {
  EventFixture fixture(state.range(0));
  for (auto _ : state) {
    auto deliveries = fixture.host.events().collect("bench:event", std::nullopt);
    benchmark::DoNotOptimize(deliveries);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EventCollect)->Arg(1)->Arg(100)->Arg(10000);

// An emit aimed at the window "main": every listener is reached, through the target table.
void BM_EventCollectTargeted(benchmark::State& state) {
  EventFixture fixture(state.range(0));
  const std::optional<EventTarget> target = EventTarget{Kind::window, "main"};
  for (auto _ : state) {
    auto deliveries = fixture.host.events().collect("bench:event", target);
    benchmark::DoNotOptimize(deliveries);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EventCollectTargeted)->Arg(1)->Arg(100)->Arg(10000);

// The whole emit: collection, payload serialization and the delivery script handed to the
// web view (which only stores it).
void BM_EventEmit(benchmark::State& state) {
  EventFixture fixture(state.range(0));
  const Json payload = {{"width", 1440}, {"height", 900}};
  auto& scripts = fixture.window.page().scripts;
  for (auto _ : state) {
    fixture.host.events().emit("bench:event", payload);
    benchmark::DoNotOptimize(scripts.back());
    scripts.clear();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EventEmit)->Arg(1)->Arg(100)->Arg(10000);

// ---------------------------------------------------------------------------------------
// One request of the page: "plugin:app|version", granted to the application's own origin.

struct RequestFixture {
  context::Context ctx = context::make_context_for(address);
  FakeHost host{&ctx};
  platform::headless::HeadlessWindow& window = host.add_window("main");
  Dispatcher dispatcher{host, std::string(invoke_key)};

  RequestFixture() { dispatcher.add_group(commands::make_app_commands(host)); }
};

void BM_Dispatch(benchmark::State& state) {
  RequestFixture fixture;
  InvokeRequest request;
  request.command = "plugin:app|version";
  request.page_url = support::Url::parse(std::string(address) + "index.html").value();
  request.invoke_key = invoke_key;
  request.webview_label = "main";
  request.window_label = "main";
  std::size_t replies = 0;
  for (auto _ : state) {
    fixture.dispatcher.dispatch(request, [&](InvokeReply reply) {
      benchmark::DoNotOptimize(reply);
      ++replies;
    });
  }
  if (replies != static_cast<std::size_t>(state.iterations())) state.SkipWithError("no reply");
}
BENCHMARK(BM_Dispatch);

SchemeRequest scheme_request(Bytes body, std::string content_type) {
  SchemeRequest request;
  request.method = "POST";
  request.uri = "ipc://localhost/plugin%3Aapp%7Cversion";
  request.headers = {{"Content-Type", std::move(content_type)},
                     {"Weft-Callback", "3141592653"},
                     {"Weft-Error", "2718281828"},
                     {"Weft-Invoke-Key", std::string(invoke_key)},
                     {"Origin", "http://127.0.0.1:8080"},
                     {"Accept", "*/*"},
                     {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15"}};
  request.body = std::move(body);
  return request;
}

// The command scheme: request parsing, dispatch and the HTTP reply, for a JSON body "{}"
// and for 1 MiB of raw bytes (state.range(0) bytes, 0 meaning the JSON body).
void BM_SchemeRequest(benchmark::State& state) {
  RequestFixture fixture;
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const SchemeRequest request = size == 0
                                    ? scheme_request({'{', '}'}, "application/json")
                                    : scheme_request(Bytes(size, 7), "application/octet-stream");
  std::size_t replies = 0;
  for (auto _ : state) {
    handle_scheme_request(fixture.dispatcher, "main", request, address,
                          [&](SchemeResponse response) {
                            benchmark::DoNotOptimize(response);
                            ++replies;
                          });
  }
  if (replies != static_cast<std::size_t>(state.iterations())) state.SkipWithError("no reply");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(request.body.size()));
}
BENCHMARK(BM_SchemeRequest)->Arg(0)->Arg(1 << 20);

// The envelope the page posts for `payload` (bytes travel as an array of numbers).
std::string envelope(const Json& payload) {
  return support::to_json_text(Json{{"cmd", "plugin:app|version"},
                                    {"callback", 3141592653u},
                                    {"error", 2718281828u},
                                    {"payload", payload},
                                    {"options", {{"customProtocolIpcBlocked", true}}},
                                    {std::string(invoke_key_field), invoke_key}});
}

// The posted-message carrier: envelope head, dispatch checks, envelope parsing, dispatch and
// the reply text, for an empty payload and for 1 MiB of bytes.
void BM_PostedMessage(benchmark::State& state) {
  RequestFixture fixture;
  fixture.window.page().commit(std::string(address) + "index.html");
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  Json payload = Json::object();
  if (size != 0) {
    payload = Json::array();
    for (std::size_t i = 0; i < size; ++i) payload.push_back(i % 251);
  }
  const std::string body = envelope(payload);
  const std::string page_uri = fixture.window.page().uri();
  std::string answer;
  for (auto _ : state) {
    handle_posted_message(fixture.dispatcher, fixture.host, "main", page_uri, body, page_uri,
                          [&answer](std::string text) { answer = std::move(text); });
    if (answer.empty()) {
      state.SkipWithError("no reply");
      break;
    }
    benchmark::DoNotOptimize(answer);
    answer.clear();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
  state.counters["envelope_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_PostedMessage)->Arg(0)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolvi::bridge
