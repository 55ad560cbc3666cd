#pragma once
// The posted-message carrier: the page posts one JSON envelope text through the web view's
// script-message channel "ipc" and gets the reply as the answer to that message, which the
// page's `window.ipc` hands to the bridge's runCallback. The isolated world that owns the
// native handler puts the URL of the sending document in front of each envelope.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "context/protocol.hpp"
#include "support/url.hpp"

namespace tolvi::bridge {

class Dispatcher;
class Host;

using context::protocol::invoke_key_field;

// The members the dispatcher judges before the rest of an envelope is read.
struct EnvelopeHead {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string invoke_key;
};

// What an envelope carries besides its head.
struct EnvelopeBody {
  Json payload;                                // null when absent
  std::map<std::string, std::string> headers;  // options.headers
  bool custom_protocol_ipc_blocked = false;    // options.customProtocolIpcBlocked
  // options.arrayBufferReply: the page chose this carrier for the call while the command
  // scheme works, and takes a raw-bytes reply as an ArrayBuffer, as the scheme gives it
  // (reply_text_for_buffers).
  bool array_buffer_reply = false;
};

struct Envelope : EnvelopeHead, EnvelopeBody {};

// Parses the envelope text; the error is the description the page console receives.
std::expected<Envelope, std::string> parse_envelope(std::string_view text);

// Reads the head members of an envelope text. The whole text is checked as JSON, with the
// descriptions parse_envelope() gives, but nothing else in it is kept: the memory this
// takes does not grow with the payload or the options. The head of a text nested deeper than
// parse_envelope() accepts is still read, so that such a call can be answered.
std::expected<EnvelopeHead, std::string> parse_envelope_head(std::string_view text);

// A message as the isolated world posts it: a first line naming the sending document, then
// what the page sent. The first line is the document's URL, followed by a tab and a marker
// for the two kinds of message that the relay makes itself:
//
//   <url> LF <envelope>                          one envelope, any text
//   <url> TAB "batch" LF <envelope> LF ...       envelopes posted within one task, each
//                                                without a line feed of its own
//   <url> TAB "poll" LF <token>                  asks for more replies to the batch <token>
//
// A serialized URL holds neither a tab nor a line feed, so the first ones end the URL
// whatever the page wrote. nullopt without a line feed, or with a marker of no kind.
struct PostedMessage {
  enum class Kind { envelope, batch, poll };
  Kind kind = Kind::envelope;
  std::string_view document_url;
  std::string_view body;
};
inline constexpr std::string_view batch_marker = "batch";
inline constexpr std::string_view poll_marker = "poll";
std::optional<PostedMessage> split_posted_message(std::string_view text);

// Same scheme, host and port. An opaque origin (a URL without a host, or with an opaque
// path such as about:blank or data:) equals no origin, not even its own.
bool same_origin(const support::Url& a, const support::Url& b);

// Longest envelope read from a sender that is not the app (a remote page, or a document on
// its way out): enough for the channel-data fetch, the one request such a sender may make.
inline constexpr std::size_t max_foreign_envelope = 64 * 1024;
inline constexpr std::string_view foreign_envelope_too_large_message =
    "request body larger than 64 KiB from a page that is not the app";

// Who sent a posted message, judged once for every envelope the message carries.
struct PostedSender {
  std::string webview_label;
  std::string window_label;
  support::Url page_url;
  // `page_url` has the origin of the web view's last committed main-frame document.
  bool from_committed_document = false;
};

// The sender of a message from the document at `document_url` in the web view; nullopt (the
// message is ignored) when `document_url` does not parse as an absolute URL or the web view
// is gone. `committed_url` is the web view's last committed main-frame document.
std::optional<PostedSender> posted_sender(Host& host, std::string webview_label,
                                          std::string_view document_url,
                                          std::string_view committed_url);

// Main thread, in this order: refuse an envelope larger than max_request_body, and one larger
// than max_foreign_envelope from a sender that is not the app; read the envelope (once); the
// dispatcher's head checks; the rest of the envelope; run. A head that cannot be read and the
// size refusal go to the page console; a failure of the rest of an envelope whose head was
// admitted (arguments nested too deep among them) is the call's error reply. `respond`
// answers with reply_text(); it may be called from any thread, and is never called for a
// request that gets no reply.
void run_posted_envelope(Dispatcher& dispatcher, Host& host, const PostedSender& sender,
                         std::string_view envelope, std::function<void(std::string)> respond);

// posted_sender(), then run_posted_envelope() when there is one.
void handle_posted_message(Dispatcher& dispatcher, Host& host, std::string webview_label,
                           std::string_view document_url, std::string_view envelope,
                           std::string_view committed_url,
                           std::function<void(std::string)> respond);

// The answer to a posted request: the JSON text [<callback id>, <value>]. The page calls
// runCallback(<callback id>, <value>) with it; raw bytes travel as an array of numbers.
std::string reply_text(const InvokeReply& reply, std::uint32_t callback, std::uint32_t error);

// Raw bytes shorter than this go back inside the answer to a posted request that takes them
// as an ArrayBuffer; longer ones are parked and fetched over the command scheme, which
// carries bytes as they are.
inline constexpr std::size_t inline_bytes_reply_limit = 4096;

// How the page's `window.ipc` reads the third member of an answer (none: the value as it is).
enum class ReplyForm : int {
  array_buffer = 1,  // [<callback id>, [<byte>, ...], 1]: the numbers' ArrayBuffer
  parked = 2,        // [<callback id>, <data id>, 2, <error id>]: fetch the parked value
};

// The answer to a posted request that takes raw bytes as an ArrayBuffer: reply_text(),
// except for raw bytes, which are written in the array_buffer form when shorter than
// inline_bytes_reply_limit and otherwise handed to `park` (which returns the data id the
// value was parked under) and answered in the parked form.
std::string reply_text_for_buffers(InvokeReply reply, std::uint32_t callback, std::uint32_t error,
                                   const std::function<std::uint32_t(OkBytes)>& park);

}  // namespace tolvi::bridge
