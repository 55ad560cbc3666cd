// Channels: argument parsing, inline and parked delivery, the end message and the fetch
// command.

#include "bridge/channels.hpp"

#include <gtest/gtest.h>

#include "fake_host.hpp"
#include "support/url.hpp"

namespace tolvi::bridge {
namespace {

TEST(Channel, ParseId) {
  const std::vector<std::pair<std::string, std::expected<std::uint32_t, std::string>>> cases = {
      {"__CHANNEL__:7", 7u},
      {"__CHANNEL__:+7", 7u},
      {"__CHANNEL__:4294967295", 4294967295u},
      {"__CHANNEL__:4294967296", std::unexpected("invalid channel ID")},
      {"__CHANNEL__:", std::unexpected("invalid channel ID")},
      {"__CHANNEL__:-1", std::unexpected("invalid channel ID")},
      {"__CHANNEL__:7 ", std::unexpected("invalid channel ID")},
      {"__CHANNEL__", std::unexpected("invalid channel string")},
      {"__channel__:7", std::unexpected("invalid channel string")},
      {"", std::unexpected("invalid channel string")},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Channel::parse_id(text), expected) << text;
}

struct ChannelFixture : ::testing::Test {
  testing::FakeHost host;
  platform::headless::Page& view = host.add_window("main").page();
  ChannelCommands group{host};
  // The origin of the document the channels in these tests were opened by.
  static constexpr std::string_view page_origin = "http://127.0.0.1:9";

  // The data id named in a fetch script, or nullopt for an inline delivery.
  static std::optional<std::uint32_t> fetched_id(const std::string& script) {
    const std::string marker = "{'Weft-Channel-Id': '";
    const auto at = script.find(marker);
    if (at == std::string::npos) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(script.substr(at + marker.size())));
  }

  // Fetches `id` as a document of `origin` in the web view `webview` would (its current
  // document).
  std::string fetch_id(std::uint32_t id, std::string_view origin = page_origin,
                       std::string webview = "main") {
    InvokeRequest request;
    request.webview_label = std::move(webview);
    request.page_url = *support::Url::parse(std::string(origin) + "/page.html");
    request.headers.emplace("Weft-Channel-Id", std::to_string(id));
    std::optional<InvokeReply> reply;
    group.run("fetch", std::move(request), [&](InvokeReply r) { reply = std::move(r); });
    return testing::describe(reply);
  }
};

TEST_F(ChannelFixture, JsonBelow8192BytesIsInlineLargerIsParked) {
  Channel channel(host, "main", 9, std::string(page_origin));
  const std::string small = "\"" + std::string(8189, 'a') + "\"";  // 8191 bytes
  const std::string large = "\"" + std::string(8190, 'a') + "\"";  // 8192 bytes
  channel.send_json_text(small);
  channel.send_json_text(large);
  ASSERT_EQ(view.scripts.size(), 2u);
  EXPECT_EQ(view.scripts[0], "window.__WEFT__.runCallback(9, {message: " + small + ", index: 0})");
  const auto id = fetched_id(view.scripts[1]);
  ASSERT_TRUE(id);
  EXPECT_EQ(view.scripts[1],
            "window.__WEFT__.invoke('plugin:__weft_channel__|fetch', null, {headers: "
            "{'Weft-Channel-Id': '" +
                std::to_string(*id) +
                "'}}).then(r => window.__WEFT__.runCallback(9, {message: r, index: 1}), e => "
                "console.error(e))");
  EXPECT_EQ(fetch_id(*id), "ok " + large);
  EXPECT_EQ(fetch_id(*id), R"(err "data not found")");
}

TEST_F(ChannelFixture, BytesBelow1024AreInlineLargerAreParked) {
  Channel channel(host, "main", 3, std::string(page_origin));
  channel.send_bytes(Bytes{1, 2, 255});
  channel.send_bytes(Bytes(1023, 7));
  channel.send_bytes(Bytes(1024, 7));
  ASSERT_EQ(view.scripts.size(), 3u);
  EXPECT_EQ(
      view.scripts[0],
      "window.__WEFT__.runCallback(3, {message: new Uint8Array([1,2,255]).buffer, index: 0})");
  EXPECT_FALSE(fetched_id(view.scripts[1]));
  EXPECT_NE(view.scripts[1].find("index: 1}"), std::string::npos);
  const auto id = fetched_id(view.scripts[2]);
  ASSERT_TRUE(id);
  EXPECT_EQ(fetch_id(*id), "bytes 1024");
}

TEST_F(ChannelFixture, DroppingAChannelSendsTheEndMessageWithTheCount) {
  {
    Channel channel(host, "main", 5, std::string(page_origin));
    channel.send(Json{{"a", 1}});
    channel.send(Json("x"));
  }
  ASSERT_EQ(view.scripts.size(), 3u);
  EXPECT_EQ(view.scripts[0], R"(window.__WEFT__.runCallback(5, {message: {"a":1}, index: 0}))");
  EXPECT_EQ(view.scripts[2], "window.__WEFT__.runCallback(5, {end: true, index: 2})");
}

// A channel belongs to the document that opened it: after the web view commits another one,
// neither messages (inline or parked) nor the end message reach it.
TEST_F(ChannelFixture, NothingReachesTheNextDocument) {
  {
    Channel channel(host, "main", 5, std::string(page_origin));
    channel.send(Json("before"));
    view.commit(std::string(page_origin) + "/next.html");
    view.scripts.clear();
    channel.send(Json("after"));
    channel.send_json_text("\"" + std::string(9000, 'a') + "\"");
    channel.send_bytes(Bytes(4096, 1));
  }
  host.loop().run_pending();
  EXPECT_TRUE(view.scripts.empty()) << view.scripts.front();
  // Nothing was parked for the gone page: the first value parked now gets the first data id.
  EXPECT_EQ(host.channels().park(host.current_page("main"), std::string(page_origin), OkJson{"1"}),
            0u);
}

// Parked data belongs to the document it was sent to: a fetch from another web view, a later
// document of the same web view or another origin (a frame inside the page) gets nothing,
// and the value stays for its own page.
TEST_F(ChannelFixture, OnlyTheDocumentDataWasParkedForCanFetchIt) {
  host.add_window("other");
  Channel channel(host, "main", 4, std::string(page_origin));
  channel.send_json_text("\"" + std::string(9000, 'a') + "\"");
  const auto id = fetched_id(view.scripts.back());
  ASSERT_TRUE(id);
  EXPECT_EQ(fetch_id(*id, page_origin, "other"), R"(err "data not found")") << "another web view";
  EXPECT_EQ(fetch_id(*id, "http://127.0.0.2:9"), R"(err "data not found")") << "another origin";
  EXPECT_EQ(fetch_id(*id, "http://127.0.0.1:10"), R"(err "data not found")") << "another port";
  EXPECT_EQ(fetch_id(*id, "https://127.0.0.1:9"), R"(err "data not found")") << "another scheme";
  EXPECT_EQ(fetch_id(*id, page_origin).substr(0, 4), "ok \"") << "its own page still gets it";

  channel.send_json_text("\"" + std::string(9000, 'b') + "\"");
  const auto later = fetched_id(view.scripts.back());
  ASSERT_TRUE(later);
  view.commit(std::string(page_origin) + "/next.html");  // the page is replaced before it fetched
  EXPECT_EQ(fetch_id(*later, page_origin), R"(err "data not found")") << "a later document";
}

TEST(Channels, OpaqueOriginsNeverMatch) {
  Channels channels;
  const PageRef page{"main", 1};
  const auto id = channels.park(page, "null", OkJson{"1"});
  EXPECT_FALSE(channels.take(id, page, "null"));
  const auto unset = channels.park(page, "", OkJson{"1"});
  EXPECT_FALSE(channels.take(unset, page, ""));
}

TEST_F(ChannelFixture, ForgettingAWebViewDropsItsParkedValuesOnly) {
  host.add_window("other");
  const auto mine =
      host.channels().park(host.current_page("main"), std::string(page_origin), OkJson{"1"});
  const auto other =
      host.channels().park(host.current_page("other"), std::string(page_origin), OkJson{"2"});
  host.channels().forget_webview("main");
  EXPECT_EQ(fetch_id(mine), R"(err "data not found")");
  EXPECT_EQ(fetch_id(other, page_origin, "other"), "ok 2");
}

TEST_F(ChannelFixture, FetchNeedsAValidHeader) {
  const auto id =
      host.channels().park(host.current_page("main"), std::string(page_origin), OkJson{"1"});
  for (const std::string header : {"", "x", "-1", "4294967296", "1\x80"}) {
    InvokeRequest request;
    request.headers.emplace("Weft-Channel-Id", header);
    std::optional<InvokeReply> reply;
    group.run("fetch", std::move(request), [&](InvokeReply r) { reply = std::move(r); });
    EXPECT_EQ(testing::describe(reply), R"(err "missing channel id header")") << header;
  }
  InvokeRequest without;
  std::optional<InvokeReply> reply;
  group.run("fetch", std::move(without), [&](InvokeReply r) { reply = std::move(r); });
  EXPECT_EQ(testing::describe(reply), R"(err "missing channel id header")");
  // Header names are matched without regard to case, and "+" is allowed.
  InvokeRequest lower;
  lower.webview_label = "main";
  lower.page_url = *support::Url::parse(std::string(page_origin) + "/page.html");
  lower.headers.emplace("weft-channel-id", "+" + std::to_string(id));
  group.run("fetch", std::move(lower), [&](InvokeReply r) { reply = std::move(r); });
  EXPECT_EQ(testing::describe(reply), "ok 1");
}

}  // namespace
}  // namespace tolvi::bridge
