// Argument decoding and its three refusal texts.

#include "bridge/args.hpp"

#include <gtest/gtest.h>

namespace tolvi::bridge {
namespace {

// The type asked for decides how a member is read, so one body can serve all the decoders, from
// plain numbers to event targets and channel references.
TEST(Args, DecodesMembersOfTheJsonBody) {
  const Body body = Json::parse(R"({"s":"text","n":5,"neg":-3,"f":1.5,"b":true,
      "target":{"kind":"Window","label":"main"},"event":"weft:window-resized",
      "handler":"__CHANNEL__:+42","any":[1,{"x":null}]})");
  // The command name matters only for refusal texts here. The body is declared first and so
  // outlives the Args built on it.
  const Args args("listen", body);
  // value() throws when the result holds an error, so an unexpected refusal fails the test here.
  EXPECT_EQ(args.required<std::string>("s").value(), "text");
  EXPECT_EQ(args.required<std::uint32_t>("n").value(), 5u);
  EXPECT_EQ(args.required<std::int32_t>("neg").value(), -3);
  EXPECT_EQ(args.required<double>("f").value(), 1.5);
  // A JSON integer is accepted where a double is wanted, 5 giving 5.0. The other way round is
  // refused, as RefusalTexts shows for 2.5.
  EXPECT_EQ(args.required<double>("n").value(), 5.0);
  EXPECT_TRUE(args.required<bool>("b").value());
  EXPECT_EQ(args.required<EventTarget>("target").value(),
            (EventTarget{EventTarget::Kind::window, "main"}));
  EXPECT_EQ(args.required<EventName>("event").value().value, "weft:window-resized");
  // The digits after the prefix may carry a plus sign, so `+42` reads as 42.
  EXPECT_EQ(args.required<ChannelRef>("handler").value().id, 42u);
  EXPECT_EQ(args.required<Json>("any").value(), Json::parse(R"([1,{"x":null}])"));
}

TEST(Args, OptionalArgumentsTreatNullAsAbsent) {
  const Body body = Json::parse(R"({"label":null,"value":"x"})");
  const Args args("set_title", body);
  // The outer value() shows that the call succeeded and the nullopt inside it that nothing was
  // given: absence is not an error for an optional argument.
  EXPECT_EQ(args.optional<std::string>("label").value(), std::nullopt);
  EXPECT_EQ(args.optional<std::string>("missing").value(), std::nullopt);
  EXPECT_EQ(args.optional<std::string>("value").value(), "x");
  // A required JSON argument takes null as a value; a required text does not.
  EXPECT_EQ(args.required<Json>("label").value(), Json(nullptr));
  EXPECT_EQ(args.required<std::string>("label").error(),
            "invalid args `label` for command `set_title`: invalid type: null, expected a string");
}

// Reduces results of different value types to one string type, so they fit in a single table. A
// call that succeeds gives "decoded", which matches no expected text and so fails its row.
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
  return result ? "decoded" : result.error();
}

TEST(Args, RefusalTexts) {
  // 4294967296 is 2^32, one more than a u32 can hold, and -1 lies below its range. Both are
  // integers, so they are refused as an invalid value, while 2.5 and text are refused as an
  // invalid type.
  const Body json = Json::parse(R"({"n":5,"big":4294967296,"neg":-1,"f":2.5,"s":"x",
      "event":"has space","target":{"kind":"Nowhere"},"handler":"__CHANNEL__:x",
      "channel":"channel"})");
  const Args args("listen", json);
  // A bytes payload has no named members, so even an optional argument is an error here instead of
  // being absent.
  const Body raw = Bytes{1, 2};
  const Args raw_args("from_bytes", raw);
  // An array is JSON but has no keys; asking it for one gives the same text as a missing member of
  // an object.
  const Body array = Json::array({1});
  const Args array_args("emit", array);

  // Each pair holds the actual text, then the expected one. The last two rows differ in where the
  // channel text fails: `handler` has the prefix but no number after it, `channel` lacks the
  // prefix altogether.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {error_of(args.required<std::string>("absent")),
       "command listen missing required key absent"},
      {error_of(array_args.required<Json>("event")), "command emit missing required key event"},
      {error_of(raw_args.required<Json>("bytes")),
       "command from_bytes expected a value for key bytes but the IPC call used a bytes payload"},
      {error_of(raw_args.optional<Json>("bytes")),
       "command from_bytes expected a value for key bytes but the IPC call used a bytes payload"},
      {error_of(args.required<std::string>("n")),
       "invalid args `n` for command `listen`: invalid type: integer `5`, expected a string"},
      {error_of(args.required<std::uint32_t>("big")),
       "invalid args `big` for command `listen`: invalid value: integer `4294967296`, expected "
       "u32"},
      {error_of(args.required<std::uint32_t>("neg")),
       "invalid args `neg` for command `listen`: invalid value: integer `-1`, expected u32"},
      {error_of(args.required<std::int64_t>("f")),
       "invalid args `f` for command `listen`: invalid type: floating point `2.5`, expected i64"},
      {error_of(args.required<bool>("s")),
       "invalid args `s` for command `listen`: invalid type: string \"x\", expected a boolean"},
      {error_of(args.required<EventName>("event")),
       "invalid args `event` for command `listen`: Event name must include only alphanumeric "
       "characters, `-`, `/`, `:` and `_`."},
      {error_of(args.required<EventTarget>("target")),
       "invalid args `target` for command `listen`: unknown variant `Nowhere`, expected one of "
       "`Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
      {error_of(args.required<ChannelRef>("handler")),
       "invalid args `handler` for command `listen`: invalid channel ID"},
      {error_of(args.required<ChannelRef>("channel")),
       "invalid args `channel` for command `listen`: invalid channel string"},
  };
  for (const auto& [result, message] : cases) EXPECT_EQ(result, message);
}

}  // namespace
}  // namespace tolvi::bridge
