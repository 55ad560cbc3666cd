#pragma once
// A colour as the settings state it and the windows take it.

#include <cstdint>

namespace tolvi::support {

// 8 bits per channel, straight alpha.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace tolvi::support
