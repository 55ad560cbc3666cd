#include "support/json.hpp"

#include <charconv>
#include <cstdint>
#include <utility>

#include "support/text.hpp"

namespace tolvi::support {

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_quote(std::string_view text) { return to_json_text(Json(std::string(text))); }

}  // namespace tolvi::support

namespace tolvi::support {
namespace {

// A recursive-descent reader of JSON text into nlohmann::json values. Anything it does not
// take as it is (malformed text, ill-formed UTF-8, lone surrogates, numbers out of range)
// stops it, and the caller leaves the text to nlohmann's own parser.
class FastJsonReader {
 public:
  explicit FastJsonReader(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<Json> document() {
    Json value;
    skip_space();
    if (!read_value(value)) return std::nullopt;
    skip_space();
    if (p_ != end_) return std::nullopt;
    return value;
  }

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool read_value(Json& out) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return read_object(out);
      case '[':
        return read_array(out);
      case '"': {
        std::string text;
        if (!read_string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return read_number(out);
    }
  }

  // The members of an object or the elements of an array, each read by `read_one`, separated
  // by commas, up to `close`.
  template <class ReadOne>
  bool read_sequence(char close, ReadOne read_one) {
    ++p_;  // the opening bracket
    skip_space();
    if (p_ != end_ && *p_ == close) {
      ++p_;
      return true;
    }
    while (true) {
      skip_space();
      if (!read_one()) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == close) {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
    }
  }

  bool read_object(Json& out) {
    out = Json::object();
    return read_sequence('}', [&] {
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!read_string(key)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      // A repeated key keeps its last value, as nlohmann's parser does.
      Json& member = out[std::move(key)];
      member = Json();
      return read_value(member);
    });
  }

  bool read_array(Json& out) {
    out = Json::array();
    return read_sequence(']', [&] {
      Json element;
      if (!read_value(element)) return false;
      out.push_back(std::move(element));
      return true;
    });
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool read_hex4(char32_t& unit) {
    if (end_ - p_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit(p_[i]);
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<char32_t>(digit);
    }
    p_ += 4;
    return true;
  }

  // After a backslash: one of the short escapes, or \uXXXX (a surrogate pair as one).
  bool read_escape(std::string& out) {
    static constexpr std::string_view escapes = "\"\\/bfnrt";
    static constexpr std::string_view meanings = "\"\\/\b\f\n\r\t";
    if (p_ == end_) return false;
    const char c = *p_++;
    if (const std::size_t at = escapes.find(c); at != std::string_view::npos) {
      out.push_back(meanings[at]);
      return true;
    }
    if (c != 'u') return false;
    char32_t unit = 0;
    if (!read_hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a lone low surrogate
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      char32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, unit);
    return true;
  }

  // A string literal: runs of plain bytes are copied whole, and checked as UTF-8 only when
  // one of their bytes is not ASCII.
  bool read_string(std::string& out) {
    ++p_;  // "
    while (true) {
      const char* run = p_;
      unsigned char seen = 0;
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        seen |= c;
        ++p_;
      }
      const std::string_view plain(run, static_cast<std::size_t>(p_ - run));
      if ((seen & 0x80) != 0 && !is_valid_utf8(plain)) return false;
      out.append(plain);
      if (p_ == end_) return false;
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      if (*p_ != '\\') return false;  // a control character
      ++p_;
      if (!read_escape(out)) return false;
    }
  }

  // The JSON number grammar; integers as nlohmann keeps them (unsigned when not negative),
  // and a number with a fraction or an exponent as a double.
  bool read_number(Json& out) {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      const char* digits = p_;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      if (p_ == digits) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      const char* digits = p_;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      if (p_ == digits) return false;
    }
    const char* last = p_;
    if (integer && *start == '-') {
      std::int64_t value = 0;
      const auto [end, error] = std::from_chars(start, last, value);
      if (error != std::errc() || end != last) return false;
      out = value;
      return true;
    }
    if (integer) {
      std::uint64_t value = 0;
      const auto [end, error] = std::from_chars(start, last, value);
      if (error != std::errc() || end != last) return false;
      out = value;
      return true;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(start, last, value);
    if (error != std::errc() || end != last) return false;
    out = value;
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

std::optional<Json> parse_json_fast(std::string_view text) {
  return FastJsonReader(text).document();
}

}  // namespace tolvi::support
