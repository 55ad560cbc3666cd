#include "bridge/text.hpp"

#include <cstring>

#include <string>

#include "support/json.hpp"

namespace tolvi::bridge {

// Finds the first point where arrays/objects nest deeper than the limit, outside strings;
// then, from the brackets, commas and colons seen outside strings, what the parsed values
// would take (json_cost_estimate).
std::optional<std::string> json_depth_error(std::string_view text, std::size_t enclosing) {
  std::size_t containers = 0;
  std::size_t commas = 0;
  std::size_t colons = 0;
  std::size_t depth = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const char c = *p++;
    if (c == '"') {
      // A string ends at the first quote after it that is not escaped: one behind an even
      // run of backslashes. Strings are skipped a quote at a time, not a byte at a time.
      for (;;) {
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', end - p));
        if (!quote) {
          p = end;  // unterminated: the parser reports it, after the cost bound
          break;
        }
        const char* run = quote;
        while (run != p && run[-1] == '\\') --run;
        p = quote + 1;
        if ((quote - run) % 2 == 0) break;
      }
    } else if (c == ',') {
      ++commas;
    } else if (c == ':') {
      ++colons;
    } else if (c == '[' || c == '{') {
      ++containers;
      if (++depth > max_json_depth + enclosing) {
        return "arguments nested deeper than " + std::to_string(max_json_depth) + " levels";
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  if (json_cost_estimate(text.size(), containers, commas, colons) > max_json_cost) {
    return std::string(json_too_costly_message);
  }
  return std::nullopt;
}

std::size_t json_cost_estimate(std::size_t length, std::size_t containers, std::size_t commas,
                               std::size_t colons) {
  constexpr std::size_t value_bytes = 16;      // one value node
  constexpr std::size_t container_bytes = 48;  // an array's or object's own storage
  constexpr std::size_t member_bytes = 80;     // an object member's entry and key
  const std::size_t values = commas + containers + 1;
  return length + value_bytes * values + container_bytes * containers + member_bytes * colons;
}

bool is_header_text(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 0x20 && u <= 0x7E))) return false;
  }
  return true;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string json_error_text(const std::exception& error) {
  // Drop the library's "[json.exception.parse_error.101] " prefix.
  std::string_view what = error.what();
  if (auto end = what.find("] "); !what.empty() && what.front() == '[' && end != what.npos) {
    what.remove_prefix(end + 2);
  }
  return std::string(what);
}

std::expected<nlohmann::json, std::string> parse_json(std::string_view text,
                                                      std::size_t enclosing) {
  if (auto too_deep = json_depth_error(text, enclosing))
    return std::unexpected(std::move(*too_deep));
  if (auto value = support::parse_json_fast(text)) return std::move(*value);
  // Malformed text, or a form the fast reader leaves alone: the library's parser gives the
  // value, or the error in its words.
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(json_error_text(error));
  }
}

std::string describe_json(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float:
      return "floating point `" + value.dump() + "`";
    case Type::string:
      return "string " + nlohmann::json(quoted_prefix(value.get_ref<const std::string&>()))
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    case Type::binary:
      return "bytes";
    case Type::discarded:
      break;
  }
  return "unknown value";
}

std::string quoted_prefix(std::string_view text) {
  if (text.size() <= quoted_prefix_bytes) return std::string(text);
  std::size_t cut = quoted_prefix_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::string js_single_quoted(std::string_view text) {
  std::string out = "'";
  std::size_t pos = 0;
  static constexpr char digits[] = "0123456789abcdef";
  while (pos < text.size()) {
    const support::Utf8Sequence sequence = support::decode_utf8(text, pos);
    const char32_t cp = sequence.code_point.value_or(0xFFFD);
    pos += sequence.length;
    switch (cp) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0x2028:
        out += "\\u2028";
        break;
      case 0x2029:
        out += "\\u2029";
        break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          out += "\\x";
          out += digits[cp >> 4];
          out += digits[cp & 0xF];
        } else {
          support::append_utf8(out, cp);
        }
    }
  }
  out += '\'';
  return out;
}

bool needs_json_parse(std::string_view json_text) {
  return json_text.find("\"__proto__\"") != std::string_view::npos;
}

std::string byte_numbers(const std::vector<std::uint8_t>& bytes) {
  std::string array = "[";
  array.reserve(bytes.size() * 4 + 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) array += ',';
    array += std::to_string(bytes[i]);
  }
  array += ']';
  return array;
}

}  // namespace tolvi::bridge
