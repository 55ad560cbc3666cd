/*
 * Compiles a glob into a list of tokens once, then matches texts against that list without
 * recursion. A pattern with no special character keeps no tokens and is compared as plain text.
 * Both halves depend on the token layout: neighbouring literal characters share one token, and a
 * set is stored as pairs of bytes.
 */
#include "support/glob.hpp"

namespace tolvi::support {

std::expected<Glob, std::string> Glob::compile(std::string source) {
  Glob glob;
  bool has_wildcard = false;
  std::vector<Token> tokens;
  auto add_literal = [&tokens](char c) {
    if (tokens.empty() || tokens.back().kind != Token::Kind::literal) {
      tokens.push_back({Token::Kind::literal, false, {}});
    }
    tokens.back().text += c;
  };
  const std::string_view s = source;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      if (i + 1 == s.size()) {
        return std::unexpected("invalid glob pattern \"" + source + "\": trailing backslash");
      }
      has_wildcard = true;  // the source text differs from what it matches
      add_literal(s[++i]);
    } else if (c == '?') {
      has_wildcard = true;
      tokens.push_back({Token::Kind::any_one, false, {}});
    } else if (c == '*') {
      has_wildcard = true;
      // Consecutive stars collapse into one token, as "**" matches the same texts as "*".
      if (tokens.empty() || tokens.back().kind != Token::Kind::any_run) {
        tokens.push_back({Token::Kind::any_run, false, {}});
      }
    } else if (c == '[') {
      has_wildcard = true;
      Token token{Token::Kind::set, false, {}};
      std::size_t j = i + 1;
      if (j < s.size() && (s[j] == '!' || s[j] == '^')) {
        token.negated = true;
        ++j;
      }
      bool first = true;
      bool closed = false;
      while (j < s.size()) {
        char low = s[j];
        // A "]" closes the set only after a first member, so "[]a]" holds "]" and "a", while "[]"
        // alone is reported as unclosed. A leading "!" or "^" does not count as that member.
        if (low == ']' && !first) {
          closed = true;
          break;
        }
        first = false;
        if (low == '\\' && j + 1 < s.size()) low = s[++j];
        char high = low;
        // A "-" just before the closing bracket is no range: "[a-]" holds "a" and "-".
        if (j + 2 < s.size() && s[j + 1] == '-' && s[j + 2] != ']') {
          j += 2;
          high = s[j];
          if (high == '\\' && j + 1 < s.size()) high = s[++j];
          if (static_cast<unsigned char>(high) < static_cast<unsigned char>(low)) {
            return std::unexpected("invalid glob pattern \"" + source +
                                   "\": range out of order in a [...] set");
          }
        }
        // A single character is stored as a range of itself, so "[a-cx]" becomes "acxx" and
        // set_matches needs only one rule.
        token.text += low;
        token.text += high;
        ++j;
      }
      if (!closed) {
        return std::unexpected("invalid glob pattern \"" + source + "\": unclosed [...] set");
      }
      tokens.push_back(std::move(token));
      // Leaves `i` on the closing bracket; the loop's own increment steps past it.
      i = j;
    } else {
      add_literal(c);
    }
  }
  glob.source_ = std::move(source);
  if (has_wildcard) glob.tokens_ = std::move(tokens);
  return glob;
}

bool Glob::set_matches(const Token& token, unsigned char c) const {
  bool in = false;
  for (std::size_t k = 0; k + 1 < token.text.size(); k += 2) {
    if (c >= static_cast<unsigned char>(token.text[k]) &&
        c <= static_cast<unsigned char>(token.text[k + 1])) {
      in = true;
      break;
    }
  }
  return in != token.negated;
}

bool Glob::matches(std::string_view text) const {
  if (tokens_.empty()) return text == source_;

  // Iterative matching with one backtrack point: the most recent "*" and the text position
  // it was last tried at. Linear in practice and never recursive.
  std::size_t t = 0;  // token index
  std::size_t p = 0;  // text position
  std::size_t star_token = std::string_view::npos;
  std::size_t star_text = 0;
  while (p < text.size() || t < tokens_.size()) {
    if (t < tokens_.size()) {
      const Token& token = tokens_[t];
      switch (token.kind) {
        case Token::Kind::any_run:
          star_token = t;
          star_text = p;
          ++t;
          continue;
        case Token::Kind::any_one:
          if (p < text.size()) {
            ++t;
            ++p;
            continue;
          }
          break;
        case Token::Kind::set:
          if (p < text.size() && set_matches(token, static_cast<unsigned char>(text[p]))) {
            ++t;
            ++p;
            continue;
          }
          break;
        case Token::Kind::literal:
          // `p` never passes the end of the text, so substr cannot throw; near the end it gives a
          // shorter piece, which does not equal the literal.
          if (text.substr(p, token.text.size()) == token.text) {
            ++t;
            p += token.text.size();
            continue;
          }
          break;
      }
    }
    // Mismatch: let the last "*" swallow one more character, if there is one.
    if (star_token == std::string_view::npos || star_text >= text.size()) return false;
    // For "a*bc" on "abbc" the star is first tried with nothing, and "bb" fails against "bc". It
    // then takes one "b", and "bc" matches up to the end. `star_text` only grows, so the retries
    // come to an end.
    ++star_text;
    p = star_text;
    t = star_token + 1;
  }
  return true;
}

}  // namespace tolvi::support
