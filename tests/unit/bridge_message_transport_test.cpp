// The posted-message carrier: envelope parsing, page checks and reply texts.

#include "bridge/message_transport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "fake_host.hpp"

namespace tolvi::bridge {
namespace {

TEST(Envelope, ParsesEveryMember) {
  auto envelope = parse_envelope(
      R"({"cmd":"plugin:app|name","callback":1,"error":4294967295,
      "payload":{"a":[1]},"options":{"headers":{"X-One":"1"},"customProtocolIpcBlocked":true},
      "__WEFT_INVOKE_KEY__":"key"})");
  ASSERT_TRUE(envelope) << envelope.error();
  EXPECT_EQ(envelope->cmd, "plugin:app|name");
  EXPECT_EQ(envelope->callback, 1u);
  EXPECT_EQ(envelope->error, 4294967295u);
  EXPECT_EQ(envelope->payload, Json::parse(R"({"a":[1]})"));
  EXPECT_EQ(envelope->headers, (std::map<std::string, std::string>{{"X-One", "1"}}));
  EXPECT_TRUE(envelope->custom_protocol_ipc_blocked);
  EXPECT_EQ(envelope->invoke_key, "key");
}

TEST(Envelope, OptionsMayBeNullAbsentOrPartial) {
  const std::vector<std::string> options = {"", R"(,"options":null)", R"(,"options":{})",
                                            R"(,"options":{"headers":null})"};
  for (const auto& member : options) {
    SCOPED_TRACE(member);
    auto envelope = parse_envelope(R"({"cmd":"c","callback":1,"error":2,"payload":null)" + member +
                                   R"(,"__WEFT_INVOKE_KEY__":"k"})");
    ASSERT_TRUE(envelope) << envelope.error();
    EXPECT_TRUE(envelope->headers.empty());
    EXPECT_FALSE(envelope->custom_protocol_ipc_blocked);
  }
}

TEST(Envelope, RefusalsDescribeTheFault) {
  const std::string tail = R"(,"__WEFT_INVOKE_KEY__":"k"})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"callback":1,"error":2)" + tail, "missing field `cmd`"},
      {R"({"cmd":5,"callback":1,"error":2)" + tail, "invalid type: integer `5`, expected a string"},
      {R"({"cmd":"c","callback":-1,"error":2)" + tail, "invalid value: integer `-1`, expected u32"},
      {R"({"cmd":"c","callback":4294967296,"error":2)" + tail,
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"cmd":"c","callback":1.5,"error":2)" + tail,
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"cmd":"c","callback":1)" + tail, "missing field `error`"},
      {R"({"cmd":"c","callback":1,"error":2,"options":{"headers":{"a":1}})" + tail,
       "invalid type: integer `1`, expected a string"},
      {R"({"cmd":"c","callback":1,"error":2})", "missing field `__WEFT_INVOKE_KEY__`"},
      {R"([1])", "invalid type: sequence, expected an invoke message object"},
      {R"({"cmd":)",
       "parse error at line 1, column 8: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto envelope = parse_envelope(text);
    ASSERT_FALSE(envelope);
    EXPECT_EQ(envelope.error(), message);
  }
}

TEST(ReplyText, PairsTheCallbackIdWithTheOutcome) {
  EXPECT_EQ(reply_text(OkJson{R"({"a":1})"}, 7, 8), R"([7,{"a":1}])");
  EXPECT_EQ(reply_text(OkJson{R"({"__proto__":{"x":1}})"}, 7, 8), R"([7,{"__proto__":{"x":1}}])");
  EXPECT_EQ(reply_text(OkBytes{{1, 2, 255}}, 7, 8), "[7,[1,2,255]]");
  EXPECT_EQ(reply_text(OkBytes{}, 7, 8), "[7,[]]");
  EXPECT_EQ(reply_text(err("plugin x not found"), 7, 8), R"([8,"plugin x not found"])");
  EXPECT_EQ(reply_text(OkJson{"null"}, 4294967295u, 8), "[4294967295,null]");
}

TEST(PostedMessage, IsIgnoredWithoutAnAbsolutePageUrlOrWebView) {
  testing::FakeHost host;
  auto& view = host.add_window("main").fake_webview();
  Dispatcher dispatcher(host, "key");
  int answers = 0;
  const auto respond = [&answers](std::string) { ++answers; };
  handle_posted_message(dispatcher, host, "main", "not json", "", respond);
  handle_posted_message(dispatcher, host, "main", "not json", "/relative", respond);
  handle_posted_message(dispatcher, host, "gone", "not json", "https://app.tolvi.pro/", respond);
  EXPECT_TRUE(view.scripts.empty());
  EXPECT_EQ(answers, 0);
}

TEST(PostedMessage, MalformedEnvelopeReportsToThePageConsole) {
  testing::FakeHost host;
  auto& view = host.add_window("main").fake_webview();
  Dispatcher dispatcher(host, "key");
  int answers = 0;
  handle_posted_message(dispatcher, host, "main", R"({"cmd":"x","callback":1})",
                        "https://app.tolvi.pro/", [&answers](std::string) { ++answers; });
  EXPECT_EQ(answers, 0);
  ASSERT_EQ(view.scripts.size(), 1u);
  EXPECT_EQ(view.scripts[0], R"(console.error("missing field `error`"))");
}

}  // namespace
}  // namespace tolvi::bridge
