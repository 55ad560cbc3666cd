#pragma once
// Owning handles for GLib reference-counted values, and weak user data for GLib callbacks
// that may run after their owner is gone.

#include <glib-object.h>

#include <memory>

namespace tolvi::platform::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
// Holds a full (sunk) reference.
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
inline VariantPtr take_variant(GVariant* value) {
  return VariantPtr(value ? g_variant_ref_sink(value) : nullptr);
}

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer data) const { g_free(data); }
};
using CharPtr = std::unique_ptr<gchar, GFree>;

// GLib callbacks get a weak reference to their owner as user data: a callback that runs
// after the owner is destroyed finds it expired and does nothing, and one that runs while it
// lives keeps it alive until it returns, even if the callback destroys the owner's handle.
template <typename T>
gpointer weak_user_data(const std::shared_ptr<T>& owner) {
  return new std::weak_ptr<T>(owner);
}
template <typename T>
std::shared_ptr<T> lock_user_data(gpointer data) {
  return static_cast<std::weak_ptr<T>*>(data)->lock();
}
template <typename T>
void free_user_data(gpointer data) {
  delete static_cast<std::weak_ptr<T>*>(data);
}

}  // namespace tolvi::platform::gtk
