// Scaling an image down to fit a square: sizes and proportions, and pixels that average what
// they cover with colours weighted by alpha.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/image.hpp"

namespace tolvi::support {
namespace {

Image image_of(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
  return *Image::from_rgba(width, height, std::move(rgba));
}

Image filled(std::uint32_t width, std::uint32_t height) {
  return image_of(width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 9));
}

TEST(FittedImage, KeepsItsProportionsAndAtLeastOnePixelASide) {
  struct Case {
    std::uint32_t width, height, max_side, fitted_width, fitted_height;
  };
  const std::vector<Case> cases = {
      {1000, 10, 100, 100, 1}, {10, 1000, 100, 1, 100}, {3000, 1, 16, 16, 1},
      {512, 384, 16, 16, 12},  {17, 17, 16, 16, 16},    {16, 16, 16, 16, 16},
      {5, 3, 16, 5, 3},        {300, 299, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                 std::to_string(c.max_side));
    const Image fit = fitted(filled(c.width, c.height), c.max_side);
    EXPECT_EQ(fit.width(), c.fitted_width);
    EXPECT_EQ(fit.height(), c.fitted_height);
    EXPECT_EQ(fit.rgba().size(), std::size_t{c.fitted_width} * c.fitted_height * 4);
  }
}

TEST(FittedImage, AnImageThatFitsIsItself) {
  const Image image = filled(4, 2);
  EXPECT_EQ(fitted(image, 4).rgba().data(), image.rgba().data());
  EXPECT_EQ(fitted(Image(), 4).width(), 0u);
}

TEST(FittedImage, EachPixelAveragesWhatItCoversWeightedByAlpha) {
  // Left half: opaque blue beside fully transparent red; right half: two half-transparent
  // pixels, white and black.
  const Image image = image_of(4, 1,
                               {255, 0, 0, 0, 0, 0, 255, 255,  //
                                255, 255, 255, 128, 0, 0, 0, 128});
  const Image fit = fitted(image, 2);
  ASSERT_EQ(fit.width(), 2u);
  ASSERT_EQ(fit.height(), 1u);
  const std::vector<std::uint8_t> pixels(fit.rgba().begin(), fit.rgba().end());
  // The transparent red lends no colour; the alpha is the mean.
  EXPECT_EQ(pixels, (std::vector<std::uint8_t>{0, 0, 255, 128, 128, 128, 128, 128}));
}

}  // namespace
}  // namespace tolvi::support
