#include "support/url_host.hpp"

#include <idn2.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "support/text.hpp"
#include "support/url.hpp"

namespace tolvi::support::url_host {
namespace {

constexpr int kEof = -1;
constexpr std::size_t kNpos = std::string::npos;

enum HostCodePoint : std::uint8_t { kForbiddenInHost = 1, kForbiddenInDomain = 2 };

constexpr std::array<std::uint8_t, 256> make_host_table() {
  std::array<std::uint8_t, 256> table{};
  for (const unsigned char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
    table[c] |= kForbiddenInHost | kForbiddenInDomain;
  }
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] |= kForbiddenInDomain;
  table['%'] |= kForbiddenInDomain;
  table[0x7F] |= kForbiddenInDomain;
  return table;
}

constexpr std::array<std::uint8_t, 256> kHostTable = make_host_table();

// The code point at s[i] of a text known to be valid UTF-8, advancing i past it.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  return support::next_code_point(s, i).value_or(0xFFFD);
}

// ---------------------------------------------------------------------------------------------
// IPv4

// Parses one dotted part: decimal, "0"-prefixed octal or "0x"-prefixed hex. Values that do not
// fit in 32 bits saturate to 2^32 (they are rejected by the caller either way).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 32;
  std::uint64_t value = 0;
  for (const char c : s) {
    int digit;
    if (radix == 16) {
      if (!is_hex(c)) return std::nullopt;
      digit = hex_value(c);
    } else {
      if (!is_digit(c) || (radix == 8 && c > '7')) return std::nullopt;
      digit = c - '0';
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kTooLarge) value = kTooLarge;
  }
  return value;
}

}  // namespace

bool ends_in_a_number(std::string_view s) {
  if (s.empty()) return false;
  if (s.back() == '.') {
    s.remove_suffix(1);
    // A lone trailing dot: "." splits into two empty parts; "x." into "x" and "".
  }
  // The last part can only be a number when it ends in a digit, a hex digit or the 'x' of
  // "0x"; most domains end in a letter that rules it out.
  if (s.empty() || !(is_hex(s.back()) || s.back() == 'x' || s.back() == 'X')) return false;
  const std::size_t dot = s.rfind('.');
  const std::string_view last = dot == kNpos ? s : s.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (const char c : last) all_digits = all_digits && is_digit(c);
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view part = s.substr(start, dot == kNpos ? kNpos : dot - start);
    if (count == 4) return std::nullopt;
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == kNpos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

void append_decimal(std::string& out, std::uint32_t value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

void append_ipv4(std::string& out, std::uint32_t address) {
  for (int i = 3; i >= 0; --i) {
    append_decimal(out, (address >> (8 * i)) & 0xFF);
    if (i != 0) out.push_back('.');
  }
}

namespace {

// ---------------------------------------------------------------------------------------------
// IPv6

}  // namespace

std::optional<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int {
    return i < n ? static_cast<unsigned char>(input[i]) : kEof;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != kEof) {
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

void append_ipv6(std::string& out, const Ipv6& address) {
  // The first longest run of two or more zero pieces is compressed to "::".
  int compress = -1;
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  constexpr char kLowerHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (v >> shift) & 15;
      if (digit != 0 || started || shift == 0) {
        out.push_back(kLowerHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
}

namespace {

// ---------------------------------------------------------------------------------------------
// Hosts

bool is_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && iequals(label.substr(0, 4), "xn--");
}

bool is_in_right_to_left_block(std::uint32_t cp) {
  return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
         (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
         (cp >= 0x1E800 && cp <= 0x1EFFF);
}

// True when some code point of `label` is in one of the right-to-left blocks: a conservative
// over-approximation of "has bidi class R, AL or AN", for which libidn2's bidi check matters.
bool may_be_right_to_left(std::string_view label) {
  std::size_t i = 0;
  while (i < label.size()) {
    if (is_in_right_to_left_block(next_code_point(label, i))) return true;
  }
  return false;
}

bool has_deviation_character(std::string_view label) {
  std::size_t i = 0;
  while (i < label.size()) {
    const std::uint32_t cp = next_code_point(label, i);
    if (cp == 0xDF || cp == 0x3C2 || cp == 0x200C || cp == 0x200D) return true;
  }
  return false;
}

// Punycode (RFC 3492) with the IDNA parameters.
namespace punycode {

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialBias = 72, kInitialN = 128;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  return k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
}

char digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

bool encode(const std::vector<std::uint32_t>& input, std::string& out) {
  std::uint32_t basic = 0;
  for (const std::uint32_t c : input) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++basic;
    }
  }
  if (basic > 0) out.push_back('-');
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias, handled = basic;
  const auto length = static_cast<std::uint32_t>(input.size());
  while (handled < length) {
    std::uint32_t m = kMax;
    for (const std::uint32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    if (m - n > (kMax - delta) / (handled + 1)) return false;
    delta += (m - n) * (handled + 1);
    n = m;
    for (const std::uint32_t c : input) {
      if (c < n && ++delta == 0) return false;
      if (c != n) continue;
      std::uint32_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        out.push_back(digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return true;
}

// Decodes into an empty `out`.
bool decode(std::string_view input, std::vector<std::uint32_t>& out) {
  const std::size_t dash = input.rfind('-');
  std::size_t in = 0;
  if (dash != kNpos) {
    for (std::size_t j = 0; j < dash; ++j) {
      if (static_cast<unsigned char>(input[j]) >= 0x80) return false;
      out.push_back(static_cast<unsigned char>(input[j]));
    }
    in = dash + 1;
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (in < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return false;
      const char c = input[in++];
      std::uint32_t d;
      if (c >= 'a' && c <= 'z') {
        d = static_cast<std::uint32_t>(c - 'a');
      } else if (c >= 'A' && c <= 'Z') {
        d = static_cast<std::uint32_t>(c - 'A');
      } else if (c >= '0' && c <= '9') {
        d = static_cast<std::uint32_t>(c - '0') + 26;
      } else {
        return false;
      }
      if (d > (kMax - i) / w) return false;
      i += d * w;
      const std::uint32_t t = threshold(k, bias);
      if (d < t) break;
      if (w > kMax / (kBase - t)) return false;
      w *= kBase - t;
    }
    const auto points = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(i - old_i, points, old_i == 0);
    if (i / points > kMax - n) return false;
    n += i / points;
    i %= points;
    if (n > 0x10FFFF) return false;
    out.insert(out.begin() + i, n);
    ++i;
  }
  return true;
}

}  // namespace punycode

bool idn2_append(const std::string& input, int flags, std::string& out, int& rc) {
  char* result = nullptr;
  rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(input.c_str()),
                      reinterpret_cast<std::uint8_t**>(&result), flags);
  if (rc != IDN2_OK) return false;
  out += result;
  idn2_free(result);
  return true;
}

// The code points of an ASCII result ('.'-separated labels, A-labels decoded).
bool code_points_of(std::string_view ascii, std::vector<std::uint32_t>& out) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = ascii.find('.', start);
    if (end == kNpos) end = ascii.size();
    const std::string_view label = ascii.substr(start, end - start);
    if (starts_with_ace_prefix(label)) {
      std::vector<std::uint32_t> decoded;
      if (!punycode::decode(label.substr(4), decoded)) return false;
      out.insert(out.end(), decoded.begin(), decoded.end());
    } else {
      out.insert(out.end(), label.begin(), label.end());
    }
    if (end == ascii.size()) return true;
    out.push_back('.');
    start = end + 1;
  }
}

bool has_right_to_left(const std::vector<std::uint32_t>& code_points) {
  for (const std::uint32_t cp : code_points) {
    if (is_in_right_to_left_block(cp)) return true;
  }
  return false;
}

bool is_validity_error(int rc) {
  return rc == IDN2_DISALLOWED || rc == IDN2_CONTEXTO || rc == IDN2_CONTEXTO_NO_RULE;
}

bool is_shape_error(int rc) {
  return rc == IDN2_HYPHEN_STARTEND || rc == IDN2_2HYPHEN || rc == IDN2_TOO_BIG_LABEL ||
         rc == IDN2_TOO_BIG_DOMAIN || rc == IDN2_PUNYCODE_BIG_OUTPUT;
}

// One non-ASCII (or "xn--") label through libidn2.
//
// libidn2 validates non-transitionally by IDNA2008's code point rules, which disallow
// symbols and punctuation (U+2665, U+2603, ...) that UTS #46 accepts, and adds IDNA2008's
// CONTEXTO rules; its transitional mode validates by UTS #46's table instead, but maps the
// four deviation characters and skips the bidi and joiner checks. A label may take the
// transitional result only when none of that matters: no deviation character, and no
// right-to-left code point before or after mapping (U+2135 maps to U+05D0).
//
// libidn2's check that its own A-label decodes back to the same label refuses labels with
// ASCII punctuation, which UTS #46 keeps when the STD3 rules are off; it is turned off.
bool idn2_label(const std::string& label, std::string& out, int& rc) {
  constexpr int kFlags = IDN2_NO_ALABEL_ROUNDTRIP;
  if (idn2_append(label, kFlags | IDN2_NONTRANSITIONAL, out, rc)) return true;
  if (!is_validity_error(rc) || starts_with_ace_prefix(label) || has_deviation_character(label) ||
      may_be_right_to_left(label)) {
    return false;
  }
  std::string ascii;
  if (!idn2_append(label, kFlags | IDN2_TRANSITIONAL, ascii, rc)) return false;
  std::vector<std::uint32_t> mapped;
  if (!code_points_of(ascii, mapped) || has_right_to_left(mapped)) {
    rc = IDN2_BIDI;
    return false;
  }
  out += ascii;
  return true;
}

// A label that libidn2 refuses as a whole for its hyphen rules or the 63-octet limit (both
// off in the URL Standard), or for a symbol next to a deviation character, is converted in
// pieces cut where no rule can see across the cut: at '-', U+00DF and U+03C2 (starters that
// compose with nothing, join nothing, and are valid as they are) and, in long runs, between
// two ASCII letters or digits. A '0' (just as inert) leads every piece after a cut, so that a
// combining mark may start the piece as it may follow the cut in the whole label. The pieces'
// mapped code points are joined and encoded here. Right-to-left labels are left alone: the
// bidi rule reads the whole label.
bool pieced_label(std::string_view label, std::string& out) {
  if (may_be_right_to_left(label)) return false;
  constexpr std::size_t kPieceBytes = 24;
  std::vector<std::uint32_t> code_points;
  auto convert_piece = [&](std::size_t from, std::size_t to) {
    if (from == to) return true;
    const bool after_cut = from != 0;
    const std::string input =
        (after_cut ? std::string("0") : std::string()) + std::string(label.substr(from, to - from));
    std::string ascii;
    int rc = IDN2_OK;
    if (!idn2_label(input, ascii, rc)) return false;
    std::vector<std::uint32_t> mapped;
    if (!code_points_of(ascii, mapped)) return false;
    if (after_cut) {
      if (mapped.empty() || mapped.front() != '0') return false;
      mapped.erase(mapped.begin());
    }
    // A piece whose mapping yields a dot keeps the whole label's verdict.
    for (const std::uint32_t cp : mapped) {
      if (cp == '.') return false;
    }
    code_points.insert(code_points.end(), mapped.begin(), mapped.end());
    return true;
  };
  auto is_ascii_alnum = [](char c) { return is_alpha(c) || is_digit(c); };
  std::size_t piece_start = 0;
  std::size_t i = 0;
  while (i < label.size()) {
    std::size_t next = i;
    const std::uint32_t cp = next_code_point(label, next);
    if (cp == '-' || cp == 0xDF || cp == 0x3C2) {
      if (!convert_piece(piece_start, i)) return false;
      code_points.push_back(cp);
      piece_start = next;
    } else if (i - piece_start >= kPieceBytes && is_ascii_alnum(label[i - 1]) &&
               is_ascii_alnum(label[i])) {
      if (!convert_piece(piece_start, i)) return false;
      piece_start = i;
    }
    i = next;
  }
  if (!convert_piece(piece_start, label.size())) return false;
  if (has_right_to_left(code_points)) return false;
  bool all_ascii = true;
  for (const std::uint32_t cp : code_points) all_ascii = all_ascii && cp < 0x80;
  if (all_ascii) {
    for (const std::uint32_t cp : code_points) out.push_back(static_cast<char>(cp));
    return true;
  }
  out += "xn--";
  return punycode::encode(code_points, out);
}

// One label of a domain that has non-ASCII code points somewhere.
bool append_label_to_ascii(std::string_view label, std::string& out) {
  if (is_ascii(label) && !starts_with_ace_prefix(label)) {
    // ASCII labels map to lower case and are valid as they are; going around libidn2 here
    // keeps its hyphen and length rules (CheckHyphens and VerifyDnsLength are off) away.
    for (const char c : label) out.push_back(to_lower(c));
    return true;
  }
  const std::string input(label);
  int rc = IDN2_OK;
  if (idn2_label(input, out, rc)) return true;
  return (is_shape_error(rc) || is_validity_error(rc)) && !starts_with_ace_prefix(input) &&
         pieced_label(input, out);
}

// Length of the label separator at s[i]: '.' or one of the three dots UTS #46 maps to it
// (U+3002, U+FF0E, U+FF61); 0 when none.
std::size_t label_separator_length(std::string_view s, std::size_t i) {
  if (s[i] == '.') return 1;
  const std::string_view rest = s.substr(i);
  if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
      rest.starts_with("\xEF\xBD\xA1")) {
    return 3;
  }
  return 0;
}

// Appends the ASCII form of `domain` to `out`; false on failure (out is then unspecified past
// its original size).
// The checks that strictness adds (UseSTD3ASCIIRules, CheckHyphens, VerifyDnsLength), on the
// ASCII result: its A-labels carry the label's ASCII code points literally, and are decoded
// for the hyphen positions.
bool passes_strict_checks(std::string_view ascii) {
  if (!ascii.empty() && ascii.back() == '.') ascii.remove_suffix(1);
  if (ascii.empty() || ascii.size() > 253) return false;
  std::size_t start = 0;
  while (start <= ascii.size()) {
    std::size_t end = ascii.find('.', start);
    if (end == kNpos) end = ascii.size();
    const std::string_view label = ascii.substr(start, end - start);
    if (label.empty() || label.size() > 63) return false;
    for (const char c : label) {
      if (!(is_alpha(c) || is_digit(c) || c == '-')) return false;
    }
    std::vector<std::uint32_t> code_points;
    if (starts_with_ace_prefix(label)) {
      if (!punycode::decode(label.substr(4), code_points) || code_points.empty()) return false;
    } else {
      code_points.assign(label.begin(), label.end());
    }
    if (code_points.front() == '-' || code_points.back() == '-') return false;
    if (code_points.size() >= 4 && code_points[2] == '-' && code_points[3] == '-') return false;
    start = end + 1;
  }
  return true;
}

// The ASCII code point a UTS #46 mapping gives the fullwidth forms (U+FF01..U+FF5E) and the
// small form variants of ASCII punctuation, 0 for any other code point. libidn2 refuses
// these outright (it treats "disallowed_STD3_mapped" as disallowed even with the STD3 rules
// off), so they are mapped before it sees them.
std::uint32_t ascii_mapping(std::uint32_t cp) {
  if (cp >= 0xFF01 && cp <= 0xFF5E) {
    const std::uint32_t ascii = cp - 0xFEE0;
    return ascii >= 'A' && ascii <= 'Z' ? ascii + 32 : ascii;
  }
  if (cp >= 0xFE50 && cp <= 0xFE6B) {
    // U+FE50..U+FE6B; 0 where the variant maps to a non-ASCII code point or is disallowed.
    constexpr char kSmallForms[] = ",\0\0\0;:?!\0(){}\0\0#&*+-<>=\0\\$%@";
    return static_cast<unsigned char>(kSmallForms[cp - 0xFE50]);
  }
  return 0;
}

// Mappings that libidn2's table lacks or gets wrong, applied ahead of it: the ASCII forms
// above, and U+1E9E, which current tables map to U+00DF where libidn2's older one gives "ss"
// (silently another host).
std::string map_ahead_of_libidn2(std::string_view domain) {
  std::string mapped;
  mapped.reserve(domain.size());
  std::size_t i = 0;
  while (i < domain.size()) {
    const std::size_t from = i;
    const std::uint32_t cp = next_code_point(domain, i);
    if (cp == 0x1E9E) {
      append_utf8(mapped, char32_t{0xDF});
    } else if (const std::uint32_t ascii = ascii_mapping(cp); ascii != 0) {
      mapped.push_back(static_cast<char>(ascii));
    } else {
      mapped.append(domain.substr(from, i - from));
    }
  }
  return mapped;
}

// Appends the ASCII form of `domain` to `out`; false on failure (out is then unspecified past
// its original size).
}  // namespace

bool append_domain_to_ascii(std::string_view domain, bool be_strict, std::string& out) {
  const std::size_t start = out.size();
  if (!be_strict && is_ascii(domain)) {
    // UTS #46 maps ASCII upper case to lower case and keeps every other ASCII code point.
    for (const char c : domain) out.push_back(to_lower(c));
  } else {
    // Label by label: libidn2 checks each label on its own anyway, and so the domain's total
    // length (VerifyDnsLength is off) never comes into it.
    if (!is_valid_utf8(domain)) return false;
    // ASCII maps to itself (upper case aside) and composes with nothing, '<' and '>' with
    // U+0338 excepted, so a forbidden ASCII code point would end up in the result anyway;
    // refusing it here also keeps a NUL away from libidn2's C strings.
    for (const char c : domain) {
      if (c != '<' && c != '>' && is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
        return false;
      }
    }
    const std::string mapped = map_ahead_of_libidn2(domain);
    domain = mapped;
    std::size_t label_start = 0;
    for (std::size_t i = 0;; ++i) {
      const std::size_t separator = i < domain.size() ? label_separator_length(domain, i) : 1;
      if (separator == 0) continue;
      if (!append_label_to_ascii(domain.substr(label_start, i - label_start), out)) return false;
      if (i >= domain.size()) break;
      out.push_back('.');
      i += separator - 1;
      label_start = i + 1;
    }
  }
  if (out.size() == start) return false;
  for (std::size_t i = start; i < out.size(); ++i) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(out[i]))) return false;
  }
  return !be_strict || passes_strict_checks(std::string_view(out).substr(start));
}

bool is_forbidden_host_code_point(unsigned char c) { return kHostTable[c] & kForbiddenInHost; }

bool is_forbidden_domain_code_point(unsigned char c) { return kHostTable[c] & kForbiddenInDomain; }

}  // namespace tolvi::support::url_host

namespace tolvi::support {

std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string out;
  if (!url_host::append_domain_to_ascii(domain, be_strict, out)) {
    return std::unexpected(UrlError{"invalid domain"});
  }
  return out;
}

}  // namespace tolvi::support
