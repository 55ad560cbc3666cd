// The bounds checked before a JSON text is parsed: nesting outside strings, and cost.

#include "bridge/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvi::bridge {
namespace {

// A string literal's brackets are no nesting, however the string is escaped; a quote ends it
// only behind an even run of backslashes.
TEST(JsonDepth, CountsBracketsOutsideStringsOnly) {
  const std::string deep =
      std::string(max_json_depth + 1, '[') + std::string(max_json_depth + 1, ']');
  const std::string brackets = std::string(max_json_depth + 1, '[');
  const std::string too_deep = "arguments nested deeper than 128 levels";
  struct Case {
    std::string text;
    bool refused;
  };
  const std::vector<Case> cases = {
      {deep, true},
      {"\"" + brackets + "\"", false},
      {R"(["\"" + brackets + R"("])", false},
      {R"(["\\\"" + brackets + R"("])", false},
      {R"(["\\"," + deep + "]", true},
      {R"(["\\\\"," + deep + "]", true},
      {R"(["a\"b\\",)" +
           deep + "]",
       true},
      {"[\"" + brackets, false},  // unterminated: left to the parser
  };
  for (const Case& c : cases) {
    const auto error = json_depth_error(c.text);
    EXPECT_EQ(error.has_value(), c.refused) << c.text.substr(0, 40);
    if (c.refused && error) {
      EXPECT_EQ(*error, too_deep);
    }
  }
}

// An unterminated string does not hide what came before it from the cost bound: the text is
// refused before any parser builds its values.
TEST(JsonDepth, AnUnterminatedStringStillCountsTowardTheCost) {
  std::string text = "[";
  for (int i = 0; i < 48 * 1024 * 1024; ++i) text += "0,";
  text += "\"never ends";
  EXPECT_EQ(json_depth_error(text), std::string(json_too_costly_message));
}

}  // namespace
}  // namespace tolvi::bridge
