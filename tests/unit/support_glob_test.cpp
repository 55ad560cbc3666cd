/*
 * Runs tables of glob patterns through compile and then matches, which must cover the whole text
 * and respect case. Malformed patterns must come back from compile as an error value, not as a
 * glob that matches nothing.
 */
#include "support/glob.hpp"

#include <gtest/gtest.h>

namespace tolvi::support {
namespace {

struct MatchCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(GlobTest, MatchesWholeTextCaseSensitively) {
  // Some rows need the star to be retried: in "a*bc" against "abcbc", an empty star matches the
  // first "bc" but leaves "bc" over, so the star has to grow to take "bc" itself. The long row of
  // a's has no final b and must still fail in reasonable time.
  const MatchCase cases[] = {
      // A plain label matches only itself.
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "MAIN", false},
      {"main", "", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "main ", false},
      {"", "", true},
      {"", "a", false},
      // *
      {"*", "", true},
      {"*", "anything at all", true},
      {"main*", "main", true},
      {"main*", "main-2", true},
      {"main*", "mai", false},
      {"*-view", "left-view", true},
      {"*-view", "left-view2", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"a*bc", "abcbc", true},
      {"a**b", "ab", true},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      // ?
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"w?n", "win", true},
      {"w?n", "wn", false},
      // [...]
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "Bx", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "a", false},
      {"[^0-9]", "x", true},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"win[0-9]", "win7", true},
      {"win[0-9]", "win", false},
      // Escapes
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"a\\?", "a?", true},
      {"a\\?", "ab", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.text);
    const auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob.has_value()) << glob.error();
    EXPECT_EQ(glob->matches(c.text), c.matches);
    // The source keeps the pattern as written, escapes included.
    EXPECT_EQ(glob->source(), c.pattern);
  }
}

TEST(GlobTest, RejectsMalformedPatterns) {
  // "[]" is unclosed because a ']' right after the '[' is a member of the set, which is also why
  // "[]]" compiles above.
  for (const char* pattern : {"[", "[abc", "[]", "a\\", "[z-a]", "x[!"}) {
    SCOPED_TRACE(pattern);
    const auto glob = Glob::compile(pattern);
    ASSERT_FALSE(glob.has_value());
    EXPECT_NE(glob.error().find("invalid glob pattern"), std::string::npos);
  }
}

}  // namespace
}  // namespace tolvi::support
