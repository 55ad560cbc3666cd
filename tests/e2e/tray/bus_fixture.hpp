#pragma once
// What the tray tests run against: a private session bus (a dbus-daemon of the test's own),
// a client connection that reads and calls the icon as a tray host does, and a small
// StatusNotifierWatcher. Everything is asynchronous on the default main context, which the
// tests iterate while they wait; the icon under test lives on that context too.

#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvi::tray_test {

// Generous limit for anything a test waits for; it only keeps a broken run from hanging.
inline constexpr std::chrono::seconds wait_limit{30};

// Where a tray host finds an item, as the StatusNotifierItem protocol names it.
inline constexpr const char* item_path = "/StatusNotifierItem";
inline constexpr const char* item_interface = "org.kde.StatusNotifierItem";

// Iterates the default main context until `done` holds or the limit passes; returns `done()`.
bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = wait_limit);

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Parses GVariant text (e.g. "('Tip', 3)") into a variant; fails the test when it cannot.
Variant parse(const std::string& text);
// GVariant text of a value, with type annotations.
std::string print(GVariant* value);

// A dbus-daemon with the session configuration, started for this process. start() points
// DBUS_SESSION_BUS_ADDRESS at it.
class PrivateBus {
 public:
  PrivateBus() = default;
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  void start();
  void stop();  // ends the daemon, as when the session ends
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = 0;
  std::string address_;
};

// A signal as a client received it.
struct Signal {
  std::string sender;  // unique name
  std::string path;
  std::string interface;
  std::string member;
  Variant parameters;
};

// A connection of its own to the session bus, as another process would have.
class BusClient {
 public:
  BusClient();  // connects to DBUS_SESSION_BUS_ADDRESS
  ~BusClient();
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  GDBusConnection* connection() const { return connection_; }
  std::string unique_name() const;

  // Calls a method and waits for its answer: the reply's parameters or the error message.
  std::expected<Variant, std::string> call(const std::string& destination, const std::string& path,
                                           const std::string& interface, const std::string& method,
                                           GVariant* parameters = nullptr);
  // One property through org.freedesktop.DBus.Properties.Get (the unpacked value).
  std::expected<Variant, std::string> get(const std::string& destination, const std::string& path,
                                          const std::string& interface, const std::string& name);
  bool name_has_owner(const std::string& name);

  // Every signal the bus sends this client, in arrival order.
  std::vector<Signal>& signals() { return signals_; }
  // Waits for a signal with `member` from `path` and returns its index in signals(), or -1.
  int wait_signal(const std::string& member, const std::string& path);
  bool has_signal(const std::string& member, const std::string& path) const;

 private:
  GDBusConnection* connection_ = nullptr;
  guint subscription_ = 0;
  std::vector<Signal> signals_;
};

// A StatusNotifierWatcher as a tray host runs it: it owns org.kde.StatusNotifierWatcher,
// records the items that register and drops each one when its bus name leaves the bus.
class TestWatcher {
 public:
  TestWatcher();   // returns once the watcher owns its name
  ~TestWatcher();  // leaves the bus
  TestWatcher(const TestWatcher&) = delete;
  TestWatcher& operator=(const TestWatcher&) = delete;

  const std::vector<std::string>& items() const;  // registered now
  const std::vector<std::string>& unregistered() const;
  bool has_item(const std::string& name) const;

  struct Data;

 private:
  std::unique_ptr<Data> data_;
};

}  // namespace tolvi::tray_test
