#include "platform/gtk/image_decoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gtk/gobject.hpp"

namespace tolvi::platform::gtk {
namespace {

// What the loader reports while it decodes: the size it allocates pixels for, and how far
// down the image its rows have been written.
struct Progress {
  int width = 0;
  int height = 0;
  int rows_written = 0;
};

void on_size_prepared(GdkPixbufLoader*, int width, int height, gpointer data) {
  auto* progress = static_cast<Progress*>(data);
  progress->width = width;
  progress->height = height;
}

void on_area_updated(GdkPixbufLoader*, int, int y, int, int height, gpointer data) {
  auto* progress = static_cast<Progress*>(data);
  progress->rows_written = std::max(progress->rows_written, y + height);
}

// The pixbuf's pixels as straight RGBA rows without padding.
std::expected<support::Image, std::string> to_image(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) {
    return std::unexpected(std::string("decoded image has an unusual pixel layout"));
  }
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
  std::uint8_t* out = rgba.data();
  for (int y = 0; y < height; ++y) {
    const guint8* row = pixels + std::ptrdiff_t(y) * stride;
    if (channels == 4) {
      std::memcpy(out, row, std::size_t(width) * 4);
      out += std::size_t(width) * 4;
      continue;
    }
    for (int x = 0; x < width; ++x, out += 4, row += 3) {
      out[0] = row[0];
      out[1] = row[1];
      out[2] = row[2];
      out[3] = 0xFF;
    }
  }
  return support::Image::from_rgba(static_cast<std::uint32_t>(width),
                                   static_cast<std::uint32_t>(height), std::move(rgba));
}

}  // namespace

std::expected<support::Image, std::string> PixbufDecoder::decode(const EncodedImage& image) {
  const bool png = image.format == ImageFormat::png;
  const std::string what = png ? "PNG image" : "ICO image";
  GError* raw_error = nullptr;
  // The loader named explicitly: the data never reaches another format's decoder.
  auto loader = adopt(gdk_pixbuf_loader_new_with_type(png ? "png" : "ico", &raw_error));
  Error error(raw_error);
  if (!loader) {
    return std::unexpected("no decoder for " + what +
                           "s: " + (error ? error->message : "unknown loader"));
  }
  Progress progress;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &progress);
  g_signal_connect(loader.get(), "area-updated", G_CALLBACK(on_area_updated), &progress);

  const bool written =
      gdk_pixbuf_loader_write(loader.get(), image.bytes.data(), image.bytes.size(), &raw_error);
  error.reset(raw_error);
  raw_error = nullptr;
  // Closed in every case; a failed write has its error already.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw_error : nullptr);
  if (written) error.reset(raw_error);
  if (!written || !closed) {
    return std::unexpected("invalid " + what + ": " +
                           (error ? error->message : "the decoder gave up"));
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return std::unexpected("invalid " + what + ": no image in it");
  if (png) {
    // The PNG loader allocates what IHDR says, and IHDR was checked before decoding.
    if (std::uint32_t(progress.width) != image.width ||
        std::uint32_t(progress.height) != image.height) {
      return std::unexpected("invalid " + what + ": its size changed while decoding");
    }
    // The loader closes without complaint when the compressed rows stop early.
    if (std::uint32_t(progress.rows_written) < image.height) {
      return std::unexpected("invalid " + what + ": its image data ends early");
    }
  }
  return to_image(pixbuf);
}

}  // namespace tolvi::platform::gtk
