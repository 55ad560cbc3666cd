// The dispatcher behind both carriers: invoke key, authorization and gate, routing, and
// the one-reply rule; plus both carriers end to end over a fake host.

#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "bridge/channels.hpp"
#include "bridge/message_transport.hpp"
#include "bridge/scheme_transport.hpp"
#include "context/context.hpp"
#include "fake_host.hpp"

namespace tolvi::bridge {
namespace {

constexpr std::string_view local_page = "http://127.0.0.1:8080/app/index.html?x#y";

// A group whose commands all run `behaviour`.
class TestGroup final : public CommandGroup {
 public:
  using Behaviour = std::function<void(std::string_view, InvokeRequest, Responder)>;
  TestGroup(std::string name, std::set<std::string, std::less<>> commands, Behaviour behaviour)
      : name_(std::move(name)), commands_(std::move(commands)), behaviour_(std::move(behaviour)) {}
  std::string_view name() const override { return name_; }
  bool has(std::string_view command) const override { return commands_.contains(command); }
  void run(std::string_view command, InvokeRequest request, Responder respond) override {
    behaviour_(command, std::move(request), std::move(respond));
  }

 private:
  std::string name_;
  std::set<std::string, std::less<>> commands_;
  Behaviour behaviour_;
};

struct DispatcherTest : ::testing::Test {
  context::Context ctx = context::make_context_for("http://127.0.0.1:8080/");
  testing::FakeHost host{&ctx};
  testing::FakeWindow& window = host.add_window("main");
  Dispatcher dispatcher{host, "right-key"};

  DispatcherTest() {
    // Granted window commands stand in for the behaviours under test: "title" answers with
    // the command name and the calling web view, "inner_size" answers twice, "outer_size"
    // never, "theme" throws and "scale_factor" answers from another thread.
    dispatcher.add_group(std::make_unique<TestGroup>(
        "window",
        std::set<std::string, std::less<>>{"title", "inner_size", "outer_size", "theme",
                                           "scale_factor"},
        [this](std::string_view command, InvokeRequest request, Responder respond) {
          if (command == "inner_size") {
            respond(ok("first"));
            respond(ok("second"));
          } else if (command == "outer_size") {
            // Lets go of the responder without answering.
          } else if (command == "theme") {
            throw std::runtime_error("broken command");
          } else if (command == "scale_factor") {
            worker = std::thread([respond] { respond(ok("from a worker")); });
          } else {
            respond(ok(std::string(command) + " for " + request.webview_label));
          }
        }));
    dispatcher.add_group(std::make_unique<TestGroup>(
        "webview", std::set<std::string, std::less<>>{"webview_size"},
        [](std::string_view, InvokeRequest, Responder respond) { respond(ok(1)); }));
    dispatcher.add_group(std::make_unique<ChannelGroup>(host.channels()));
  }
  ~DispatcherTest() override {
    if (worker.joinable()) worker.join();
  }

  InvokeRequest request(std::string command, std::string_view page = local_page,
                        std::string webview = "main") {
    InvokeRequest r;
    r.command = std::move(command);
    r.callback = 1;
    r.error = 2;
    r.page_url = support::Url::parse(page).value();
    r.invoke_key = "right-key";
    r.webview_label = std::move(webview);
    return r;
  }

  // Every reply of one dispatch, as "<callback id> <describe()>".
  std::vector<std::string> dispatch(InvokeRequest r) {
    std::vector<std::string> replies;
    dispatcher.dispatch(std::move(r),
                        [&](InvokeReply reply, std::uint32_t callback, std::uint32_t error) {
                          const bool is_err = std::holds_alternative<Err>(reply);
                          replies.push_back(std::to_string(is_err ? error : callback) + " " +
                                            testing::describe(std::move(reply)));
                        });
    return replies;
  }

  std::thread worker;
};

TEST_F(DispatcherTest, RoutesAndRefusesWithTheExactTexts) {
  const std::string remote = "https://remote.example/";
  struct Case {
    std::string command;
    std::string page;
    std::string webview;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"plugin:window|title", std::string(local_page), "main", R"(1 ok "title for main")"},
      // Authorization sees the whole name as received.
      {"plugin:window|title|extra", std::string(local_page), "main",
       R"(2 err "Command plugin:window|title|extra not allowed by ACL")"},
      {"plugin:window|close", std::string(local_page), "main",
       R"(2 err "Command plugin:window|close not allowed by ACL")"},
      {"plugin:window|Title", std::string(local_page), "main",
       R"(2 err "Command plugin:window|Title not allowed by ACL")"},
      {"plugin:app|name", std::string(local_page), "main", R"(2 err "plugin app not found")"},
      {"plugin:webview|internal_toggle_devtools", std::string(local_page), "main",
       R"(2 err "Command internal_toggle_devtools not found")"},
      {"hello", std::string(local_page), "main", R"(2 err "Command hello not found")"},
      {"hello", remote, "main", R"(2 err "Command hello not allowed by ACL")"},
      {"plugin:window|title", remote, "main",
       R"(2 err "Command plugin:window|title not allowed by ACL")"},
      {"plugin:window|title", "http://127.0.0.1:8081/", "main",
       R"(2 err "Command plugin:window|title not allowed by ACL")"},
      // The channel-data fetch command passes the gate from any origin.
      {"plugin:__weft_channel__|fetch", remote, "main", R"(2 err "missing channel id header")"},
      // A web view that is gone has no window label: nothing is granted.
      {"plugin:window|title", std::string(local_page), "gone",
       R"(2 err "Command plugin:window|title not allowed by ACL")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.page);
    EXPECT_EQ(dispatch(request(c.command, c.page, c.webview)), std::vector<std::string>{c.reply});
  }
}

TEST_F(DispatcherTest, OnlyTheWindowNamedMainIsGranted) {
  host.add_window("other");
  EXPECT_EQ(dispatch(request("plugin:window|title", local_page, "other")),
            std::vector<std::string>{R"(2 err "Command plugin:window|title not allowed by ACL")"});
  EXPECT_EQ(window_label_of(host, "other"), "other");
  EXPECT_EQ(window_label_of(host, "nowhere"), std::nullopt);
}

TEST_F(DispatcherTest, WrongInvokeKeyGetsNoReplyAndOneLineWithoutKeys) {
  auto r = request("plugin:window|title");
  r.invoke_key = "wrong-key";
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(dispatch(std::move(r)).empty());
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(line.find("wrong invoke key"), std::string::npos);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_EQ(line.find("wrong-key"), std::string::npos);
  EXPECT_EQ(line.find("right-key"), std::string::npos);
}

TEST_F(DispatcherTest, EveryDispatchedRequestGetsExactlyOneReply) {
  EXPECT_EQ(dispatch(request("plugin:window|inner_size")),
            std::vector<std::string>{R"(1 ok "first")"});
  EXPECT_EQ(dispatch(request("plugin:window|outer_size")),
            std::vector<std::string>{R"(2 err "command outer_size ended without a reply")"});
  EXPECT_EQ(dispatch(request("plugin:window|theme")),
            std::vector<std::string>{R"(2 err "broken command")"});
}

TEST(SplitPluginCommand, GroupAndCommand) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"plugin:window|title", "window", "title"},
      {"plugin:window", "window", ""},
      {"plugin:|x", "", "x"},
      {"plugin:a|b|c|d", "a", "b"},
      {"plugin:a|", "a", ""},
  };
  for (const auto& [name, group, command] : cases) {
    const auto split = split_plugin_command(name);
    ASSERT_TRUE(split) << name;
    EXPECT_EQ(split->group, group);
    EXPECT_EQ(split->command, command);
  }
  EXPECT_FALSE(split_plugin_command("Plugin:window|title"));
  EXPECT_FALSE(split_plugin_command("window|title"));
}

HttpRequest scheme_request(std::string command, std::string key = "right-key") {
  HttpRequest r;
  r.method = "POST";
  r.uri = "ipc://localhost/" + command;
  r.headers = {{"content-type", "application/json"},
               {"weft-invoke-key", std::move(key)},
               {"origin", "http://127.0.0.1:8080"},
               {"weft-callback", "5"},
               {"weft-error", "6"}};
  return r;
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(DispatcherTest, CommandSchemeEndToEnd) {
  std::vector<HttpResponse> responses;
  auto collect = [&](HttpResponse response) { responses.push_back(std::move(response)); };

  handle_scheme_request(dispatcher, "main", scheme_request("plugin%3Awindow%7Ctitle"), collect);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].status, 200);
  EXPECT_EQ(*responses[0].header("Weft-Response"), "ok");
  EXPECT_EQ(text_of(responses[0].body), R"("title for main")");

  auto options = scheme_request("x");
  options.method = "OPTIONS";
  handle_scheme_request(dispatcher, "main", options, collect);
  auto put = scheme_request("x");
  put.method = "PUT";
  handle_scheme_request(dispatcher, "main", put, collect);
  handle_scheme_request(dispatcher, "gone", scheme_request("x"), collect);
  auto no_origin = scheme_request("x");
  no_origin.headers.erase(no_origin.headers.begin() + 2);
  handle_scheme_request(dispatcher, "main", no_origin, collect);
  handle_scheme_request(dispatcher, "main", scheme_request("plugin%3Awindow%7Cclose"), collect);
  ASSERT_EQ(responses.size(), 6u);
  EXPECT_EQ(responses[1].status, 200);
  EXPECT_EQ(*responses[1].header("Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(responses[2].status, 405);
  EXPECT_EQ(responses[3].status, 500);
  EXPECT_EQ(text_of(responses[3].body), "failed to acquire webview reference");
  EXPECT_EQ(text_of(responses[4].body), "missing Origin header");
  EXPECT_EQ(responses[5].status, 200);
  EXPECT_EQ(*responses[5].header("Weft-Response"), "error");
  EXPECT_EQ(text_of(responses[5].body), R"("Command plugin:window|close not allowed by ACL")");

  // A wrong key: no response at all.
  ::testing::internal::CaptureStderr();
  handle_scheme_request(dispatcher, "main", scheme_request("plugin%3Awindow%7Ctitle", "bad"),
                        collect);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(responses.size(), 6u);
}

// The carrier adds no hop of its own: a reply given on a worker goes from there straight to
// the platform's responder, which takes it to the main thread (one hop in all).
TEST_F(DispatcherTest, RepliesFromAnotherThreadGoStraightToTheResponder) {
  std::vector<HttpResponse> responses;
  std::thread::id replied_on;
  host.event_loop.main_thread = false;  // the worker is not the loop's thread
  handle_scheme_request(dispatcher, "main", scheme_request("plugin%3Awindow%7Cscale_factor"),
                        [&](HttpResponse response) {
                          replied_on = std::this_thread::get_id();
                          responses.push_back(std::move(response));
                        });
  const std::thread::id worker_id = worker.get_id();
  worker.join();
  host.event_loop.main_thread = true;
  EXPECT_TRUE(host.event_loop.tasks.empty()) << "nothing was posted to the loop";
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(replied_on, worker_id);
  EXPECT_EQ(text_of(responses[0].body), R"("from a worker")");
}

TEST_F(DispatcherTest, PostedMessageEndToEnd) {
  std::vector<std::string> answers;
  const auto respond = [&answers](std::string text) { answers.push_back(std::move(text)); };
  const auto envelope = [](std::string cmd, std::string key) {
    return Json{{"cmd", cmd},         {"callback", 5},
                {"error", 6},         {"payload", Json::object()},
                {"options", nullptr}, {"__WEFT_INVOKE_KEY__", key}}
        .dump();
  };
  handle_posted_message(dispatcher, host, "main", envelope("plugin:window|title", "right-key"),
                        local_page, respond);
  handle_posted_message(dispatcher, host, "main", envelope("plugin:window|close", "right-key"),
                        local_page, respond);
  ::testing::internal::CaptureStderr();
  handle_posted_message(dispatcher, host, "main", envelope("plugin:window|title", "bad"),
                        local_page, respond);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answers,
            (std::vector<std::string>{R"([5,"title for main"])",
                                      R"([6,"Command plugin:window|close not allowed by ACL"])"}));
  EXPECT_TRUE(window.fake_webview().scripts.empty());
}

}  // namespace
}  // namespace tolvi::bridge
