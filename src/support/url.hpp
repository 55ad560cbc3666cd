#pragma once
// WHATWG URL: parsing (with an optional base), serialization and the component getters of
// the URL Standard's API, plus the origin and the "same scheme, host and port" test.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvi::support {

struct UrlError {
  std::string message;  // e.g. "invalid URL"
};

class Url {
 public:
  enum class HostKind { none, empty, domain, ipv4, ipv6, opaque };

  // Parses `input` against an optional `base`; failure is a value, never an exception.
  static std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);

  // The whole serialized URL (the `href` getter).
  const std::string& href() const { return href_; }

  // The getters of the URL Standard's API, with its punctuation:
  std::string protocol() const;  // "https:"
  std::string username() const;
  std::string password() const;
  std::string host() const;      // hostname plus ":port" when a port is set
  std::string hostname() const;  // serialized host ("[::1]" for IPv6)
  std::string port() const;      // "" when none
  std::string pathname() const;
  std::string search() const;  // "" or "?query"
  std::string hash() const;    // "" or "#fragment"

  // Raw components (no punctuation).
  std::string_view scheme() const;               // "https"
  std::optional<std::string> host_text() const;  // serialized host, nullopt if none
  HostKind host_kind() const { return host_kind_; }
  std::optional<std::string> domain() const;         // host when it is a domain, else nullopt
  std::optional<std::uint16_t> port_number() const;  // explicit, non-default port
  std::optional<std::uint16_t> port_or_default() const;
  std::optional<std::string_view> query() const;     // without "?"
  std::optional<std::string_view> fragment() const;  // without "#"
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const;

  // Origin serialization: "https://example.com" or "null" for opaque origins.
  std::string origin() const;
  bool origin_is_opaque() const;

  // True when both URLs have the same scheme, host and port (the default port counts as
  // the port when none is given), and `base` has a hierarchical (non-opaque) path.
  bool is_relative_to(const Url& base) const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class UrlParser;
  std::string href_;
  // Offsets into href_ (component boundaries), filled by the parser. With a host, href_ reads
  // scheme ":" "//" [username [":" password] "@"] host [":" port] path ["?" query]
  // ["#" fragment]; without one, the username/host offsets all sit just after the ':' and a
  // "/." that keeps a path starting with "//" from reading as a host comes before path_start_.
  std::uint32_t scheme_end_ = 0;      // index of ':' after scheme
  std::uint32_t username_end_ = 0;    // end of username (':' of the password or '@' follows)
  std::uint32_t host_start_ = 0;      // start of host (after '@' when there are credentials)
  std::uint32_t host_end_ = 0;        // end of host
  std::uint32_t port_ = 0;            // port value if has_port_
  std::uint32_t path_start_ = 0;      // start of path
  std::uint32_t query_start_ = 0;     // index of '?' or 0 when none
  std::uint32_t fragment_start_ = 0;  // index of '#' or 0 when none
  bool has_port_ = false;
  bool opaque_path_ = false;
  HostKind host_kind_ = HostKind::none;
};

// IDNA domain-to-ASCII as the URL Standard uses it (UTS #46, non-transitional,
// CheckBidi/CheckJoiners=true, CheckHyphens/UseSTD3ASCIIRules/VerifyDnsLength=be_strict).
// An all-ASCII domain is only lower-cased when not strict. A result holding a forbidden
// domain code point (which a URL host may not contain) is a failure too.
// Built on libidn2: its UTS #46 table predates Unicode 15.1, and its bidi check looks at one
// label at a time.
std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain, bool be_strict);

}  // namespace tolvi::support
