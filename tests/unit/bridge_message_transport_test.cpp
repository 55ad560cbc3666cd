// The posted-message carrier: envelope parsing, page checks and reply scripts.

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

TEST(ReplyScript, CallsRunCallbackWithTheOutcome) {
  EXPECT_EQ(reply_script(OkJson{R"({"a":1})"}, 7, 8), R"(window.__WEFT__.runCallback(7, {"a":1}))");
  EXPECT_EQ(reply_script(OkBytes{{1, 2, 255}}, 7, 8), "window.__WEFT__.runCallback(7, [1,2,255])");
  EXPECT_EQ(reply_script(OkBytes{}, 7, 8), "window.__WEFT__.runCallback(7, [])");
  EXPECT_EQ(reply_script(err("plugin x not found"), 7, 8),
            R"(window.__WEFT__.runCallback(8, "plugin x not found"))");
}

// A JSON array text of exactly `size` bytes: ["aaa..."] with a quote and
// backslash inside.
std::string array_text(std::size_t size) {
  std::string text = R"(["'\\)";
  text.append(size - text.size() - 2, 'a');
  text += "\"]";
  return text;
}

TEST(ReplyScript, ValuesOver10240BytesStartingWithABracketGoThroughJsonParse) {
  const std::string at_limit = array_text(10240);
  ASSERT_EQ(at_limit.size(), 10240u);
  EXPECT_EQ(reply_script(OkJson{at_limit}, 1, 2),
            "window.__WEFT__.runCallback(1, " + at_limit + ")");

  const std::string over = array_text(10241);
  const std::string escaped = R"(["\'\\\\)" + std::string(10241 - 7, 'a') + "\"]";
  EXPECT_EQ(reply_script(OkJson{over}, 1, 2),
            "window.__WEFT__.runCallback(1, JSON.parse('" + escaped + "'))");

  // A long string value does not start with "{" or "[": inserted as it is.
  const std::string long_string = "\"" + std::string(20000, 'b') + "\"";
  EXPECT_EQ(reply_script(OkJson{long_string}, 1, 2),
            "window.__WEFT__.runCallback(1, " + long_string + ")");
}

TEST(ReplyScript, ProtoMembersSurviveAsData) {
  // In an object literal "__proto__" would set the prototype instead of a
  // member.
  EXPECT_EQ(script_value(R"({"__proto__":{"x":1}})"), R"(JSON.parse('{"__proto__":{"x":1}}'))");
}

TEST(PostedMessage, IsIgnoredWithoutAnAbsolutePageUrlOrWebView) {
  testing::FakeHost host;
  auto& view = host.add_window("main").fake_webview();
  Dispatcher dispatcher(host, "key");
  handle_posted_message(dispatcher, host, "main", "not json", "");
  handle_posted_message(dispatcher, host, "main", "not json", "/relative");
  handle_posted_message(dispatcher, host, "gone", "not json", "https://app.tolvi.pro/");
  EXPECT_TRUE(view.scripts.empty());
}

TEST(PostedMessage, MalformedEnvelopeReportsToThePageConsole) {
  testing::FakeHost host;
  auto& view = host.add_window("main").fake_webview();
  Dispatcher dispatcher(host, "key");
  handle_posted_message(dispatcher, host, "main", R"({"cmd":"x","callback":1})",
                        "https://app.tolvi.pro/");
  ASSERT_EQ(view.scripts.size(), 1u);
  EXPECT_EQ(view.scripts[0], R"(console.error("missing field `error`"))");
}

}  // namespace
}  // namespace tolvi::bridge
