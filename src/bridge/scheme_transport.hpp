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

namespace tolvi::bridge {

class Dispatcher;

using context::protocol::callback_header;
using context::protocol::error_callback_header;
using context::protocol::invoke_key_header;
using context::protocol::response_kind_header;

struct HttpRequest {
  std::string method;
  std::string uri;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
  // Set by a carrier that stopped reading the body past max_request_body; `body` is then
  // empty.
  bool body_too_large = false;
  // Set by a carrier that left the body unread (`body` is then empty): reads it, or nullopt
  // past max_request_body. Called only for a request that is admitted and whose command
  // reads a body.
  std::function<std::optional<Bytes>()> read_body;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;

  // First header of that name (case-insensitive), or nullptr.
  const std::string* header(std::string_view name) const;
};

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
std::expected<SchemeHead, std::string> parse_scheme_head(const HttpRequest& request);

// Reads the body by the head's content type: raw bytes, or JSON (empty means {}).
std::expected<Body, std::string> parse_scheme_body(const SchemeHead& head, Bytes body);

// Both steps at once.
std::expected<InvokeRequest, std::string> parse_scheme_request(const HttpRequest& request);

// The command name carried by the request URI: its path without the leading "/",
// percent-decoded, invalid UTF-8 replaced by U+FFFD.
std::string command_from_uri(std::string_view uri);

// Status 200 with the response-kind header telling Ok from Err.
HttpResponse scheme_reply(const InvokeReply& reply);
// Status 500, text/plain.
HttpResponse scheme_failure(std::string message);
// OPTIONS: status 200, every header allowed, empty body.
HttpResponse scheme_preflight();
// Any method but POST and OPTIONS: 405, text/plain.
HttpResponse scheme_method_not_allowed();

// Method check, preflight, body bound, web-view check, head, the dispatcher's head checks,
// body, run. Main thread. A body is read and parsed only for a request the dispatcher
// admitted, and never for the channel-data fetch, which reads none. The sender counts as local only
// when the Origin header has the origin of `committed_url`, the web view's last committed
// main-frame document: a frame of the app's origin inside a page of another one is not the
// app. `reply` is called exactly once (not at all for a wrong invoke key: the platform then
// ends the request with a bare network error), on whichever thread the command answers: the
// platform's responder takes the answer to the main thread, in one hop.
void handle_scheme_request(Dispatcher& dispatcher, std::string webview_label, HttpRequest request,
                           std::string_view committed_url, std::function<void(HttpResponse)> reply);

}  // namespace tolvi::bridge
