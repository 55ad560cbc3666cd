/*
 * Turns version text into numbers and identifier lists, and back again. Parsing cuts from the
 * outside in: the build metadata after the first '+', the pre-release after the first '-' of what
 * remains, then three dotted numbers. The helpers report only the faulty piece, and parse_version
 * puts the whole input in front of that message. Formatting joins the parts in the same order and
 * checks nothing.
 */
#include "support/semver.hpp"

#include <limits>

namespace tolvi::support {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Also true for empty text, so callers check the length first.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

// `what` only names the part in error messages. The checks run in this order so that the loop
// below sees nothing but digits.
std::expected<std::uint64_t, std::string> parse_number(std::string_view text,
                                                       std::string_view what) {
  if (text.empty()) return std::unexpected(std::string(what) + " number is empty");
  if (!all_digits(text)) {
    return std::unexpected(std::string(what) + " number " + quoted(text) +
                           " is not a decimal number");
  }
  // A lone "0" is a number; "01" is refused.
  if (text.size() > 1 && text.front() == '0') {
    return std::unexpected(std::string(what) + " number " + quoted(text) + " has a leading zero");
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before it can happen. At 1844674407370955161 a next digit 5 gives exactly
    // the largest 64-bit value and passes; with 6 the bound drops to 1844674407370955160 and the
    // number is refused.
    if (value > (max - digit) / 10) {
      return std::unexpected(std::string(what) + " number " + quoted(text) +
                             " does not fit in 64 bits");
    }
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty. Numeric pre-release identifiers
// must not have leading zeros; build metadata identifiers may.
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text,
                                                                       bool pre_release) {
  const std::string_view what = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  std::size_t start = 0;
  // Each dot leads to one more turn, so empty text or a trailing dot ends in an empty identifier:
  // "a." yields "a", then fails.
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view id =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return std::unexpected(std::string(what) + " has an empty identifier");
    for (char c : id) {
      if (!is_identifier_char(c)) {
        return std::unexpected(std::string(what) + " identifier " + quoted(id) +
                               " holds a character outside [0-9A-Za-z-]");
      }
    }
    // "0" and "01a" pass here, "01" does not.
    if (pre_release && id.size() > 1 && id.front() == '0' && all_digits(id)) {
      return std::unexpected(std::string(what) + " identifier " + quoted(id) +
                             " is numeric with a leading zero");
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace

std::expected<Version, std::string> parse_version(std::string_view text) {
  auto fail = [&](const std::string& why) {
    return std::unexpected("invalid version " + quoted(text) + ": " + why);
  };
  std::string_view rest = text;
  std::string_view build_text;
  bool has_build = false;
  // The '+' is cut first because build metadata may hold a '-': in "1.2.3+a-b" there is no
  // pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    build_text = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    // Kept apart from the text, so that "1.2.3+" fails on its empty identifier and is not taken
    // for a version without build metadata.
    has_build = true;
  }
  std::string_view pre_text;
  bool has_pre = false;
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre_text = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }

  Version version;
  // In the same order as `names`, so one index picks both the target and its label.
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  constexpr std::string_view names[] = {"major", "minor", "patch"};
  std::size_t start = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.', start);
    const bool last = i == 2;
    if (!last && dot == std::string_view::npos) {
      return fail("expected MAJOR.MINOR.PATCH");
    }
    if (last && dot != std::string_view::npos) {
      return fail("unexpected text after the patch number");
    }
    const std::string_view part = rest.substr(start, last ? std::string_view::npos : dot - start);
    auto number = parse_number(part, names[i]);
    if (!number) return fail(number.error());
    *parts[i] = *number;
    // After the third number `dot` is npos and this wraps to 0, but the loop is over by then.
    start = dot + 1;
  }
  if (has_pre) {
    auto ids = parse_identifiers(pre_text, true);
    if (!ids) return fail(ids.error());
    version.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build_text, false);
    if (!ids) return fail(ids.error());
    version.build = std::move(*ids);
  }
  return version;
}

std::string to_string(const Version& version) {
  std::string out = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
                    std::to_string(version.patch);
  // The lead goes before the first identifier and dots before the rest, so "rc" and "1" give
  // "-rc.1" and an empty list writes nothing.
  auto append = [&out](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      out += i == 0 ? lead : '.';
      out += ids[i];
    }
  };
  append('-', version.pre);
  append('+', version.build);
  return out;
}

}  // namespace tolvi::support
