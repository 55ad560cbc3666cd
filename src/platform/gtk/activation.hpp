#pragma once
// org.freedesktop.Application.Activate, as the session's running instance serves it and a
// later launch calls it: the platform data a launch forwards, and what the running instance
// accepts from a call. Any process of the session may call it, so the call is read with
// limits before anything reaches the windowing system.

#include <gio/gio.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/gtk/dbus_support.hpp"

namespace tolvi::platform::gtk {

// The most an Activate call's arguments may take, serialized. Launchers send a startup id
// or an activation token and little else.
inline constexpr std::size_t max_activate_size = 64 * 1024;
// The longest startup id or activation token taken from a call. X11 startup ids and
// Wayland activation tokens are a few dozen characters.
inline constexpr std::size_t max_startup_id_length = 256;

// What a launch asks of the running instance. Either may be empty (none, or one that was
// not acceptable).
struct ActivationRequest {
  std::string desktop_startup_id;  // "desktop-startup-id": the X11 startup notification id
  std::string activation_token;    // "activation-token": the Wayland activation token
};

// A startup id or token that may be handed to the windowing system: 1 to
// max_startup_id_length printable ASCII characters, none of them a space.
bool acceptable_startup_id(std::string_view id);

// Reads Activate's parameters ("(a{sv})", as the bus delivers them). An over-large call is
// refused; a startup id or token of the wrong type or form is left out.
std::expected<ActivationRequest, BusError> read_activate(GVariant* parameters);

// The id the windows are presented with: under Wayland the activation token, under X11 the
// startup id; the other when only that one came. Empty when neither did.
std::string presentation_id(const ActivationRequest& request, bool wayland);

// The platform data a later launch forwards: the given startup id and activation token (as
// DESKTOP_STARTUP_ID and XDG_ACTIVATION_TOKEN hand them over; null or unacceptable ones
// are left out). A floating "a{sv}".
GVariant* launch_platform_data(const char* desktop_startup_id, const char* activation_token);

}  // namespace tolvi::platform::gtk
