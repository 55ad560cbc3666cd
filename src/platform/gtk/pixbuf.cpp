#include "platform/gtk/pixbuf.hpp"

namespace tolvi::platform::gtk {

Ref<GdkPixbuf> pixbuf_from(const support::Image& image) {
  if (image.empty()) return nullptr;
  // The bytes keep a copy of the image, which shares its pixels, alive for the pixbuf.
  const auto rgba = image.rgba();
  Bytes bytes(g_bytes_new_with_free_func(
      rgba.data(), rgba.size(), [](gpointer held) { delete static_cast<support::Image*>(held); },
      new support::Image(image)));
  return adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
      static_cast<int>(image.height()), static_cast<int>(image.width()) * 4));
}

}  // namespace tolvi::platform::gtk
