#pragma once
// The command scheme "ipc": a page POSTs a command request to ipc://localhost/<command> and
// reads the reply from the HTTP response.

#include <expected>
#include <functional>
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
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;

  // First header of that name (case-insensitive), or nullptr.
  const std::string* header(std::string_view name) const;
};

// Parses a POST request into an invoke request, stopping at the first failure; the error
// is the text the page receives. `webview_label` of the result is left empty.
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

// Method check, preflight, web-view check, parse, dispatch. Main thread. `reply` is called
// exactly once (not at all for a wrong invoke key), on whichever thread the command answers:
// the platform's responder takes the answer to the main thread, in one hop.
void handle_scheme_request(Dispatcher& dispatcher, std::string webview_label, HttpRequest request,
                           std::function<void(HttpResponse)> reply);

}  // namespace tolvi::bridge
