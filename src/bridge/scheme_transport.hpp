#pragma once
// The command scheme "ipc": a page POSTs a command request to ipc://localhost/<command> and
// reads the reply from the HTTP response.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/invoke.hpp"
#include "context/protocol.hpp"
#include "platform/scheme.hpp"

namespace tolvi::bridge {

class Dispatcher;

using context::protocol::callback_header;
using context::protocol::error_callback_header;
using context::protocol::invoke_key_header;
using context::protocol::response_kind_header;

using platform::SchemeRequest;
using platform::SchemeResponse;

// A POST request's head: the invoke request without its body, and the content type that
// says how to read the body.
struct SchemeHead {
  InvokeRequest request;             // body left as an empty JSON object
  std::string content_type;          // lower-cased essence, "application/json"
  std::string content_type_as_sent;  // for the "not implemented" message
};

// Reads the head of a POST request (command, content type, invoke key, Origin, callback
// ids), stopping at the first failure; the error is the text the page receives.
// `webview_label` of the result is left empty.
std::expected<SchemeHead, std::string> parse_scheme_head(const SchemeRequest& request);

// Reads the body by the head's content type: raw bytes, or JSON (empty means {}).
std::expected<Body, std::string> parse_scheme_body(const SchemeHead& head, Bytes body);

// Both steps at once.
std::expected<InvokeRequest, std::string> parse_scheme_request(const SchemeRequest& request);

// The command name carried by the request URI: its path without the leading "/",
// percent-decoded, invalid UTF-8 replaced by U+FFFD.
std::string command_from_uri(std::string_view uri);

// Status 200 with the response-kind header telling Ok from Err.
SchemeResponse scheme_reply(const InvokeReply& reply);
// Status 500, text/plain.
SchemeResponse scheme_failure(std::string message);
// OPTIONS: status 200, every header allowed, empty body.
SchemeResponse scheme_preflight();
// Any method but POST and OPTIONS: 405, text/plain.
SchemeResponse scheme_method_not_allowed();

// Method check, preflight, body bound, web-view check, head, the dispatcher's head checks,
// body, run. Main thread. A body is read and parsed only for a request the dispatcher
// admitted, and never for the channel-data fetch, which reads none. The sender counts as local only
// when the Origin header has the origin of `committed_url`, the web view's last committed
// main-frame document: a frame of the app's origin inside a page of another one is not the
// app. `reply` is called exactly once (not at all for a wrong invoke key: the platform then
// ends the request with a bare network error), on whichever thread the command answers: the
// platform's responder takes the answer to the main thread, in one hop.
void handle_scheme_request(Dispatcher& dispatcher, std::string webview_label, SchemeRequest request,
                           std::string_view committed_url,
                           std::function<void(SchemeResponse)> reply);

}  // namespace tolvi::bridge
