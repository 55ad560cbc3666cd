#pragma once
// The one RGBA image type: the default window icon, window icons, menu and tray icons and
// the page's images all travel as this. 8 bits per channel, straight (not premultiplied)
// alpha, rows top to bottom with nothing between them. Copies share the pixels.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tolvi::support {

class Image {
 public:
  Image() = default;

  // An image over `rgba`, which must stay valid for as long as any copy lives (compiled-in
  // pixels). Fails when the length is not width × height × 4.
  static std::expected<Image, std::string> borrow(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba);
  // An image that owns its pixels. Fails when the length is not width × height × 4.
  static std::expected<Image, std::string> from_rgba(std::uint32_t width, std::uint32_t height,
                                                     std::vector<std::uint8_t> rgba);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::span<const std::uint8_t> rgba() const { return rgba_; }
  // No pixels at all (a default-constructed image).
  bool empty() const { return width_ == 0 || height_ == 0; }

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::span<const std::uint8_t> rgba_;
  std::shared_ptr<const std::vector<std::uint8_t>> owned_;  // set when the image owns `rgba_`
};

// `image` scaled down to fit in `max_side` x `max_side` pixels, keeping its proportions (each
// side at least 1 pixel); the image itself when it fits. Each pixel is the average of the
// pixels it covers, their colours weighted by their alpha, so that transparent pixels lend
// no colour to the edges.
Image fitted(const Image& image, std::uint32_t max_side);

}  // namespace tolvi::support
