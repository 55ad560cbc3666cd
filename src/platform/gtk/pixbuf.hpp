#pragma once
// Conversions between the platform's RGBA images and GdkPixbuf.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <vector>

#include "platform/gtk/gobject_handle.hpp"
#include "platform/rgba_image.hpp"

namespace tolvi::platform::gtk {

// A pixbuf holding a copy of the pixels; null when the image is not valid.
GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const RgbaImage& image);

// The image encoded as PNG; empty when the image is not valid or encoding fails.
std::vector<std::uint8_t> encode_png(const RgbaImage& image);

}  // namespace tolvi::platform::gtk
