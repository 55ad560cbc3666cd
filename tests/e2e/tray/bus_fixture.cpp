/*
 * Runs a private dbus-daemon for the tray tests and connects a recording client and a small
 * StatusNotifierWatcher to it, each over a connection of its own. PrivateBus::start() has to come
 * before either of them connects, because they find the bus through the environment variable it
 * sets. Replies, signals and name changes arrive as callbacks on the default main context, so they
 * are seen only while run_until() iterates it. The callbacks write into signals_,
 * TestWatcher::Data or a shared call result, which the test reads afterwards on the same thread.
 */
#include "bus_fixture.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

namespace tolvi::tray_test {

// A condition that already holds returns without dispatching anything, because it is tested before
// each iteration.
bool run_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  bool expired = false;
  // The timer marks the wait as expired and also wakes the blocking iteration below, which could
  // otherwise sleep forever when no other event comes.
  const guint timer = g_timeout_add_seconds(
      static_cast<guint>(limit.count()),
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  // The timer points at the local `expired`, so it must not outlive this call. Once it has fired
  // it is already gone, and GLib complains about removing it twice.
  if (!expired) g_source_remove(timer);
  // Asked again instead of derived from `expired`, so a condition that came true in the same
  // iteration as the timeout still counts.
  return done();
}

// No type is given to the parser, so the text has to carry it where it is not obvious: `3` becomes
// an int32, while an empty string array must be written "@as []".
Variant parse(const std::string& text) {
  GError* error = nullptr;
  GVariant* value = g_variant_parse(nullptr, text.c_str(), nullptr, nullptr, &error);
  if (!value) {
    ADD_FAILURE() << "cannot parse " << text << ": " << error->message;
    g_error_free(error);
    return nullptr;
  }
  return Variant(g_variant_ref_sink(value));
}

// The annotations keep values of different types apart: "uint32 3" and "3" do not compare equal.
// Tests pass their expected text through parse() and print() so that both sides are formatted
// alike.
std::string print(GVariant* value) {
  if (!value) return "(null)";
  gchar* text = g_variant_print(value, TRUE);
  std::string out(text);
  g_free(text);
  return out;
}

// ---------------------------------------------------------------------------------------

PrivateBus::~PrivateBus() { stop(); }

// FAIL and ASSERT only return from this function, so a caller that must not go on without a bus
// has to check for a fatal failure itself.
void PrivateBus::start() {
  // --nofork keeps the daemon a direct child, so that the pid from the spawn is the one stop()
  // signals and waits for.
  const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address", nullptr};
  GError* error = nullptr;
  GPid pid = 0;
  int out = -1;
  // The daemon ends with the test process, also when a test crashes.
  const GSpawnChildSetupFunc end_with_parent = [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); };
  // Without G_SPAWN_DO_NOT_REAP_CHILD the daemon would not be left for stop() to wait on.
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                end_with_parent, nullptr, &pid, nullptr, &out, nullptr, &error)) {
    FAIL() << "cannot start dbus-daemon: " << error->message;
  }
  // Stored before the address is read, so stop() ends the daemon even when the assertion below
  // fails.
  pid_ = pid;
  // The daemon prints its address, then a newline, once it listens.
  std::string line;
  // The read blocks until the daemon has written its line. If the daemon exits first, the read
  // returns 0, the loop ends and the empty line is reported.
  char c = 0;
  while (read(out, &c, 1) == 1 && c != '\n') line += c;
  close(out);
  ASSERT_FALSE(line.empty()) << "dbus-daemon printed no address";
  address_ = line;
  // Replaces the address of the desktop's own session bus, so connections made later in this
  // process go to the private one.
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

void PrivateBus::stop() {
  // pid_ is 0 before start() and after a stop(), which makes a second call harmless. It also
  // matters because kill() with pid 0 would signal the test's whole process group.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Blocks until the daemon has exited, so the bus is really gone on return and no zombie stays
  // behind.
  waitpid(pid_, &status, 0);
  pid_ = 0;
}

// ---------------------------------------------------------------------------------------

namespace {

// Opens a new connection on each call. g_bus_get_sync() would hand out one connection shared by
// the whole process, and client, watcher and icon could not have separate unique names.
GDBusConnection* connect_session() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) {
    ADD_FAILURE() << "DBUS_SESSION_BUS_ADDRESS is not set";
    return nullptr;
  }
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) {
    ADD_FAILURE() << "cannot connect to the session bus: " << error->message;
    g_error_free(error);
  }
  return connection;
}

// Closes explicitly because dropping one reference need not close the connection while another is
// held. Names owned by it leave the bus with it. Null, from a failed connect, is accepted.
void close_connection(GDBusConnection* connection) {
  if (!connection) return;
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

}  // namespace

BusClient::BusClient() : connection_(connect_session()) {
  if (!connection_) return;
  // With every filter null, this records each signal the bus delivers, including those of the bus
  // itself. Lookups therefore go by member and path.
  subscription_ = g_dbus_connection_signal_subscribe(
      connection_, nullptr, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
         const gchar* member, GVariant* parameters, gpointer self) {
        // The callback only borrows `parameters`, so the stored signal takes a reference of its
        // own.
        static_cast<BusClient*>(self)->signals_.push_back(Signal{
            sender ? sender : "", path, interface, member, Variant(g_variant_ref(parameters))});
      },
      this, nullptr);
}

BusClient::~BusClient() {
  // The subscription holds a raw `this`, so it has to end before the object does.
  if (subscription_) g_dbus_connection_signal_unsubscribe(connection_, subscription_);
  close_connection(connection_);
}

std::string BusClient::unique_name() const {
  return connection_ ? g_dbus_connection_get_unique_name(connection_) : "";
}

// Calls asynchronously and iterates the loop while waiting. A synchronous call would deadlock
// whenever the callee, such as the icon under test, answers from this same main context. A
// floating `parameters` is consumed.
std::expected<Variant, std::string> BusClient::call(const std::string& destination,
                                                    const std::string& path,
                                                    const std::string& interface,
                                                    const std::string& method,
                                                    GVariant* parameters) {
  struct Result {
    bool done = false;
    GVariant* reply = nullptr;
    GError* error = nullptr;
  };
  // Shared with the callback, which may come after a test gave up waiting.
  auto shared = std::make_shared<Result>();
  g_dbus_connection_call(
      connection_, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters,
      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        // The callback owns a heap-allocated shared_ptr and frees it here. If the wait has already
        // ended, that copy alone keeps the Result alive for these writes.
        auto* owner = static_cast<std::shared_ptr<Result>*>(data);
        Result& r = **owner;
        r.reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &r.error);
        r.done = true;
        delete owner;
      },
      new std::shared_ptr<Result>(shared));
  Result& result = *shared;
  if (!run_until([&] { return result.done; })) return std::unexpected("no answer");
  if (!result.reply) {
    gchar* remote = g_dbus_error_get_remote_error(result.error);
    // The remote error name comes first, so tests can look for a name such as LimitsExceeded in
    // the message. An error raised locally has no such name and starts with ": ".
    std::string message = std::string(remote ? remote : "") + ": " + result.error->message;
    g_free(remote);
    g_error_free(result.error);
    return std::unexpected(message);
  }
  return Variant(result.reply);
}

std::expected<Variant, std::string> BusClient::get(const std::string& destination,
                                                   const std::string& path,
                                                   const std::string& interface,
                                                   const std::string& name) {
  auto reply = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", interface.c_str(), name.c_str()));
  if (!reply) return reply;
  GVariant* boxed = nullptr;
  // Unpacks the inner value with a new reference, which the returned Variant takes over, so it
  // outlives the reply.
  g_variant_get(reply->get(), "(v)", &boxed);
  return Variant(boxed);
}

bool BusClient::name_has_owner(const std::string& name) {
  auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "NameHasOwner", g_variant_new("(s)", name.c_str()));
  if (!reply) {
    ADD_FAILURE() << reply.error();
    return false;
  }
  // "b" writes a gboolean, which is an int, so the target cannot be a C++ bool.
  gboolean owned = FALSE;
  g_variant_get(reply->get(), "(b)", &owned);
  return owned;
}

bool BusClient::has_signal(const std::string& member, const std::string& path) const {
  return std::any_of(signals_.begin(), signals_.end(),
                     [&](const Signal& s) { return s.member == member && s.path == path; });
}

// Signals recorded earlier count too, and the first match wins. A test that needs a fresh signal
// clears signals() before causing it.
int BusClient::wait_signal(const std::string& member, const std::string& path) {
  if (!run_until([&] { return has_signal(member, path); })) return -1;
  for (std::size_t i = 0; i < signals_.size(); ++i) {
    if (signals_[i].member == member && signals_[i].path == path) return int(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------------------

namespace {

constexpr const char* watcher_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg name="service" type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg name="service" type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

}  // namespace

// The D-Bus callbacks keep this struct's address as user data, so it lives on the heap and stays
// put until the destructor has withdrawn them.
struct TestWatcher::Data {
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint object = 0;
  guint owner = 0;
  bool acquired = false;
  std::vector<std::string> items;
  std::vector<std::string> unregistered;
  std::map<std::string, guint> watches;

  void emit(const char* signal, const std::string& item) {
    g_dbus_connection_emit_signal(connection, nullptr, watcher_path, watcher_name, signal,
                                  g_variant_new("(s)", item.c_str()), nullptr);
  }

  // Registers the bus name (an object path alone means the caller's name, as some items
  // send), and forgets it when that name leaves the bus.
  void register_item(const std::string& service, const std::string& sender) {
    // For example "/StatusNotifierItem" sent by ":1.5" is recorded as ":1.5", while a bus name is
    // recorded as it was given.
    const std::string name = service.starts_with("/") ? sender : service;
    // A repeated registration is ignored: no second entry, signal or watch.
    if (std::find(items.begin(), items.end(), name) != items.end()) return;
    items.push_back(name);
    emit("StatusNotifierItemRegistered", name);
    // The vanished handler also runs when the name has no owner at the time the watch starts, so
    // an item registered under an unowned name is soon dropped again.
    watches[name] = g_bus_watch_name_on_connection(
        connection, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar* vanished, gpointer self) {
          auto* data = static_cast<Data*>(self);
          auto it = std::find(data->items.begin(), data->items.end(), vanished);
          if (it == data->items.end()) return;
          data->items.erase(it);
          data->unregistered.push_back(vanished);
          data->emit("StatusNotifierItemUnregistered", vanished);
        },
        this, nullptr);
  }
};

TestWatcher::TestWatcher() : data_(std::make_unique<Data>()) {
  Data& d = *data_;
  d.connection = connect_session();
  if (!d.connection) return;
  d.node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        const gchar* service = nullptr;
        // "&s" borrows the string from `parameters`, so there is nothing to free. GDBus checks the
        // argument types against the XML before it calls this handler.
        g_variant_get(parameters, "(&s)", &service);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
          static_cast<Data*>(self)->register_item(service, sender);
        }
        // Answers both methods with an empty reply. Registering a host is accepted but changes
        // nothing.
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
         gpointer self) -> GVariant* {
        auto* data = static_cast<Data*>(self);
        if (g_strcmp0(name, "RegisteredStatusNotifierItems") == 0) {
          GVariantBuilder builder;
          g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
          for (const auto& item : data->items) g_variant_builder_add(&builder, "s", item.c_str());
          return g_variant_builder_end(&builder);
        }
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) {
          return g_variant_new_boolean(TRUE);
        }
        return g_variant_new_int32(0);
      },
      nullptr,
      {}};
  // The object is exported before the name is requested, so a client that sees the name appear can
  // call it at once.
  d.object = g_dbus_connection_register_object(d.connection, watcher_path, d.node->interfaces[0],
                                               &vtable, &d, nullptr, nullptr);
  // If another connection owns the name, the request fails instead of queueing, `acquired` stays
  // false and the wait below ends as a test failure at its limit.
  d.owner = g_bus_own_name_on_connection(
      d.connection, watcher_name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<Data*>(self)->acquired = true;
      },
      nullptr, &d, nullptr);
  EXPECT_TRUE(run_until([&] { return d.acquired; })) << "the watcher did not get its name";
}

TestWatcher::~TestWatcher() {
  Data& d = *data_;
  // Watches, name and object all carry a pointer to Data and need the connection, so they are
  // withdrawn before it closes. Zero ids, left by a constructor that stopped early, are skipped.
  for (const auto& [name, watch] : d.watches) g_bus_unwatch_name(watch);
  if (d.owner) g_bus_unown_name(d.owner);
  if (d.object) g_dbus_connection_unregister_object(d.connection, d.object);
  close_connection(d.connection);
  if (d.node) g_dbus_node_info_unref(d.node);
}

const std::vector<std::string>& TestWatcher::items() const { return data_->items; }

const std::vector<std::string>& TestWatcher::unregistered() const { return data_->unregistered; }

bool TestWatcher::has_item(const std::string& name) const {
  return std::find(items().begin(), items().end(), name) != items().end();
}

}  // namespace tolvi::tray_test
