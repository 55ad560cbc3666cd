/*
 * Checks the version parser from both sides. Valid texts must split into the expected numbers and
 * identifier lists and format back to the same text, while malformed ones must yield an error that
 * quotes the fault. Both tests are tables, so a new rule is covered by adding a row.
 */
#include "support/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvi::support {
namespace {

struct ValidCase {
  const char* text;
  std::uint64_t major, minor, patch;
  // Dot-separated identifiers stay text, so build "001" keeps its zeros and survives the round
  // trip.
  std::vector<std::string> pre, build;
};

TEST(SemverTest, ParsesValidVersionsAndFormatsThemBack) {
  // Only the first hyphen after the patch number separates: "1.2.3-x-y--z" has the single
  // identifier "x-y--z", and "1.2.3--" has "-". The largest number here is 2^64 - 1, the top of
  // std::uint64_t.
  const ValidCase cases[] = {
      {"0.1.0", 0, 1, 0, {}, {}},
      {"0.0.0", 0, 0, 0, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.2.3-alpha", 1, 2, 3, {"alpha"}, {}},
      {"1.2.3-alpha.1", 1, 2, 3, {"alpha", "1"}, {}},
      {"1.2.3-0.3.7", 1, 2, 3, {"0", "3", "7"}, {}},
      {"1.2.3-x.7.z.92", 1, 2, 3, {"x", "7", "z", "92"}, {}},
      {"1.2.3-x-y--z", 1, 2, 3, {"x-y--z"}, {}},
      {"1.2.3-0a", 1, 2, 3, {"0a"}, {}},
      {"1.2.3--", 1, 2, 3, {"-"}, {}},
      {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
      {"1.0.0+001", 1, 0, 0, {}, {"001"}},
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
      {"1.0.0-rc.1+build-1", 1, 0, 0, {"rc", "1"}, {"build-1"}},
      {"18446744073709551615.0.18446744073709551615",
       18446744073709551615ull,
       0,
       18446744073709551615ull,
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse_version(c.text);
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre, c.pre);
    EXPECT_EQ(v->build, c.build);
    EXPECT_EQ(to_string(*v), c.text);
  }
}

struct InvalidCase {
  const char* text;
  const char* reason;  // part of the error message
};

TEST(SemverTest, RejectsEveryMalformedFormWithAReason) {
  // One more than that maximum, 18446744073709551616, must be refused rather than wrap to 0.
  // Leading zeros are refused in numeric pre-release identifiers such as "01", though "0a" is
  // valid because it is not numeric and build "001" is valid too.
  const InvalidCase cases[] = {
      {"", "expected MAJOR.MINOR.PATCH"},
      {"1", "expected MAJOR.MINOR.PATCH"},
      {"1.2", "expected MAJOR.MINOR.PATCH"},
      {"1.2.3.4", "unexpected text after the patch number"},
      {"v1.2.3", "major number \"v1\" is not a decimal number"},
      {" 1.2.3", "is not a decimal number"},
      {"1.2.3 ", "patch number \"3 \" is not a decimal number"},
      {"01.2.3", "major number \"01\" has a leading zero"},
      {"1.02.3", "minor number \"02\" has a leading zero"},
      {"1.2.03", "patch number \"03\" has a leading zero"},
      {"1..3", "minor number is empty"},
      {"1.2.", "patch number is empty"},
      {".1.2", "major number is empty"},
      {"1.-2.3", "expected MAJOR.MINOR.PATCH"},
      {"18446744073709551616.0.0", "does not fit in 64 bits"},
      {"0.99999999999999999999.0", "does not fit in 64 bits"},
      {"1.2.3-", "pre-release has an empty identifier"},
      {"1.2.3-a..b", "pre-release has an empty identifier"},
      {"1.2.3-a.", "pre-release has an empty identifier"},
      {"1.2.3-01", "pre-release identifier \"01\" is numeric with a leading zero"},
      {"1.2.3-a.00", "is numeric with a leading zero"},
      {"1.2.3-a_b", "outside [0-9A-Za-z-]"},
      {"1.2.3-\xc3\xa9", "outside [0-9A-Za-z-]"},
      {"1.2.3+", "build metadata has an empty identifier"},
      {"1.2.3+a..b", "build metadata has an empty identifier"},
      {"1.2.3+a+b", "build metadata identifier \"a+b\" holds a character"},
      {"1.2.3+a b", "outside [0-9A-Za-z-]"},
      {"1.2.3-+b", "pre-release has an empty identifier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse_version(c.text);
    // The streamed text is evaluated only when the assertion fails, which is when v holds a
    // version to print.
    ASSERT_FALSE(v.has_value()) << to_string(*v);
    EXPECT_NE(v.error().find(c.reason), std::string::npos) << v.error();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(v.error().rfind("invalid version \"", 0), 0u) << v.error();
  }
}

}  // namespace
}  // namespace tolvi::support
