/*
 * Checks the Z85 encoder and decoder against known vectors, a 256-byte round trip and malformed
 * input. Both return a result holding either the value or an error string, and the rejection tests
 * match fragments of that string, so rewording a message can break them.
 */
#include "support/z85.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tolvi::support {
namespace {

TEST(Z85Test, EncodesTheReferenceVector) {
  const std::vector<std::uint8_t> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  const auto text = z85_encode(bytes);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, "HelloWorld");
  const auto back = z85_decode("HelloWorld");
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, bytes);
}

TEST(Z85Test, EncodesTheExtremesOfAGroup) {
  const std::vector<std::uint8_t> zeros(4, 0x00);
  const std::vector<std::uint8_t> ones(4, 0xFF);
  EXPECT_EQ(z85_encode(zeros).value(), "00000");
  // 0xFFFFFFFF has base-85 digits 82, 23, 54, 12, 0, which map to these characters.
  EXPECT_EQ(z85_encode(ones).value(), "%nSc0");
  EXPECT_EQ(z85_encode({}).value(), "");
}

TEST(Z85Test, RoundTripsEveryByteValue) {
  std::vector<std::uint8_t> bytes(256);
  // 37 is odd, so the products modulo 256 never repeat and the 256 bytes cover each value once.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const auto text = z85_encode(bytes);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), bytes.size() / 4 * 5);
  for (char c : *text) EXPECT_NE(z85_alphabet.find(c), std::string_view::npos) << c;
  EXPECT_EQ(z85_decode(*text).value(), bytes);
}

TEST(Z85Test, RejectsBadLengthsAndCharacters) {
  for (std::size_t n : {1u, 2u, 3u, 5u, 15u, 17u}) {
    const std::vector<std::uint8_t> bytes(n, 0x41);
    const auto text = z85_encode(bytes);
    ASSERT_FALSE(text.has_value()) << n;
    EXPECT_NE(text.error().find("not a multiple of 4"), std::string::npos);
  }
  EXPECT_NE(z85_decode("Hello1").error().find("not a multiple of 5"), std::string::npos);
  EXPECT_NE(z85_decode("Hel\"o").error().find("invalid character at offset 3"), std::string::npos);
  // Five characters pass the length check, so the spaces must cause the failure.
  EXPECT_NE(z85_decode("He o ").error().find("invalid character"), std::string::npos);
  // "%nSc1" is 2^32: one past the largest group.
  EXPECT_NE(z85_decode("%nSc1").error().find("exceeds 32 bits"), std::string::npos);
  // Five top digits give 85^5 - 1 = 4437053124, above 4294967295.
  EXPECT_NE(z85_decode("#####").error().find("exceeds 32 bits"), std::string::npos);
}

}  // namespace
}  // namespace tolvi::support
