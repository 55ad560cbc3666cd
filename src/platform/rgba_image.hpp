#pragma once
// An image as straight (not premultiplied) RGBA pixels, 8 bits per channel, rows top to
// bottom with no padding.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvi::platform {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

  // True when the image has pixels and exactly as many bytes as its size needs.
  bool valid() const {
    return width != 0 && height != 0 && rgba.size() == std::size_t{width} * height * 4;
  }
  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

}  // namespace tolvi::platform
