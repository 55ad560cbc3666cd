#include "bridge/text.hpp"

#include <string>

namespace tolvi::bridge {

namespace {

struct Decoded {
  std::optional<char32_t> code_point;
  std::size_t length;  // bytes consumed: the sequence, or the maximal ill-formed subpart
};

// UTF-8 decoding after the Unicode table of well-formed byte sequences.
Decoded decode_one(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1};
  std::size_t count = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {std::nullopt, 1};
  }
  std::size_t i = 1;
  for (; i <= count; ++i) {
    if (pos + i >= text.size()) return {std::nullopt, i};
    const unsigned char next = byte(pos + i);
    if (next < low || next > high) return {std::nullopt, i};
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (next & 0x3F);
  }
  return {value, i};
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

}  // namespace

// Finds the first point where arrays/objects nest deeper than the limit, outside strings.
std::optional<std::string> json_depth_error(std::string_view text) {
  std::size_t depth = 0;
  std::size_t line = 1;
  std::size_t column = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_json_depth) {
        return "recursion limit exceeded at line " + std::to_string(line) + ", column " +
               std::to_string(column);
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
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

std::string percent_decode_path(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
  const Decoded decoded = decode_one(text, pos);
  pos += decoded.code_point ? decoded.length : 1;
  return decoded.code_point;
}

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded decoded = decode_one(text, pos);
    if (decoded.code_point) {
      out.append(text.substr(pos, decoded.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    pos += decoded.length;
  }
  return out;
}

std::string json_error_text(const std::exception& error) {
  // Drop the library's "[json.exception.parse_error.101] " prefix.
  std::string_view what = error.what();
  if (auto end = what.find("] "); !what.empty() && what.front() == '[' && end != what.npos) {
    what.remove_prefix(end + 2);
  }
  return std::string(what);
}

std::expected<nlohmann::json, std::string> parse_json(std::string_view text) {
  if (auto too_deep = json_depth_error(text)) return std::unexpected(std::move(*too_deep));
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
    case Type::string: {
      const auto& text = value.get_ref<const std::string&>();
      constexpr std::size_t shown = 64;
      if (text.size() <= shown)
        return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      std::size_t cut = shown;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      return "string " + nlohmann::json(text.substr(0, cut) + "...")
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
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

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string js_single_quoted(std::string_view text) {
  std::string out = "'";
  std::size_t pos = 0;
  static constexpr char digits[] = "0123456789abcdef";
  while (pos < text.size()) {
    const Decoded decoded = decode_one(text, pos);
    const char32_t cp = decoded.code_point.value_or(0xFFFD);
    pos += decoded.length;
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
          append_utf8(out, cp);
        }
    }
  }
  out += '\'';
  return out;
}

std::size_t json_parse_form_size(std::string_view json_text) {
  std::size_t size = json_text.size() + 14;  // JSON.parse(' and ')
  for (char c : json_text) {
    if (c == '\\' || c == '\'') ++size;
  }
  return size;
}

std::string json_parse_form(std::string_view json_text) {
  std::string out;
  out.reserve(json_parse_form_size(json_text));
  out += "JSON.parse('";
  for (char c : json_text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += "')";
  return out;
}

bool needs_json_parse(std::string_view json_text) {
  return json_text.find("\"__proto__\"") != std::string_view::npos;
}

}  // namespace tolvi::bridge
