#pragma once
// Owning handles for GLib, GObject and WebKit references: the reference is released when the
// handle goes, so no code path can leak it or release it twice.

#include <glib-object.h>

#include <memory>

namespace tolvi::platform::gtk {

// A function object that releases a reference with `Release`.
template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* object) const {
    Release(object);
  }
};

template <class T, auto Release>
using Handle = std::unique_ptr<T, Releaser<Release>>;

// A GObject reference.
template <class T>
using Ref = Handle<T, g_object_unref>;

// Takes over a reference the caller owns (a new object, a "transfer full" return value).
template <class T>
Ref<T> adopt(T* object) {
  return Ref<T>(object);
}

// Adds a reference of its own.
template <class T>
Ref<T> add_ref(T* object) {
  if (object) g_object_ref(object);
  return Ref<T>(object);
}

// Takes a floating reference (a new widget) over as a full one.
template <class T>
Ref<T> sink(T* object) {
  if (object) g_object_ref_sink(object);
  return Ref<T>(object);
}

using Bytes = Handle<GBytes, g_bytes_unref>;
using Error = Handle<GError, g_error_free>;
using String = Handle<gchar, g_free>;

}  // namespace tolvi::platform::gtk
