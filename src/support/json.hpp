#pragma once
// JSON helpers around nlohmann::json. Page strings can hold anything, so serialization
// never throws: invalid UTF-8 is replaced by U+FFFD.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvi::support {

using Json = nlohmann::json;

// Compact JSON text; invalid UTF-8 in strings becomes U+FFFD.
std::string to_json_text(const Json& value);

// JSON string literal of a text (with quotes), invalid UTF-8 replaced by U+FFFD.
std::string json_quote(std::string_view text);

// The value of a JSON text, read in one pass that scans strings a run of plain bytes at a time:
// the same value nlohmann::json::parse gives. nullopt when the text is not well-formed JSON,
// and for the few forms whose value it leaves to that parser (a number out of the range of
// its type): the caller then parses with nlohmann::json, which gives the value or the error.
// Nesting is not bounded here; the caller bounds it first.
std::optional<Json> parse_json_fast(std::string_view text);

}  // namespace tolvi::support
