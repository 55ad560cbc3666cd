#pragma once
// A test-only command group that streams data to the page through a channel, so that the
// end-to-end tests can reach the inline / parked boundaries that no granted command does.

#include <memory>

#include "bridge/command_group.hpp"
#include "bridge/host.hpp"

namespace tolvi::e2e {

inline constexpr std::string_view test_stream_send_command = "plugin:test_stream|send";
inline constexpr std::string_view test_stream_park_command = "plugin:test_stream|park";
inline constexpr std::string_view test_stream_headers_command = "plugin:test_stream|headers";
inline constexpr std::string_view test_stream_hold_command = "plugin:test_stream|hold";
inline constexpr std::string_view test_stream_release_command = "plugin:test_stream|release";

// "plugin:test_stream|send" with {channel: "__CHANNEL__:<id>", kind: "json" | "bytes",
// sizes: [n, ...]} sends one message per size through that channel, then drops the channel
// (the end message) and replies {"parked": <how many of the messages the channel parked in
// the data queue instead of sending them inline>}. A JSON message of n bytes is a string
// literal of n - 2 letters; a raw message of n bytes holds the bytes i % 251, i = 0..n-1.
//
// "plugin:test_stream|park" parks the JSON text "parked for the page" for the calling page,
// as a channel of that page would, and replies {"id": <its data id>, "key": <the invoke key
// the request carried>}: what a frame that learned the key and an id would hold.
//
// "plugin:test_stream|headers" replies with the request headers whose names start with
// "x-" (any case), as an object of lower-case names: what reached the command.
//
// "plugin:test_stream|hold" keeps its reply back until "plugin:test_stream|release", which
// replies with how many calls it lets go; each held call then replies "released", from
// another thread, as a command that works off the main thread does.
std::unique_ptr<bridge::CommandGroup> make_test_stream_group(bridge::Host& host);

}  // namespace tolvi::e2e
