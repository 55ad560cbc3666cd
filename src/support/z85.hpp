#pragma once
// Z85 (ZeroMQ RFC 32): four bytes, read as a big-endian 32-bit number, become five
// base-85 digits, most significant first, written through the Z85 alphabet.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvi::support {

inline constexpr std::string_view z85_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Fails when the length is not a multiple of 4.
std::expected<std::string, std::string> z85_encode(std::span<const std::uint8_t> bytes);

// Fails when the length is not a multiple of 5, a character is outside the alphabet, or a
// group of five digits exceeds 32 bits.
std::expected<std::vector<std::uint8_t>, std::string> z85_decode(std::string_view text);

}  // namespace tolvi::support
