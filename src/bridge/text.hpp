#pragma once
// Small text rules shared by the bridge carriers: header values, decimal ids, JSON reading
// with a nesting limit and descriptions of JSON values, and JavaScript literals. The
// byte-level rules (percent-decoding, UTF-8, case folding) and the JSON.parse form are
// support's (text.hpp, script.hpp), named here for the carriers.

#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/script.hpp"
#include "support/text.hpp"

namespace tolvi::bridge {

// A header value counts as text when it holds only tab, space and visible ASCII.
bool is_header_text(std::string_view value);

// Decimal number from 0 to 4294967295 with at most one leading "+" and nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view text);

using support::iequals;
using support::json_parse_form;
using support::json_parse_form_size;
using support::next_code_point;
using support::percent_decode;
using support::repair_utf8;

// Deepest array/object nesting accepted from a page. Deeper documents are refused before
// parsing so that no later recursive walk (serialization, comparison) can exhaust the stack.
inline constexpr std::size_t max_json_depth = 128;

// Most that the parsed values of one request may take, as json_cost_estimate() reckons it. A
// text of 64 MiB takes from about its own size (long strings) to some thirty times that
// (`[{},{},...]`); one whose values would take more is refused before it is parsed.
inline constexpr std::size_t max_json_cost = 512 * 1024 * 1024;
inline constexpr std::string_view json_too_costly_message =
    "request body too costly to decode: its JSON values would take more than 512 MiB";

// Rough bytes that the parsed form of a JSON text takes: a node per value, storage per array
// or object, an entry per object member, and at most the text's length for strings and
// numbers. `containers`, `commas` and `colons` are counted outside strings.
std::size_t json_cost_estimate(std::size_t length, std::size_t containers, std::size_t commas,
                               std::size_t colons);

// The refusal for a text nested deeper than max_json_depth (outside strings), if it is:
// `arguments nested deeper than 128 levels`. It names no position, so a value refused on its
// own and inside another one (`enclosing` levels deep, which do not count) reads the same.
// Then the refusal for one whose values would take more than max_json_cost, if it is.
std::optional<std::string> json_depth_error(std::string_view text, std::size_t enclosing = 0);

// The parser's own error text without the library's "[json.exception...] " prefix.
std::string json_error_text(const std::exception& error);

// Parses JSON text; failure carries the parser's description. `enclosing` as for
// json_depth_error().
std::expected<nlohmann::json, std::string> parse_json(std::string_view text,
                                                      std::size_t enclosing = 0);

// How much of a page's text a refusal quotes.
inline constexpr std::size_t quoted_prefix_bytes = 64;

// `text` as a refusal quotes it: whole when it is at most quoted_prefix_bytes long, else its
// first quoted_prefix_bytes (cut at a character boundary) followed by "...".
std::string quoted_prefix(std::string_view text);

// Serde-style description of a JSON value for decoder messages: "integer `5`",
// "string \"x\"", "boolean `true`", "null", "sequence", "map", "floating point `1.5`".
std::string describe_json(const nlohmann::json& value);

// A JavaScript single-quoted string literal holding `text` (invalid UTF-8 repaired).
std::string js_single_quoted(std::string_view text);

// The bytes as a JSON array of their values in decimal, for example [1,2,255].
std::string byte_numbers(const std::vector<std::uint8_t>& bytes);

// JSON text inserted as a script value. Object literals treat a "__proto__" member as the
// prototype rather than a property, so such texts go through JSON.parse to keep the data.
bool needs_json_parse(std::string_view json_text);

}  // namespace tolvi::bridge
