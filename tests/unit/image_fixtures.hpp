#pragma once
// Small encoded images made in the test: PNG files whose pixel data is stored uncompressed
// (any PNG decoder reads them, the headless one included), 32-bit bitmaps and ICO files that
// hold several of them. Header-only.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tolvi::testing::images {

using Bytes = std::vector<std::uint8_t>;

inline void put_be32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}
inline void put_le16(Bytes& out, std::uint32_t value) {
  out.push_back(std::uint8_t(value));
  out.push_back(std::uint8_t(value >> 8));
}
inline void put_le32(Bytes& out, std::uint32_t value) {
  put_le16(out, value & 0xFFFF);
  put_le16(out, value >> 16);
}

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

inline void put_chunk(Bytes& out, std::string_view type, const Bytes& body) {
  put_be32(out, std::uint32_t(body.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, crc32(out.data() + start, out.size() - start));
}

// zlib stream of stored (uncompressed) deflate blocks.
inline Bytes zlib_stored(const Bytes& data) {
  Bytes out = {0x78, 0x01};
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(data.size() - at, 65535);
    const bool last = at + length == data.size();
    out.push_back(last ? 1 : 0);
    put_le16(out, std::uint32_t(length));
    put_le16(out, std::uint32_t(~length & 0xFFFF));
    out.insert(out.end(), data.begin() + std::ptrdiff_t(at),
               data.begin() + std::ptrdiff_t(at + length));
    at += length;
  } while (at < data.size());
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_be32(out, b << 16 | a);
  return out;
}

enum class Color : std::uint8_t { grey = 0, rgb = 2, grey_alpha = 4, rgba = 6 };

inline int channels(Color color) {
  switch (color) {
    case Color::grey:
      return 1;
    case Color::grey_alpha:
      return 2;
    case Color::rgb:
      return 3;
    case Color::rgba:
      return 4;
  }
  return 4;
}

// The PNG header alone (signature and IHDR): what a file claiming any size starts with.
inline Bytes png_head(std::uint32_t width, std::uint32_t height, Color color = Color::rgba) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, std::uint8_t(color), 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);
  return out;
}

// The zlib stream of a PNG's rows of `pixels` (rows top to bottom, channels(color) bytes per
// pixel), each row without a filter.
inline Bytes png_data(std::uint32_t width, std::uint32_t height, Color color, const Bytes& pixels) {
  Bytes raw;
  const std::size_t stride = std::size_t(width) * channels(color);
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), pixels.begin() + std::ptrdiff_t(y * stride),
               pixels.begin() + std::ptrdiff_t((y + 1) * stride));
  }
  return zlib_stored(raw);
}

// A PNG file with `data` as its one IDAT chunk.
inline Bytes png_with_data(std::uint32_t width, std::uint32_t height, Color color,
                           const Bytes& data) {
  Bytes out = png_head(width, height, color);
  put_chunk(out, "IDAT", data);
  put_chunk(out, "IEND", {});
  return out;
}

// A complete PNG of `pixels`.
inline Bytes png(std::uint32_t width, std::uint32_t height, Color color, const Bytes& pixels) {
  return png_with_data(width, height, color, png_data(width, height, color, pixels));
}

// `width` × `height` RGBA pixels, each pixel (x, y, x ^ y, alpha) truncated to bytes.
inline Bytes pattern(std::uint32_t width, std::uint32_t height, std::uint8_t alpha = 0xFF) {
  Bytes out;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      out.insert(out.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y), alpha});
    }
  }
  return out;
}

// The same pixels without the alpha channel.
inline Bytes without_alpha(const Bytes& rgba) {
  Bytes out;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    out.insert(out.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  }
  return out;
}

// An ICO entry's image: a 32-bit bitmap (BITMAPINFOHEADER, BGRA rows bottom to top, then the
// transparency mask) over RGBA pixels.
inline Bytes bmp32(std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
  Bytes out;
  put_le32(out, 40);
  put_le32(out, width);
  put_le32(out, height * 2);
  put_le16(out, 1);   // planes
  put_le16(out, 32);  // bits per pixel
  put_le32(out, 0);   // no compression
  const std::uint32_t mask_stride = (width + 31) / 32 * 4;
  put_le32(out, width * height * 4 + mask_stride * height);
  for (int i = 0; i < 4; ++i) put_le32(out, 0);
  for (std::uint32_t y = height; y-- > 0;) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  out.insert(out.end(), std::size_t(mask_stride) * height, 0);
  return out;
}

struct IcoEntry {
  std::uint32_t width = 0;  // as the directory states it (256 is written as 0)
  std::uint32_t height = 0;
  std::uint16_t bits = 32;
  Bytes image;  // a PNG file or a bitmap from bmp32()
};

inline Bytes ico(const std::vector<IcoEntry>& entries) {
  Bytes out;
  put_le16(out, 0);
  put_le16(out, 1);
  put_le16(out, std::uint32_t(entries.size()));
  std::uint32_t offset = 6 + 16 * std::uint32_t(entries.size());
  for (const IcoEntry& entry : entries) {
    out.push_back(std::uint8_t(entry.width >= 256 ? 0 : entry.width));
    out.push_back(std::uint8_t(entry.height >= 256 ? 0 : entry.height));
    out.push_back(0);
    out.push_back(0);
    put_le16(out, 1);
    put_le16(out, entry.bits);
    put_le32(out, std::uint32_t(entry.image.size()));
    put_le32(out, offset);
    offset += std::uint32_t(entry.image.size());
  }
  for (const IcoEntry& entry : entries)
    out.insert(out.end(), entry.image.begin(), entry.image.end());
  return out;
}

}  // namespace tolvi::testing::images
