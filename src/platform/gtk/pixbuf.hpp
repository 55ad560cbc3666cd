#pragma once
// The one way an RGBA image becomes a GdkPixbuf.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gtk/gobject.hpp"
#include "support/image.hpp"

namespace tolvi::platform::gtk {

// A pixbuf over the image's own pixels (shared, not copied); nullptr for an empty image.
Ref<GdkPixbuf> pixbuf_from(const support::Image& image);

}  // namespace tolvi::platform::gtk
