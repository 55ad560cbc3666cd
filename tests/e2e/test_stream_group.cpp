/*
 * Lets a page exercise the bridge's channels, parked values, request headers and delayed replies
 * by command. The run method branches on the command name, and whatever no branch takes is handled
 * as a send, which streams messages of requested sizes and counts how many were parked. Responders
 * kept by hold are answered by a later release on a thread of its own, which the destructor joins.
 */
#include "test_stream_group.hpp"

#include <string>
#include <thread>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/channels.hpp"
#include "support/text.hpp"

namespace tolvi::e2e {

namespace {

class TestStreamGroup final : public bridge::CommandGroup {
 public:
  explicit TestStreamGroup(bridge::Host& host) : host_(host) {}
  ~TestStreamGroup() override {
    // Destroying a thread that is still joinable would terminate the process.
    for (std::thread& thread : releases_) thread.join();
  }

  std::string_view name() const override { return "test_stream"; }
  // Each name added here needs its own branch in run, or it is decoded as a send.
  bool has(std::string_view command) const override {
    return command == "send" || command == "park" || command == "headers" || command == "hold" ||
           command == "release";
  }

  void run(std::string_view command, bridge::InvokeRequest request,
           bridge::Responder respond) override {
    if (command == "park") {
      const std::uint32_t id = host_.channels().park(host_.current_page(request.webview_label),
                                                     request.page_url.origin(),
                                                     bridge::OkJson{"\"parked for the page\""});
      return respond(bridge::ok(bridge::Json{{"id", id}, {"key", request.invoke_key}}));
    }
    // The responder is kept uncalled, so this call gets no reply until a release.
    if (command == "hold") return held_.push_back(std::move(respond));
    if (command == "release") {
      // Counted before the move below empties the list.
      const std::size_t count = held_.size();
      releases_.emplace_back([held = std::move(held_)] {
        for (const bridge::Responder& reply : held) reply(bridge::ok("released"));
      });
      // A moved-from vector has an unspecified state; clearing it makes the next hold start from
      // an empty list.
      held_.clear();
      return respond(bridge::ok(count));
    }
    if (command == "headers") {
      bridge::Json headers = bridge::Json::object();
      for (const auto& [name, value] : request.headers) {
        const std::string lower = support::ascii_lowercase(name);
        if (lower.starts_with("x-")) headers[lower] = value;
      }
      return respond(bridge::ok(std::move(headers)));
    }
    // Arguments are decoded like any granted command's, with the same refusal texts.
    const bridge::Args args(command, request.body);
    auto channel_ref = args.required<bridge::ChannelRef>("channel");
    if (!channel_ref) return respond(bridge::err(channel_ref.error()));
    auto kind = args.required<std::string>("kind");
    if (!kind) return respond(bridge::err(kind.error()));
    auto list = args.required<bridge::Json>("sizes");
    if (!list) return respond(bridge::err(list.error()));
    const bool bytes = *kind == "bytes";
    std::vector<std::size_t> sizes;
    // A value that is not an array becomes [null], which fails the check below and so gets the
    // same refusal. All sizes are checked before the channel opens, so a refused call sends
    // nothing.
    for (const auto& size : list->is_array() ? *list : bridge::Json::array({nullptr})) {
      if (!size.is_number_unsigned() || (!bytes && size.get<std::size_t>() < 2)) {
        return respond(bridge::err("sizes: whole numbers, at least 2 for JSON messages"));
      }
      sizes.push_back(size.get<std::size_t>());
    }

    const std::uint32_t parks_before = probe_data_id(request.webview_label);
    {
      bridge::Channel channel(host_, request.webview_label, channel_ref->id,
                              request.page_url.origin());
      for (std::size_t size : sizes) {
        if (bytes) {
          bridge::Bytes data(size);
          // Bytes count from 0 to 250 and restart, so byte 256 holds 5 and data shifted by 256
          // does not match.
          for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i % 251);
          channel.send_bytes(std::move(data));
        } else {
          // The two quotes count towards the size: 5 gives three letters.
          channel.send_json_text("\"" + std::string(size - 2, 'a') + "\"");
        }
      }
    }  // the channel is dropped here: the page gets the end message
    // With probes 10 and 14, ids 11 to 13 were parked between them: 14 - 10 - 1 = 3.
    const std::uint32_t parked = probe_data_id(request.webview_label) - parks_before - 1;
    respond(bridge::ok(bridge::Json{{"parked", parked}}));
  }

 private:
  // The data id the next parked value gets, found by parking an empty value and taking it
  // straight back; the difference of two probes counts the values parked in between.
  std::uint32_t probe_data_id(const std::string& webview_label) {
    bridge::Channels& channels = host_.channels();
    const bridge::PageRef page = host_.current_page(webview_label);
    const std::uint32_t id = channels.park(page, "probe", bridge::OkJson{"null"});
    channels.take(id, page, "probe");
    return id;
  }

  bridge::Host& host_;
  std::vector<bridge::Responder> held_;
  std::vector<std::thread> releases_;
};

}  // namespace

std::unique_ptr<bridge::CommandGroup> make_test_stream_group(bridge::Host& host) {
  return std::make_unique<TestStreamGroup>(host);
}

}  // namespace tolvi::e2e
