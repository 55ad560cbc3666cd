#pragma once
// The native form of one page call and of its single outcome, shared by both carriers,
// the dispatcher and every command group.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json.hpp"
#include "support/url.hpp"

namespace tolvi::bridge {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Largest request body either carrier takes: a command-scheme body, or the envelope text of
// a posted message. A larger one is refused before anything in it is parsed.
inline constexpr std::size_t max_request_body = 64 * 1024 * 1024;
inline constexpr std::string_view body_too_large_message = "request body larger than 64 MiB";

// Request body: JSON for "application/json", raw bytes for "application/octet-stream".
using Body = std::variant<Json, Bytes>;

struct InvokeRequest {
  std::string command;  // as received, e.g. "plugin:window|title"
  support::Url page_url;
  // Whether the sender (`page_url`: the posting document, or the Origin of a command-scheme
  // request) has the origin of the web view's last committed main-frame document. A sender
  // that does not (a document on its way out while a navigation is pending, a frame of the
  // app's origin inside a page of another one) never counts as local.
  bool from_committed_document = true;
  Body body = Json::object();
  std::map<std::string, std::string> headers;  // header names as sent
  std::string invoke_key;
  // Filled in by the carrier, which resolves the receiving web view once: its label, and the
  // label of the window that holds it.
  std::string webview_label;
  std::string window_label;
};

// Outcome of a command: Ok with JSON text, Ok with raw bytes, or Err with a JSON value.
struct OkJson {
  std::string json;  // serialized JSON text
};
struct OkBytes {
  Bytes bytes;
};
struct Err {
  Json value;  // refusals are JSON strings
};
using InvokeReply = std::variant<OkJson, OkBytes, Err>;

inline InvokeReply ok(const Json& value) { return OkJson{support::to_json_text(value)}; }
inline InvokeReply err(std::string message) { return Err{Json(std::move(message))}; }

// Called exactly once per dispatched request, from any thread.
using Responder = std::function<void(InvokeReply)>;

}  // namespace tolvi::bridge
