#include "platform/gtk/dbus_menu.hpp"

#include <map>
#include <set>
#include <utility>
#include <variant>

#include "platform/gtk/dbus_support.hpp"
#include "platform/gtk/pixbuf.hpp"

namespace tolvi::platform::gtk {
namespace {

constexpr const char* interface_name = "com.canonical.dbusmenu";

constexpr const char* interface_xml = R"xml(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
  return node->interfaces[0];
}

// Item property values as plain data, so that two versions of an item compare directly.
using Shortcut = std::vector<std::vector<std::string>>;
using ByteArray = std::vector<std::uint8_t>;
using PropertyValue = std::variant<bool, std::int32_t, std::string, Shortcut, ByteArray>;
using Properties = std::map<std::string, PropertyValue>;

GVariant* to_variant(const PropertyValue& value) {
  struct Visitor {
    GVariant* operator()(bool b) const { return g_variant_new_boolean(b); }
    GVariant* operator()(std::int32_t i) const { return g_variant_new_int32(i); }
    GVariant* operator()(const std::string& s) const { return g_variant_new_string(s.c_str()); }
    GVariant* operator()(const Shortcut& shortcut) const {
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("aas"));
      for (const auto& chord : shortcut) {
        g_variant_builder_open(&builder, G_VARIANT_TYPE("as"));
        for (const auto& key : chord) g_variant_builder_add(&builder, "s", key.c_str());
        g_variant_builder_close(&builder);
      }
      return g_variant_builder_end(&builder);
    }
    GVariant* operator()(const ByteArray& bytes) const {
      return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    }
  };
  return std::visit(Visitor{}, value);
}

// The image as PNG; empty when there is none or it cannot be encoded.
ByteArray encode_png(const support::Image& image) {
  const Ref<GdkPixbuf> pixbuf = pixbuf_from(image);
  if (!pixbuf) return {};
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) return {};
  const String owned(buffer);
  return ByteArray(buffer, buffer + size);
}

// dbusmenu labels mark a mnemonic with an underscore; the model's text has none, so a literal
// underscore is doubled.
std::string escape_label(const std::string& text) {
  std::string label;
  label.reserve(text.size());
  for (char c : text) {
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

// The model's Command is the primary modifier, Control on this platform; the model's Control
// becomes Super, as in the menu bar.
Shortcut shortcut_of(const Accelerator& accelerator) {
  if (accelerator.key.empty()) return {};
  std::vector<std::string> chord;
  if (accelerator.command) chord.emplace_back("Control");
  if (accelerator.alt) chord.emplace_back("Alt");
  if (accelerator.shift) chord.emplace_back("Shift");
  if (accelerator.control) chord.emplace_back("Super");
  chord.push_back(accelerator.key);
  return {chord};
}

bool is_separator(const TrayMenuItem& node) {
  return node.kind == TrayMenuItemKind::separator ||
         (node.kind == TrayMenuItemKind::predefined && node.predefined == Predefined::separator);
}

// Nothing fills a services menu on this platform: it shows as an empty submenu.
bool has_submenu(const TrayMenuItem& node) {
  return node.kind == TrayMenuItemKind::submenu ||
         (node.kind == TrayMenuItemKind::predefined && node.predefined == Predefined::services);
}

Properties properties_of(const TrayMenuItem& node) {
  Properties properties;
  properties["visible"] = true;
  if (is_separator(node)) {
    properties["type"] = std::string("separator");
    return properties;
  }
  properties["type"] = std::string("standard");
  properties["label"] = escape_label(node.text);
  properties["enabled"] = node.enabled;
  if (node.kind == TrayMenuItemKind::check) {
    properties["toggle-type"] = std::string("checkmark");
    properties["toggle-state"] = std::int32_t{node.checked ? 1 : 0};
  }
  if (has_submenu(node)) properties["children-display"] = std::string("submenu");
  if (Shortcut shortcut = shortcut_of(node.accelerator); !shortcut.empty()) {
    properties["shortcut"] = std::move(shortcut);
  }
  if (ByteArray png = encode_png(node.icon); !png.empty()) properties["icon-data"] = std::move(png);
  return properties;
}

struct Entry {
  std::string item_id;  // the model's id; empty for the root
  Properties properties;
  std::vector<std::int32_t> children;
  bool clickable = false;
  bool check = false;
  std::weak_ptr<MenuNode> node;  // the model's node it shows, if any
};

// Numeric ids are keyed by the model's id and how many items with that id came before in
// the menu's order.
using NumberKey = std::pair<std::string, int>;

bool contains(const std::vector<std::string>& names, const std::string& name) {
  if (names.empty()) return true;  // no names asks for every property
  for (const auto& n : names) {
    if (n == name) return true;
  }
  return false;
}

GVariant* properties_variant(const Properties& properties, const std::vector<std::string>& names) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : properties) {
    if (contains(names, name)) {
      g_variant_builder_add(&builder, "{sv}", name.c_str(), to_variant(value));
    }
  }
  return g_variant_builder_end(&builder);
}

std::vector<std::string> strings_of(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const gchar* s = nullptr;
  while (g_variant_iter_next(&iter, "&s", &s)) out.emplace_back(s);
  return out;
}

GVariant* ints_variant(const std::vector<std::int32_t>& ints) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ints.data(), ints.size(),
                                   sizeof(std::int32_t));
}

}  // namespace

struct DbusMenu::State {
  Activate on_activate;
  std::map<std::int32_t, Entry> entries;  // 0 is the root
  std::map<NumberKey, std::int32_t> numbers;
  std::int32_t next_number = 1;
  std::uint32_t revision = 1;

  Ref<GDBusConnection> connection;
  guint registration = 0;
  std::string path;

  State() { entries[0].properties["children-display"] = std::string("submenu"); }

  const Entry* find(std::int32_t number) const {
    auto it = entries.find(number);
    return it == entries.end() ? nullptr : &it->second;
  }

  void add(const std::vector<TrayMenuItem>& nodes, std::int32_t parent,
           std::map<std::int32_t, Entry>& into, std::map<NumberKey, std::int32_t>& numbering,
           std::map<std::string, int>& seen) {
    for (const TrayMenuItem& node : nodes) {
      NumberKey key{node.id, seen[node.id]++};
      auto old = numbers.find(key);
      const std::int32_t number = old != numbers.end() ? old->second : next_number++;
      numbering[key] = number;
      Entry& entry = into[number];
      entry.item_id = node.id;
      entry.properties = properties_of(node);
      entry.clickable = node.enabled && !is_separator(node) && !has_submenu(node);
      entry.check = node.kind == TrayMenuItemKind::check;
      entry.node = node.node;
      into[parent].children.push_back(number);
      if (has_submenu(node)) add(node.children, number, into, numbering, seen);
    }
  }

  void set_items(const std::vector<TrayMenuItem>& items) {
    std::map<std::int32_t, Entry> fresh;
    fresh[0].properties = entries[0].properties;
    std::map<NumberKey, std::int32_t> numbering;
    std::map<std::string, int> seen;
    add(items, 0, fresh, numbering, seen);

    // What a host that already shows the menu needs to hear about.
    bool layout_changed = fresh.size() != entries.size();
    GVariantBuilder updated;
    GVariantBuilder removed;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
    bool properties_changed = false;
    for (const auto& [number, entry] : fresh) {
      const Entry* before = find(number);
      if (!before) {
        layout_changed = true;
        continue;
      }
      if (before->children != entry.children) layout_changed = true;
      Properties changed;
      std::vector<std::string> gone;
      for (const auto& [name, value] : entry.properties) {
        auto it = before->properties.find(name);
        if (it == before->properties.end() || it->second != value) changed[name] = value;
      }
      for (const auto& [name, value] : before->properties) {
        if (!entry.properties.contains(name)) gone.push_back(name);
      }
      if (!changed.empty()) {
        g_variant_builder_add(&updated, "(i@a{sv})", number, properties_variant(changed, {}));
        properties_changed = true;
      }
      if (!gone.empty()) {
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        for (const auto& name : gone) g_variant_builder_add(&names, "s", name.c_str());
        g_variant_builder_add(&removed, "(ias)", number, &names);
        properties_changed = true;
      }
    }
    GVariant* update = g_variant_new("(a(ia{sv})a(ias))", &updated, &removed);
    const Variant update_ref = sink_variant(update);

    entries = std::move(fresh);
    numbers = std::move(numbering);
    if (layout_changed) ++revision;

    if (!registration) return;
    if (properties_changed) emit("ItemsPropertiesUpdated", update_ref.get());
    if (layout_changed) emit("LayoutUpdated", g_variant_new("(ui)", revision, 0));
  }

  void emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection.get(), nullptr, path.c_str(), interface_name, signal,
                                  parameters, nullptr);
  }

  GVariant* layout(std::int32_t number, int depth, const std::vector<std::string>& names) const {
    const Entry& entry = entries.at(number);
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0) {
      for (std::int32_t child : entry.children) {
        g_variant_builder_add(&children, "v", layout(child, depth < 0 ? -1 : depth - 1, names));
      }
    }
    return g_variant_new("(i@a{sv}av)", number, properties_variant(entry.properties, names),
                         &children);
  }

  // Delivers a click to the item; false when there is no such item.
  bool event(std::int32_t number, const char* event_id,
             std::vector<DbusMenu::Choice>& clicked) const {
    const Entry* entry = find(number);
    if (!entry) return false;
    if (g_strcmp0(event_id, "clicked") == 0 && entry->clickable) {
      clicked.push_back(
          {number, entry->item_id, entry->check ? entry->node : std::weak_ptr<MenuNode>()});
    }
    return true;
  }
};

namespace {

using State = std::shared_ptr<DbusMenu::State>;

BusError unknown_item(std::int32_t number) {
  return {G_DBUS_ERROR_INVALID_ARGS, "no menu item with id " + std::to_string(number)};
}

BusError too_many(const char* what, std::size_t count, std::size_t limit) {
  return {G_DBUS_ERROR_LIMITS_EXCEEDED,
          std::to_string(count) + " " + what + " in one call; at most " + std::to_string(limit)};
}

// The ids of an `ai`, each once, in the order of their first appearance.
std::vector<std::int32_t> distinct(GVariant* array) {
  gsize count = 0;
  const auto* ids =
      static_cast<const gint32*>(g_variant_get_fixed_array(array, &count, sizeof(gint32)));
  std::vector<std::int32_t> out;
  std::set<std::int32_t> seen;
  for (gsize i = 0; i < count; ++i) {
    if (seen.insert(ids[i]).second) out.push_back(ids[i]);
  }
  return out;
}

BusReply reply(GVariant* parameters) { return sink_variant(parameters); }

DbusMenu::CallResult run_call(const DbusMenu::State& s, std::string_view method,
                              GVariant* parameters) {
  DbusMenu::CallResult result;
  auto& clicked = result.clicked;
  result.reply = [&]() -> BusReply {
    if (method == "GetLayout") {
      gint32 parent = 0;
      gint32 depth = -1;
      GVariant* names = nullptr;
      g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
      const Variant owned_names(names);
      if (g_variant_n_children(names) > DbusMenu::max_names_per_call) {
        return std::unexpected(
            too_many("property names", g_variant_n_children(names), DbusMenu::max_names_per_call));
      }
      const std::vector<std::string> wanted = strings_of(names);
      if (!s.find(parent)) return std::unexpected(unknown_item(parent));
      return reply(g_variant_new("(u@(ia{sv}av))", s.revision, s.layout(parent, depth, wanted)));
    }
    if (method == "GetGroupProperties") {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(parameters, "(@ai@as)", &ids, &names);
      const Variant owned_ids(ids);
      const Variant owned_names(names);
      if (g_variant_n_children(ids) > DbusMenu::max_ids_per_call) {
        return std::unexpected(
            too_many("ids", g_variant_n_children(ids), DbusMenu::max_ids_per_call));
      }
      if (g_variant_n_children(names) > DbusMenu::max_names_per_call) {
        return std::unexpected(
            too_many("property names", g_variant_n_children(names), DbusMenu::max_names_per_call));
      }
      std::vector<std::int32_t> numbers = distinct(ids);
      const std::vector<std::string> wanted = strings_of(names);
      if (numbers.empty()) {  // no ids asks for every item
        for (const auto& [number, entry] : s.entries) numbers.push_back(number);
      }
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
      for (std::int32_t number : numbers) {
        if (const Entry* entry = s.find(number)) {
          g_variant_builder_add(&builder, "(i@a{sv})", number,
                                properties_variant(entry->properties, wanted));
        }
      }
      return reply(g_variant_new("(a(ia{sv}))", &builder));
    }
    if (method == "GetProperty") {
      gint32 number = 0;
      const gchar* name = nullptr;
      g_variant_get(parameters, "(i&s)", &number, &name);
      const Entry* entry = s.find(number);
      if (!entry) return std::unexpected(unknown_item(number));
      auto it = entry->properties.find(name);
      if (it == entry->properties.end()) {
        return std::unexpected(
            BusError{G_DBUS_ERROR_INVALID_ARGS,
                     "menu item " + std::to_string(number) + " has no such property"});
      }
      return reply(g_variant_new("(v)", to_variant(it->second)));
    }
    if (method == "Event") {
      gint32 number = 0;
      const gchar* event_id = nullptr;
      g_variant_get(parameters, "(i&svu)", &number, &event_id, nullptr, nullptr);
      if (!s.event(number, event_id, clicked)) return std::unexpected(unknown_item(number));
      return reply(g_variant_new("()"));
    }
    if (method == "EventGroup") {
      Variant events(g_variant_get_child_value(parameters, 0));
      const gsize count = g_variant_n_children(events.get());
      if (count > DbusMenu::max_events_per_call) {
        return std::unexpected(too_many("events", count, DbusMenu::max_events_per_call));
      }
      std::vector<std::int32_t> errors;
      for (gsize i = 0; i < count; ++i) {
        gint32 number = 0;
        const gchar* event_id = nullptr;
        g_variant_get_child(events.get(), i, "(i&svu)", &number, &event_id, nullptr, nullptr);
        if (!s.event(number, event_id, clicked)) errors.push_back(number);
      }
      // One choice of an item per call, however often the call names it.
      std::set<std::int32_t> chosen;
      std::erase_if(clicked, [&](const DbusMenu::Choice& choice) {
        return !chosen.insert(choice.number).second;
      });
      return reply(g_variant_new("(@ai)", ints_variant(errors)));
    }
    if (method == "AboutToShow") {
      gint32 number = 0;
      g_variant_get(parameters, "(i)", &number);
      if (!s.find(number)) return std::unexpected(unknown_item(number));
      return reply(g_variant_new("(b)", FALSE));  // the layout is always current
    }
    if (method == "AboutToShowGroup") {
      Variant ids(g_variant_get_child_value(parameters, 0));
      if (g_variant_n_children(ids.get()) > DbusMenu::max_ids_per_call) {
        return std::unexpected(
            too_many("ids", g_variant_n_children(ids.get()), DbusMenu::max_ids_per_call));
      }
      std::vector<std::int32_t> errors;
      for (std::int32_t number : distinct(ids.get())) {
        if (!s.find(number)) errors.push_back(number);
      }
      return reply(g_variant_new("(@ai@ai)", ints_variant({}), ints_variant(errors)));
    }
    return std::unexpected(BusError{G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method"});
  }();
  return result;
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  const State state = lock_user_data<DbusMenu::State>(data);
  if (!state) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT,
                                          "the menu is gone");
    return;
  }
  const DbusMenu::CallResult result = run_call(*state, method, parameters);
  answer(invocation, result.reply);
  // The reply is out before the model and the owner hear of the click, which may replace
  // the menu. A check item flips in the model, as in the menu bar.
  const DbusMenu::Activate on_activate = state->on_activate;
  for (const DbusMenu::Choice& choice : result.clicked) {
    if (const auto node = choice.check.lock()) node->set_checked(!node->checked());
    if (on_activate) on_activate(choice.id);
  }
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* name, GError**, gpointer) {
  if (g_strcmp0(name, "Version") == 0) return g_variant_new_uint32(3);
  if (g_strcmp0(name, "TextDirection") == 0) return g_variant_new_string("ltr");
  if (g_strcmp0(name, "Status") == 0) return g_variant_new_string("normal");
  if (g_strcmp0(name, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};

}  // namespace

DbusMenu::DbusMenu(Activate on_activate) : state_(std::make_shared<State>()) {
  state_->on_activate = std::move(on_activate);
}

DbusMenu::~DbusMenu() { unexport(); }

void DbusMenu::set_items(const std::vector<TrayMenuItem>& items) { state_->set_items(items); }

std::expected<void, std::string> DbusMenu::export_on(GDBusConnection* connection,
                                                     const std::string& path) {
  unexport();
  GError* error = nullptr;
  const guint id =
      g_dbus_connection_register_object(connection, path.c_str(), interface_info(), &vtable,
                                        weak_user_data(state_), free_user_data<State>, &error);
  if (id == 0) {
    const Error owned(error);
    return std::unexpected(std::string(error->message));
  }
  state_->connection = add_ref(connection);
  state_->registration = id;
  state_->path = path;
  return {};
}

void DbusMenu::unexport() {
  if (state_->registration) {
    g_dbus_connection_unregister_object(state_->connection.get(), state_->registration);
  }
  state_->registration = 0;
  state_->connection.reset();
}

std::uint32_t DbusMenu::revision() const { return state_->revision; }

DbusMenu::CallResult DbusMenu::call(std::string_view method, GVariant* parameters) const {
  return run_call(*state_, method, parameters);
}

}  // namespace tolvi::platform::gtk
