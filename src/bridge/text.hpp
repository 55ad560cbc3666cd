#pragma once
// Small text rules shared by the bridge carriers: header values, decimal ids, percent
// decoding, UTF-8 repair and JSON reading with a nesting limit.

#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvi::bridge {

// A header value counts as text when it holds only tab, space and visible ASCII.
bool is_header_text(std::string_view value);

// Decimal number from 0 to 4294967295 with at most one leading "+" and nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// Percent-decodes `text`; a "%" not followed by two hex digits stays as it is.
std::string percent_decode_path(std::string_view text);

// Replaces every ill-formed UTF-8 sequence by U+FFFD (one per maximal ill-formed subpart).
std::string repair_utf8(std::string_view text);

// Decodes one code point at `pos` and advances it; nullopt (and one byte skipped) for an
// ill-formed sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

// Deepest array/object nesting accepted from a page. Deeper documents are refused before
// parsing so that no later recursive walk (serialization, comparison) can exhaust the stack.
inline constexpr std::size_t max_json_depth = 128;

// The refusal for a text nested deeper than max_json_depth (outside strings), if it is.
std::optional<std::string> json_depth_error(std::string_view text);

// The parser's own error text without the library's "[json.exception...] " prefix.
std::string json_error_text(const std::exception& error);

// Parses JSON text; failure carries the parser's description.
std::expected<nlohmann::json, std::string> parse_json(std::string_view text);

// Serde-style description of a JSON value for decoder messages: "integer `5`",
// "string \"x\"", "boolean `true`", "null", "sequence", "map", "floating point `1.5`".
std::string describe_json(const nlohmann::json& value);

// Case-insensitive ASCII comparison (HTTP header names).
bool iequals(std::string_view a, std::string_view b);

// A JavaScript single-quoted string literal holding `text` (invalid UTF-8 repaired).
std::string js_single_quoted(std::string_view text);

// The JSON.parse('...') form of a JSON text (backslash before every backslash and single
// quote), and its length computed without building it.
std::size_t json_parse_form_size(std::string_view json_text);
std::string json_parse_form(std::string_view json_text);

// JSON text inserted as a script value. Object literals treat a "__proto__" member as the
// prototype rather than a property, so such texts go through JSON.parse to keep the data.
bool needs_json_parse(std::string_view json_text);

}  // namespace tolvi::bridge
