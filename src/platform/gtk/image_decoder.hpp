#pragma once
// Image decoding with GdkPixbuf: the PNG and ICO loaders, each asked for by name. Free of
// toolkit types, so a test can decode without a display.

#include <expected>
#include <string>

#include "platform/image_decoding.hpp"

namespace tolvi::platform::gtk {

class PixbufDecoder final : public ImageDecoder {
 public:
  std::expected<support::Image, std::string> decode(const EncodedImage& image) override;
};

}  // namespace tolvi::platform::gtk
