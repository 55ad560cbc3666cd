#include "support/url.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace tolvi::support {
namespace {

constexpr int kEof = -1;
constexpr std::size_t kNpos = std::string::npos;
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Percent-encode sets, one bit each. Bytes >= 0x80 (UTF-8 of non-ASCII code points) are in
// every set.
enum EncodeSet : std::uint8_t {
  kC0ControlSet = 1,
  kFragmentSet = 2,
  kQuerySet = 4,
  kSpecialQuerySet = 8,
  kPathSet = 16,
  kUserinfoSet = 32,
};

constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool c0 = c < 0x20 || c > 0x7E;
    const bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    const bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    const bool special_query = query || c == '\'';
    const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    const bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                          (c >= '[' && c <= '^') || c == '|';
    std::uint8_t bits = 0;
    if (c0) bits |= kC0ControlSet;
    if (fragment) bits |= kFragmentSet;
    if (query) bits |= kQuerySet;
    if (special_query) bits |= kSpecialQuerySet;
    if (path) bits |= kPathSet;
    if (userinfo) bits |= kUserinfoSet;
    table[static_cast<std::size_t>(c)] = bits;
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

// Byte classes for the scanning loops.
enum ByteClass : std::uint8_t {
  kEndsAuthority = 1,  // '/', '?', '#'
  kBackslash = 2,
  kHostSyntax = 4,  // ':', '[', ']'
  kAtSign = 8,
};

constexpr std::array<std::uint8_t, 256> make_class_table() {
  std::array<std::uint8_t, 256> table{};
  table['/'] = table['?'] = table['#'] = kEndsAuthority;
  table['\\'] = kBackslash;
  table[':'] = table['['] = table[']'] = kHostSyntax;
  table['@'] = kAtSign;
  return table;
}

constexpr std::array<std::uint8_t, 256> kClassTable = make_class_table();

inline std::uint8_t byte_class(char c) { return kClassTable[static_cast<unsigned char>(c)]; }

inline void append_encoded(std::string& out, unsigned char c, std::uint8_t set) {
  if (kEncodeTable[c] & set) {
    const char escaped[3] = {'%', kUpperHex[c >> 4], kUpperHex[c & 15]};
    out.append(escaped, 3);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

inline void append_encoded(std::string& out, std::string_view text, std::uint8_t set) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && !(kEncodeTable[static_cast<unsigned char>(text[j])] & set)) ++j;
    out.append(text.data() + i, j - i);
    if (j == text.size()) break;
    append_encoded(out, static_cast<unsigned char>(text[j]), set);
    i = j + 1;
  }
}

constexpr bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr int hex_value(int c) {
  return is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}
constexpr char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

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

constexpr bool is_forbidden_host_code_point(unsigned char c) {
  return kHostTable[c] & kForbiddenInHost;
}

constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return kHostTable[c] & kForbiddenInDomain;
}

// "C:" or "C|" (two code points).
constexpr bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

constexpr bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

constexpr bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignore_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.");
    case 6:
      return equals_ignore_case(s, "%2e%2e");
    default:
      return false;
  }
}

struct SchemeInfo {
  bool special = false;
  int default_port = -1;  // -1: none
};

SchemeInfo scheme_info(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return {true, 80};
      break;
    case 3:
      if (scheme == "wss") return {true, 443};
      if (scheme == "ftp") return {true, 21};
      break;
    case 4:
      if (scheme == "http") return {true, 80};
      if (scheme == "file") return {true, -1};
      break;
    case 5:
      if (scheme == "https") return {true, 443};
      break;
    default:
      break;
  }
  return {};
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

// ---------------------------------------------------------------------------------------------
// IPv6

using Ipv6 = std::array<std::uint16_t, 8>;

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

// ---------------------------------------------------------------------------------------------
// Hosts

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(extra) >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Appends the ASCII form of `domain` to `out`; false on failure (out is then unspecified past
// its original size).
// The code point starting at s[i] (valid UTF-8 assumed), advancing i past it.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  std::uint32_t cp = c & (0x3Fu >> extra);
  for (int k = 0; k < extra && i < s.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3Fu);
  }
  return cp;
}

bool is_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && equals_ignore_case(label.substr(0, 4), "xn--");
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

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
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
      append_utf8(mapped, 0xDF);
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

// Parses a host and appends its serialization to `out`.
bool append_host(std::string_view input, bool not_special, std::string& out, Url::HostKind& kind) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return false;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return false;
    out.push_back('[');
    append_ipv6(out, *address);
    out.push_back(']');
    kind = Url::HostKind::ipv6;
    return true;
  }
  if (not_special) {
    for (const char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return false;
    }
    append_encoded(out, input, kC0ControlSet);
    kind = input.empty() ? Url::HostKind::empty : Url::HostKind::opaque;
    return true;
  }
  if (input.empty()) return false;
  const std::size_t start = out.size();
  // Fast path for the usual host: ASCII without percent-escapes is lower-cased in one pass.
  out.resize(start + input.size());
  char* write = out.data() + start;
  bool plain = true;
  bool forbidden = false;
  for (const char c : input) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || byte == '%') {
      plain = false;
      break;
    }
    forbidden |= is_forbidden_domain_code_point(byte);
    *write++ = to_lower(c);
  }
  if (plain && forbidden) return false;
  if (!plain) {
    out.resize(start);
    const bool ok = input.find('%') != kNpos
                        ? append_domain_to_ascii(percent_decode(input), false, out)
                        : append_domain_to_ascii(input, false, out);
    if (!ok) return false;
  }
  const std::string_view ascii(out.data() + start, out.size() - start);
  if (ends_in_a_number(ascii)) {
    const auto address = parse_ipv4(ascii);
    if (!address) return false;
    out.resize(start);
    append_ipv4(out, *address);
    kind = Url::HostKind::ipv4;
    return true;
  }
  kind = Url::HostKind::domain;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parser: a single pass over the input that writes the serialization directly into href_ and
// records the component boundaries as it goes.

class UrlParser {
 public:
  // A default-constructed Url (empty href) is no base at all.
  UrlParser(std::string_view input, const Url* base)
      : in_(input), base_(base && !base->href_.empty() ? base : nullptr) {}

  std::expected<Url, UrlError> run();

 private:
  enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
  };

  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < in_.size()
               ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)])
               : kEof;
  }

  void set_scheme_end() {
    url_.scheme_end_ = static_cast<std::uint32_t>(out().size());
    const SchemeInfo info = scheme_info(out());
    special_ = info.special;
    default_port_ = info.default_port;
    is_file_ = out() == "file";
    out().push_back(':');
    const auto after = static_cast<std::uint32_t>(out().size());
    url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.path_start_ = after;
    url_.host_kind_ = Url::HostKind::none;
  }

  std::string& out() { return url_.href_; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(url_.href_.size()); }

  bool base_is_file() const { return base_ && base_->scheme() == "file"; }

  // Host (with credentials and port) of the base URL; same scheme, so same offsets.
  void copy_base_authority() {
    const Url& b = *base_;
    if (b.host_kind_ != Url::HostKind::none) {
      out().append(b.href_, b.scheme_end_ + 1, b.path_start_ - b.scheme_end_ - 1);
      url_.username_end_ = b.username_end_;
      url_.host_start_ = b.host_start_;
      url_.host_end_ = b.host_end_;
      url_.has_port_ = b.has_port_;
      url_.port_ = b.port_;
      url_.host_kind_ = b.host_kind_;
    }
    url_.path_start_ = size();
  }

  std::string_view base_path() const {
    const Url& b = *base_;
    const std::uint32_t end = b.query_start_      ? b.query_start_
                              : b.fragment_start_ ? b.fragment_start_
                                                  : static_cast<std::uint32_t>(b.href_.size());
    return std::string_view(b.href_).substr(b.path_start_, end - b.path_start_);
  }

  void copy_base_path() { out().append(base_path()); }

  void copy_base_query() {
    const Url& b = *base_;
    if (!b.query_start_) return;
    const std::uint32_t end =
        b.fragment_start_ ? b.fragment_start_ : static_cast<std::uint32_t>(b.href_.size());
    url_.query_start_ = size();
    out().append(b.href_, b.query_start_, end - b.query_start_);
  }

  void write_empty_host() {
    out() += "//";
    url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.path_start_ = size();
    url_.host_kind_ = Url::HostKind::empty;
  }

  void begin_query() {
    url_.query_start_ = size();
    out().push_back('?');
  }

  void begin_fragment() {
    url_.fragment_start_ = size();
    out().push_back('#');
  }

  void shorten_path() {
    std::string& o = out();
    const std::size_t path_start = url_.path_start_;
    if (is_file_ && o.size() == path_start + 3 && o[path_start] == '/' &&
        is_normalized_windows_drive_letter(std::string_view(o).substr(path_start + 1))) {
      return;
    }
    const std::size_t last = o.rfind('/');
    if (last != kNpos && last >= path_start) o.resize(last);
  }

  std::string_view in_;
  const Url* base_;
  Url url_;
  bool special_ = false;
  bool is_file_ = false;
  int default_port_ = -1;
};

std::expected<Url, UrlError> UrlParser::run() {
  const auto failure = [] { return std::unexpected(UrlError{"invalid URL"}); };

  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
  while (!in_.empty() && static_cast<unsigned char>(in_.front()) <= 0x20) in_.remove_prefix(1);
  while (!in_.empty() && static_cast<unsigned char>(in_.back()) <= 0x20) in_.remove_suffix(1);
  std::string cleaned;
  bool has_tab_or_newline = false;
  for (const char c : in_) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= '\r' && (byte == '\t' || byte == '\n' || byte == '\r')) {
      has_tab_or_newline = true;
      break;
    }
  }
  if (has_tab_or_newline) {
    cleaned.reserve(in_.size());
    for (const char c : in_) {
      if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
    }
    in_ = cleaned;
  }
  if (in_.size() > std::numeric_limits<std::uint32_t>::max() / 4) return failure();

  out().reserve(in_.size() + (base_ ? base_->href_.size() : 0) + 1);

  const auto n = static_cast<std::ptrdiff_t>(in_.size());
  std::ptrdiff_t p = 0;
  State state = State::scheme_start;
  std::size_t segment_start = kNpos;  // where the current path segment's '/' is in href_

  for (;;) {
    const int c = at(p);
    switch (state) {
      case State::scheme_start:
        if (is_alpha(c)) {
          out().push_back(to_lower(static_cast<char>(c)));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p;
        }
        break;

      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          out().push_back(to_lower(static_cast<char>(c)));
          while (true) {
            const int next = at(p + 1);
            if (!(is_alpha(next) || is_digit(next) || next == '+' || next == '-' || next == '.')) {
              break;
            }
            out().push_back(to_lower(static_cast<char>(next)));
            ++p;
          }
        } else if (c == ':') {
          set_scheme_end();
          if (is_file_) {
            state = State::file;
          } else if (special_ && base_ && base_->scheme() == url_.scheme()) {
            state = State::special_relative_or_authority;
          } else if (special_) {
            state = State::special_authority_slashes;
          } else if (at(p + 1) == '/') {
            state = State::path_or_authority;
            ++p;
          } else {
            url_.opaque_path_ = true;
            state = State::opaque_path;
          }
        } else {
          out().clear();
          state = State::no_scheme;
          p = -1;
        }
        break;

      case State::no_scheme:
        if (!base_ || (base_->opaque_path_ && c != '#')) return failure();
        if (base_->opaque_path_) {
          const Url& b = *base_;
          url_ = b;
          if (b.fragment_start_) out().resize(b.fragment_start_);
          url_.fragment_start_ = 0;
          begin_fragment();
          state = State::fragment;
        } else if (!base_is_file()) {
          out().assign(base_->href_, 0, base_->scheme_end_);
          set_scheme_end();
          state = State::relative;
          --p;
        } else {
          state = State::file;
          --p;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::relative:
        if (c == '/' || (special_ && c == '\\')) {
          state = State::relative_slash;
        } else {
          copy_base_authority();
          copy_base_path();
          if (c == '?') {
            begin_query();
            state = State::query;
          } else if (c == '#') {
            copy_base_query();
            begin_fragment();
            state = State::fragment;
          } else if (c != kEof) {
            shorten_path();
            state = State::path;
            --p;
          } else {
            copy_base_query();
          }
        }
        break;

      case State::relative_slash:
        if (special_ && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          copy_base_authority();
          state = State::path;
          --p;
        }
        break;

      case State::special_authority_slashes:
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        state = State::special_authority_ignore_slashes;
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      case State::authority: {
        // The authority runs to the first '/', '?', '#' (or '\' for special schemes); the
        // credentials end at its last '@'.
        const std::uint8_t stop = special_ ? kEndsAuthority | kBackslash : kEndsAuthority;
        std::ptrdiff_t end = p;
        std::ptrdiff_t last_at = -1;
        for (; end < n; ++end) {
          const std::uint8_t cls = byte_class(in_[static_cast<std::size_t>(end)]);
          if (cls & stop) break;
          if (cls & kAtSign) last_at = end;
        }
        const std::string_view authority =
            in_.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p));
        const std::size_t at_sign = last_at < 0 ? kNpos : static_cast<std::size_t>(last_at - p);
        out() += "//";
        const std::uint32_t userinfo_start = size();
        if (at_sign != kNpos) {
          const std::string_view userinfo = authority.substr(0, at_sign);
          const std::size_t colon = userinfo.find(':');
          append_encoded(out(), userinfo.substr(0, colon), kUserinfoSet);
          url_.username_end_ = size();
          if (colon != kNpos && colon + 1 < userinfo.size()) {
            out().push_back(':');
            append_encoded(out(), userinfo.substr(colon + 1), kUserinfoSet);
          }
          if (size() > userinfo_start) out().push_back('@');
          if (at_sign + 1 == authority.size()) return failure();
          p += static_cast<std::ptrdiff_t>(at_sign);
        } else {
          url_.username_end_ = userinfo_start;
          --p;
        }
        url_.host_start_ = size();
        state = State::host;
        break;
      }

      case State::host: {
        const std::uint8_t stop = special_ ? kEndsAuthority | kBackslash : kEndsAuthority;
        std::ptrdiff_t i = p;
        bool inside_brackets = false;
        for (; i < n; ++i) {
          const char ch = in_[static_cast<std::size_t>(i)];
          const std::uint8_t cls = byte_class(ch);
          if (cls & stop) break;
          if (cls & kHostSyntax) {
            if (ch == ':' && !inside_brackets) break;
            inside_brackets = ch == '[' || (ch != ']' && inside_brackets);
          }
        }
        const std::string_view host =
            in_.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(i - p));
        const bool port_follows = at(i) == ':';
        if (host.empty() && (port_follows || special_)) return failure();
        if (!append_host(host, !special_, out(), url_.host_kind_)) return failure();
        url_.host_end_ = size();
        if (port_follows) {
          p = i;
          state = State::port;
        } else {
          url_.path_start_ = size();
          p = i - 1;
          state = State::path_start;
        }
        break;
      }

      case State::port: {
        std::ptrdiff_t i = p;
        std::uint32_t value = 0;
        while (is_digit(at(i))) {
          value = value * 10 + static_cast<std::uint32_t>(at(i) - '0');
          if (value > 65535) return failure();
          ++i;
        }
        const int ch = at(i);
        if (!(ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special_ && ch == '\\'))) {
          return failure();
        }
        if (i > p && static_cast<int>(value) != default_port_) {
          out().push_back(':');
          append_decimal(out(), value);
          url_.has_port_ = true;
          url_.port_ = value;
        }
        url_.path_start_ = size();
        p = i - 1;
        state = State::path_start;
        break;
      }

      case State::file:
        out().assign("file");
        set_scheme_end();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base_is_file()) {
          copy_base_authority();
          copy_base_path();
          if (c == '?') {
            begin_query();
            state = State::query;
          } else if (c == '#') {
            copy_base_query();
            begin_fragment();
            state = State::fragment;
          } else if (c != kEof) {
            if (!starts_with_windows_drive_letter(in_.substr(static_cast<std::size_t>(p)))) {
              shorten_path();
            } else {
              out().resize(url_.path_start_);
            }
            state = State::path;
            --p;
          } else {
            copy_base_query();
          }
        } else {
          write_empty_host();
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base_is_file()) {
            copy_base_authority();
            const std::size_t rest = static_cast<std::size_t>(std::min(p, n));
            if (!starts_with_windows_drive_letter(in_.substr(rest))) {
              const std::string_view path = base_path();
              if (path.size() >= 3 && is_normalized_windows_drive_letter(path.substr(1, 2)) &&
                  (path.size() == 3 || path[3] == '/')) {
                out().append(path.substr(0, 3));
              }
            }
          } else {
            write_empty_host();
          }
          state = State::path;
          --p;
        }
        break;

      case State::file_host: {
        std::ptrdiff_t i = p;
        while (i < n) {
          const char ch = in_[static_cast<std::size_t>(i)];
          if (ch == '/' || ch == '\\' || ch == '?' || ch == '#') break;
          ++i;
        }
        const std::string_view host =
            in_.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(i - p));
        if (is_windows_drive_letter(host)) {
          // "file://C:/x": the drive letter is the first path segment, not a host.
          write_empty_host();
          state = State::path;
          --p;
          break;
        }
        if (host.empty()) {
          write_empty_host();
        } else {
          out() += "//";
          url_.username_end_ = url_.host_start_ = size();
          if (!append_host(host, false, out(), url_.host_kind_)) return failure();
          if (std::string_view(out()).substr(url_.host_start_) == "localhost") {
            out().resize(url_.host_start_);
            url_.host_kind_ = Url::HostKind::empty;
          }
          url_.host_end_ = url_.path_start_ = size();
        }
        p = i - 1;
        state = State::path_start;
        break;
      }

      case State::path_start:
        if (special_) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          begin_query();
          state = State::query;
        } else if (c == '#') {
          begin_fragment();
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;

      case State::path: {
        const bool slash = c == '/' || (special_ && c == '\\');
        if (segment_start == kNpos) {
          segment_start = out().size();
          out().push_back('/');
        }
        if (c == kEof || slash || c == '?' || c == '#') {
          std::string& o = out();
          const std::string_view segment = std::string_view(o).substr(segment_start + 1);
          if (is_double_dot_segment(segment)) {
            o.resize(segment_start);
            shorten_path();
            if (!slash) o.push_back('/');
          } else if (is_single_dot_segment(segment)) {
            o.resize(slash ? segment_start : segment_start + 1);
          } else if (is_file_ && segment_start == url_.path_start_ &&
                     is_windows_drive_letter(segment)) {
            o[segment_start + 2] = ':';
          }
          segment_start = kNpos;
          if (c == '?') {
            begin_query();
            state = State::query;
          } else if (c == '#') {
            begin_fragment();
            state = State::fragment;
          }
        } else {
          // The rest of the segment goes in one step.
          std::ptrdiff_t end = p + 1;
          while (end < n) {
            const char next = in_[static_cast<std::size_t>(end)];
            if (next == '/' || next == '?' || next == '#' || next == '\\') break;
            ++end;
          }
          append_encoded(out(),
                         in_.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)),
                         kPathSet);
          p = end - 1;
        }
        break;
      }

      case State::opaque_path:
        if (c == '?') {
          begin_query();
          state = State::query;
        } else if (c == '#') {
          begin_fragment();
          state = State::fragment;
        } else if (c == ' ') {
          const int next = at(p + 1);
          if (next == '?' || next == '#') {
            out() += "%20";
          } else {
            out().push_back(' ');
          }
        } else if (c != kEof) {
          append_encoded(out(), static_cast<unsigned char>(c), kC0ControlSet);
        }
        break;

      case State::query:
        if (c == '#') {
          begin_fragment();
          state = State::fragment;
        } else if (c != kEof) {
          std::size_t end = in_.find('#', static_cast<std::size_t>(p));
          if (end == kNpos) end = in_.size();
          append_encoded(out(),
                         in_.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)),
                         special_ ? kSpecialQuerySet : kQuerySet);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::fragment:
        if (c != kEof) {
          append_encoded(out(), in_.substr(static_cast<std::size_t>(p)), kFragmentSet);
          p = n;
        }
        break;
    }
    if (p >= n) break;
    ++p;
  }

  // A URL without a host whose path starts with an empty segment would read back as one with
  // a host; "/." keeps it a path.
  if (url_.host_kind_ == Url::HostKind::none && !url_.opaque_path_ &&
      out().compare(url_.path_start_, 2, "//") == 0) {
    out().insert(url_.path_start_, "/.");
    url_.path_start_ += 2;
    if (url_.query_start_) url_.query_start_ += 2;
    if (url_.fragment_start_) url_.fragment_start_ += 2;
  }
  if (out().size() >= std::numeric_limits<std::uint32_t>::max()) return failure();
  return std::move(url_);
}

std::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
  return UrlParser(input, base).run();
}

// ---------------------------------------------------------------------------------------------
// Getters

namespace {
std::string slice(const std::string& s, std::uint32_t from, std::uint32_t to) {
  return from < to ? s.substr(from, to - from) : std::string();
}
}  // namespace

std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }

bool Url::is_special() const { return scheme_info(scheme()).special; }

std::string Url::protocol() const { return href_.substr(0, scheme_end_ + 1); }

std::string Url::username() const {
  if (host_kind_ == HostKind::none) return {};
  return slice(href_, scheme_end_ + 3, username_end_);
}

std::string Url::password() const {
  if (host_kind_ == HostKind::none || username_end_ >= host_start_ || href_[username_end_] != ':') {
    return {};
  }
  return slice(href_, username_end_ + 1, host_start_ - 1);
}

std::string Url::host() const {
  if (host_kind_ == HostKind::none) return {};
  return slice(href_, host_start_, path_start_);
}

std::string Url::hostname() const { return slice(href_, host_start_, host_end_); }

std::string Url::port() const {
  return has_port_ ? slice(href_, host_end_ + 1, path_start_) : std::string();
}

std::string Url::pathname() const {
  const std::uint32_t end = query_start_      ? query_start_
                            : fragment_start_ ? fragment_start_
                                              : static_cast<std::uint32_t>(href_.size());
  return slice(href_, path_start_, end);
}

std::string Url::search() const {
  if (!query_start_) return {};
  const std::uint32_t end =
      fragment_start_ ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
  return end - query_start_ > 1 ? slice(href_, query_start_, end) : std::string();
}

std::string Url::hash() const {
  if (!fragment_start_ || href_.size() - fragment_start_ <= 1) return {};
  return href_.substr(fragment_start_);
}

std::optional<std::string> Url::host_text() const {
  if (host_kind_ == HostKind::none) return std::nullopt;
  return hostname();
}

std::optional<std::string> Url::domain() const {
  if (host_kind_ != HostKind::domain) return std::nullopt;
  return hostname();
}

std::optional<std::uint16_t> Url::port_number() const {
  if (!has_port_) return std::nullopt;
  return static_cast<std::uint16_t>(port_);
}

std::optional<std::uint16_t> Url::port_or_default() const {
  if (has_port_) return static_cast<std::uint16_t>(port_);
  const int port = scheme_info(scheme()).default_port;
  if (port < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::optional<std::string_view> Url::query() const {
  if (!query_start_) return std::nullopt;
  const std::uint32_t end =
      fragment_start_ ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
  return std::string_view(href_).substr(query_start_ + 1, end - query_start_ - 1);
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_start_) return std::nullopt;
  return std::string_view(href_).substr(fragment_start_ + 1);
}

namespace {
bool has_tuple_origin(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp";
}
}  // namespace

bool Url::origin_is_opaque() const {
  if (scheme() == "blob") {
    const auto inner = parse(pathname());
    return !inner || !(inner->scheme() == "http" || inner->scheme() == "https");
  }
  return !has_tuple_origin(scheme());
}

std::string Url::origin() const {
  if (scheme() == "blob") {
    const auto inner = parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
      return inner->origin();
    }
    return "null";
  }
  if (!has_tuple_origin(scheme())) return "null";
  // scheme "://" host [":" port], without the credentials.
  std::string origin = href_.substr(0, scheme_end_ + 3);
  origin.append(href_, host_start_, path_start_ - host_start_);
  return origin;
}

bool Url::is_relative_to(const Url& base) const {
  if (base.opaque_path_) return false;
  if (scheme() != base.scheme()) return false;
  if (host_kind_ != base.host_kind_) return false;
  if (std::string_view(href_).substr(host_start_, host_end_ - host_start_) !=
      std::string_view(base.href_).substr(base.host_start_, base.host_end_ - base.host_start_)) {
    return false;
  }
  return port_or_default() == base.port_or_default();
}

std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string out;
  if (!append_domain_to_ascii(domain, be_strict, out)) {
    return std::unexpected(UrlError{"invalid domain"});
  }
  return out;
}

}  // namespace tolvi::support
