/*
 * Converts between bytes and base-85 text one whole group at a time, without padding, so a partial
 * group is an error. Encoding indexes the alphabet directly, while decoding uses an inverse table
 * built from that same alphabet at compile time, which keeps the two directions in step. Empty
 * input gives an empty result.
 */
#include "support/z85.hpp"

#include <array>

namespace tolvi::support {
namespace {

// Unused entries hold -1 rather than 0, because 0 is a valid digit.
constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < z85_alphabet.size(); ++i) {
    table[static_cast<unsigned char>(z85_alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr auto decode_table = make_decode_table();

}  // namespace

std::expected<std::string, std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) {
    return std::unexpected("z85: input length " + std::to_string(bytes.size()) +
                           " is not a multiple of 4");
  }
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Remainders come least significant first, so the group fills from the back: 86 becomes the
    // digits 0, 0, 0, 1, 1.
    for (int d = 4; d >= 0; --d) {
      group[d] = z85_alphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) {
    return std::unexpected("z85: input length " + std::to_string(text.size()) +
                           " is not a multiple of 5");
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Five digits reach 85^5 - 1 = 4437053124, above 4294967295; a 32-bit sum would wrap and slip
    // past the range check.
    std::uint64_t value = 0;
    for (std::size_t d = 0; d < 5; ++d) {
      // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
      const std::int8_t digit = decode_table[static_cast<unsigned char>(text[i + d])];
      if (digit < 0) {
        return std::unexpected("z85: invalid character at offset " + std::to_string(i + d));
      }
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu) {
      return std::unexpected("z85: group at offset " + std::to_string(i) + " exceeds 32 bits");
    }
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

}  // namespace tolvi::support
