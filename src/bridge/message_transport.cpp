#include "bridge/message_transport.hpp"

#include <exception>

#include "bridge/dispatcher.hpp"
#include "bridge/host.hpp"
#include "bridge/text.hpp"
#include "support/json.hpp"

namespace tolvi::bridge {

namespace {

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> string_field(const Json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::unexpected(missing_field(name));
  if (!it->is_string()) return std::unexpected(invalid_type(*it, "a string"));
  return it->get<std::string>();
}

std::expected<std::uint32_t, std::string> id_field(const Json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::unexpected(missing_field(name));
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= 0xFFFFFFFFull) {
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  }
  if (it->is_number_integer()) {
    return std::unexpected("invalid value: " + describe_json(*it) + ", expected u32");
  }
  return std::unexpected(invalid_type(*it, "u32"));
}

std::string reply_pair(std::uint32_t id, std::string_view value) {
  std::string text = "[";
  text += std::to_string(id);
  text += ',';
  text += value;
  text += ']';
  return text;
}

}  // namespace

std::expected<Envelope, std::string> parse_envelope(std::string_view text) {
  auto json = parse_json(text);
  if (!json) return std::unexpected(std::move(json.error()));
  if (!json->is_object()) return std::unexpected(invalid_type(*json, "an invoke message object"));

  Envelope envelope;
  auto cmd = string_field(*json, "cmd");
  if (!cmd) return std::unexpected(std::move(cmd.error()));
  envelope.cmd = std::move(*cmd);
  auto callback = id_field(*json, "callback");
  if (!callback) return std::unexpected(std::move(callback.error()));
  envelope.callback = *callback;
  auto error = id_field(*json, "error");
  if (!error) return std::unexpected(std::move(error.error()));
  envelope.error = *error;
  if (auto payload = json->find("payload"); payload != json->end()) {
    envelope.payload = std::move(*payload);
  }

  if (auto options = json->find("options"); options != json->end() && !options->is_null()) {
    if (!options->is_object()) return std::unexpected(invalid_type(*options, "an options object"));
    if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
      if (!headers->is_object()) return std::unexpected(invalid_type(*headers, "a header map"));
      for (const auto& [name, value] : headers->items()) {
        if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
        envelope.headers.emplace(name, value.get<std::string>());
      }
    }
    if (auto blocked = options->find("customProtocolIpcBlocked");
        blocked != options->end() && !blocked->is_null()) {
      if (!blocked->is_boolean()) return std::unexpected(invalid_type(*blocked, "a boolean"));
      envelope.custom_protocol_ipc_blocked = blocked->get<bool>();
    }
  }

  auto key = string_field(*json, invoke_key_field);
  if (!key) return std::unexpected(std::move(key.error()));
  envelope.invoke_key = std::move(*key);
  return envelope;
}

void handle_posted_message(Dispatcher& dispatcher, Host& host, std::string webview_label,
                           std::string_view body, std::string_view page_uri,
                           std::function<void(std::string)> respond) {
  if (page_uri.empty()) return;
  auto page_url = support::Url::parse(page_uri);
  if (!page_url) return;
  if (!host.find_webview(webview_label)) return;

  auto envelope = parse_envelope(body);
  if (!envelope) {
    host.evaluate(webview_label, "console.error(" + support::json_quote(envelope.error()) + ")");
    return;
  }

  InvokeRequest request;
  request.command = std::move(envelope->cmd);
  request.callback = envelope->callback;
  request.error = envelope->error;
  request.page_url = std::move(*page_url);
  request.body = std::move(envelope->payload);
  request.headers = std::move(envelope->headers);
  request.invoke_key = std::move(envelope->invoke_key);
  request.webview_label = webview_label;
  dispatcher.dispatch(std::move(request),
                      [respond = std::move(respond)](InvokeReply reply, std::uint32_t callback,
                                                     std::uint32_t error) {
                        respond(reply_text(reply, callback, error));
                      });
}

std::string reply_text(const InvokeReply& reply, std::uint32_t callback, std::uint32_t error) {
  try {
    if (const auto* json = std::get_if<OkJson>(&reply)) return reply_pair(callback, json->json);
    if (const auto* bytes = std::get_if<OkBytes>(&reply)) {
      std::string array = "[";
      array.reserve(bytes->bytes.size() * 4 + 2);
      for (std::size_t i = 0; i < bytes->bytes.size(); ++i) {
        if (i != 0) array += ',';
        array += std::to_string(bytes->bytes[i]);
      }
      array += ']';
      return reply_pair(callback, array);
    }
    return reply_pair(error, support::to_json_text(std::get<Err>(reply).value));
  } catch (const std::exception& failure) {
    // The value could not be written as text: the page's error callback gets the reason.
    return reply_pair(error, support::json_quote(failure.what()));
  }
}

}  // namespace tolvi::bridge
