/*
 * Puts a tray icon on the session bus and keeps its hosts informed of changes. The public
 * StatusNotifierItem methods store new state in a shared Impl and then call announce(); hosts read
 * the same state through property(). Going on the bus is a chain of callbacks: a worker thread
 * connects, attach() exports the item and the menu and requests the bus name, the acquired name
 * starts a watch for the tray watcher, and an appearing watcher triggers registration. GDBus
 * callbacks hold Impl only weakly, so one that runs after the icon is gone returns early. detach()
 * takes down whatever part of the chain exists.
 */
#include "platform/gtk/status_notifier.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/dbus_support.hpp"
#include "platform/gtk/pixbuf.hpp"

namespace tolvi::platform::gtk {
namespace {

constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

// GDBus checks incoming calls against this text before on_method_call sees them, so the argument
// types here must match the formats in read_item_call(). Every property listed needs a value of
// the declared type from property().
constexpr const char* item_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// The XML is parsed on the first call and the result is kept for the life of the process, shared
// by all icons. Parse errors are not reported here, so item_xml must stay well-formed and keep the
// item interface as its first one.
GDBusInterfaceInfo* item_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(item_xml, nullptr);
  return node->interfaces[0];
}

const char* status_text(TrayStatus status) {
  switch (status) {
    case TrayStatus::passive:
      return "Passive";
    case TrayStatus::active:
      return "Active";
    case TrayStatus::needs_attention:
      return "NeedsAttention";
  }
  // Reached only by a value outside the enumerators, which then counts as active.
  return "Active";
}

// The counter is raised before use and never goes back, so an icon created later does not reuse
// the name of a destroyed one. In process 4711 the first icon gets the suffix -4711-1 and the
// second -4711-2.
std::string next_bus_name() {
  static int count = 0;  // main thread only
  return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

// ---------------------------------------------------------------------------------------
// Icon pixmaps: ARGB32 in network byte order (A, R, G, B per pixel), straight alpha.

struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

// Expects four bytes per pixel in R, G, B, A order. `rowstride` is in bytes and may exceed width *
// 4, so each row start is computed afresh while the output is packed without gaps. A pixel 10 20
// 30 FF comes out as FF 10 20 30.
Pixmap pixmap_of(const std::uint8_t* rgba, int width, int height, int rowstride) {
  Pixmap pixmap{width, height, {}};
  // The cast comes first so that the whole product is computed in size_t rather than int.
  pixmap.argb.resize(std::size_t(width) * height * 4);
  std::uint8_t* out = pixmap.argb.data();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = rgba + std::size_t(y) * rowstride;
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = in[3];
      out[1] = in[0];
      out[2] = in[1];
      out[3] = in[2];
    }
  }
  return pixmap;
}

// Needs a pixbuf with an alpha channel, because the conversion steps four bytes per pixel. The
// result holds its own copy of the pixels, so a temporary pixbuf may be passed.
Pixmap pixmap_of(GdkPixbuf* pixbuf) {
  return pixmap_of(gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf),
                   gdk_pixbuf_get_height(pixbuf), gdk_pixbuf_get_rowstride(pixbuf));
}

// The image scaled to fit a `width` x `height` box, keeping its aspect ratio, and centred on
// a transparent canvas of that box's size (or of the scaled size when `centre` is false).
Ref<GdkPixbuf> fit(GdkPixbuf* source, int width, int height, bool centre) {
  const int source_width = gdk_pixbuf_get_width(source);
  const int source_height = gdk_pixbuf_get_height(source);
  // The smaller ratio makes both sides fit, and it may also enlarge. A 100 x 50 image in a 22 x 22
  // box gives min(0.22, 0.44) = 0.22, hence 22 x 11.
  const double scale = std::min(double(width) / source_width, double(height) / source_height);
  // Very thin images could round to zero, which is no valid pixbuf size: 1000 x 1 in a box of 16
  // has scale 0.016, and its height is raised from 0 to 1.
  const int scaled_width = std::max(1, int(std::lround(source_width * scale)));
  const int scaled_height = std::max(1, int(std::lround(source_height * scale)));
  Ref<GdkPixbuf> scaled(
      gdk_pixbuf_scale_simple(source, scaled_width, scaled_height, GDK_INTERP_BILINEAR));
  if (!centre || (scaled_width == width && scaled_height == height)) return scaled;
  Ref<GdkPixbuf> canvas(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
  // A new pixbuf has uninitialised pixels, so the border around the image must be cleared to
  // transparent.
  gdk_pixbuf_fill(canvas.get(), 0);
  // Integer division puts an odd spare pixel at the right or bottom: 11 rows in a box of 22 leave
  // 5 above and 6 below.
  gdk_pixbuf_copy_area(scaled.get(), 0, 0, scaled_width, scaled_height, canvas.get(),
                       (width - scaled_width) / 2, (height - scaled_height) / 2);
  return canvas;
}

// Returns a floating variant. The bytes are copied into it, so `pixmaps` need not outlive the
// call. An empty vector still gives a correctly typed empty array, which property() uses for the
// pixmaps it does not provide.
GVariant* pixmaps_variant(const std::vector<Pixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const Pixmap& p : pixmaps) {
    g_variant_builder_add(
        &builder, "(ii@ay)", p.width, p.height,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1));
  }
  return g_variant_builder_end(&builder);
}

// The icon at its own size (scaled down when larger than the limit) and in the standard
// tray sizes, smallest first.
Variant icon_pixmaps(const support::Image& icon) {
  std::vector<Pixmap> pixmaps;
  // An empty image skips all scaling, since there is no size to divide by, and results in an empty
  // array.
  if (!icon.empty()) {
    const int width = int(icon.width());
    const int height = int(icon.height());
    const Ref<GdkPixbuf> source = pixbuf_from(icon);
    const int limit = StatusNotifierItem::max_icon_size;
    // Within the limit the pixels are taken unscaled, read as rows of exactly width * 4 bytes.
    // Beyond it, 300 x 150 becomes 256 x 128; without centring, no transparent border is added.
    if (width <= limit && height <= limit) {
      pixmaps.push_back(pixmap_of(icon.rgba().data(), width, height, width * 4));
    } else {
      pixmaps.push_back(pixmap_of(fit(source.get(), limit, limit, false).get()));
    }
    for (int size : {16, 22, 32, 48}) {
      // The own-size entry stays at the front until the sort below, so this comparison must come
      // before sorting. A 32 x 32 image is not listed twice, while a 32 x 20 image still gets its
      // centred 32 x 32 version.
      if (pixmaps.front().width == size && pixmaps.front().height == size) continue;
      pixmaps.push_back(pixmap_of(fit(source.get(), size, size, true).get()));
    }
    // Size means area here: a 40 x 10 image (400) lands between 16 x 16 (256) and 22 x 22 (484).
    // With equal areas the own-size entry stays first, because the sort is stable.
    std::stable_sort(pixmaps.begin(), pixmaps.end(), [](const Pixmap& a, const Pixmap& b) {
      return a.width * a.height < b.width * b.height;
    });
  }
  return sink_variant(pixmaps_variant(pixmaps));
}

}  // namespace

// ---------------------------------------------------------------------------------------

struct StatusNotifierItem::Impl : std::enable_shared_from_this<Impl> {
  TrayIconSetup setup;  // the icon and the menu live in `pixmaps` and `menu`
  DbusMenu::Activate on_menu_choice;
  // Built once per icon image, so a host reading IconPixmap causes no rescaling.
  Variant pixmaps;
  std::string bus_name = next_bus_name();
  std::unique_ptr<DbusMenu> menu;  // null: no menu
  // Moves from connecting to waiting_for_host when the name is acquired, and to registered when
  // the watcher accepts the icon. It falls back to waiting_for_host when the watcher vanishes.
  // no_bus is final, as start() runs once and there is no reconnection.
  TrayRegistration registration = TrayRegistration::connecting;

  // Covers the connection attempt and the registration calls; shutdown() cancels both through it.
  Ref<GCancellable> cancellable{g_cancellable_new()};
  Ref<GDBusConnection> connection;
  // In this and the next three ids zero means that the step has not been taken. detach() tests
  // each one and resets it.
  gulong closed_handler = 0;
  guint object_registration = 0;
  guint name_owner = 0;
  guint watcher_watch = 0;
  unsigned watcher_generation = 0;  // tells a registration reply of an earlier watcher apart

  // Each handle made here must be given to free_user_data exactly once, either as the destroy
  // function passed to GLib or by the callback itself. Impl has to be owned by a shared_ptr
  // already, so this cannot be called from its constructor.
  gpointer weak() { return weak_user_data(shared_from_this()); }

  // The callback captures a weak pointer because Impl owns the menu; a shared one would form a
  // cycle and keep both alive.
  std::unique_ptr<DbusMenu> make_menu(MenuNode::Ptr shown) {
    return std::make_unique<DbusMenu>(
        std::move(shown), [weak = weak_from_this()](const MenuNode& item) {
          // The lock keeps Impl alive until the choice has been handled, even when the handler
          // destroys the icon.
          const auto self = weak.lock();
          if (!self || !self->on_menu_choice) return;
          const auto on_menu_choice = self->on_menu_choice;  // the choice may remove the icon
          on_menu_choice(item);
        });
  }

  // --- the bus --------------------------------------------------------------------------

  static void connect_in_thread(GTask* task, gpointer, gpointer, GCancellable* cancellable) {
    // Runs on the worker thread and therefore touches no Impl state. Ownership of the error or the
    // connection passes to the task, which unrefs a connection that is never collected.
    auto bus = connect_private_session_bus(cancellable);
    if (!bus) {
      g_task_return_error(task, bus.error().error.release());
      return;
    }
    g_task_return_pointer(task, bus->release(), g_object_unref);
  }

  // Finding the bus address may block (X11 autolaunch), so the connection is made on a
  // worker thread and handed back to the main thread.
  void start() {
    // GTask delivers on_connected in the main context of the thread that created the task, so
    // start() belongs on the main thread. The running task holds its own reference, which allows
    // the unref right away.
    GTask* task = g_task_new(nullptr, cancellable.get(), on_connected, weak());
    g_task_run_in_thread(task, connect_in_thread);
    g_object_unref(task);
  }

  static void on_connected(GObject*, GAsyncResult* result, gpointer data) {
    const auto self = lock_user_data<Impl>(data);
    // This task has no destroy function for its user data, so the handle is freed here, before any
    // return. `self` is a separate strong reference and stays valid.
    free_user_data<Impl>(data);
    GError* error = nullptr;
    // The result goes into owning objects before the check of `self`, so it is released also when
    // the icon no longer exists.
    auto* bus = static_cast<GDBusConnection*>(g_task_propagate_pointer(G_TASK(result), &error));
    const Error owned_error(error);
    Ref<GDBusConnection> owned_bus(bus);
    if (!self) return;
    if (!bus) {
      // Cancellation is the normal outcome of shutdown() and is not logged. GTask reports it even
      // if the worker did connect, so a late connection is not attached.
      if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_message("tray icon %s: no session bus (%s)", self->setup.id.c_str(), error->message);
      }
      self->registration = TrayRegistration::no_bus;
      return;
    }
    self->attach(std::move(owned_bus));
  }

  // The order matters: the item and menu are exported before the name is requested, so a host that
  // reacts to the name finds both in place.
  void attach(Ref<GDBusConnection> bus) {
    connection = std::move(bus);
    closed_handler = g_signal_connect_data(
        connection.get(), "closed", G_CALLBACK(on_closed), weak(),
        [](gpointer data, GClosure*) { free_user_data<Impl>(data); }, GConnectFlags(0));
    // A connection that closed before the handler was connected has already sent its signal.
    // Checking afterwards catches that case, while the handler catches any later close.
    if (g_dbus_connection_is_closed(connection.get())) {
      detach();
      return;
    }
    GError* error = nullptr;
    static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
    object_registration = g_dbus_connection_register_object(
        connection.get(), object_path, item_info(), &vtable, weak(), free_user_data<Impl>, &error);
    if (!object_registration) {
      const Error owned(error);
      g_warning("tray icon %s: cannot export the item: %s", setup.id.c_str(), error->message);
      detach();
      return;
    }
    export_menu();
    // Without queueing, a name already owned elsewhere leads to on_name_lost and so to detach(),
    // instead of an icon waiting indefinitely for it.
    name_owner = g_bus_own_name_on_connection(connection.get(), bus_name.c_str(),
                                              G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired,
                                              on_name_lost, weak(), free_user_data<Impl>);
  }

  void export_menu() {
    // set_menu() may come here before the bus is connected; attach() then exports the menu later.
    // An export failure is only logged and the icon stays on the bus.
    if (!menu || !connection) return;
    if (auto exported = menu->export_on(connection.get(), menu_path); !exported) {
      g_warning("tray icon %s: cannot export the menu: %s", setup.id.c_str(),
                exported.error().c_str());
    }
  }

  // Leaves the bus: afterwards no host can see or reach the icon.
  void detach() {
    // The watch, name, object and handler are removed while `connection` is still held, since
    // removing the last two needs it. This may run twice, for instance from on_closed and later
    // from the destructor, and the second pass finds zero ids and no connection.
    if (watcher_watch) g_bus_unwatch_name(watcher_watch);
    if (name_owner) g_bus_unown_name(name_owner);
    if (menu) menu->unexport();
    if (object_registration) {
      g_dbus_connection_unregister_object(connection.get(), object_registration);
    }
    // Disconnected before the close below, so that closing the connection ourselves does not lead
    // back through on_closed.
    if (closed_handler) g_signal_handler_disconnect(connection.get(), closed_handler);
    watcher_watch = name_owner = object_registration = 0;
    closed_handler = 0;
    // Makes the reply to a registration still under way count as outdated.
    ++watcher_generation;
    if (connection && !g_dbus_connection_is_closed(connection.get())) {
      // Replies already queued go out first: closing drops what is still queued, and a
      // menu's Quit answers the host's click just before the process ends.
      g_dbus_connection_flush_sync(connection.get(), nullptr, nullptr);
      // Closing drops the connection's names at once, also when the ReleaseName above has
      // not gone out yet.
      g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
    }
    // The asynchronous close keeps its own reference to the connection, so dropping this one does
    // not interrupt it.
    connection.reset();
    registration = TrayRegistration::no_bus;
  }

  // Called by the destructor of StatusNotifierItem rather than one of Impl, because a running
  // callback may hold Impl a little longer while the icon must leave the bus at once.
  void shutdown() {
    g_cancellable_cancel(cancellable.get());
    detach();
  }

  static void on_closed(GDBusConnection*, gboolean, GError* error, gpointer data) {
    const auto self = lock_user_data<Impl>(data);
    if (!self) return;
    g_message("tray icon %s: the session bus connection closed%s%s", self->setup.id.c_str(),
              error ? ": " : "", error ? error->message : "");
    self->detach();
  }

  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    const auto self = lock_user_data<Impl>(data);
    // An existing watch is kept, so acquiring the name again does not start a second one. GDBus
    // reports the initial state too: without a watcher, on_watcher_vanished runs first.
    if (!self || !self->connection || self->watcher_watch) return;
    self->registration = TrayRegistration::waiting_for_host;
    self->watcher_watch = g_bus_watch_name_on_connection(
        self->connection.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
        on_watcher_vanished, self->weak(), free_user_data<Impl>);
  }

  static void on_name_lost(GDBusConnection* bus, const gchar* name, gpointer data) {
    const auto self = lock_user_data<Impl>(data);
    if (!self || !self->connection) return;
    // The warning is meant for a name that could not be had on a working connection. On a closed
    // one the loss merely follows from the close.
    if (bus && !g_dbus_connection_is_closed(bus)) {
      g_warning("tray icon %s: cannot own the bus name %s", self->setup.id.c_str(), name);
    }
    self->detach();
  }

  // Runs for each watcher that appears, so the icon registers again after the tray host restarts.
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    const auto self = lock_user_data<Impl>(data);
    if (!self || !self->connection) return;
    self->registration = TrayRegistration::waiting_for_host;
    struct Pending {
      gpointer owner;
      unsigned generation;
    };
    g_dbus_connection_call(
        self->connection.get(), watcher_name, watcher_path, watcher_name,
        "RegisterStatusNotifierItem", g_variant_new("(s)", self->bus_name.c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // GDBus calls this once for success, failure and cancellation alike, so the handle and
          // `pending` are freed before any return.
          auto* pending = static_cast<Pending*>(data);
          const auto self = lock_user_data<Impl>(pending->owner);
          free_user_data<Impl>(pending->owner);
          const unsigned generation = pending->generation;
          delete pending;
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          const Error owned_error(error);
          if (reply) g_variant_unref(reply);
          // Only the newest registration may change the state. If the first call carries
          // generation 1, the watcher vanishing makes it 2 and a new watcher's call 3; a late
          // reply to the first call is then ignored instead of marking the icon registered.
          if (!self || generation != self->watcher_generation) return;
          // After a refusal the state stays waiting_for_host, and the next attempt comes only when
          // a watcher appears again.
          if (!reply) {
            g_warning("tray icon %s: the tray host refused the icon: %s", self->setup.id.c_str(),
                      error->message);
            return;
          }
          self->registration = TrayRegistration::registered;
        },
        new Pending{self->weak(), ++self->watcher_generation});
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    const auto self = lock_user_data<Impl>(data);
    if (!self || !self->connection) return;
    // Outdates a reply still expected from the watcher that has gone.
    ++self->watcher_generation;
    self->registration = TrayRegistration::waiting_for_host;
  }

  // --- the exported item ----------------------------------------------------------------

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data) {
    // This strong reference keeps Impl and its setup alive while a handler runs, even if that
    // handler destroys the icon. Every path answers the invocation, so the caller is not left
    // waiting for a timeout.
    const auto self = lock_user_data<Impl>(data);
    if (!self) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT,
                                            "the tray icon is gone");
      return;
    }
    const auto call = read_item_call(method, parameters);
    // Answer first: the handler may change or remove the icon.
    answer(invocation, call ? BusReply(Variant()) : BusReply(std::unexpected(call.error())));
    if (!call) return;
    const TrayIconSetup& s = self->setup;
    std::function<void(int, int)> handler;
    switch (call->kind) {
      case ItemCall::Kind::scroll:
        // Scroll is called directly because its handler takes a delta and an orientation, whereas
        // the other three share the (x, y) form below.
        if (const auto on_scroll = s.on_scroll) on_scroll(call->delta, call->orientation);
        return;
      case ItemCall::Kind::activate:
        handler = s.on_activate;
        break;
      case ItemCall::Kind::secondary_activate:
        handler = s.on_secondary_activate;
        break;
      case ItemCall::Kind::context_menu:
        handler = s.on_context_menu;
        break;
    }
    // Handlers are optional: without one the host still gets its successful answer and nothing
    // else happens.
    if (handler) handler(call->x, call->y);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* name, GError** error, gpointer data) {
    const auto self = lock_user_data<Impl>(data);
    // GDBus expects either a value or a set error from a property getter, so the null return has
    // to come with the error.
    if (!self) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the tray icon is gone");
      return nullptr;
    }
    return self->property(name);
  }

  // Serves both host reads and announce(), so the two agree. Names without a branch end in the
  // empty string at the bottom; a new property of any other type therefore needs its own branch.
  GVariant* property(std::string_view name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(setup.id.c_str());
    if (name == "Title") return g_variant_new_string(setup.title.c_str());
    if (name == "Status") return g_variant_new_string(status_text(setup.status));
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return g_variant_ref(pixmaps.get());
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
      return pixmaps_variant({});
    }
    if (name == "ToolTip") {
      // The tooltip's own icon name and pixmaps are left empty; only the title and description
      // carry content.
      return g_variant_new("(s@a(iiay)ss)", "", pixmaps_variant({}), setup.tooltip.title.c_str(),
                           setup.tooltip.description.c_str());
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(setup.item_is_menu);
    // An object path cannot be an empty string, so a missing menu needs a placeholder path.
    if (name == "Menu") return g_variant_new_object_path(menu ? menu_path : no_menu_path);
    // IconName, IconThemePath, OverlayIconName, AttentionIconName, AttentionMovieName: the
    // icon travels as pixels only.
    return g_variant_new_string("");
  }

  // Announces a change of the properties `names` in both ways hosts listen for: the item's
  // own New* signal (`signal`, with `parameters`), after which hosts read the item again,
  // and org.freedesktop.DBus.Properties.PropertiesChanged with the new values. The protocol
  // has no signal of its own for ItemIsMenu and Menu; hosts that read the whole item again
  // on NewTitle (the xfce4-panel systray plugin, for one) then see those as well.
  void announce(std::initializer_list<const char*> names, const char* signal,
                GVariant* parameters = nullptr) {
    // Before the item is exported and after detach() there is nobody to tell; the new state is
    // already stored and is read once a host arrives. `parameters` comes in floating, so it is
    // sunk and released here, as set_status() creates it in either case.
    if (!object_registration) {
      if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
      return;
    }
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    // The values are read from the current state, so a setter must store the new value before it
    // announces it.
    for (const char* name : names) g_variant_builder_add(&changed, "{sv}", name, property(name));
    // The list of invalidated names is empty because the new values themselves are sent.
    const gchar* const invalidated[] = {nullptr};
    g_dbus_connection_emit_signal(
        connection.get(), nullptr, object_path, "org.freedesktop.DBus.Properties",
        "PropertiesChanged", g_variant_new("(sa{sv}^as)", item_interface, &changed, invalidated),
        nullptr);
    g_dbus_connection_emit_signal(connection.get(), nullptr, object_path, item_interface, signal,
                                  parameters, nullptr);
  }
};

// `parameters` must have the method's declared type, as g_variant_get requires. The method name is
// settled first, so the parameters of an unknown method are never unpacked.
std::expected<ItemCall, BusError> read_item_call(std::string_view method, GVariant* parameters) {
  ItemCall call;
  if (method == "Scroll") {
    call.kind = ItemCall::Kind::scroll;
    const gchar* orientation = "";
    // The & in the format borrows the string from `parameters` instead of copying it, so it is
    // evaluated here and not kept.
    g_variant_get(parameters, "(i&s)", &call.delta, &orientation);
    // Case is ignored, and anything other than "horizontal", an empty string included, counts as
    // vertical.
    call.orientation = g_ascii_strcasecmp(orientation, "horizontal") == 0
                           ? ScrollOrientation::horizontal
                           : ScrollOrientation::vertical;
    return call;
  }
  if (method == "Activate") {
    call.kind = ItemCall::Kind::activate;
  } else if (method == "SecondaryActivate") {
    call.kind = ItemCall::Kind::secondary_activate;
  } else if (method == "ContextMenu") {
    call.kind = ItemCall::Kind::context_menu;
  } else {
    return std::unexpected(BusError{G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method"});
  }
  g_variant_get(parameters, "(ii)", &call.x, &call.y);
  return call;
}

// The pixmaps and the menu are made from `setup` before the rest of it is moved into Impl. start()
// returns without waiting for the bus, so the icon can be changed at once; hosts later read
// whatever state is current.
StatusNotifierItem::StatusNotifierItem(TrayIconSetup setup, DbusMenu::Activate on_menu_choice)
    : impl_(std::make_shared<Impl>()) {
  impl_->on_menu_choice = std::move(on_menu_choice);
  impl_->pixmaps = icon_pixmaps(setup.icon);
  setup.icon = {};
  if (setup.menu) impl_->menu = impl_->make_menu(std::move(setup.menu));
  setup.menu.reset();
  impl_->setup = std::move(setup);
  impl_->start();
}

StatusNotifierItem::~StatusNotifierItem() { impl_->shutdown(); }

const std::string& StatusNotifierItem::bus_name() const { return impl_->bus_name; }

// Like the other setters, this stores first and announces second, and works without a bus, where
// only the stored state changes.
void StatusNotifierItem::set_icon(support::Image icon) {
  impl_->pixmaps = icon_pixmaps(icon);
  impl_->announce({"IconPixmap"}, "NewIcon");
}

void StatusNotifierItem::set_title(std::string title) {
  impl_->setup.title = std::move(title);
  impl_->announce({"Title"}, "NewTitle");
}

void StatusNotifierItem::set_tooltip(TrayToolTip tooltip) {
  impl_->setup.tooltip = std::move(tooltip);
  impl_->announce({"ToolTip"}, "NewToolTip");
}

void StatusNotifierItem::set_status(TrayStatus status) {
  impl_->setup.status = status;
  impl_->announce({"Status"}, "NewStatus", g_variant_new("(s)", status_text(status)));
}

void StatusNotifierItem::set_item_is_menu(bool item_is_menu) {
  // An unchanged value sends no signal, which spares hosts a needless reread.
  if (impl_->setup.item_is_menu == item_is_menu) return;
  impl_->setup.item_is_menu = item_is_menu;
  impl_->announce({"ItemIsMenu"}, "NewTitle");
}

void StatusNotifierItem::set_menu(MenuNode::Ptr menu) {
  // Taken before the branches below change the menu. The Menu property is one of two fixed paths,
  // so it is announced only when a menu is gained or lost, not when one replaces another.
  const bool had_menu = impl_->menu != nullptr;
  if (menu && impl_->menu) {
    impl_->menu->set_menu(std::move(menu));  // in place: the host's view updates item by item
  } else if (menu) {
    impl_->menu = impl_->make_menu(std::move(menu));
    // Exported before the announcement below, so a host that follows the new Menu path finds the
    // menu there.
    impl_->export_menu();
  } else {
    impl_->menu.reset();
  }
  if (had_menu != (impl_->menu != nullptr)) impl_->announce({"Menu"}, "NewTitle");
}

TrayRegistration StatusNotifierItem::registration() const { return impl_->registration; }

}  // namespace tolvi::platform::gtk
