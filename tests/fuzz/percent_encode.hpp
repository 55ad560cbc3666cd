#pragma once
// Percent-encoding as a page or a file manager writes it, for the fuzz targets that build
// inputs which the code under test decodes again.

#include <string>
#include <string_view>

namespace tolvi::fuzz {

// Every byte but the unreserved characters and those in `kept` as %XX.
inline std::string percent_encode(std::string_view text, std::string_view kept = {}) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~' || kept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += digits[u >> 4];
      out += digits[u & 15];
    }
  }
  return out;
}

}  // namespace tolvi::fuzz
