#pragma once
// The posted-message carrier: the page posts one JSON envelope text through the web view's
// script-message channel "ipc"; replies are scripts that call the bridge's runCallback.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"

namespace tolvi::bridge {

class Dispatcher;
class Host;

inline constexpr std::string_view invoke_key_field = "__WEFT_INVOKE_KEY__";

// Reply values longer than this that start with "{" or "[" are inserted through
// JSON.parse('...'), which the script engine reads faster than a literal that large.
inline constexpr std::size_t json_parse_threshold = 10240;
// ...unless that form would reach this length (the engine's longest string).
inline constexpr std::size_t max_script_string = 1073741822;

struct Envelope {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  Json payload;                                // null when absent
  std::map<std::string, std::string> headers;  // options.headers
  bool custom_protocol_ipc_blocked = false;    // options.customProtocolIpcBlocked
  std::string invoke_key;
};

// Parses the envelope text; the error is the description the page console receives.
std::expected<Envelope, std::string> parse_envelope(std::string_view text);

// Page URL check, web-view check, envelope parse, dispatch. Main thread.
void handle_posted_message(Dispatcher& dispatcher, Host& host, std::string webview_label,
                           std::string_view body, std::string_view page_uri);

// window.__WEFT__.runCallback(<id>, <value>) for the reply's outcome.
std::string reply_script(const InvokeReply& reply, std::uint32_t callback, std::uint32_t error);

// The value text as inserted into the reply script (plain, or its JSON.parse form).
std::string script_value(std::string json_text);

}  // namespace tolvi::bridge
