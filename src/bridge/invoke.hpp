#pragma once
// The native form of one page call and of its single outcome, shared by both carriers,
// the dispatcher and every command group.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json.hpp"
#include "support/url.hpp"

namespace tolvi::bridge {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Request body: JSON for "application/json", raw bytes for "application/octet-stream".
using Body = std::variant<Json, Bytes>;

struct InvokeRequest {
  std::string command;  // as received, e.g. "plugin:window|title"
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  support::Url page_url;
  Body body = Json::object();
  std::map<std::string, std::string> headers;  // header names as sent
  std::string invoke_key;
  std::string webview_label;  // filled in by the carrier from the receiving web view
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
