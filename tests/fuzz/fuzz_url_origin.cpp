// URL parsing and the origin classification that decides what a page may call. Input: an
// optional base URL up to the first line feed, then the URL to parse (against the base when
// the base parses).
//
// Properties:
// - a parsed URL's serialization parses back to the same URL;
// - whatever is classified local has one of the two local origins: the hosted application's
//   (https, app.tolvi.pro, 443) or the app scheme's (weft, localhost, no port);
// - local or not depends on the origin alone: two URLs of the same origin classify alike;
// - a posted message from a document that is not the committed one is never local.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "bridge/dispatcher.hpp"
#include "bridge/message_transport.hpp"
#include "context/context.hpp"
#include "support/url.hpp"

using namespace tolvi;

namespace {

const context::AccessControl& access() {
  static const context::Context ctx = context::make_context();
  return *ctx.access_control;
}

bool has_a_local_origin(const support::Url& url) {
  const std::optional<std::string> host = url.host_text();
  if (url.scheme() == "https") {
    return host == "app.tolvi.pro" && url.port_or_default() == std::uint16_t{443};
  }
  if (url.scheme() == "weft") return host == "localhost" && !url.port_number();
  return false;
}

void check(const support::Url& url) {
  const auto again = support::Url::parse(url.href());
  if (!again || again->href() != url.href()) std::abort();

  bridge::InvokeRequest request;
  request.page_url = url;
  const bool local = bridge::classify_sender(access(), request).local;
  if (local && !has_a_local_origin(url)) std::abort();
  if (local != access().classify_origin(url).local) std::abort();
  request.from_committed_document = false;
  if (bridge::classify_sender(access(), request).local) std::abort();

  if (bridge::same_origin(url, *again) && access().classify_origin(*again).local != local) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<support::Url> base;
  if (const auto line_end = input.find('\n'); line_end != input.npos) {
    if (auto parsed = support::Url::parse(input.substr(0, line_end))) base = std::move(*parsed);
    input.remove_prefix(line_end + 1);
  }
  const auto url = support::Url::parse(input, base ? &*base : nullptr);
  if (!url) return 0;
  check(*url);
  if (base) {
    check(*base);
    if (bridge::same_origin(*url, *base) != bridge::same_origin(*base, *url)) std::abort();
    if (bridge::same_origin(*url, *base) &&
        access().classify_origin(*url).local != access().classify_origin(*base).local) {
      std::abort();
    }
  }
  return 0;
}
