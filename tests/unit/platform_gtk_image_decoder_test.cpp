// The GTK backend's decoder (GdkPixbuf's PNG and ICO loaders, named) behind the shared header
// checks. GdkPixbuf needs no display.

#include "platform/gtk/image_decoder.hpp"

#include <gtest/gtest.h>

#include <string>

#include "image_fixtures.hpp"

namespace tolvi::platform {
namespace {

namespace img = testing::images;
using img::Bytes;
using img::Color;

// Copies the pixels into a Bytes, so that one EXPECT_EQ can compare them with the expected vector.
Bytes pixels(const support::Image& image) { return {image.rgba().begin(), image.rgba().end()}; }

// Goes through decode_image, so the shared header checks run before the GTK decoder. Each call has
// a decoder of its own, so no case leaves state behind for the next.
std::expected<support::Image, std::string> decode(const Bytes& data) {
  gtk::PixbufDecoder decoder;
  return decode_image(decoder, data);
}

TEST(PixbufDecoder, DecodesPngsToStraightRgba) {
  // The alpha of 0x33 exposes premultiplied colours, which would come out darker. The width
  // matters for RGB: 7 pixels take 21 bytes, and a pixbuf may pad such a row to 24, so a copy that
  // ignored the row stride would shift the later rows.
  const Bytes rgba = img::pattern(7, 5, 0x33);
  Bytes grey;
  // Each grey level comes back three times with an opaque alpha: 50 becomes 50, 50, 50, 255, so
  // six levels give the 24 bytes of 3 × 2 pixels.
  for (std::uint8_t v : {0, 50, 100, 150, 200, 250}) grey.insert(grey.end(), {v, v, v, 0xFF});
  // A compressed PNG (zlib level 9, "sub" row filters), 3 × 2 RGBA.
  const Bytes compressed = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                            0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02,
                            0x08, 0x06, 0x00, 0x00, 0x00, 0x9d, 0x74, 0x66, 0x1a, 0x00, 0x00, 0x00,
                            0x1a, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x64, 0x60, 0x60, 0x68,
                            0x08, 0x60, 0x60, 0xd0, 0x00, 0x61, 0x46, 0x86, 0x14, 0x10, 0xc7, 0x46,
                            0x03, 0x84, 0x01, 0x2b, 0x7d, 0x03, 0xbf, 0xcc, 0xe7, 0x52, 0x44, 0x00,
                            0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  const Bytes compressed_pixels = {0, 0,   0, 128, 80, 0,   0,  168, 160, 0,   0,   208,
                                   0, 100, 0, 128, 80, 100, 60, 168, 160, 100, 120, 208};
  struct Case {
    std::string name;
    Bytes png;
    // Checked apart from the bytes, which do not fix the shape: 3 × 2 and 2 × 3 pixels both take
    // 24.
    std::uint32_t width;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"rgba", img::png(7, 5, Color::rgba, rgba), 7, rgba},
      {"rgb gets opaque alpha", img::png(7, 5, Color::rgb, img::without_alpha(rgba)), 7,
       img::pattern(7, 5, 0xFF)},
      {"grey", img::png(3, 2, Color::grey, {0, 50, 100, 150, 200, 250}), 3, grey},
      {"compressed", compressed, 3, compressed_pixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decode(c.png);
    // A failure has to end the test here, because reading *image without a value is undefined.
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width(), c.width);
    EXPECT_EQ(pixels(*image), c.expected);
  }
}

TEST(PixbufDecoder, IcoGivesItsLargestImage) {
  const Bytes large = img::pattern(48, 48, 0x90);
  struct Case {
    std::string name;
    Bytes ico;
  };
  // Among the bitmaps the 48 × 48 image is neither first nor last, so a choice by position would
  // fail.
  const std::vector<Case> cases = {
      {"bitmaps", img::ico({{16, 16, 32, img::bmp32(16, 16, img::pattern(16, 16))},
                            {48, 48, 32, img::bmp32(48, 48, large)},
                            {32, 32, 32, img::bmp32(32, 32, img::pattern(32, 32))}})},
      {"png entry", img::ico({{16, 16, 32, img::bmp32(16, 16, img::pattern(16, 16))},
                              {48, 48, 32, img::png(48, 48, Color::rgba, large)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decode(c.ico);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width(), 48u);
    EXPECT_EQ(image->height(), 48u);
    EXPECT_EQ(pixels(*image), large);
  }
}

TEST(PixbufDecoder, RefusesDamagedData) {
  const Bytes png = img::png(4, 4, Color::rgba, img::pattern(4, 4));
  const Bytes data = img::png_data(4, 4, Color::rgba, img::pattern(4, 4));
  // The chunks are whole but hold only 40 bytes of image data, so the header checks pass and the
  // refusal has to come from decoding.
  const Bytes truncated =
      img::png_with_data(4, 4, Color::rgba, Bytes(data.begin(), data.begin() + 40));
  Bytes bad_crc = png;
  bad_crc[40] ^= 0xFF;  // inside the image data: its chunk's checksum no longer matches
  Bytes bmp = img::bmp32(16, 16, img::pattern(16, 16));
  // A 16 × 16 bitmap takes 40 bytes of header and 1024 of pixels before its mask. With 100 bytes
  // the header is whole and the rows stop after 60.
  const Bytes short_ico = img::ico({{16, 16, 32, Bytes(bmp.begin(), bmp.begin() + 100)}});
  struct Case {
    std::string name;
    Bytes data;
    // Only the start of the message is compared; what follows it may vary.
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"png whose image data stops early", truncated, "invalid PNG image: "},
      {"png cut short", Bytes(png.begin(), png.end() - 30), "truncated PNG image"},
      {"png with a damaged chunk", bad_crc, "invalid PNG image: "},
      {"ico with a short bitmap", short_ico, "truncated ICO image"},
      {"png claiming 30000x30000", img::png_head(30000, 30000),
       "image of 30000x30000 pixels exceeds the limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decode(c.data);
    ASSERT_FALSE(image.has_value());
    EXPECT_TRUE(image.error().starts_with(c.prefix)) << image.error();
  }
}

}  // namespace
}  // namespace tolvi::platform
