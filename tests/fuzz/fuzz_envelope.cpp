// Posted-message envelopes and the reply texts built from what they carry.
//
// Property: the head read (which keeps nothing but the head members) agrees with the whole
// read: the same head members when the whole envelope is good, the same failure text when
// the head is bad, and a whole read that fails only in the options when the head is good.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/message_transport.hpp"
#include "bridge/text.hpp"
#include "support/json.hpp"

using namespace tolvi::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto envelope = parse_envelope(input);
  const auto head = parse_envelope_head(input);
  if (envelope) {
    if (!head || head->cmd != envelope->cmd || head->callback != envelope->callback ||
        head->error != envelope->error || head->invoke_key != envelope->invoke_key) {
      std::abort();
    }
  } else if (!head) {
    if (head.error() != envelope.error()) std::abort();
  } else {
    // Only the options are left for the whole read to refuse.
    const auto json = parse_json(input);
    if (!json || !json->is_object() || !json->contains("options")) std::abort();
  }
  if (!envelope) {
    (void)tolvi::support::json_quote(envelope.error());
    return 0;
  }
  (void)reply_text(ok(envelope->payload), envelope->callback, envelope->error);
  (void)reply_text(Err{envelope->payload}, envelope->callback, envelope->error);
  (void)reply_text(OkBytes{Bytes(envelope->cmd.begin(), envelope->cmd.end())}, envelope->callback,
                   envelope->error);
  return 0;
}
