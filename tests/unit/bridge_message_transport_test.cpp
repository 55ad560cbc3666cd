// The posted-message carrier: envelope parsing, page checks and reply texts.

#include "bridge/message_transport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "fake_host.hpp"

namespace tolvi::bridge {
namespace {

// Both flags are true and the header map is filled because the next test shows that absent options
// give false and empty. A member the parser skipped would therefore fail its comparison here.
TEST(Envelope, ParsesEveryMember) {
  // 4294967295 is the largest u32, so the error id is accepted at the very top of its range. One
  // more, 4294967296, is refused as a callback id in the refusal cases below.
  auto envelope = parse_envelope(
      R"({"cmd":"plugin:app|name","callback":1,"error":4294967295,
      "payload":{"a":[1]},"options":{"headers":{"X-One":"1"},"customProtocolIpcBlocked":true,
      "arrayBufferReply":true},
      "__WEFT_INVOKE_KEY__":"key"})");
  ASSERT_TRUE(envelope) << envelope.error();
  EXPECT_EQ(envelope->cmd, "plugin:app|name");
  EXPECT_EQ(envelope->callback, 1u);
  EXPECT_EQ(envelope->error, 4294967295u);
  EXPECT_EQ(envelope->payload, Json::parse(R"({"a":[1]})"));
  EXPECT_EQ(envelope->headers, (std::map<std::string, std::string>{{"X-One", "1"}}));
  EXPECT_TRUE(envelope->custom_protocol_ipc_blocked);
  EXPECT_TRUE(envelope->array_buffer_reply);
  EXPECT_EQ(envelope->invoke_key, "key");
}

TEST(Envelope, OptionsMayBeNullAbsentOrPartial) {
  // Each entry is spliced in right after the payload and brings its own leading comma, so the
  // empty entry still leaves valid JSON with no options member at all.
  const std::vector<std::string> options = {"", R"(,"options":null)", R"(,"options":{})",
                                            R"(,"options":{"headers":null})"};
  for (const auto& member : options) {
    SCOPED_TRACE(member);
    auto envelope = parse_envelope(R"({"cmd":"c","callback":1,"error":2,"payload":null)" + member +
                                   R"(,"__WEFT_INVOKE_KEY__":"k"})");
    ASSERT_TRUE(envelope) << envelope.error();
    EXPECT_TRUE(envelope->headers.empty());
    EXPECT_FALSE(envelope->custom_protocol_ipc_blocked);
    EXPECT_FALSE(envelope->array_buffer_reply);
  }
}

// The messages are compared as whole strings, so their wording is part of what callers can rely on
// and a reworded message fails here.
TEST(Envelope, RefusalsDescribeTheFault) {
  // The tail supplies the key and the closing brace, so a case only writes the members before it.
  // The cases about a missing key or broken text leave the tail out and end on their own.
  const std::string tail = R"(,"__WEFT_INVOKE_KEY__":"k"})";
  // An integer outside the u32 range is an "invalid value" (-1, 4294967296), while a number of the
  // wrong kind is an "invalid type" (1.5). In the last case the text is 7 characters long, so the
  // end of input is reported at column 8.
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
      {R"({"cmd":"c","callback":1,"error":2,"options":{"arrayBufferReply":1})" + tail,
       "invalid type: integer `1`, expected a boolean"},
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

// The head is read with the same rules and messages as the whole envelope; only a fault in
// the options, which the head does not read, is left to the whole read.
TEST(EnvelopeHead, AgreesWithTheWholeEnvelope) {
  const std::string tail = R"(,"__WEFT_INVOKE_KEY__":"k"})";
  // Some texts probe where a reader of the head alone could drift from a full parse. The first has
  // a second "cmd" inside the payload, which must not be taken for the outer one. Others repeat
  // "cmd", put text after the closing brace or nest 200 arrays. The test fixes no outcome for
  // these, only that both readers agree on it.
  const std::vector<std::string> texts = {
      R"({"cmd":"c","callback":1,"error":4294967295,"payload":{"cmd":5},"options":{"headers":{"X":"1"}})" +
          tail,
      R"({"callback":1,"error":2)" + tail,
      R"({"cmd":5,"callback":1,"error":2)" + tail,
      R"({"cmd":{"a":[1]},"callback":1,"error":2)" + tail,
      R"({"cmd":["a"],"callback":1,"error":2)" + tail,
      R"({"cmd":"c","callback":-1,"error":2)" + tail,
      R"({"cmd":"c","callback":4294967296,"error":2)" + tail,
      R"({"cmd":"c","callback":1.5,"error":2)" + tail,
      R"({"cmd":"c","callback":null,"error":2)" + tail,
      R"({"cmd":"c","callback":1)" + tail,
      R"({"cmd":"c","cmd":"d","callback":1,"error":2)" + tail,
      R"({"cmd":"c","callback":1,"error":2,"__WEFT_INVOKE_KEY__":7})",
      R"({"cmd":"c","callback":1,"error":2})",
      R"({"cmd":"c","callback":1,"error":2,"options":{"headers":{"a":1}}})",
      R"([1])",
      R"("text")",
      R"(12)",
      R"({"cmd":)",
      R"({"cmd":"c"} x)",
      std::string(200, '[') + std::string(200, ']'),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto whole = parse_envelope(text);
    const auto head = parse_envelope_head(text);
    // The head may not be stricter than the whole read: whatever the whole read accepts, the head
    // must accept too, with the same four values.
    if (whole) {
      ASSERT_TRUE(head) << head.error();
      EXPECT_EQ(head->cmd, whole->cmd);
      EXPECT_EQ(head->callback, whole->callback);
      EXPECT_EQ(head->error, whole->error);
      EXPECT_EQ(head->invoke_key, whole->invoke_key);
    } else if (head) {
      EXPECT_EQ(whole.error(), "invalid type: integer `1`, expected a string");
    } else {
      EXPECT_EQ(head.error(), whole.error());
    }
  }
}

// The first line feed ends the header line. A tab in that line separates the URL from the kind,
// and without a tab the message is a plain envelope. The data: URL shows that a space does not end
// the URL.
TEST(PostedMessageText, SplitsTheDocumentUrlAndKindFromTheFirstLine) {
  using Kind = PostedMessage::Kind;
  struct Case {
    std::string text;
    Kind kind;
    std::string url;
    std::string body;
  };
  // An empty URL or an empty body still splits. The split looks at the form only, and an empty
  // document URL is turned away later, by handle_posted_message.
  const std::vector<Case> cases = {
      {"https://app.tolvi.pro/\n{}", Kind::envelope, "https://app.tolvi.pro/", "{}"},
      // Whatever the page wrote stays the envelope, line feeds and tabs included.
      {"https://a/\nhttps://b/\tbatch\n{}", Kind::envelope, "https://a/", "https://b/\tbatch\n{}"},
      {"\n{}", Kind::envelope, "", "{}"},
      {"https://a/\n", Kind::envelope, "https://a/", ""},
      {"https://a/\tbatch\n{}\n{}", Kind::batch, "https://a/", "{}\n{}"},
      {"https://a/\tpoll\n12", Kind::poll, "https://a/", "12"},
      {"data:text/html,a b\tpoll\n3", Kind::poll, "data:text/html,a b", "3"},
  };
  for (const Case& c : cases) {
    const auto message = split_posted_message(c.text);
    ASSERT_TRUE(message) << c.text;
    EXPECT_EQ(message->kind, c.kind) << c.text;
    EXPECT_EQ(message->document_url, c.url);
    EXPECT_EQ(message->body, c.body);
  }
  // Three ways to be refused: no line feed at all, a kind that only begins like a known one
  // ("batches"), and a tab with no kind after it.
  for (const std::string text :
       {"{\"cmd\":\"x\"}", "https://a/\tbatches\n{}", "https://a/\t\n{}"}) {
    EXPECT_FALSE(split_posted_message(text)) << text;
  }
}

// 7 is the id for success and 8 the id for failure. Only the one that matches the outcome appears
// in the text, so the page learns the result from which id comes back.
TEST(ReplyText, PairsTheCallbackIdWithTheOutcome) {
  EXPECT_EQ(reply_text(OkJson{R"({"a":1})"}, 7, 8), R"([7,{"a":1}])");
  // The JSON text is passed on unchanged, and a "__proto__" member stays an ordinary part of it.
  EXPECT_EQ(reply_text(OkJson{R"({"__proto__":{"x":1}})"}, 7, 8), R"([7,{"__proto__":{"x":1}}])");
  // Bytes are written as an array of unsigned numbers, so 255 stays 255, and no bytes give an
  // empty array rather than null.
  EXPECT_EQ(reply_text(OkBytes{{1, 2, 255}}, 7, 8), "[7,[1,2,255]]");
  EXPECT_EQ(reply_text(OkBytes{}, 7, 8), "[7,[]]");
  EXPECT_EQ(reply_text(err("plugin x not found"), 7, 8), R"([8,"plugin x not found"])");
  // An id above the signed 32-bit range must be printed unsigned; as a signed number it would come
  // out as -1.
  EXPECT_EQ(reply_text(OkJson{"null"}, 4294967295u, 8), "[4294967295,null]");
}

// The body is not JSON on purpose. Had it been parsed, an error would have reached the page's
// console as in the next test, so the empty script list shows that the URL and the web view are
// checked before the body is read.
TEST(PostedMessage, IsIgnoredWithoutAnAbsoluteDocumentUrlOrWebView) {
  testing::FakeHost host;
  auto& view = host.add_window("main").page();
  Dispatcher dispatcher(host, "key");
  int answers = 0;
  const auto respond = [&answers](std::string) { ++answers; };
  const std::string app = "https://app.tolvi.pro/";
  handle_posted_message(dispatcher, host, "main", "", "not json", app, respond);
  handle_posted_message(dispatcher, host, "main", "/relative", "not json", app, respond);
  handle_posted_message(dispatcher, host, "gone", app, "not json", app, respond);
  EXPECT_TRUE(view.scripts.empty());
  EXPECT_EQ(answers, 0);
}

// Without an error id there is no complete pair of ids to answer with, so the fault is written to
// the page's console and respond is never called.
TEST(PostedMessage, MalformedEnvelopeReportsToThePageConsole) {
  testing::FakeHost host;
  auto& view = host.add_window("main").page();
  Dispatcher dispatcher(host, "key");
  int answers = 0;
  handle_posted_message(dispatcher, host, "main", "https://app.tolvi.pro/",
                        R"({"cmd":"x","callback":1})", "https://app.tolvi.pro/",
                        [&answers](std::string) { ++answers; });
  EXPECT_EQ(answers, 0);
  ASSERT_EQ(view.scripts.size(), 1u);
  // The message is placed in the script as a quoted string literal, so its text cannot end the
  // call early.
  EXPECT_EQ(view.scripts[0], R"(console.error("missing field `error`"))");
}

}  // namespace
}  // namespace tolvi::bridge
