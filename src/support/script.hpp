#pragma once
// Putting values into page script text.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "support/json.hpp"

namespace tolvi::support {

// A backslash before every backslash and every single quote, so that `text` can sit
// between single quotes in script source.
std::string escape_for_single_quotes(std::string_view text);

// The JSON.parse('...') form of a JSON text: escaped for single quotes and wrapped. Its
// length is computed without building it.
std::string json_parse_form(std::string_view json_text);
std::size_t json_parse_form_size(std::string_view json_text);

// The value as a script expression: the JSON.parse form of its JSON text. The text "macos"
// becomes JSON.parse('"macos"').
std::string script_expression(const Json& value);

// Replaces every occurrence of each placeholder in `text` in one pass over the template:
// inserted text is never searched for placeholders, so a value (page data such as an event
// name) that happens to hold a placeholder's name stays as it is. Where two placeholders
// start at the same place, the one listed first is taken.
std::string render_template(
    std::string text,
    std::initializer_list<std::pair<std::string_view, std::string_view>> replacements);

}  // namespace tolvi::support
