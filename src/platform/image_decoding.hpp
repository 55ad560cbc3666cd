#pragma once
// Image decoding: the backend's decoder interface and the checks every backend shares.
//
// Only PNG and ICO are read. The format is told by the file's signature here, and the backend
// is handed the format by name, so no other decoder of the toolkit ever sees page data. The
// header (PNG IHDR, ICO directory and entry headers) is read here before anything is decoded:
// an image that claims more than max_image_side pixels on a side is refused before a backend
// allocates pixels for it. An ICO gives its largest image, chosen here; the backend decodes
// that one entry.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "support/image.hpp"

namespace tolvi::platform {

// Widest and tallest image accepted, in pixels.
inline constexpr std::uint32_t max_image_side = 8192;
// Largest encoded image accepted, in bytes (64 MiB).
inline constexpr std::size_t max_encoded_image_bytes = std::size_t{64} << 20;

enum class ImageFormat { png, ico };

// What the backend decodes: one image whose size has been checked.
struct EncodedImage {
  ImageFormat format = ImageFormat::png;
  std::uint32_t width = 0;  // as the header says
  std::uint32_t height = 0;
  // A PNG file, or an ICO file holding exactly one (BMP) entry.
  std::vector<std::uint8_t> bytes;
};

// The backend's decoder. Not a native object of the window: decode() may be called on any
// thread, also on several at once, and keeps nothing from one call to the next.
class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;

  // Decodes `image` into straight RGBA pixels; the error says what was wrong with the data.
  virtual std::expected<support::Image, std::string> decode(const EncodedImage& image) = 0;
};

// Refuses a size of zero or one beyond max_image_side on either side.
std::expected<void, std::string> check_image_size(std::uint64_t width, std::uint64_t height);

// Reads the signature and the headers of an encoded PNG or ICO and picks what to decode (for
// an ICO its largest entry: most pixels, then most bits per pixel, then the first). Refuses
// data over max_encoded_image_bytes, other formats (`unsupported image format`), truncated or
// malformed headers, and sizes check_image_size refuses.
std::expected<EncodedImage, std::string> inspect_image(std::span<const std::uint8_t> data);

// inspect_image, then the backend's decoding of the chosen image.
std::expected<support::Image, std::string> decode_image(ImageDecoder& decoder,
                                                        std::span<const std::uint8_t> data);

// An image over straight RGBA pixels, with the size and length checks of the other forms.
std::expected<support::Image, std::string> image_from_rgba(std::uint64_t width,
                                                           std::uint64_t height,
                                                           std::vector<std::uint8_t> rgba);

}  // namespace tolvi::platform
