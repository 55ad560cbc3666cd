#pragma once
// JSON helpers around nlohmann::json. Page strings can hold anything, so serialization
// never throws: invalid UTF-8 is replaced by U+FFFD.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvi::support {

using Json = nlohmann::json;

// Compact JSON text; invalid UTF-8 in strings becomes U+FFFD.
std::string to_json_text(const Json& value);

// JSON string literal of a text (with quotes), invalid UTF-8 replaced by U+FFFD.
std::string json_quote(std::string_view text);

}  // namespace tolvi::support
