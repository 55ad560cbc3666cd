#pragma once
// The posted-message carrier: the page posts one JSON envelope text through the web view's
// script-message channel "ipc" and gets the reply as the answer to that message, which the
// page's `window.ipc` hands to the bridge's runCallback.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "context/protocol.hpp"

namespace tolvi::bridge {

class Dispatcher;
class Host;

using context::protocol::invoke_key_field;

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

// Page URL check, web-view check, envelope parse, dispatch. Main thread. `respond` answers
// the page's message with reply_text(); it may be called from any thread, and is never
// called for a request that gets no reply.
void handle_posted_message(Dispatcher& dispatcher, Host& host, std::string webview_label,
                           std::string_view body, std::string_view page_uri,
                           std::function<void(std::string)> respond);

// The answer to a posted request: the JSON text [<callback id>, <value>]. The page calls
// runCallback(<callback id>, <value>) with it; raw bytes travel as an array of numbers.
std::string reply_text(const InvokeReply& reply, std::uint32_t callback, std::uint32_t error);

}  // namespace tolvi::bridge
