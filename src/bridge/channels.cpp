#include "bridge/channels.hpp"

#include <string>

#include "bridge/host.hpp"
#include "bridge/text.hpp"
#include "support/json.hpp"

namespace tolvi::bridge {

namespace {

constexpr std::string_view channel_prefix = "__CHANNEL__:";

std::string run_callback(std::uint32_t callback, std::string_view value) {
  std::string script = "window.__WEFT__.runCallback(";
  script += std::to_string(callback);
  script += ", ";
  script += value;
  script += ')';
  return script;
}

std::string message_object(std::string_view message, std::uint32_t index) {
  std::string object = "{message: ";
  object += message;
  object += ", index: ";
  object += std::to_string(index);
  object += '}';
  return object;
}

}  // namespace

std::uint32_t Channels::park(std::string webview_label, ParkedValue value) {
  const std::uint32_t id = next_data_id_.fetch_add(1);
  std::lock_guard lock(mutex_);
  queue_.insert_or_assign(id, Parked{std::move(webview_label), std::move(value)});
  return id;
}

std::optional<ParkedValue> Channels::take(std::uint32_t data_id) {
  std::lock_guard lock(mutex_);
  auto node = queue_.extract(data_id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped().value);
}

void Channels::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(queue_,
                [&](const auto& entry) { return entry.second.webview_label == webview_label; });
}

std::expected<std::uint32_t, std::string> Channel::parse_id(std::string_view text) {
  if (!text.starts_with(channel_prefix)) return std::unexpected("invalid channel string");
  auto id = parse_u32(text.substr(channel_prefix.size()));
  if (!id) return std::unexpected("invalid channel ID");
  return *id;
}

Channel::Channel(Host& host, std::string webview_label, std::uint32_t callback_id)
    : host_(host), page_(host.current_page(std::move(webview_label))), callback_id_(callback_id) {}

Channel::~Channel() {
  const std::string end = "{end: true, index: " + std::to_string(next_index_.load()) + "}";
  host_.evaluate_in(page_, run_callback(callback_id_, end));
}

void Channel::send(const Json& value) { send_json_text(support::to_json_text(value)); }

void Channel::send_json_text(std::string json_text) {
  if (!host_.is_current(page_)) return;  // the page is gone: nothing is parked for it either
  const std::uint32_t index = next_index_.fetch_add(1);
  if (json_text.size() < inline_json_limit) {
    const std::string value =
        needs_json_parse(json_text) ? json_parse_form(json_text) : std::move(json_text);
    host_.evaluate_in(page_, run_callback(callback_id_, message_object(value, index)));
    return;
  }
  send_parked(host_.channels().park(page_.webview_label, OkJson{std::move(json_text)}), index);
}

void Channel::send_bytes(Bytes bytes) {
  if (!host_.is_current(page_)) return;
  const std::uint32_t index = next_index_.fetch_add(1);
  if (bytes.size() < inline_bytes_limit) {
    std::string array = "new Uint8Array([";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i != 0) array += ',';
      array += std::to_string(bytes[i]);
    }
    array += "]).buffer";
    host_.evaluate_in(page_, run_callback(callback_id_, message_object(array, index)));
    return;
  }
  send_parked(host_.channels().park(page_.webview_label, OkBytes{std::move(bytes)}), index);
}

void Channel::send_parked(std::uint32_t data_id, std::uint32_t index) {
  // The page fetches the parked value over the command scheme, then hands it on.
  std::string script = "window.__WEFT__.invoke('";
  script += channel_fetch_command;
  script += "', null, {headers: {'";
  script += channel_id_header;
  script += "': '";
  script += std::to_string(data_id);
  script += "'}}).then(r => ";
  script += run_callback(callback_id_, message_object("r", index));
  script += ", e => console.error(e))";
  host_.evaluate_in(page_, std::move(script));
}

void ChannelGroup::run(std::string_view, InvokeRequest request, Responder respond) {
  const std::string* header = nullptr;
  for (const auto& [name, value] : request.headers) {
    if (iequals(name, channel_id_header)) {
      header = &value;
      break;
    }
  }
  std::optional<std::uint32_t> id;
  if (header && is_header_text(*header)) id = parse_u32(*header);
  if (!id) return respond(err("missing channel id header"));
  auto value = channels_.take(*id);
  if (!value) return respond(err("data not found"));
  if (auto* json = std::get_if<OkJson>(&*value)) return respond(std::move(*json));
  respond(std::move(std::get<OkBytes>(*value)));
}

}  // namespace tolvi::bridge
