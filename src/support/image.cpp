/*
 * Builds images whose pixel data is checked against their dimensions, and shrinks them by
 * averaging blocks of source pixels. Both factories pass through the same length check, so code
 * that reads the pixels can index by width and height. Scaling accumulates colours multiplied by
 * alpha and divides by the summed alpha at the end, which turns the result back into straight
 * alpha.
 */
#include "support/image.hpp"

#include <algorithm>
#include <utility>

namespace tolvi::support {
namespace {

std::expected<void, std::string> check_length(std::uint32_t width, std::uint32_t height,
                                              std::size_t length) {
  // Widened before multiplying: 65536 x 65536 would already wrap to 0 in 32 bits.
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (length == expected) return {};
  return std::unexpected("RGBA data of " + std::to_string(length) + " bytes does not fit " +
                         std::to_string(width) + "x" + std::to_string(height) +
                         " pixels, which take " + std::to_string(expected) + " bytes");
}

}  // namespace

std::expected<Image, std::string> Image::borrow(std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> rgba) {
  if (auto fits = check_length(width, height, rgba.size()); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  Image image;
  image.width_ = width;
  image.height_ = height;
  image.rgba_ = rgba;
  return image;
}

std::expected<Image, std::string> Image::from_rgba(std::uint32_t width, std::uint32_t height,
                                                   std::vector<std::uint8_t> rgba) {
  if (auto fits = check_length(width, height, rgba.size()); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  Image image;
  image.width_ = width;
  image.height_ = height;
  image.owned_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
  // The span points into the shared vector, so it has to be set after `owned_`. Copies hold the
  // same vector, which keeps the span valid in each of them.
  image.rgba_ = *image.owned_;
  return image;
}

Image fitted(const Image& image, std::uint32_t max_side) {
  const std::uint32_t width = image.width();
  const std::uint32_t height = image.height();
  // Returning early for an empty image also protects the code below, where a side of 0 would give
  // std::clamp an upper bound below its lower one.
  if (image.empty() || max_side == 0 || std::max(width, height) <= max_side) return image;
  const double scale = static_cast<double>(max_side) / std::max(width, height);
  const auto side = [scale](std::uint32_t length) {
    // Rounds to nearest, but not below 1: fitting 1000x2 into 16 gives a scale of 0.016, and the
    // height of 0.532 is cut to 0 and then raised to 1.
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(length * scale + 0.5), 1, length);
  };
  const std::uint32_t out_width = side(width);
  const std::uint32_t out_height = side(height);
  // The source pixels [from(i), from(i + 1)) that output pixel i covers along one side.
  const auto span_of = [](std::uint32_t i, std::uint32_t out, std::uint32_t in) {
    // Each block begins where the previous one ended, so no source pixel is skipped or counted
    // twice: 5 pixels onto 2 give [0, 2) and [2, 5).
    const auto begin = static_cast<std::uint32_t>(std::uint64_t{i} * in / out);
    const auto end = static_cast<std::uint32_t>(std::uint64_t{i + 1} * in / out);
    return std::pair{begin, std::max(end, begin + 1)};
  };
  const std::span<const std::uint8_t> in = image.rgba();
  std::vector<std::uint8_t> out(std::size_t{out_width} * out_height * 4);
  for (std::uint32_t oy = 0; oy < out_height; ++oy) {
    const auto [y0, y1] = span_of(oy, out_height, height);
    for (std::uint32_t ox = 0; ox < out_width; ++ox) {
      const auto [x0, x1] = span_of(ox, out_width, width);
      std::uint64_t red = 0, green = 0, blue = 0, alpha = 0;
      for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* pixel = &in[(std::size_t{y} * width + x0) * 4];
        for (std::uint32_t x = x0; x < x1; ++x, pixel += 4) {
          red += std::uint64_t{pixel[0]} * pixel[3];
          green += std::uint64_t{pixel[1]} * pixel[3];
          blue += std::uint64_t{pixel[2]} * pixel[3];
          alpha += pixel[3];
        }
      }
      const std::uint64_t count = std::uint64_t{y1 - y0} * (x1 - x0);
      std::uint8_t* target = &out[(std::size_t{oy} * out_width + ox) * 4];
      // A fully transparent block keeps the zeros the vector started with, and the division by
      // zero is avoided.
      if (alpha != 0) {
        target[0] = static_cast<std::uint8_t>((red + alpha / 2) / alpha);
        target[1] = static_cast<std::uint8_t>((green + alpha / 2) / alpha);
        target[2] = static_cast<std::uint8_t>((blue + alpha / 2) / alpha);
      }
      // Alpha is averaged over all pixels of the block: one opaque and one transparent pixel give
      // (255 + 1) / 2 = 128, while the colour stays that of the opaque one.
      target[3] = static_cast<std::uint8_t>((alpha + count / 2) / count);
    }
  }
  return *Image::from_rgba(out_width, out_height, std::move(out));
}

}  // namespace tolvi::support
