/*
 * Decodes percent escapes, reads, checks, repairs and writes UTF-8, and compares text without
 * regard to ASCII case. The UTF-8 readers all rest on decode_utf8, which judges one sequence at a
 * time; its callers differ in how far they move on after a bad one.
 */
#include "support/text.hpp"

namespace tolvi::support {
namespace {

// -1 marks a byte that is no hex digit; percent_decode tests for it before using the value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a final "%4" is copied as it is. "%41" gives 4 * 16
    // + 1 = 65, the letter 'A'. Decoded bytes are not looked at again: "%2541" becomes "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// `pos` must be below text.size(), because the lead byte is read without a check.
Utf8Sequence decode_utf8(std::string_view text, std::size_t pos) {
  // Plain char may be signed, and the range tests below need values from 0 to 255.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1};
  std::size_t count = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t value = 0;
  // C0 and C1 could only start overlong forms of ASCII, so they fall through to the ill-formed
  // case.
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 2;
    value = lead & 0x0F;
    // Below A0 the value would fit in two bytes.
    if (lead == 0xE0) low = 0xA0;
    // Above 9F the value would be a surrogate, U+D800 to U+DFFF.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 3;
    value = lead & 0x07;
    // Below 90 the value would fit in three bytes.
    if (lead == 0xF0) low = 0x90;
    // Above 8F the value would pass U+10FFFF.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {std::nullopt, 1};
  }
  std::size_t i = 1;
  for (; i <= count; ++i) {
    if (pos + i >= text.size()) return {std::nullopt, i};
    const unsigned char next = byte(pos + i);
    // The offending byte is not counted, since it may start a sequence itself: E2 82 41 reports
    // length 2 and leaves the 41 to be read as 'A'.
    if (next < low || next > high) return {std::nullopt, i};
    // Only the second byte has a narrowed range; later ones take the full 80 to BF.
    low = 0x80;
    high = 0xBF;
    // Each byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  return {value, i};
}

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
  const Utf8Sequence sequence = decode_utf8(text, pos);
  pos += sequence.code_point ? sequence.length : 1;
  return sequence.code_point;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!next_code_point(text, pos)) return false;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Sequence sequence = decode_utf8(text, pos);
    if (sequence.code_point) {
      out.append(text.substr(pos, sequence.length));
    } else {
      // The three bytes of U+FFFD in UTF-8.
      out += "\xEF\xBF\xBD";
    }
    pos += sequence.length;
  }
  return out;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  // Folding never changes the length, so different sizes settle it.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

}  // namespace tolvi::support
