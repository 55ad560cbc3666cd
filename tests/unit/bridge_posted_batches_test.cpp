// Batch messages: calls posted together are answered together, a later call does not hold
// the others back, and its replies go only to the document that sent the batch.

#include "bridge/posted_batches.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>

#include "bridge/dispatcher.hpp"
#include "bridge/message_transport.hpp"
#include "context/context.hpp"
#include "fake_host.hpp"

namespace tolvi::bridge {
namespace {

constexpr std::string_view local_page = "http://127.0.0.1:8080/app/index.html?x#y";

// "title" answers at once, "outer_size" never, and "scale_factor" keeps its responder for
// the test to answer.
class TestGroup final : public CommandGroup {
 public:
  explicit TestGroup(std::vector<Responder>& held) : held_(held) {}
  std::string_view name() const override { return "window"; }
  bool has(std::string_view command) const override {
    return command == "title" || command == "outer_size" || command == "scale_factor";
  }
  void run(std::string_view command, InvokeRequest, Responder respond) override {
    if (command == "title") respond(ok("title"));
    if (command == "scale_factor") held_.push_back(std::move(respond));
  }

 private:
  std::vector<Responder>& held_;
};

// An envelope for `command` whose error id is its callback id + 1000.
std::string envelope(std::string_view command, std::uint32_t callback,
                     std::string_view key = "right-key") {
  return Json{{"cmd", "plugin:window|" + std::string(command)},
              {"callback", callback},
              {"error", callback + 1000},
              {"payload", Json::object()},
              {"__WEFT_INVOKE_KEY__", key}}
      .dump();
}

std::string lines(const std::vector<std::string>& texts) {
  std::string joined;
  for (const auto& text : texts) joined += (joined.empty() ? "" : "\n") + text;
  return joined;
}

struct PostedBatchTest : ::testing::Test {
  context::Context ctx = context::make_context_for("http://127.0.0.1:8080/");
  testing::FakeHost host{&ctx};
  platform::headless::HeadlessWindow& window = host.add_window("main");
  std::vector<Responder> held;
  Dispatcher dispatcher{host, "right-key"};
  PostedBatches batches{dispatcher, host};
  std::vector<std::string> answers;

  PostedBatchTest() {
    host.add_window("other");
    dispatcher.add_group(std::make_unique<TestGroup>(held));
  }

  PostedBatches::Respond respond() {
    return [this](std::string text) { answers.push_back(std::move(text)); };
  }
  void run(const std::vector<std::string>& envelopes) {
    batches.run("main", local_page, lines(envelopes), local_page, respond());
  }
  void poll(std::string_view token, std::string_view url = local_page,
            const std::string& webview = "main") {
    batches.poll(webview, url, token, respond());
  }
  // The token the last answer names.
  std::string token() const { return answers.back().substr(0, answers.back().find('\n')); }
};

// What a batch of quick calls gets is what the same calls get one message each, in call
// order, in one answer given before the batch's message returns: refusals, calls that get
// no reply, commands that end without one and texts that go to the console included.
TEST_F(PostedBatchTest, QuickCallsAreAnsweredAtOnceAsTheyAreOneByOne) {
  const std::vector<std::string> envelopes = {
      envelope("title", 1),
      Json{{"cmd", "plugin:window|close"},
           {"callback", 3},
           {"error", 4},
           {"__WEFT_INVOKE_KEY__", "right-key"}}
          .dump(),
      envelope("title", 5, "wrong-key"),
      "{",
      envelope("outer_size", 7),
      envelope("title", 9),
  };
  std::vector<std::string> one_by_one;
  ::testing::internal::CaptureStderr();
  for (const auto& text : envelopes) {
    handle_posted_message(dispatcher, host, "main", local_page, text, local_page,
                          [&](std::string reply) { one_by_one.push_back(std::move(reply)); });
  }
  run(envelopes);
  ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(one_by_one,
            (std::vector<std::string>{
                R"([1,"title"])", R"([4,"Command plugin:window|close not allowed by ACL"])",
                R"([1007,"command outer_size ended without a reply"])", R"([9,"title"])"}));
  EXPECT_EQ(answers, std::vector<std::string>{"\n[" + one_by_one[0] + "," + one_by_one[1] + "," +
                                              one_by_one[2] + "," + one_by_one[3] + "]"});
  // The malformed text went to the console each time.
  EXPECT_EQ(window.page().scripts.size(), 2u);
  EXPECT_EQ(host.loop().pending(), 0u);
  EXPECT_EQ(batches.open_batches(), 0u);
}

TEST_F(PostedBatchTest, ALaterCallDoesNotHoldTheOthersBack) {
  run({envelope("scale_factor", 1), envelope("title", 3)});
  ASSERT_EQ(answers.size(), 1u);
  const std::string batch = token();
  EXPECT_FALSE(batch.empty());
  EXPECT_EQ(answers[0], batch + "\n[[3,\"title\"]]");

  // The poll waits for the later reply, which comes from another thread.
  poll(batch);
  EXPECT_EQ(answers.size(), 1u);
  ASSERT_EQ(held.size(), 1u);
  std::thread worker([respond = std::move(held[0])] { respond(ok("late")); });
  host.loop().run_until([&] { return answers.size() == 2; });
  worker.join();
  EXPECT_EQ(answers[1], "\n[[1,\"late\"]]");
  EXPECT_EQ(batches.open_batches(), 0u);
}

TEST_F(PostedBatchTest, RepliesOfOneTurnGoInOneAnswer) {
  run({envelope("scale_factor", 1), envelope("scale_factor", 3), envelope("scale_factor", 5)});
  // Nothing is ready: the batch's own message waits for the first replies.
  EXPECT_TRUE(answers.empty());
  ASSERT_EQ(held.size(), 3u);
  held[0](ok("a"));
  held[1](err("b"));
  EXPECT_TRUE(answers.empty()) << "sent when the turn's tasks have run";
  host.loop().run_pending();
  ASSERT_EQ(answers.size(), 1u);
  const std::string batch = token();
  EXPECT_EQ(answers[0], batch + "\n[[1,\"a\"],[1003,\"b\"]]");

  // A reply ready before the poll waits for it; the last answer names no token.
  held[2](ok("c"));
  host.loop().run_pending();
  EXPECT_EQ(answers.size(), 1u);
  poll(batch);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], "\n[[5,\"c\"]]");
  EXPECT_EQ(batches.open_batches(), 0u);
}

TEST_F(PostedBatchTest, ALaterCallThatEndsWithoutAReplyIsStillAnswered) {
  run({envelope("scale_factor", 1), envelope("title", 3)});
  const std::string batch = token();
  poll(batch);
  held.clear();  // the command lets go of its responder without answering
  host.loop().run_pending();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], "\n[[1001,\"command scale_factor ended without a reply\"]]");
  EXPECT_EQ(batches.open_batches(), 0u);
}

// Only the document that sent a batch takes its replies; anything else polling is never
// answered, and the batch still answers its own document afterwards.
TEST_F(PostedBatchTest, APollIsTakenOnlyFromTheBatchsDocument) {
  run({envelope("scale_factor", 1), envelope("title", 3)});
  const std::string batch = token();
  held[0](ok("late"));
  host.loop().run_pending();

  poll(batch, "https://remote.example/");
  poll(batch, "http://127.0.0.1:8080/app/other.html");
  poll(batch, local_page, "other");
  poll(batch, local_page, "gone");
  for (const std::string wrong : {"", "0", "99", "1x", "-1", "99999999999999999999999"}) {
    poll(wrong);
  }
  EXPECT_EQ(answers.size(), 1u);
  poll(batch);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], "\n[[1,\"late\"]]");
  // Answered whole, the batch is gone: the same token is not answered again.
  poll(batch);
  EXPECT_EQ(answers.size(), 2u);
}

TEST_F(PostedBatchTest, ANewDocumentTakesNothingOfTheOldOnesBatches) {
  run({envelope("scale_factor", 1), envelope("title", 3)});
  const std::string batch = token();
  // The same URL committed again is a new document.
  window.page().commit(std::string(local_page));
  held[0](ok("late"));
  host.loop().run_pending();
  poll(batch);
  EXPECT_EQ(answers.size(), 1u);
  // The shell drops them when the document goes.
  batches.forget_webview("main");
  EXPECT_EQ(batches.open_batches(), 0u);
}

TEST_F(PostedBatchTest, ASecondPollWhileOneWaitsIsIgnored) {
  run({envelope("scale_factor", 1), envelope("title", 3)});
  const std::string batch = token();
  poll(batch);
  poll(batch);
  held[0](ok("late"));
  host.loop().run_pending();
  EXPECT_EQ(answers, (std::vector<std::string>{batch + "\n[[3,\"title\"]]", "\n[[1,\"late\"]]"}));
}

}  // namespace
}  // namespace tolvi::bridge
