// Posted-message envelopes and the reply texts built from what they carry.

#include <cstdint>
#include <string_view>

#include "bridge/message_transport.hpp"
#include "support/json.hpp"

using namespace tolvi::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto envelope = parse_envelope(input);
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
