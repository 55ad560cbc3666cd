// The builders that put page data into script text: the script expression and JSON.parse
// forms, the single-quoted string, the event delivery script, the listener registration
// script and the channel message scripts. Each output is run in Duktape (an embeddable
// ECMAScript engine from Debian) against small stand-ins for the page's bridge.
// Input: the event name up to the first line feed, then the payload (JSON when it parses,
// else a string).
//
// Properties:
// - each output is valid UTF-8;
// - each expression is exactly one expression: "(" X ")" compiles and "[" X "]" makes an
//   array of one element, so page data can neither close the expression nor add another;
// - run, it yields the value it was built from, or makes exactly the one expected call
//   with those values;
// - the listener registration script records exactly the listener it was built for.
//
// Duktape knows ECMAScript 5.1, where U+2028 and U+2029 end a line even inside a string
// literal; the page's engine (ES2019 and later) reads them as characters there. Before an
// output is handed to Duktape they are written as escapes; outside a string literal that
// escape is a syntax error, so a stray one still fails.

#include <duktape.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channels.hpp"
#include "bridge/events.hpp"
#include "bridge/init_scripts.hpp"
#include "bridge/text.hpp"
#include "support/json.hpp"
#include "support/script.hpp"

using namespace tolvi;
using namespace tolvi::bridge;

namespace {

// Stand-ins for the page: every call the scripts make is recorded in `calls`.
constexpr std::string_view page = R"(
var window = this;
var calls = [];
function plain(value) {
  if (value && value.message instanceof ArrayBuffer) {
    return { message: Array.prototype.slice.call(new Uint8Array(value.message)),
             index: value.index, bytes: true };
  }
  return value;
}
window.__WEFT__ = {
  runCallback: function (id, value) { calls.push([id, plain(value)]); },
};
window.__internal_unstable_listeners_function_id__ = function (event, ids) {
  calls.push([event, ids]);
};
// JSON text with every object's keys sorted, so that values compare whatever order their
// members were written in.
function canonical(v) {
  if (Array.isArray(v)) {
    return '[' + v.map(canonical).join(',') + ']';
  }
  if (v !== null && typeof v === 'object') {
    return '{' + Object.keys(v).sort().map(function (k) {
      return JSON.stringify(k) + ':' + canonical(v[k]);
    }).join(',') + '}';
  }
  var text = JSON.stringify(v);
  return text === undefined ? 'undefined' : text;
}
function normal(jsonText) { return canonical(JSON.parse(jsonText)); }
function listener(eventJson, id) {
  var registry = window.__internal_unstable_listeners_object_id__;
  var entry = registry && registry[JSON.parse(eventJson)];
  return canonical(entry && Object.getOwnPropertyDescriptor(entry, String(id)).value);
}
)";

// Duktape keeps strings as CESU-8: its parser turns a character beyond U+FFFF into two
// surrogates, but a string pushed from C keeps the four-byte form, and the two would not
// compare equal. Texts handed over from C are therefore written as CESU-8 too.
std::string cesu8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto put3 = [&out](char32_t unit) {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  };
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t start = pos;
    const std::optional<char32_t> cp = next_code_point(utf8, pos);
    if (!cp || *cp <= 0xFFFF) {
      out.append(utf8.substr(start, pos - start));
      continue;
    }
    const char32_t v = *cp - 0x10000;
    put3(0xD800 + (v >> 10));
    put3(0xDC00 + (v & 0x3FF));
  }
  return out;
}

class Engine {
 public:
  Engine() : ctx_(duk_create_heap_default()) {
    if (!ctx_ || duk_peval_lstring(ctx_, page.data(), page.size()) != 0) std::abort();
    duk_pop(ctx_);
  }
  ~Engine() { duk_destroy_heap(ctx_); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Runs `program`; the JSON text of its completion value, or nothing when it threw or
  // has no JSON form.
  std::optional<std::string> run(const std::string& program) {
    if (duk_peval_lstring(ctx_, program.data(), program.size()) != 0) {
      duk_pop(ctx_);
      return std::nullopt;
    }
    std::optional<std::string> out;
    if (duk_is_string(ctx_, -1)) out = duk_get_string(ctx_, -1);
    duk_pop(ctx_);
    return out;
  }

  bool compiles(const std::string& program) {
    const bool ok = duk_pcompile_lstring(ctx_, 0, program.data(), program.size()) == 0;
    duk_pop(ctx_);
    return ok;
  }

  // Calls the page function `name` with text arguments; its string result.
  std::optional<std::string> call(const char* name, const std::vector<std::string>& args) {
    duk_get_global_string(ctx_, name);
    for (const std::string& arg : args) {
      const std::string text = cesu8(arg);
      duk_push_lstring(ctx_, text.data(), text.size());
    }
    std::optional<std::string> out;
    if (duk_pcall(ctx_, static_cast<duk_idx_t>(args.size())) == 0 && duk_is_string(ctx_, -1)) {
      out = duk_get_string(ctx_, -1);
    }
    duk_pop(ctx_);
    return out;
  }

  // The JSON text `json_text` as this engine writes it back out.
  std::string normal(const std::string& json_text) {
    auto out = call("normal", {json_text});
    if (!out) std::abort();
    return *out;
  }

 private:
  duk_context* ctx_;
};

std::string for_duktape(std::string_view script) {
  std::string out;
  out.reserve(script.size());
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script.substr(i, 3) == "\xE2\x80\xA8") {
      out += "\\u2028";
      i += 2;
    } else if (script.substr(i, 3) == "\xE2\x80\xA9") {
      out += "\\u2029";
      i += 2;
    } else {
      out += script[i];
    }
  }
  return out;
}

void check_utf8(std::string_view script) {
  if (repair_utf8(script) != script) std::abort();
}

// `expression` is exactly one expression; returns the JSON text of its value ("undefined"
// for none), or nothing when it threw.
std::optional<std::string> value_of(Engine& engine, std::string_view expression) {
  check_utf8(expression);
  const std::string x = for_duktape(expression);
  if (!engine.compiles("(" + x + "\n)")) std::abort();
  return engine.run("(function () { var r = [" + x +
                    "\n]; if (r.length !== 1) throw new Error('not one'); "
                    "return canonical(r[0]); })()");
}

// Runs `expression` (exactly one expression) and returns the calls it made.
std::string calls_of(std::string_view expression) {
  Engine engine;
  if (!value_of(engine, expression)) std::abort();
  auto calls = engine.run("canonical(calls)");
  if (!calls) std::abort();
  return *calls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line_end = input.find('\n');
  const std::string_view event = input.substr(0, line_end);
  const std::string_view rest = line_end == input.npos ? "" : input.substr(line_end + 1);
  Json value = Json(std::string(rest));
  if (auto parsed = parse_json(rest)) value = std::move(*parsed);
  const std::string value_text = support::to_json_text(value);
  // The delivery script and the single-quoted string repair invalid UTF-8 in the event name
  // themselves; the registration script writes it as JSON, which does its own repair.
  const std::string event_text = support::json_quote(event);
  const std::string repaired_event_text = support::json_quote(repair_utf8(event));
  const auto id = static_cast<std::uint32_t>(size * 2654435761u);

  Engine engine;
  const std::string expected_value = engine.normal(value_text);
  const std::string expected_event = engine.normal(repaired_event_text);

  // The two JSON.parse forms and the single-quoted string.
  if (value_of(engine, support::script_expression(value)) != expected_value) std::abort();
  if (value_of(engine, json_parse_form(value_text)) != expected_value) std::abort();
  if (value_of(engine, js_single_quoted(event)) != expected_event) std::abort();

  // Event delivery: one call of the delivery function with {event, payload} and the ids.
  const std::vector<std::uint32_t> ids = {0, id, 4294967295u};
  const Json delivered = Json::array({Json::array(
      {Json{{"event", Json::parse(repaired_event_text)}, {"payload", value}}, Json(ids)})});
  if (calls_of(Events::delivery_script(event, value_text, ids)) !=
      engine.normal(support::to_json_text(delivered))) {
    std::abort();
  }

  // Channel messages: one runCallback call with {message, index}.
  const Json json_message =
      Json::array({Json::array({id, Json{{"message", value}, {"index", size}}})});
  if (calls_of(Channel::json_message_script(id, value_text, static_cast<std::uint32_t>(size))) !=
      engine.normal(support::to_json_text(json_message))) {
    std::abort();
  }
  const Bytes bytes(rest.begin(), rest.begin() + std::min<std::size_t>(rest.size(), 1023));
  const Json bytes_message =
      Json::array({Json::array({id, Json{{"message", bytes}, {"index", 7}, {"bytes", true}}})});
  if (calls_of(Channel::bytes_message_script(id, bytes, 7)) !=
      engine.normal(support::to_json_text(bytes_message))) {
    std::abort();
  }

  // Listener registration: a program that records exactly this listener.
  const auto listener_id = static_cast<std::uint32_t>(size);
  const std::string registration = listener_registration_script(event, value, id, listener_id);
  check_utf8(registration);
  Engine page;
  if (!page.run(for_duktape(registration) + "\n;'done'")) std::abort();
  const Json listener = {{"target", value}, {"handlerId", id}};
  if (page.call("listener", {event_text, std::to_string(listener_id)}) !=
      page.normal(support::to_json_text(listener))) {
    std::abort();
  }
  return 0;
}
