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
