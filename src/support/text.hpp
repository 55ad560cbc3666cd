#pragma once
// Byte-level text rules used across the program: percent-decoding, UTF-8 decoding and
// encoding, and ASCII case folding.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvi::support {

// "%" followed by two hex digits becomes that byte; any other "%" stays as it is. The
// result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

// One UTF-8 sequence at `pos`, after the Unicode table of well-formed byte sequences: the
// code point and the bytes it takes, or no code point and the length of the maximal
// ill-formed subpart (at least 1).
struct Utf8Sequence {
  std::optional<char32_t> code_point;
  std::size_t length = 1;
};
Utf8Sequence decode_utf8(std::string_view text, std::size_t pos);

// Decodes one code point at `pos` and advances past it; nullopt (and one byte skipped) for
// an ill-formed sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// Replaces every ill-formed UTF-8 sequence by U+FFFD (one per maximal ill-formed subpart).
std::string repair_utf8(std::string_view text);

// ASCII case folding; other bytes are left alone.
char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view text, std::string_view prefix);

}  // namespace tolvi::support
