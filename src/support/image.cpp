#include "support/image.hpp"

namespace tolvi::support {
namespace {

std::expected<void, std::string> check_length(std::uint32_t width, std::uint32_t height,
                                              std::size_t length) {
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
  image.rgba_ = *image.owned_;
  return image;
}

}  // namespace tolvi::support
