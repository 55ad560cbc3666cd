// The fast JSON reader against nlohmann's parser: on every text it takes, the same value with
// the same types; on every text that parser refuses, nothing (so the caller's fallback gives
// the parser's own error).

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace tolvi::support {
namespace {

// Equal values of equal types all the way down (nlohmann's == calls 1 and 1.0 equal).
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(), other = b.begin(); it != a.end(); ++it, ++other) {
      if (it.key() != other.key() || !same(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_number_float()) return a.dump() == b.dump();
  return a == b;
}

// What the library's parser makes of `text`, or nothing when it refuses it.
std::optional<Json> library(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

void expect_agrees(const std::string& text) {
  const std::optional<Json> fast = parse_json_fast(text);
  const std::optional<Json> reference = library(text);
  if (!reference) {
    EXPECT_FALSE(fast.has_value()) << "took what the parser refuses: " << text;
    return;
  }
  if (fast) {
    EXPECT_TRUE(same(*fast, *reference)) << text << "\n" << fast->dump();
  }
}

TEST(FastJson, AgreesWithTheLibraryOnEdgeCases) {
  const std::vector<std::string> texts = {
      // values and white space
      "null",
      "true",
      "false",
      " \t\r\n{} ",
      "[]",
      "{}",
      "\"\"",
      "[1,[2,[3]]]",
      R"({"b":1,"a":[true,false,null],"c":{"d":"e"}})",
      R"({"a":1,"a":2})",
      // numbers: integers keep nlohmann's signedness; edges go to the library
      "0",
      "-0",
      "1",
      "-1",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "1.5",
      "-0.0",
      "1e5",
      "1E+5",
      "1e-5",
      "2.5e-3",
      "1e400",
      "1e-400",
      "0.1",
      "123456789012345678901234567890",
      "01",
      "1.",
      ".5",
      "-",
      "+1",
      "1e",
      "0x10",
      "NaN",
      "Infinity",
      // strings: escapes, surrogates, control characters, UTF-8
      R"("\"\\\/\b\f\n\r\t")",
      R"("\u0000")",
      R"("\u00e9\u20AC")",
      R"("\ud83d\ude00")",
      R"("\ud83d")",
      R"("\ude00")",
      R"("\ud83d\u0041")",
      R"("\x")",
      R"("\u12")",
      "\"a\tb\"",
      "\"a\nb\"",
      "\"\xc3\xa9\"",
      "\"\xe2\x82\xac\"",
      "\"\xf0\x9f\x98\x80\"",
      "\"\xc3\"",
      "\"\xed\xa0\x80\"",
      "\"\xc0\xaf\"",
      "\"\xff\"",
      "\"unterminated",
      // structure
      "[1,]",
      "[,1]",
      "{\"a\"}",
      "{\"a\":}",
      "{a:1}",
      "{\"a\":1,}",
      "[1 2]",
      "[1] [2]",
      "",
      "  ",
      "\xef\xbb\xbf{}",
      "nul",
      "truex",
      "[true,false,nulll]",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    expect_agrees(text);
  }
}

TEST(FastJson, TakesEveryCommonDocumentItself) {
  // The forms the page sends most: the fast reader takes them instead of handing them on.
  for (const std::string text :
       {R"({"cmd":"plugin:app|version","callback":1,"error":2,"payload":{"a":[1,2,3]}})",
        R"({"bytes":[0,255,128],"label":"main","ratio":0.5,"n":-3})", R"("x")"}) {
    SCOPED_TRACE(text);
    const auto fast = parse_json_fast(text);
    ASSERT_TRUE(fast.has_value());
    EXPECT_TRUE(same(*fast, Json::parse(text)));
  }
}

TEST(FastJson, AgreesWithTheLibraryOnDamagedDocuments) {
  // Every text one byte away from a document with each kind of value: a byte replaced by one
  // of those JSON gives meaning to, or by any byte at all.
  const std::string document =
      R"({"a":[1,-2,3.5e1,"s\u00e9\n",true,false,null],"b":{"c":"\ud83d\ude00"},"d":18446744073709551615})";
  const std::string specials = "{}[]\",:\\-+.0123456789eEtrufalsn \x7f\x80\xc3\xff";
  std::mt19937 random(7);
  for (std::size_t at = 0; at < document.size(); ++at) {
    for (char replacement : specials) {
      std::string text = document;
      text[at] = replacement;
      expect_agrees(text);
    }
    std::string text = document;
    text[at] = static_cast<char>(random() & 0xFF);
    expect_agrees(text);
    expect_agrees(document.substr(0, at));
  }
}

}  // namespace
}  // namespace tolvi::support
