#pragma once
// The host part of URL parsing: IPv4 and IPv6 addresses, and domains through IDNA (UTS #46
// on libidn2, with Punycode), with their serializations. Used by the URL parser (url.cpp);
// domain_to_ascii() in url.hpp is the public entry.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvi::support::url_host {

// Character classes shared with the URL parser.
constexpr bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr int hex_value(int c) {
  return is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}
constexpr char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The decimal digits of `value`.
void append_decimal(std::string& out, std::uint32_t value);

bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

// IPv4: the host's last label is a number (so the host must parse as an address), and the
// address itself (nullopt: not a valid IPv4 address).
bool ends_in_a_number(std::string_view host);
std::optional<std::uint32_t> parse_ipv4(std::string_view host);
void append_ipv4(std::string& out, std::uint32_t address);

// IPv6, without the brackets.
using Ipv6 = std::array<std::uint16_t, 8>;
std::optional<Ipv6> parse_ipv6(std::string_view input);
void append_ipv6(std::string& out, const Ipv6& address);

// Appends the ASCII form of `domain` to `out`; false on failure (out is then unspecified past
// its original size).
bool append_domain_to_ascii(std::string_view domain, bool be_strict, std::string& out);

}  // namespace tolvi::support::url_host
