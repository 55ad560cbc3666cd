/*
 * Checks the form of the keys from make_invoke_key and that repeated calls give different ones.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "lib.hpp"
#include "support/z85.hpp"

namespace tolvi {
namespace {

TEST(InvokeKeyTest, IsTwentyZ85CharactersSafeInsideQuotes) {
  const std::string key = make_invoke_key();
  ASSERT_EQ(key.size(), 20u);
  for (char c : key) {
    EXPECT_NE(support::z85_alphabet.find(c), std::string_view::npos) << c;
    EXPECT_NE(c, '\'');
    EXPECT_NE(c, '"');
    EXPECT_NE(c, '\\');
  }
  // Z85 turns five characters into four bytes, so 20 characters must decode to 16.
  const auto bytes = support::z85_decode(key);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), 16u);
}

TEST(InvokeKeyTest, IsFreshOnEveryCall) {
  std::set<std::string> keys;
  // The set drops duplicates, so one repeated key leaves fewer than 64.
  for (int i = 0; i < 64; ++i) keys.insert(make_invoke_key());
  EXPECT_EQ(keys.size(), 64u);
}

}  // namespace
}  // namespace tolvi
