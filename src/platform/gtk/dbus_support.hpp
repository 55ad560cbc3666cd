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

// Holds a full reference to `value`, taking over a floating one.
inline Variant sink_variant(GVariant* value) {
  return Variant(value ? g_variant_ref_sink(value) : nullptr);
}

// Why no private session-bus connection could be made.
struct BusConnectFailure {
  Error error;
  // The bus's address was found, but the bus could not be reached there (or did not take
  // the connection); false when the session has no bus at all.
  bool has_address = false;
};

// A session-bus connection of its own: unlike the shared one, it does not end the process
// when the bus goes away. Blocks (finding the address may start an X11 autolaunch), so it is
// called off the main thread.
inline std::expected<Ref<GDBusConnection>, BusConnectFailure> connect_private_session_bus(
    GCancellable* cancellable) {
  GError* error = nullptr;
  const String address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable, &error));
  if (!address) return std::unexpected(BusConnectFailure{Error(error), false});
  Ref<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, &error));
  if (!bus) return std::unexpected(BusConnectFailure{Error(error), true});
  return bus;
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
