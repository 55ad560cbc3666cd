#include "platform/single_instance.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "platform/gtk/activation.hpp"
#include "platform/gtk/dbus_support.hpp"

#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace tolvi::platform::gtk {
namespace {

constexpr const char* application_interface = "org.freedesktop.Application";

constexpr const char* interface_xml = R"xml(
<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate">
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>
)xml";

// The bus's RequestName flag and answers.
constexpr guint32 do_not_queue = 4;
constexpr guint32 primary_owner = 1;
constexpr guint32 already_owner = 4;

// "com.example.app" -> "/com/example/app", as GApplication names its object.
std::string object_path(const std::string& identifier) {
  std::string path = "/";
  for (char c : identifier) {
    const bool plain = g_ascii_isalnum(c) || c == '_';
    path += c == '.' ? '/' : plain ? c : '_';
  }
  return path;
}

bool on_wayland() {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
#else
  return false;
#endif
}

// The time stamp an X11 startup id carries ("..._TIME<n>"), or GDK_CURRENT_TIME.
guint32 time_of(const std::string& startup_id) {
  const auto at = startup_id.rfind("_TIME");
  if (at == std::string::npos) return GDK_CURRENT_TIME;
  const char* digits = startup_id.c_str() + at + 5;
  gchar* end = nullptr;
  const guint64 time = g_ascii_strtoull(digits, &end, 10);
  if (end == digits || *end != '\0' || time > G_MAXUINT32) return GDK_CURRENT_TIME;
  return guint32(time);
}

// Brings every window of the application forward: windows first, then the dialogs that
// belong to them, so that a dialog stays above its window. `startup_id` is the launch's
// startup id or activation token (empty: none).
void present_windows(const std::string& startup_id) {
  if (!startup_id.empty() && on_wayland()) {
#ifdef GDK_WINDOWING_WAYLAND
    // Presenting hands the token to the compositor with the activation request.
    gdk_wayland_display_set_startup_notification_id(gdk_display_get_default(), startup_id.c_str());
#endif
  }
  GList* toplevels = gtk_window_list_toplevels();
  for (const bool dialogs : {false, true}) {
    for (GList* node = toplevels; node != nullptr; node = node->next) {
      GtkWindow* window = GTK_WINDOW(node->data);
      if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
          !gtk_widget_get_visible(GTK_WIDGET(window)) ||
          (gtk_window_get_transient_for(window) != nullptr) != dialogs) {
        continue;
      }
      gtk_window_deiconify(window);
      guint32 time = GDK_CURRENT_TIME;
      if (!startup_id.empty()) {
        // Ends the launch's startup notification and gives the window the launch's time.
        gtk_window_set_startup_id(window, startup_id.c_str());
        time = time_of(startup_id);
      }
#ifdef GDK_WINDOWING_X11
      // X ignores a focus request older than the last focus change: without the launch's
      // time, use the server's now, as the user has just asked for the application.
      GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
      if (time == GDK_CURRENT_TIME && gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
        time = gdk_x11_get_server_time(gdk_window);
      }
#endif
      gtk_window_present_with_time(window, time);
    }
  }
  g_list_free(toplevels);
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "Activate") != 0) {
    answer(invocation, std::unexpected(BusError{G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method"}));
    return;
  }
  const auto request = read_activate(parameters);
  if (!request) {
    answer(invocation, std::unexpected(request.error()));
    return;
  }
  answer(invocation, Variant());
  present_windows(presentation_id(*request, on_wayland()));
}

const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {nullptr}};

struct Claim {
  InstanceRole role = InstanceRole::alone;
  // The bus cannot serve this process: it could not be reached at its address, or it took
  // the connection but did not answer in time.
  bool bus_unusable = false;
};

// On its own thread: everything that talks to the bus, each call bounded by `timeout_ms`
// (connecting is not; the caller stops waiting instead).
Claim claim(const std::string& identifier, int timeout_ms) {
  auto connected = connect_private_session_bus(nullptr);
  if (!connected)
    return {.role = InstanceRole::alone, .bus_unusable = connected.error().has_address};
  GDBusConnection* connection = connected->get();
  const std::string path = object_path(identifier);

  // Served before the name is asked for, so that no caller finds the name without it. This
  // thread has no main context of its own: the calls are served by the application's loop.
  const Handle<GDBusNodeInfo, g_dbus_node_info_unref> node(
      g_dbus_node_info_new_for_xml(interface_xml, nullptr));
  const guint registration = g_dbus_connection_register_object(
      connection, path.c_str(),
      g_dbus_node_info_lookup_interface(node.get(), application_interface), &vtable, nullptr,
      nullptr, nullptr);

  GError* raw_error = nullptr;
  Variant reply(g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", identifier.c_str(), do_not_queue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &raw_error));
  if (!reply) {
    const Error error(raw_error);
    return {
        .role = InstanceRole::alone,
        .bus_unusable = g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT) != FALSE};
  }
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  if (answer == primary_owner || answer == already_owner) {
    // Kept for the life of the process: the name goes with the connection.
    static_cast<void>(connected->release());
    return {.role = InstanceRole::first};
  }

  // Someone else is the instance: ask it to come forward, passing on the launch's startup
  // notification id and activation token when there are.
  if (registration != 0) g_dbus_connection_unregister_object(connection, registration);
  GVariant* data =
      launch_platform_data(std::getenv("DESKTOP_STARTUP_ID"), std::getenv("XDG_ACTIVATION_TOKEN"));
  reply.reset(g_dbus_connection_call_sync(connection, identifier.c_str(), path.c_str(),
                                          application_interface, "Activate",
                                          g_variant_new("(@a{sv})", data), nullptr,
                                          G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &raw_error));
  // No answer: it went away meanwhile, or does not answer; better a second window than none.
  if (!reply) {
    const Error error(raw_error);
    return {};
  }
  return {.role = InstanceRole::forwarded};
}

}  // namespace

bool acceptable_startup_id(std::string_view id) {
  if (id.empty() || id.size() > max_startup_id_length) return false;
  for (char c : id) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

std::expected<ActivationRequest, BusError> read_activate(GVariant* parameters) {
  if (g_variant_get_size(parameters) > max_activate_size) {
    return std::unexpected(BusError{
        G_DBUS_ERROR_LIMITS_EXCEEDED,
        "the platform data is larger than " + std::to_string(max_activate_size) + " bytes"});
  }
  const Variant data(g_variant_get_child_value(parameters, 0));
  ActivationRequest request;
  const auto read = [&](const char* key, std::string& into) {
    const gchar* value = nullptr;
    if (g_variant_lookup(data.get(), key, "&s", &value) && acceptable_startup_id(value)) {
      into = value;
    }
  };
  read("desktop-startup-id", request.desktop_startup_id);
  read("activation-token", request.activation_token);
  return request;
}

std::string presentation_id(const ActivationRequest& request, bool wayland) {
  const std::string& preferred = wayland ? request.activation_token : request.desktop_startup_id;
  const std::string& other = wayland ? request.desktop_startup_id : request.activation_token;
  return preferred.empty() ? other : preferred;
}

GVariant* launch_platform_data(const char* desktop_startup_id, const char* activation_token) {
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  if (desktop_startup_id && acceptable_startup_id(desktop_startup_id)) {
    g_variant_builder_add(&data, "{sv}", "desktop-startup-id",
                          g_variant_new_string(desktop_startup_id));
  }
  if (activation_token && acceptable_startup_id(activation_token)) {
    g_variant_builder_add(&data, "{sv}", "activation-token",
                          g_variant_new_string(activation_token));
  }
  return g_variant_builder_end(&data);
}

}  // namespace tolvi::platform::gtk

namespace tolvi::platform {

InstanceRole claim_single_instance(const std::string& identifier,
                                   std::chrono::milliseconds patience) {
  using gtk::Claim;
  if (!g_dbus_is_name(identifier.c_str()) || g_dbus_is_unique_name(identifier.c_str())) {
    return InstanceRole::alone;
  }
  // A bus that accepts the connection but never answers would block the connecting call
  // for good: it runs on a thread of its own, which is left behind if it takes too long.
  auto outcome = std::make_shared<std::promise<Claim>>();
  std::future<Claim> claimed = outcome->get_future();
  const int timeout_ms = static_cast<int>(patience.count() / 2);
  std::thread([outcome, identifier, timeout_ms] {
    outcome->set_value(gtk::claim(identifier, timeout_ms));
  }).detach();
  const Claim result = claimed.wait_for(patience) == std::future_status::ready
                           ? claimed.get()
                           : Claim{.role = InstanceRole::alone, .bus_unusable = true};
  if (result.bus_unusable) {
    // GTK and the web engine would wait for a silent bus without end (GTK asks it for the
    // document portal when the first web view is made), and the engine's sandbox ends the
    // process when it cannot reach the bus's socket to proxy it: from here on this process
    // and its helpers have none. Nothing else runs yet that reads the environment.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
  }
  return result.role;
}

}  // namespace tolvi::platform
