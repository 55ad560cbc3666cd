// Command groups reached through both carriers' native paths, on the headless backend: the
// page's command-scheme requests and posted messages go through the scheme entries and the
// message handler the shell hands the backend, and the answers come back through the
// backend's responders. The app scheme is one more scheme entry.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell_harness.hpp"

namespace tolvi::shell {
namespace {
struct Handle {};
}  // namespace
}  // namespace tolvi::shell

template <>
struct tolvi::bridge::ResourceType<tolvi::shell::Handle> {
  static constexpr std::string_view name = "Handle";
};

namespace tolvi::shell {
namespace {

using platform::headless::Page;
using testing::command_request;
using testing::posted_envelope;
using testing::Shell;
using testing::text_of;
using testing::with_page;

// "plugin:worker|answer": answers from a thread of its own.
class WorkerGroup final : public bridge::CommandGroup {
 public:
  ~WorkerGroup() override {
    for (auto& thread : threads_) thread.join();
  }
  std::string_view name() const override { return "worker"; }
  bool has(std::string_view command) const override { return command == "answer"; }
  void run(std::string_view, bridge::InvokeRequest, bridge::Responder respond) override {
    threads_.emplace_back([respond = std::move(respond)] { respond(bridge::ok("from a worker")); });
  }
  void join() {
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

TEST(ShellCarriers, CommandSchemeRequestsReachTheGroupsAndAnswerThroughTheBackend) {
  struct Case {
    const char* name;
    platform::SchemeRequest request;
    int status;
    std::string kind;  // Weft-Response, "" for none
    std::string body;
  };
  const std::vector<Case> cases = {
      {"window title", command_request("plugin%3Awindow%7Ctitle", nlohmann::json::object()), 200,
       "ok", R"("Tolvi PRO")"},
      {"app name", command_request("plugin%3Aapp%7Cname", nullptr), 200, "ok", R"("Tolvi PRO")"},
      {"path join", command_request("plugin%3Apath%7Cjoin", {{"paths", {"a", "b"}}}), 200, "ok",
       R"("a/b")"},
      {"refused by the grant", command_request("plugin%3Awindow%7Cclose", nullptr), 200, "error",
       R"("Command plugin:window|close not allowed by ACL")"},
      {"from another origin",
       command_request("plugin%3Awindow%7Ctitle", nullptr, testing::shell_invoke_key,
                       "http://127.0.0.1:10"),
       200, "error", R"("Command plugin:window|title not allowed by ACL")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shell shell;
    with_page(shell, [&](Page& page) {
      auto exchange = page.request("ipc", c.request);
      ASSERT_NE(exchange, nullptr);
      shell.native->main_loop().run_pending();
      ASSERT_TRUE(exchange->response.has_value());
      EXPECT_TRUE(exchange->answered_on_main_thread);
      EXPECT_EQ(exchange->response->status, c.status);
      EXPECT_EQ(text_of(exchange->response->body), c.body);
      std::string kind;
      for (const auto& [name, value] : exchange->response->headers) {
        if (name == "Weft-Response") kind = value;
      }
      EXPECT_EQ(kind, c.kind);
    });
  }
}

TEST(ShellCarriers, AWrongInvokeKeyGetsNoAnswerOnEitherCarrier) {
  Shell shell;
  with_page(shell, [&](Page& page) {
    ::testing::internal::CaptureStderr();
    auto exchange = page.request("ipc", command_request("plugin%3Awindow%7Ctitle", nullptr, "bad"));
    page.post_message(posted_envelope("plugin:window|title", nullptr, "bad"));
    shell.native->main_loop().run_pending();
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(exchange, nullptr);
    EXPECT_FALSE(exchange->response.has_value());
    EXPECT_TRUE(page.answers.empty());
  });
}

TEST(ShellCarriers, PostedMessagesReachTheGroupsAndAreAnswered) {
  Shell shell;
  with_page(shell, [&](Page& page) {
    page.post_message(posted_envelope("plugin:window|title", nlohmann::json::object()));
    page.post_message(posted_envelope("plugin:window|close", nullptr));
    page.post_message(posted_envelope("plugin:path|basename", {{"path", "/a/b.txt"}}));
    shell.native->main_loop().run_pending();
    EXPECT_EQ(page.answers,
              (std::vector<std::string>{R"([11,"Tolvi PRO"])",
                                        R"([22,"Command plugin:window|close not allowed by ACL"])",
                                        R"([11,"b.txt"])"}));
  });
}

// A request counts as the hosted app's only when the sender's origin (the sending document's,
// or a command-scheme request's Origin) is the origin of the web view's last committed
// main-frame document, as the backend reported it: a frame of the app's origin inside a
// remote page is not the app, on either carrier.
TEST(ShellCarriers, RequestsAreJudgedAgainstTheCommittedDocument) {
  const std::string title = R"([11,"Tolvi PRO"])";
  const std::string refused = R"([22,"Command plugin:window|title not allowed by ACL"])";
  struct Case {
    const char* name;
    std::string committed;     // what the backend reported last
    std::string document_url;  // what the isolated world sent
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"the hosted page", std::string(testing::shell_address), std::string(testing::shell_address),
       title},
      {"after a same-document navigation", std::string(testing::shell_address),
       "http://127.0.0.1:9/settings#profile", title},
      {"a remote page that started a navigation to the hosted app", "http://127.0.0.2:9/",
       std::string(testing::shell_address), refused},
      {"the failure page shown in place of the hosted app", "about:blank",
       std::string(testing::shell_address), refused},
      {"a document on another port", std::string(testing::shell_address), "http://127.0.0.1:10/",
       refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shell shell;
    with_page(shell, [&](Page& page) {
      page.commit(c.committed);
      page.post_message(posted_envelope("plugin:window|title", nlohmann::json::object(),
                                        testing::shell_invoke_key, c.document_url));
      const std::string origin = support::Url::parse(c.document_url)->origin();
      auto exchange = page.request("ipc", command_request("plugin%3Awindow%7Ctitle", nullptr,
                                                          testing::shell_invoke_key, origin));
      shell.native->main_loop().run_pending();
      EXPECT_EQ(page.answers, std::vector<std::string>{c.answer});
      ASSERT_TRUE(exchange && exchange->response);
      // The same value as the posted answer's second member.
      const std::string value = c.answer.substr(4, c.answer.size() - 5);
      EXPECT_EQ(text_of(exchange->response->body), value);
    });
  }
}

// Each document gets an invoke key of its own: the page scripts injected while a document is
// shown hold the key of the next one, and a request with the key of a document that is gone
// gets nothing, on either carrier.
TEST(ShellCarriers, EachDocumentHasAnInvokeKeyOfItsOwn) {
  int made = 0;
  testing::ShellOptions options;
  options.make_invoke_key = [&made] { return "key-" + std::to_string(++made); };
  Shell shell(std::move(options));
  const auto holds_key = [](const Page& page, const std::string& key) {
    return page.setup().scripts.front().source.find(support::json_quote(key)) != std::string::npos;
  };
  const auto answered = [&](Page& page, const std::string& key) {
    page.answers.clear();
    page.post_message(posted_envelope("plugin:window|title", nullptr, key));
    auto exchange = page.request("ipc", command_request("plugin%3Awindow%7Ctitle", nullptr, key));
    shell.native->main_loop().run_pending();
    const bool scheme = exchange && exchange->response;
    EXPECT_EQ(scheme, page.answers.size() == 1) << key;
    return scheme;
  };
  ::testing::internal::CaptureStderr();
  shell.native->then([&] {
    Page& page = shell.native->window("main")->page();
    EXPECT_TRUE(holds_key(page, "key-1"));  // for the first document
    EXPECT_FALSE(answered(page, "key-1")) << "no document is shown yet";
    page.commit(std::string(testing::shell_address));
    EXPECT_TRUE(holds_key(page, "key-2"));
    EXPECT_TRUE(answered(page, "key-1"));
    EXPECT_FALSE(answered(page, "key-2"));
    page.navigate_within(std::string(testing::shell_address) + "#elsewhere");
    EXPECT_TRUE(answered(page, "key-1")) << "the same document";
    page.commit(std::string(testing::shell_address) + "next");
    EXPECT_FALSE(answered(page, "key-1"));
    EXPECT_TRUE(answered(page, "key-2"));
    EXPECT_TRUE(holds_key(page, "key-3"));
    shell.native->exit(0);
  });
  shell.app->run(shell::ignore_run_event);
  ::testing::internal::GetCapturedStderr();
}

// One hop: the command's answer goes from its thread straight to the backend's responder,
// which posts it once to the event loop; the page gets it when the loop runs that task.
TEST(ShellCarriers, AnAnswerFromAnotherThreadReachesThePageInOneHop) {
  WorkerGroup* worker = nullptr;
  testing::ShellOptions options;
  options.groups.push_back([&](bridge::Host&) {
    auto group = std::make_unique<WorkerGroup>();
    worker = group.get();
    return group;
  });
  options.granted.push_back("plugin:worker|answer");
  Shell shell(std::move(options));
  with_page(shell, [&](Page& page) {
    auto exchange = page.request("ipc", command_request("plugin%3Aworker%7Canswer", nullptr));
    page.post_message(posted_envelope("plugin:worker|answer", nullptr));
    worker->join();
    ASSERT_NE(exchange, nullptr);
    EXPECT_FALSE(exchange->response.has_value());
    EXPECT_TRUE(page.answers.empty());
    EXPECT_EQ(shell.native->main_loop().pending(), 2u) << "one task per answer";
    EXPECT_EQ(shell.native->main_loop().run_pending(), 2u) << "and nothing further";
    ASSERT_TRUE(exchange->response.has_value());
    EXPECT_FALSE(exchange->responder_called_on_main_thread) << "the shell made no hop of its own";
    EXPECT_TRUE(exchange->answered_on_main_thread);
    EXPECT_EQ(text_of(exchange->response->body), R"("from a worker")");
    EXPECT_EQ(page.answers, std::vector<std::string>{R"([11,"from a worker"])"});
  });
}

// A posted call that takes raw bytes as an ArrayBuffer: short bytes come back as numbers in
// the ArrayBuffer form, long ones are parked for the page, which fetches them over the
// command scheme as they are. Without the option the bytes come back as numbers.
TEST(ShellCarriers, RawBytesAnswersToPostedCallsStayRawBytes) {
  const auto envelope = [](const nlohmann::json& payload, bool buffers) {
    nlohmann::json envelope =
        nlohmann::json::parse(testing::command_envelope("plugin:image|rgba", payload));
    envelope["options"] = {{"customProtocolIpcBlocked", !buffers}, {"arrayBufferReply", buffers}};
    return std::string(testing::shell_address) + "\n" + envelope.dump();
  };
  Shell shell;
  with_page(shell, [&](Page& page) {
    const auto image = [&](int width, int height) {
      page.answers.clear();
      page.post_message(posted_envelope(
          "plugin:image|new", {{"rgba", std::vector<int>(std::size_t(width * height * 4), 7)},
                               {"width", width},
                               {"height", height}}));
      shell.native->main_loop().run_pending();
      EXPECT_EQ(page.answers.size(), 1u);
      return nlohmann::json::parse(page.answers.at(0)).at(1).get<std::uint32_t>();
    };
    const std::uint32_t small = image(2, 1);
    const std::uint32_t large = image(32, 32);  // 4096 bytes: parked

    page.answers.clear();
    page.post_message(envelope({{"rid", small}}, true));
    page.post_message(envelope({{"rid", small}}, false));
    page.post_message(envelope({{"rid", large}}, true));
    shell.native->main_loop().run_pending();
    ASSERT_EQ(page.answers.size(), 3u);
    EXPECT_EQ(page.answers[0], "[11,[7,7,7,7,7,7,7,7],1]");
    EXPECT_EQ(page.answers[1], "[11,[7,7,7,7,7,7,7,7]]");
    const nlohmann::json parked = nlohmann::json::parse(page.answers[2]);
    ASSERT_EQ(parked.size(), 4u) << page.answers[2];
    EXPECT_EQ(parked[0], 11);
    EXPECT_EQ(parked[2], 2);
    EXPECT_EQ(parked[3], 22);

    auto fetch = command_request("plugin%3A__weft_channel__%7Cfetch", nullptr);
    fetch.headers.emplace_back("Weft-Channel-Id", std::to_string(parked[1].get<std::uint32_t>()));
    auto exchange = page.request("ipc", fetch);
    shell.native->main_loop().run_pending();
    ASSERT_TRUE(exchange && exchange->response.has_value());
    EXPECT_EQ(exchange->response->body, std::vector<std::uint8_t>(4096, 7));
    auto again = page.request("ipc", fetch);
    shell.native->main_loop().run_pending();
    ASSERT_TRUE(again && again->response.has_value());
    EXPECT_EQ(text_of(again->response->body), R"("data not found")") << "fetched once";
  });
}

// plugin:resources|close is granted: it closes an id of the calling page's table once.
TEST(ShellCarriers, ThePageClosesItsResources) {
  Shell shell;
  with_page(shell, [&](Page& page) {
    const auto rid = shell.app->resources("main")->add(std::make_shared<Handle>());
    const std::string invalid = R"([22,"resource id )" + std::to_string(rid) + R"( is invalid"])";
    page.post_message(posted_envelope("plugin:resources|close", {{"rid", rid}}));
    page.post_message(posted_envelope("plugin:resources|close", {{"rid", rid}}));
    auto exchange =
        page.request("ipc", command_request("plugin%3Aresources%7Cclose", {{"rid", rid}}));
    shell.native->main_loop().run_pending();
    EXPECT_EQ(page.answers, (std::vector<std::string>{"[11,null]", invalid}));
    ASSERT_TRUE(exchange && exchange->response);
    EXPECT_EQ(text_of(exchange->response->body),
              R"("resource id )" + std::to_string(rid) + R"( is invalid")");
  });
}

TEST(ShellCarriers, TheAppSchemeIsOneMoreSchemeEntry) {
  Shell shell;
  with_page(shell, [&](Page& page) {
    platform::SchemeRequest request;
    request.method = "GET";
    request.uri = "weft://localhost/index.html";
    auto exchange = page.request("weft", request);
    ASSERT_NE(exchange, nullptr);
    shell.native->main_loop().run_pending();
    ASSERT_TRUE(exchange->response.has_value());
    // No compiled-in assets: the miss names the path and allows the window's own origin.
    EXPECT_EQ(exchange->response->status, 500);
    EXPECT_EQ(text_of(exchange->response->body), "asset not found: index.html");
    EXPECT_TRUE(std::ranges::find(exchange->response->headers,
                                  std::pair<std::string, std::string>{"Access-Control-Allow-Origin",
                                                                      "http://127.0.0.1:9"}) !=
                exchange->response->headers.end());
  });
}

}  // namespace
}  // namespace tolvi::shell
