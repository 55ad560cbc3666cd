#pragma once
// The headless backend's image decoder: a small decoder of its own that reads what the tests
// feed it, PNG images whose pixel data is stored uncompressed (8-bit grey, grey with alpha, RGB
// and RGBA, not interlaced) and single-entry ICO files with a 32-bit bitmap. Compressed data
// is refused with a text that says so. The product decodes with the toolkit instead.

#include <atomic>
#include <thread>

#include "platform/image_decoding.hpp"

namespace tolvi::platform::headless {

class StoredImageDecoder final : public ImageDecoder {
 public:
  std::expected<support::Image, std::string> decode(const EncodedImage& image) override;
  std::atomic<int> decoded = 0;               // images handed to decode(), successful or not
  std::atomic<std::thread::id> decoded_on{};  // the thread of the last decode()
};

}  // namespace tolvi::platform::headless
