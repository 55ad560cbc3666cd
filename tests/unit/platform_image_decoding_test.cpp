// The checks every backend shares before it decodes: format by signature, the size limits read
// from the headers, the choice of an ICO's largest image. Run against the headless backend's
// decoder, which counts what reaches it: a refused header never does.

#include "platform/image_decoding.hpp"

#include <gtest/gtest.h>

#include <string>

#include "image_decoder.hpp"
#include "image_fixtures.hpp"

namespace tolvi::platform {
namespace {

namespace img = testing::images;
using img::Bytes;
using img::Color;

// Grows the data with zeros. A size below the current one would cut it instead.
Bytes padded(Bytes data, std::size_t size) {
  data.resize(size, 0);
  return data;
}

// Overwrites bytes in a copy, so the caller's data stays usable for other cases. at() throws when
// the offset runs past the end, so a wrong offset fails the test and writes nothing outside the
// vector.
Bytes with(Bytes data, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) data.at(at++) = byte;
  return data;
}

// Takes bytes off the end; count must not exceed the size, or the unsigned subtraction wraps. To
// keep a fixed number from the start, callers pass the size less that number: size - 8 leaves the
// 8 bytes of a PNG signature.
Bytes cut(Bytes data, std::size_t count) {
  data.resize(data.size() - count);
  return data;
}

Bytes to_vector(const support::Image& image) { return {image.rgba().begin(), image.rgba().end()}; }

struct Refusal {
  std::string name;
  Bytes data;
  // The whole message, compared for equality, so the sizes and limits it names are checked too.
  std::string error;
};

TEST(ImageDecoding, RefusesBeforeTheDecoderIsAsked) {
  // Keeping 28 bytes of this PNG leaves the signature (8), the chunk's length and type (8) and 12
  // of the 13 bytes of IHDR data, so the header is one byte short. Offset 12, patched below, is
  // where the type of the first chunk starts.
  const Bytes small_png = img::png(2, 2, Color::rgba, img::pattern(2, 2));
  // This bitmap is 64 bytes: a header of 40, pixels of 16 and a mask of 8. Without its last 12
  // bytes the rows end 4 bytes early; without the last one only the mask is short; the first 20
  // bytes are half a header.
  const Bytes bmp = img::bmp32(2, 2, img::pattern(2, 2));
  // Expected from a PNG, from a PNG inside an ICO and from a bitmap inside an ICO. The bitmap's
  // fields are little-endian and its height counts colour rows and mask rows together: 0x7530 is
  // 30000 wide, and 0xEA60 is 60000, which halves to 30000.
  const std::string too_large = "image of 30000x30000 pixels exceeds the limit of 8192x8192 pixels";
  const std::vector<Refusal> cases = {
      {"empty", {}, "unsupported image format"},
      {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "unsupported image format"},
      {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, "unsupported image format"},
      {"cursor", {0, 0, 2, 0, 1, 0}, "unsupported image format"},
      {"png signature only", cut(small_png, small_png.size() - 8), "truncated PNG image"},
      {"png cut inside IHDR", cut(small_png, small_png.size() - 28), "truncated PNG image"},
      // 200 bytes that claim 30000 × 30000: refused from the header, nothing allocated.
      {"png claiming 30000x30000", padded(img::png_head(30000, 30000), 200), too_large},
      {"png one pixel too wide", img::png_head(8193, 1),
       "image of 8193x1 pixels exceeds the limit of 8192x8192 pixels"},
      {"png one pixel too tall", img::png_head(1, 8193),
       "image of 1x8193 pixels exceeds the limit of 8192x8192 pixels"},
      {"png of zero width", img::png_head(0, 4), "image of 0x4 pixels has no pixels"},
      {"png size beyond 31 bits", img::png_head(0x80000000u, 1),
       "invalid PNG image: size out of range"},
      {"png without IHDR first", with(small_png, 12, {'g', 'A', 'M', 'A'}),
       "invalid PNG image: it does not start with IHDR"},
      {"ico header only", {0, 0, 1, 0, 1, 0}, "truncated ICO image"},
      {"ico without images", {0, 0, 1, 0, 0, 0}, "invalid ICO image: it holds no image"},
      {"ico entry beyond the end", cut(img::ico({{2, 2, 32, bmp}}), 1), "truncated ICO image"},
      {"ico with a png entry claiming 30000x30000",
       img::ico({{16, 16, 32, img::png(16, 16, Color::rgba, img::pattern(16, 16))},
                 {0, 0, 32, padded(img::png_head(30000, 30000), 200)}}),
       too_large},
      {"ico with a bitmap claiming 30000x30000",
       img::ico({{0, 0, 32, with(bmp, 4, {0x30, 0x75, 0, 0, 0x60, 0xEA, 0, 0})}}), too_large},
      {"ico whose bitmap rows stop early", img::ico({{2, 2, 32, cut(bmp, 12)}}),
       "truncated ICO image"},
      {"ico whose bitmap lacks a byte of its mask", img::ico({{2, 2, 32, cut(bmp, 1)}}),
       "truncated ICO image"},
      {"ico with a compressed bitmap", img::ico({{2, 2, 32, with(bmp, 16, {1})}}),
       "invalid ICO image: compressed bitmap"},
      {"ico with a short bitmap header", img::ico({{2, 2, 32, cut(bmp, bmp.size() - 20)}}),
       "truncated ICO image"},
  };
  for (const Refusal& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    // A new decoder for each case, so its count speaks for that case alone.
    headless::StoredImageDecoder decoder;
    const auto image = decode_image(decoder, refusal.data);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), refusal.error);
    // The message alone would not show who refused; a count of 0 proves that the shared checks
    // did.
    EXPECT_EQ(decoder.decoded, 0);
  }
}

TEST(ImageDecoding, RefusesEncodedDataOverSixtyFourMebibytes) {
  headless::StoredImageDecoder decoder;
  // The PNG at the front is a valid single pixel, so the length is the only reason to refuse it:
  // 64 × 1048576 + 1 = 67108865 bytes, one over the limit.
  Bytes data = padded(img::png(1, 1, Color::rgba, img::pattern(1, 1)), (64u << 20) + 1);
  EXPECT_EQ(decode_image(decoder, data).error(),
            "encoded image of 67108865 bytes exceeds the limit of 67108864 bytes");
  // Exactly at the limit the header is read (and the trailing zeros are the decoder's business).
  data.pop_back();
  // The limit itself is allowed. inspect_image takes no decoder, so the count below must still be
  // 0.
  EXPECT_TRUE(inspect_image(data).has_value());
  EXPECT_EQ(decoder.decoded, 0);
}

TEST(ImageDecoding, DecodesPngOfEveryColourTypeToStraightRgba) {
  // Half-transparent pixels tell straight colours from premultiplied ones, which would be about
  // half as large.
  const Bytes rgba = img::pattern(5, 3, 0x80);
  struct Case {
    std::string name;
    Bytes png;
    Bytes expected;
  };
  Bytes grey_rgba;
  for (std::uint8_t v : {0, 50, 100, 150, 200, 250})
    grey_rgba.insert(grey_rgba.end(), {v, v, v, 0xFF});
  const std::vector<Case> cases = {
      {"rgba", img::png(5, 3, Color::rgba, rgba), rgba},
      {"rgb gets opaque alpha", img::png(5, 3, Color::rgb, img::without_alpha(rgba)),
       img::pattern(5, 3, 0xFF)},
      {"grey", img::png(3, 2, Color::grey, {0, 50, 100, 150, 200, 250}), grey_rgba},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    headless::StoredImageDecoder decoder;
    const auto image = decode_image(decoder, c.png);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(to_vector(*image), c.expected);
  }
}

TEST(ImageDecoding, TruncatedPngs) {
  // The file ends with an IEND chunk of 12 bytes (length, type and checksum, no data). Cutting 12
  // removes just that; cutting 30 also takes the image data's checksum and its last 14 bytes.
  const Bytes png = img::png(4, 4, Color::rgba, img::pattern(4, 4));
  const Bytes data = img::png_data(4, 4, Color::rgba, img::pattern(4, 4));
  struct Case {
    std::string name;
    Bytes png;
    std::string error;
    int decoded;  // whether the decoder was asked
  };
  const std::vector<Case> cases = {
      {"cut inside the image data chunk", cut(png, 30), "truncated PNG image", 0},
      {"without IEND", cut(png, 12), "truncated PNG image", 0},
      // Every chunk is whole but the compressed rows stop early: only decoding finds out.
      {"image data stops early", img::png_with_data(4, 4, Color::rgba, cut(data, data.size() / 2)),
       "invalid PNG image: truncated image data", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    headless::StoredImageDecoder decoder;
    const auto image = decode_image(decoder, c.png);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), c.error);
    // The decoder counts attempts, not successes: the case that fails inside it still expects 1.
    EXPECT_EQ(decoder.decoded, c.decoded);
  }
}

TEST(ImageDecoding, IcoGivesItsLargestImage) {
  const Bytes large = img::pattern(48, 48, 0x40);
  struct Case {
    std::string name;
    Bytes ico;
    std::uint32_t side;
    Bytes expected;
    // What the decoder gets: a chosen PNG entry is handed on as a PNG in its own right, while a
    // bitmap entry stays an ICO.
    ImageFormat handed;
  };
  // These two differ only in alpha, so the expected pixels show which of the equally large entries
  // was chosen. The one with 32 bits stands second, so keeping the first of equals would fail.
  const Bytes rgb_32 = img::pattern(32, 32, 0xFF);
  const Bytes rgba_32 = img::pattern(32, 32, 0x7F);
  // In the last case the directory claims 48 and 1 where the bitmaps are 8 and 20 wide, so
  // believing it would give the 8 × 8 image.
  const std::vector<Case> cases = {
      {"bitmap entries, largest in the middle",
       img::ico({{16, 16, 32, img::bmp32(16, 16, img::pattern(16, 16))},
                 {48, 48, 32, img::bmp32(48, 48, large)},
                 {32, 32, 32, img::bmp32(32, 32, img::pattern(32, 32))}}),
       48, large, ImageFormat::ico},
      {"png entry among bitmaps",
       img::ico({{16, 16, 32, img::bmp32(16, 16, img::pattern(16, 16))},
                 {48, 48, 32, img::png(48, 48, Color::rgba, large)}}),
       48, large, ImageFormat::png},
      // Same size: the one with more bits per pixel.
      {"equal sizes, more bits wins",
       img::ico({{32, 32, 24, img::png(32, 32, Color::rgb, img::without_alpha(rgb_32))},
                 {32, 32, 32, img::png(32, 32, Color::rgba, rgba_32)}}),
       32, rgba_32, ImageFormat::png},
      // The directory's own sizes do not decide: the entry's header does.
      {"directory sizes that lie",
       img::ico({{48, 48, 32, img::bmp32(8, 8, img::pattern(8, 8))},
                 {1, 1, 32, img::bmp32(20, 20, img::pattern(20, 20))}}),
       20, img::pattern(20, 20), ImageFormat::ico},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Inspecting first shows which entry was chosen, and in what format, apart from how well it
    // decodes.
    const auto encoded = inspect_image(c.ico);
    ASSERT_TRUE(encoded.has_value()) << encoded.error();
    EXPECT_EQ(encoded->format, c.handed);
    EXPECT_EQ(encoded->width, c.side);
    headless::StoredImageDecoder decoder;
    const auto image = decode_image(decoder, c.ico);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width(), c.side);
    EXPECT_EQ(image->height(), c.side);
    EXPECT_EQ(to_vector(*image), c.expected);
  }
}

TEST(ImageDecoding, RgbaPixelsAreCheckedForSizeAndLength) {
  struct Case {
    // 64 bits wide, so that a size such as 2^32 reaches the check whole. Narrowed to 32 bits it
    // would be 0 and give a different message.
    std::uint64_t width;
    std::uint64_t height;
    std::size_t length;
    std::string error;  // empty: accepted
  };
  // Four bytes a pixel: 2 × 3 takes 24, so 23 is refused. The 8193 case has a fitting length and
  // fails on its width alone. For 0 × 0 a length of 0 would fit, so having no pixels needs a check
  // of its own.
  const std::vector<Case> cases = {
      {2, 3, 24, ""},
      {8192, 1, 8192 * 4, ""},
      {2, 3, 23, "RGBA data of 23 bytes does not fit 2x3 pixels, which take 24 bytes"},
      {8193, 1, 8193 * 4, "image of 8193x1 pixels exceeds the limit of 8192x8192 pixels"},
      {1ull << 32, 1, 0, "image of 4294967296x1 pixels exceeds the limit of 8192x8192 pixels"},
      {0, 0, 0, "image of 0x0 pixels has no pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // The parentheses matter: they make c.length bytes of value 7, where braces would make a list
    // of two elements.
    const auto image = image_from_rgba(c.width, c.height, Bytes(c.length, 7));
    if (c.error.empty()) {
      ASSERT_TRUE(image.has_value()) << image.error();
      EXPECT_EQ(image->width(), c.width);
    } else {
      ASSERT_FALSE(image.has_value());
      EXPECT_EQ(image.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace tolvi::platform
