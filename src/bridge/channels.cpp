/*
 * Numbers a channel's messages and carries them to a page callback as scripts. A short message is
 * written into the script itself; a long one goes through Channels::park, and the script makes the
 * page send a fetch with the data id, which ChannelCommands::run answers through Channels::take.
 * Both routes draw from one index counter, so a parked message that arrives after a later inline
 * one still carries its place in the order.
 */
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

std::uint32_t Channels::park(PageRef page, std::string origin, ParkedValue value) {
  // Ids start at 0 and wrap after 4294967295; should one come round while its old value is still
  // parked, insert_or_assign replaces that value.
  const std::uint32_t id = next_data_id_.fetch_add(1);
  std::lock_guard lock(mutex_);
  queue_.insert_or_assign(id, Parked{std::move(page), std::move(origin), std::move(value)});
  return id;
}

// Lookup, check and removal happen under one lock, so two fetches with the same id cannot both get
// the value.
std::optional<ParkedValue> Channels::take(std::uint32_t data_id, const PageRef& page,
                                          std::string_view origin) {
  std::lock_guard lock(mutex_);
  auto found = queue_.find(data_id);
  if (found == queue_.end()) return std::nullopt;
  const Parked& parked = found->second;
  // An opaque origin ("null") is never the same as another, not even another "null".
  if (parked.page.document == 0 || parked.page != page || parked.origin.empty() ||
      parked.origin == "null" || parked.origin != origin) {
    return std::nullopt;
  }
  ParkedValue value = std::move(found->second.value);
  queue_.erase(found);
  return value;
}

void Channels::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(
      queue_, [&](const auto& entry) { return entry.second.page.webview_label == webview_label; });
}

std::expected<std::uint32_t, std::string> Channel::parse_id(std::string_view text) {
  if (!text.starts_with(channel_prefix)) return std::unexpected("invalid channel string");
  auto id = parse_u32(text.substr(channel_prefix.size()));
  if (!id) return std::unexpected("invalid channel ID");
  return *id;
}

// The page is looked up once, here, and kept: later sends are tested against this document, not
// against whatever the web view shows by then.
Channel::Channel(Host& host, std::string webview_label, std::uint32_t callback_id,
                 std::string origin)
    : host_(host),
      page_(host.current_page(std::move(webview_label))),
      origin_(std::move(origin)),
      callback_id_(callback_id) {}

Channel::~Channel() {
  // The end takes the next free index: after messages 0, 1 and 2 it carries 3, and with no message
  // sent it carries 0.
  const std::string end = "{end: true, index: " + std::to_string(next_index_.load()) + "}";
  host_.evaluate_in(page_, run_callback(callback_id_, end));
}

void Channel::send(const Json& value) { send_json_text(support::to_json_text(value)); }

std::string Channel::json_message_script(std::uint32_t callback_id, std::string json_text,
                                         std::uint32_t index) {
  const std::string value =
      needs_json_parse(json_text) ? json_parse_form(json_text) : std::move(json_text);
  return run_callback(callback_id, message_object(value, index));
}

std::string Channel::bytes_message_script(std::uint32_t callback_id, const Bytes& bytes,
                                          std::uint32_t index) {
  return run_callback(callback_id,
                      message_object("new Uint8Array(" + byte_numbers(bytes) + ").buffer", index));
}

void Channel::send_json_text(std::string json_text) {
  if (!host_.is_current(page_)) return;  // the page is gone: nothing is parked for it either
  const std::uint32_t index = next_index_.fetch_add(1);
  // Text of exactly the limit is parked: 8191 bytes go inline, 8192 do not.
  if (json_text.size() < inline_json_limit) {
    host_.evaluate_in(page_, json_message_script(callback_id_, std::move(json_text), index));
    return;
  }
  // Parking comes before the script is sent, so the value is already in the queue when the page
  // asks for it.
  send_parked(host_.channels().park(page_, origin_, OkJson{std::move(json_text)}), index);
}

void Channel::send_bytes(Bytes bytes) {
  if (!host_.is_current(page_)) return;
  const std::uint32_t index = next_index_.fetch_add(1);
  if (bytes.size() < inline_bytes_limit) {
    host_.evaluate_in(page_, bytes_message_script(callback_id_, bytes, index));
    return;
  }
  send_parked(host_.channels().park(page_, origin_, OkBytes{std::move(bytes)}), index);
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
  // Here r is the arrow function's parameter, so the callback gets the fetched result where an
  // inline message would stand, with the index drawn at send time.
  script += run_callback(callback_id_, message_object("r", index));
  script += ", e => console.error(e))";
  host_.evaluate_in(page_, std::move(script));
}

void ChannelCommands::run(std::string_view, InvokeRequest request, Responder respond) {
  const std::string* header = nullptr;
  for (const auto& [name, value] : request.headers) {
    if (iequals(name, channel_id_header)) {
      header = &value;
      break;
    }
  }
  std::optional<std::uint32_t> id;
  // An absent header, text that fails the check and a number that does not parse all leave id
  // empty and share one refusal.
  if (header && is_header_text(*header)) id = parse_u32(*header);
  if (!id) return respond(err("missing channel id header"));
  // Only the document the value was parked for, with its origin, gets it.
  auto value = host_.channels().take(*id, host_.current_page(request.webview_label),
                                     request.page_url.origin());
  // An unknown id, one already taken and one parked for another page give the same reply.
  if (!value) return respond(err("data not found"));
  if (auto* json = std::get_if<OkJson>(&*value)) return respond(std::move(*json));
  respond(std::move(std::get<OkBytes>(*value)));
}

}  // namespace tolvi::bridge
