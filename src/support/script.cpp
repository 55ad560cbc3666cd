/*
 * Turns values into script source and fills templates. A JSON value is written as text, escaped
 * for single quotes and wrapped in a JSON.parse call; a template is copied stretch by stretch,
 * with the replacements put between the stretches.
 */
#include "support/script.hpp"

namespace tolvi::support {

std::string escape_for_single_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out;
}

// Must count exactly what escape_for_single_quotes adds, since json_parse_form reserves by it: the
// 6 bytes "it's" with its double quotes give 6 + 14 + 1 = 21.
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
  out += escape_for_single_quotes(json_text);
  out += "')";
  return out;
}

std::string script_expression(const Json& value) { return json_parse_form(to_json_text(value)); }

std::string render_template(
    std::string text,
    std::initializer_list<std::pair<std::string_view, std::string_view>> replacements) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (;;) {
    // The next placeholder in the template text.
    std::size_t next = std::string::npos;
    const std::pair<std::string_view, std::string_view>* found = nullptr;
    for (const auto& replacement : replacements) {
      // An empty placeholder would match at `from` every time, and the loop would never move on.
      if (replacement.first.empty()) continue;
      const std::size_t at = text.find(replacement.first, from);
      // npos is not below npos, so when no placeholder is left `found` stays null and the loop
      // ends.
      if (at < next) {
        next = at;
        found = &replacement;
      }
    }
    if (found == nullptr) break;
    out.append(text, from, next - from);
    out.append(found->second);
    from = next + found->first.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace tolvi::support
