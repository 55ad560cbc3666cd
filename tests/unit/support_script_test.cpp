#include "support/script.hpp"

#include <gtest/gtest.h>

namespace tolvi::support {
namespace {

TEST(ScriptExpressionTest, WrapsJsonTextInJsonParse) {
  struct Case {
    Json value;
    const char* expected;
  };
  const Case cases[] = {
      {"macos", R"(JSON.parse('"macos"'))"},
      {"plugin:__weft_channel__|fetch", R"(JSON.parse('"plugin:__weft_channel__|fetch"'))"},
      {"it's", R"(JSON.parse('"it\'s"'))"},
      // JSON escapes the backslash once, the expression escapes both backslashes again.
      {"a\\b", R"(JSON.parse('"a\\\\b"'))"},
      {"say \"hi\"", R"(JSON.parse('"say \\"hi\\""'))"},
      {"line\nbreak", R"(JSON.parse('"line\\nbreak"'))"},
      {Json(nullptr), "JSON.parse('null')"},
      {Json(42), "JSON.parse('42')"},
      {Json{{"a", "'"}}, R"(JSON.parse('{"a":"\'"}'))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(script_expression(c.value), c.expected);
  }
}

TEST(ScriptExpressionTest, SurvivesInvalidUtf8) {
  EXPECT_EQ(script_expression(Json(std::string("a\xff"))), "JSON.parse('\"a\xef\xbf\xbd\"')");
}

TEST(ScriptExpressionTest, EscapeForSingleQuotes) {
  EXPECT_EQ(escape_for_single_quotes(R"(a'b\c)"), R"(a\'b\\c)");
  EXPECT_EQ(escape_for_single_quotes(""), "");
}

TEST(RenderTemplateTest, ReplacesEveryOccurrenceInOrder) {
  EXPECT_EQ(render_template("A B A", {{"A", "1"}, {"B", "2"}}), "1 2 1");
  // Inserted text is never searched for placeholders, whichever comes first (found by
  // fuzz_script_builders: an event name holding "__TEMPLATE_id__" broke the listener
  // registration script).
  EXPECT_EQ(render_template("__RAW__ x", {{"__RAW__", "uses __KEY__"}, {"__KEY__", "k"}}),
            "uses __KEY__ x");
  EXPECT_EQ(render_template("__A__ __B__", {{"__B__", "__A__"}, {"__A__", "__B__"}}),
            "__B__ __A__");
  // An earlier replacement does not see the text of a later one.
  EXPECT_EQ(render_template("__KEY__", {{"__RAW__", "r"}, {"__KEY__", "__RAW__"}}), "__RAW__");
  // Replaced text is not searched again by the same replacement.
  EXPECT_EQ(render_template("aa", {{"a", "aa"}}), "aaaa");
  EXPECT_EQ(render_template("no placeholders", {{"X", "y"}}), "no placeholders");
  EXPECT_EQ(render_template("", {{"X", "y"}}), "");
}

}  // namespace
}  // namespace tolvi::support
