#pragma once
// What the D-Bus exports share: handles for GLib values, and weak user data for GLib
// callbacks that may run after their owner is gone.

#include <gio/gio.h>

#include <expected>
#include <memory>
#include <string>

#include "platform/gtk/gobject.hpp"

namespace tolvi::platform::gtk {

using Variant = Handle<GVariant, g_variant_unref>;
using Error = Handle<GError, g_error_free>;
using String = Handle<gchar, g_free>;

// Holds a full reference to `value`, taking over a floating one.
inline Variant sink_variant(GVariant* value) {
  return Variant(value ? g_variant_ref_sink(value) : nullptr);
}

// The error a method call is answered with, as a value until it is sent.
struct BusError {
  GDBusError code = G_DBUS_ERROR_FAILED;
  std::string message;
};

// What a method call is answered with: its reply's parameters (null: an empty reply) or an
// error.
using BusReply = std::expected<Variant, BusError>;

// Sends the answer; the invocation is finished afterwards.
inline void answer(GDBusMethodInvocation* invocation, const BusReply& reply) {
  if (reply) {
    g_dbus_method_invocation_return_value(invocation, reply->get());
  } else {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, reply.error().code,
                                                  reply.error().message.c_str());
  }
}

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
