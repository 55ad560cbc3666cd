/*
 * Turns PNG and ICO bytes into RGBA images for the headless backend. StoredImageDecoder::decode()
 * counts the call, notes its thread and picks one of two readers by the image's declared format.
 * The PNG reader walks the chunks to gather the header and pixel data, unpacks the zlib blocks,
 * undoes each row's filter with the help of the row above and widens the pixels to RGBA. The ICO
 * reader copies one bitmap, reordering its colours and rows. Refusals come back as error texts,
 * and the helpers keep no state between calls.
 */
#include "image_decoder.hpp"

#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

namespace tolvi::platform::headless {
namespace {

using Data = std::span<const std::uint8_t>;
using Pixels = std::vector<std::uint8_t>;

// Most significant byte first, as PNG stores its integers: 00 00 01 02 gives 258. The caller must
// have checked that four bytes exist from `at`.
std::uint32_t be32(Data data, std::size_t at) {
  return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
         std::uint32_t{data[at + 2]} << 8 | std::uint32_t{data[at + 3]};
}
// Least significant byte first, as ICO and its bitmap header store integers: 02 01 00 00 gives
// 258. The same precondition on `at` holds.
std::uint32_t le32(Data data, std::size_t at) {
  return std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 |
         std::uint32_t{data[at + 2]} << 16 | std::uint32_t{data[at + 3]} << 24;
}

// Returning the bare unexpected lets one helper serve functions with different value types, since
// it converts to any expected whose error is a string.
std::unexpected<std::string> png_error(std::string_view why) {
  return std::unexpected("invalid PNG image: " + std::string(why));
}

// The zlib stream's stored blocks, concatenated.
std::expected<Pixels, std::string> inflate_stored(Data stream) {
  // The low four bits of the first byte name the compression method, and 8 is deflate. Blocks
  // start after the two header bytes.
  if (stream.size() < 2 || (stream[0] & 0x0F) != 8) return png_error("not a zlib stream");
  Pixels out;
  std::size_t at = 2;
  for (bool last = false; !last;) {
    if (at >= stream.size()) return png_error("truncated image data");
    last = (stream[at] & 1) != 0;
    // Bits 1 and 2 hold the block type, 0 meaning stored. Stored blocks end on a byte boundary, so
    // each block header can be read from a whole byte.
    if (((stream[at] >> 1) & 3) != 0) {
      return png_error("the headless decoder reads only uncompressed (stored) image data");
    }
    if (at + 5 > stream.size()) return png_error("truncated image data");
    // The length is little endian: 05 01 gives 5 + 256 = 261. The five bytes skipped next are the
    // flag byte, the length and its two-byte complement.
    const std::size_t length = stream[at + 1] | stream[at + 2] << 8;
    at += 5;
    if (at + length > stream.size()) return png_error("truncated image data");
    out.insert(out.end(), stream.begin() + std::ptrdiff_t(at),
               stream.begin() + std::ptrdiff_t(at + length));
    at += length;
  }
  return out;
}

// Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 12 the estimate is 18, the distances are 8, 2 and 6, and the result is 20.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

std::expected<support::Image, std::string> decode_png(Data data) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;
  Pixels compressed;
  bool ended = false;
  // Chunks start after the 8-byte signature. Each takes 12 + length bytes: length, type, body and
  // checksum. Only IEND ends the loop, so data that stops earlier is reported as truncated.
  for (std::size_t at = 8; !ended;) {
    if (at + 8 > data.size()) return png_error("truncated chunk");
    const std::size_t length = be32(data, at);
    const std::string_view type(reinterpret_cast<const char*>(&data[at + 4]), 4);
    if (at + 12 + length > data.size()) return png_error("truncated chunk");
    const Data body = data.subspan(at + 8, length);
    if (type == "IHDR") {
      if (length < 13) return png_error("short IHDR");
      width = be32(body, 0);
      height = be32(body, 4);
      if (body[8] != 8 || body[12] != 0) {
        return png_error("the headless decoder reads only 8-bit images, not interlaced");
      }
      switch (body[9]) {
        case 0:
          channels = 1;
          break;
        case 4:
          channels = 2;
          break;
        case 2:
          channels = 3;
          break;
        case 6:
          channels = 4;
          break;
        default:
          return png_error("the headless decoder does not read palette images");
      }
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks at any byte, so the pieces are
      // joined before unpacking.
      compressed.insert(compressed.end(), body.begin(), body.end());
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  auto raw = inflate_stored(compressed);
  if (!raw) return std::unexpected(std::move(raw.error()));
  const std::size_t stride = std::size_t(width) * std::size_t(channels);
  // A filter byte precedes each row: an RGB image 2 wide and 3 high needs (6 + 1) * 3 = 21 bytes.
  // This check keeps the row reads below within raw.
  if (raw->size() != (stride + 1) * height) return png_error("image data of the wrong length");

  // The first row has no row above it, and the filters then count those bytes as zero.
  Pixels previous(stride, 0);
  Pixels row(stride);
  Pixels rgba;
  rgba.reserve(std::size_t(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* line = raw->data() + y * (stride + 1);
    const int filter = line[0];
    for (std::size_t i = 0; i < stride; ++i) {
      // Neighbours are bytes already restored, one whole pixel back, so each channel is predicted
      // from the same channel.
      const int a = i >= std::size_t(channels) ? row[i - channels] : 0;
      const int b = previous[i];
      const int c = i >= std::size_t(channels) ? previous[i - channels] : 0;
      int predictor = 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          predictor = a;
          break;
        case 2:
          predictor = b;
          break;
        case 3:
          predictor = (a + b) / 2;
          break;
        case 4:
          predictor = paeth(a, b, c);
          break;
        default:
          return png_error("unknown row filter");
      }
      // The sum wraps modulo 256, as the filters require: 250 + 10 gives 4.
      row[i] = static_cast<std::uint8_t>(line[1 + i] + predictor);
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = &row[x * std::size_t(channels)];
      // Grey is repeated into all three colours. Alpha comes from the last channel when there are
      // two or four, otherwise it is opaque.
      const bool grey = channels <= 2;
      rgba.push_back(p[0]);
      rgba.push_back(grey ? p[0] : p[1]);
      rgba.push_back(grey ? p[0] : p[2]);
      rgba.push_back(channels == 2 ? p[1] : channels == 4 ? p[3] : 0xFF);
    }
    previous = row;
  }
  return support::Image::from_rgba(width, height, std::move(rgba));
}

// A single-entry ICO whose bitmap sits right behind the directory.
std::expected<support::Image, std::string> decode_ico(Data data) {
  // A 6-byte file header and one 16-byte directory entry make 22. The 40 bytes checked next are
  // the bitmap header.
  constexpr std::size_t offset = 22;
  if (data.size() < offset + 40) return std::unexpected("invalid ICO image: truncated bitmap");
  const Data bmp = data.subspan(offset);
  const auto width = static_cast<std::int32_t>(le32(bmp, 4));
  const auto doubled = static_cast<std::int32_t>(le32(bmp, 8));
  const std::uint32_t bits = bmp[14] | bmp[15] << 8;
  if (bits != 32 || le32(bmp, 16) != 0) {
    return std::unexpected(
        std::string("invalid ICO image: the headless decoder reads only 32-bit bitmaps"));
  }
  // An icon's bitmap header counts the colour rows and the mask rows together, so 64 means an icon
  // 32 pixels high.
  const std::uint32_t height = static_cast<std::uint32_t>(std::abs(doubled) / 2);
  const std::size_t header = le32(bmp, 0);
  const std::size_t stride = std::size_t(width) * 4;
  if (bmp.size() < header + stride * height) {
    return std::unexpected("invalid ICO image: truncated bitmap");
  }
  Pixels rgba(stride * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows run bottom to top unless the height is negative.
    const std::uint32_t source_row = doubled > 0 ? height - 1 - y : y;
    const std::uint8_t* in = bmp.data() + header + source_row * stride;
    std::uint8_t* out = rgba.data() + y * stride;
    for (std::int32_t x = 0; x < width; ++x, in += 4, out += 4) {
      // The bitmap stores blue, green, red, alpha; the image wants red first.
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
    }
  }
  return support::Image::from_rgba(static_cast<std::uint32_t>(width), height, std::move(rgba));
}

}  // namespace

std::expected<support::Image, std::string> StoredImageDecoder::decode(const EncodedImage& image) {
  ++decoded;
  decoded_on = std::this_thread::get_id();
  return image.format == ImageFormat::png ? decode_png(image.bytes) : decode_ico(image.bytes);
}

}  // namespace tolvi::platform::headless
