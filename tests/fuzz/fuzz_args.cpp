// Argument decoding of every supported type over whatever JSON body a page sends, plus the
// text rules behind the event and channel arguments.

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/args.hpp"
#include "bridge/events.hpp"
#include "bridge/text.hpp"

using namespace tolvi::bridge;

namespace {

// Both results are dropped: a missing key or a value of the wrong type is an ordinary outcome, and
// only a crash fails the run.
template <class T>
void decode_all(const Args& args, std::string_view key) {
  (void)args.required<T>(key);
  (void)args.optional<T>(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The length travels with the view because the bytes may hold NULs and need not end in one.
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  (void)is_valid_event_name(input);
  (void)Channel::parse_id(input);
  (void)Events::delivery_script(input, "null", {1, 2});
  (void)js_single_quoted(input);

  auto json = parse_json(input);
  if (!json) return 0;
  const Body body = *json;
  const Args args("fuzz", body);
  // A decoder sees a value only under one of these names; {"a": 300}, for instance, hands the
  // uint8_t decoder a number above 255.
  for (std::string_view key : {"a", "event", "target", "handler", "value"}) {
    decode_all<Json>(args, key);
    decode_all<bool>(args, key);
    decode_all<std::string>(args, key);
    decode_all<std::uint32_t>(args, key);
    decode_all<std::int64_t>(args, key);
    decode_all<std::uint8_t>(args, key);
    decode_all<double>(args, key);
    decode_all<EventName>(args, key);
    decode_all<EventTarget>(args, key);
    decode_all<ChannelRef>(args, key);
  }
  // A failed second read also aborts, since it cannot equal a target that was read.
  if (auto target = EventTarget::from_json(*json)) {
    if (EventTarget::from_json(target->to_json()) != target) std::abort();
  }
  return 0;
}
