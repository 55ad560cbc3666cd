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

std::string script_expression(const Json& value) {
  return "JSON.parse('" + escape_for_single_quotes(to_json_text(value)) + "')";
}

std::string render_template(
    std::string text,
    std::initializer_list<std::pair<std::string_view, std::string_view>> replacements) {
  for (const auto& [placeholder, replacement] : replacements) {
    if (placeholder.empty()) continue;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, from)) {
      out.append(text, from, at - from);
      out.append(replacement);
      from = at + placeholder.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
  return text;
}

}  // namespace tolvi::support
