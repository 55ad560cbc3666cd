#pragma once
// Channels: ordered streams from the native side to one page callback. Small messages go
// inline through runCallback; large ones are parked in the process-wide data queue and
// fetched by the page with the channel-data fetch command. A channel belongs to the document
// that opened it: once its web view shows another document, nothing it sends arrives.

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/command_group.hpp"
#include "bridge/host.hpp"
#include "bridge/invoke.hpp"
#include "context/protocol.hpp"

namespace tolvi::bridge {

using context::protocol::channel_fetch_command;
using context::protocol::channel_id_header;
inline constexpr std::size_t inline_bytes_limit = 1024;  // raw bytes below this go inline
inline constexpr std::size_t inline_json_limit = 8192;   // JSON text below this goes inline

// Parked value: JSON text or raw bytes.
using ParkedValue = std::variant<OkJson, OkBytes>;

// Parked values belong to the document they were sent to: only a fetch from that document
// of that web view, with the origin the document had when the channel was opened, gets one.
class Channels {
 public:
  // Parks a value addressed to the document `page` of origin `origin`; returns its data id.
  std::uint32_t park(PageRef page, std::string origin, ParkedValue value);
  // Takes the value parked under `data_id` when it was parked for `page` and `origin`.
  // A fetch from anywhere else gets nothing and leaves the value where it is.
  std::optional<ParkedValue> take(std::uint32_t data_id, const PageRef& page,
                                  std::string_view origin);
  // Drops every value parked for the web view (its document is gone).
  void forget_webview(std::string_view webview_label);

 private:
  struct Parked {
    PageRef page;
    std::string origin;
    ParkedValue value;
  };
  std::mutex mutex_;
  std::map<std::uint32_t, Parked> queue_;
  std::atomic<std::uint32_t> next_data_id_{0};
};

// One channel to a page callback. Sends from any thread; dropping the last handle sends
// the end message.
class Channel {
 public:
  // Decodes a "__CHANNEL__:<id>" argument ("invalid channel string" / "invalid channel ID").
  static std::expected<std::uint32_t, std::string> parse_id(std::string_view text);

  // A channel to the document the web view `webview_label` shows now (main thread), whose
  // origin is `origin` (the origin of the request that opened the channel).
  Channel(Host& host, std::string webview_label, std::uint32_t callback_id, std::string origin);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  void send(const Json& value);
  void send_json_text(std::string json_text);
  void send_bytes(Bytes bytes);

  std::uint32_t id() const { return callback_id_; }
  const PageRef& page() const { return page_; }

  // The scripts that hand one inline message to the page's callback: runCallback with
  // {message, index}, the message being the JSON value or an ArrayBuffer of the bytes
  // (exposed for tests and fuzzing).
  static std::string json_message_script(std::uint32_t callback_id, std::string json_text,
                                         std::uint32_t index);
  static std::string bytes_message_script(std::uint32_t callback_id, const Bytes& bytes,
                                          std::uint32_t index);

 private:
  // Tells the page to fetch the value parked under `data_id` and deliver it at `index`.
  void send_parked(std::uint32_t data_id, std::uint32_t index);

  Host& host_;
  PageRef page_;
  std::string origin_;
  std::uint32_t callback_id_;
  std::atomic<std::uint32_t> next_index_{0};
};

// The command group that serves the channel-data fetch command.
class ChannelCommands final : public CommandGroup {
 public:
  explicit ChannelCommands(Host& host) : host_(host) {}
  std::string_view name() const override { return context::protocol::channel_group; }
  bool has(std::string_view command) const override { return command == "fetch"; }
  void run(std::string_view command, InvokeRequest request, Responder respond) override;

 private:
  Host& host_;
};

}  // namespace tolvi::bridge
