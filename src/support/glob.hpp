#pragma once
// Glob patterns matched against whole texts, case-sensitively:
//   *      any run of characters (including none)
//   ?      exactly one character
//   [abc]  one character of the set; ranges "a-z"; "[!...]" or "[^...]" negates;
//          "]" first in the set stands for itself
//   \c     the character c itself
// Every other character matches only itself. Matching works on bytes.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tolvi::support {

class Glob {
 public:
  static std::expected<Glob, std::string> compile(std::string source);

  // True when the pattern matches all of `text`.
  bool matches(std::string_view text) const;

  const std::string& source() const { return source_; }

  friend bool operator==(const Glob& a, const Glob& b) { return a.source_ == b.source_; }

 private:
  struct Token {
    enum class Kind : std::uint8_t { literal, any_one, any_run, set };
    Kind kind;
    bool negated = false;
    std::string text;  // literal: the characters; set: pairs of (low, high) bytes
  };

  bool set_matches(const Token& token, unsigned char c) const;

  std::string source_;
  // Empty when the pattern has no wildcard: it then matches only its own source text.
  std::vector<Token> tokens_;
};

}  // namespace tolvi::support
