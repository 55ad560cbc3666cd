/*
 * Serves a menu model over D-Bus by keeping, beside the numbered items of MenuExport, a map of
 * each item's properties as the host last heard them. A model change schedules one callback on the
 * main loop, where refresh() compares fresh properties with the map, stores them and emits the
 * signals. A bus call enters at on_method_call: run_call refreshes first and builds the reply, the
 * reply is sent, and after that check items flip and the owner is called. The callbacks must lock
 * the shared State before use, because it may be gone by then.
 */
#include "platform/gtk/dbus_menu.hpp"

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <variant>

#include "platform/gtk/dbus_support.hpp"
#include "platform/gtk/pixbuf.hpp"
#include "platform/menu_export.hpp"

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

// Parsed on the first call and kept for the life of the process. The XML has to stay well formed:
// a failed parse gives null, which the return line would read through. Index 0 is the single
// interface it declares.
GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
  return node->interfaces[0];
}

// Item property values as plain data, so that two versions of an item compare directly.
using Shortcut = std::vector<std::vector<std::string>>;
using ByteArray = std::vector<std::uint8_t>;
using PropertyValue = std::variant<bool, std::int32_t, std::string, Shortcut, ByteArray>;
using Properties = std::map<std::string, PropertyValue>;

// Gives a floating reference, which the builder or g_variant_new call that receives it takes over.
// The alternatives become the D-Bus types b, i, s, aas and ay.
GVariant* to_variant(const PropertyValue& value) {
  struct Visitor {
    GVariant* operator()(bool b) const { return g_variant_new_boolean(b); }
    GVariant* operator()(std::int32_t i) const { return g_variant_new_int32(i); }
    GVariant* operator()(const std::string& s) const { return g_variant_new_string(s.c_str()); }
    GVariant* operator()(const Shortcut& shortcut) const {
      GVariantBuilder builder;
      // The type is spelled out because a builder cannot infer the element type of an empty array.
      g_variant_builder_init(&builder, G_VARIANT_TYPE("aas"));
      for (const auto& chord : shortcut) {
        g_variant_builder_open(&builder, G_VARIANT_TYPE("as"));
        for (const auto& key : chord) g_variant_builder_add(&builder, "s", key.c_str());
        g_variant_builder_close(&builder);
      }
      return g_variant_builder_end(&builder);
    }
    GVariant* operator()(const ByteArray& bytes) const {
      // GLib copies the bytes, so the variant does not depend on the property map that holds them.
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
  // No error is asked for: an empty result is enough for properties_of to leave the icon out.
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) return {};
  // Takes over the buffer GdkPixbuf allocated, so that it is released once the returned array has
  // copied the bytes.
  const String owned(buffer);
  return ByteArray(buffer, buffer + size);
}

// dbusmenu labels mark a mnemonic with an underscore; the model's text has none, so a literal
// underscore is doubled.
std::string escape_label(const std::string& text) {
  // Working byte by byte is right for UTF-8, where an underscore byte never occurs inside a longer
  // character. For example, "a_b" becomes "a__b".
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
  // Modifiers without a key make no shortcut; the empty result tells properties_of to leave the
  // property out.
  if (accelerator.key.empty()) return {};
  std::vector<std::string> chord;
  if (accelerator.command) chord.emplace_back("Control");
  if (accelerator.alt) chord.emplace_back("Alt");
  if (accelerator.shift) chord.emplace_back("Shift");
  if (accelerator.control) chord.emplace_back("Super");
  chord.push_back(accelerator.key);
  // The outer list is a sequence of chords, and an accelerator is one chord: command and shift
  // with key "S" give {{"Control", "Shift", "S"}}.
  return {chord};
}

// The item's properties as the host reads them. An icon's PNG is taken from `previous` when
// the icon has not changed since.
Properties properties_of(const MenuNode& node, const Properties* previous = nullptr,
                         bool icon_changed = true) {
  Properties properties;
  properties["visible"] = true;
  // A separator ends here with two properties. If an item turns into one, refresh() finds its
  // label and the rest missing and reports them as removed.
  if (MenuExport::is_separator(node)) {
    properties["type"] = std::string("separator");
    return properties;
  }
  properties["type"] = std::string("standard");
  properties["label"] = escape_label(node.text());
  properties["enabled"] = node.enabled();
  if (node.kind() == MenuKind::check) {
    properties["toggle-type"] = std::string("checkmark");
    // The state is an integer in this protocol, not a boolean, so the braces pick the int32
    // alternative of PropertyValue.
    properties["toggle-state"] = std::int32_t{node.checked() ? 1 : 0};
  }
  if (MenuExport::shows_submenu(node)) properties["children-display"] = std::string("submenu");
  if (node.accelerator()) {
    if (Shortcut shortcut = shortcut_of(*node.accelerator()); !shortcut.empty()) {
      properties["shortcut"] = std::move(shortcut);
    }
  }
  // Encoding a PNG is the costly part, so an unchanged icon is copied from the earlier map. If
  // that map has no icon-data, none is added and encoding is not tried again until the icon
  // changes.
  if (previous && !icon_changed) {
    if (auto it = previous->find("icon-data"); it != previous->end()) properties.insert(*it);
  } else if (node.icon()) {
    if (ByteArray png = encode_png(*node.icon()); !png.empty()) {
      properties["icon-data"] = std::move(png);
    }
  }
  return properties;
}

// The root is a container and not a row of its own, so it has no label, type or enabled state.
Properties root_properties() { return {{"children-display", std::string("submenu")}}; }

bool contains(const std::vector<std::string>& names, const std::string& name) {
  if (names.empty()) return true;  // no names asks for every property
  for (const auto& n : names) {
    if (n == name) return true;
  }
  return false;
}

// A wanted name the item lacks is left out without an error. An empty `names` takes the whole map,
// which is how refresh() sends its set of changed values.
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
  // The "&s" format lends a pointer into the array instead of allocating; emplace_back makes the
  // copy that outlives it.
  const gchar* s = nullptr;
  while (g_variant_iter_next(&iter, "&s", &s)) out.emplace_back(s);
  return out;
}

// An empty vector gives a valid empty array, as the replies without errors need.
GVariant* ints_variant(const std::vector<std::int32_t>& ints) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ints.data(), ints.size(),
                                   sizeof(std::int32_t));
}

}  // namespace

// Has to be owned by a shared_ptr, since schedule() calls shared_from_this(). Between calls,
// `properties` holds what the host was last told, which can lag behind the model until refresh()
// runs.
struct DbusMenu::State : std::enable_shared_from_this<DbusMenu::State> {
  Activate on_activate;
  std::unique_ptr<MenuExport> menu;
  // Each item's properties as the host was last told of them, and as it is answered: every
  // call brings them up to date first.
  std::map<std::int32_t, Properties> properties;
  guint idle = 0;  // the announcement of changes waiting for the main loop

  Ref<GDBusConnection> connection;
  // Zero while the menu is not exported; refresh() then still updates the map but emits nothing.
  guint registration = 0;
  std::string path;

  ~State() {
    // A waiting announcement is dropped with the state it would have read.
    if (idle) g_source_remove(idle);
  }

  void show(MenuNode::Ptr root) {
    // The callback may capture a bare `this` because State owns the MenuExport that holds it.
    menu = std::make_unique<MenuExport>(std::move(root), [this] { schedule(); });
    properties.clear();
    // Every numbered item gets an entry, the root included. layout() relies on this, as its lookup
    // throws for a number without one.
    for (const auto& [number, item] : menu->items()) {
      properties[number] =
          number == MenuExport::root ? root_properties() : properties_of(*item.node);
    }
  }

  // Null for an unknown number. The pointer is good until the entry is erased, so it must not be
  // kept across a refresh().
  const Properties* find(std::int32_t number) const {
    auto it = properties.find(number);
    return it == properties.end() ? nullptr : &it->second;
  }

  // The changes of this turn of the main loop are announced together once it is over.
  void schedule() {
    // Ten changes in a row still give one callback: the first sets `idle` and the other nine
    // return here.
    if (idle) return;
    // Default priority, above that of GTK's redraws, keeps a busy window from holding the
    // announcement back.
    idle = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          if (const auto self = lock_user_data<State>(data)) {
            // The return value below already ends this source, so the id is cleared first and
            // refresh() does not try to remove it as well.
            self->idle = 0;
            self->refresh();
          }
          return G_SOURCE_REMOVE;
        },
        weak_user_data(shared_from_this()), free_user_data<State>);
  }

  // Takes the model's changes: the properties follow them, and the host hears of them.
  void refresh() {
    // A bus call can get here before the waiting callback has run. This run takes the changes, so
    // the callback would find nothing to do.
    if (idle) {
      g_source_remove(idle);
      idle = 0;
    }
    if (!menu || !menu->has_changes()) return;
    // Taking the changes hands them over once, so everything below must be applied to the map in
    // this run.
    const MenuExport::Changes changes = menu->take_changes();
    for (std::int32_t number : changes.removed) properties.erase(number);
    for (std::int32_t number : changes.added) {
      // An added number must still be in the menu, as the lookup is used without a null check.
      properties[number] = properties_of(*menu->find(number)->node);
    }

    GVariantBuilder updated;
    GVariantBuilder removed;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
    bool properties_changed = false;
    for (const auto& [number, what] : changes.changed) {
      const MenuExport::Item* item = menu->find(number);
      auto before = properties.find(number);
      // An item needs both a model node and an earlier entry to be compared; without either there
      // is no difference to report.
      if (!item || before == properties.end()) continue;
      Properties now = properties_of(*item->node, &before->second, what.contains(MenuChange::icon));
      Properties changed;
      // First direction of the comparison: values that are new or different. Checking an unchecked
      // item leaves just toggle-state here, going from 0 to 1.
      for (const auto& [name, value] : now) {
        auto it = before->second.find(name);
        if (it == before->second.end() || it->second != value) changed[name] = value;
      }
      std::vector<std::string> gone;
      // Second direction: names the item no longer has. Removing an accelerator puts "shortcut"
      // here, which comparing the new values alone would miss.
      for (const auto& [name, value] : before->second) {
        if (!now.contains(name)) gone.push_back(name);
      }
      if (!changed.empty()) {
        g_variant_builder_add(&updated, "(i@a{sv})", number, properties_variant(changed, {}));
        properties_changed = true;
      }
      if (!gone.empty()) {
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        for (const auto& name : gone) g_variant_builder_add(&names, "s", name.c_str());
        // Adding the tuple consumes the inner builder, so `names` needs no end or clear call.
        g_variant_builder_add(&removed, "(ias)", number, &names);
        properties_changed = true;
      }
      // Replaced after both comparisons, as they read the old values. From here on this is what
      // the next change is compared with.
      before->second = std::move(now);
    }
    // Built even when nothing will be sent, because this is what ends both builders and frees what
    // they hold. Sinking it gives the result an owner when it is not emitted.
    const Variant update = sink_variant(g_variant_new("(a(ia{sv})a(ias))", &updated, &removed));

    // Stops here and not at the top, so that the map is already current when the menu is exported
    // later.
    if (!registration) return;
    if (properties_changed) emit("ItemsPropertiesUpdated", update.get());
    if (changes.layout) {
      emit("LayoutUpdated", g_variant_new("(ui)", menu->revision(), *changes.layout));
    }
  }

  void emit(const char* signal, GVariant* parameters) {
    // A null destination broadcasts the signal to every listener, since the menu keeps no list of
    // hosts.
    g_dbus_connection_emit_signal(connection.get(), nullptr, path.c_str(), interface_name, signal,
                                  parameters, nullptr);
  }

  // Builds the subtree by recursion. A negative depth means all levels and is passed down as -1;
  // otherwise it counts down to 0, where an item is given with an empty child list. Depth 2 thus
  // gives the item, its children and its grandchildren. The number must be known, so run_call
  // checks the requested parent first.
  GVariant* layout(std::int32_t number, int depth, const std::vector<std::string>& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0) {
      for (std::int32_t child : menu->find(number)->children) {
        g_variant_builder_add(&children, "v", layout(child, depth < 0 ? -1 : depth - 1, names));
      }
    }
    return g_variant_new("(i@a{sv}av)", number, properties_variant(properties.at(number), names),
                         &children);
  }

  // Delivers an event to the item; false when there is no such item. A click chooses an item
  // that can be chosen.
  bool event(std::int32_t number, const char* event_id,
             std::vector<DbusMenu::Choice>& clicked) const {
    // The result tells whether the item exists, not whether the event had an effect: kinds of
    // event other than a click are accepted and ignored.
    if (!find(number)) return false;
    if (g_strcmp0(event_id, "clicked") == 0) {
      // A null choice, as for an item that cannot be chosen, records nothing, and the host still
      // gets a normal reply.
      if (MenuNode::Ptr node = menu->choice(number)) clicked.push_back({number, std::move(node)});
    }
    return true;
  }
};

namespace {

using State = std::shared_ptr<DbusMenu::State>;

BusError unknown_item(std::int32_t number) {
  return {G_DBUS_ERROR_INVALID_ARGS, "no menu item with id " + std::to_string(number)};
}

// For 70 names against a limit of 64 the text reads "70 property names in one call; at most 64".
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
    // insert() reports whether the id was new, so 5, 3, 5 gives 5, 3.
    if (seen.insert(ids[i]).second) out.push_back(ids[i]);
  }
  return out;
}

// Sinks the floating reference, so that the reply owns its value until it is answered.
BusReply reply(GVariant* parameters) { return sink_variant(parameters); }

// Does the work of a call without sending anything or calling the owner: clicks are collected in
// the result for the caller to act on. Both the bus handler and DbusMenu::call come through here.
DbusMenu::CallResult run_call(DbusMenu::State& s, std::string_view method, GVariant* parameters) {
  s.refresh();  // answered from the model as it is now
  DbusMenu::CallResult result;
  auto& clicked = result.clicked;
  // The lambda lets each method return early with a reply or an error, while `clicked` fills up in
  // the result outside it.
  result.reply = [&]() -> BusReply {
    if (method == "GetLayout") {
      gint32 parent = 0;
      gint32 depth = -1;
      GVariant* names = nullptr;
      g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
      // The "@" format returned a new reference, which this releases on every way out, the error
      // returns included.
      const Variant owned_names(names);
      // Counted before strings_of copies the names, so an oversized request costs no copying.
      if (g_variant_n_children(names) > DbusMenu::max_names_per_call) {
        return std::unexpected(
            too_many("property names", g_variant_n_children(names), DbusMenu::max_names_per_call));
      }
      const std::vector<std::string> wanted = strings_of(names);
      if (!s.find(parent)) return std::unexpected(unknown_item(parent));
      return reply(
          g_variant_new("(u@(ia{sv}av))", s.menu->revision(), s.layout(parent, depth, wanted)));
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
        // The map includes the root, so the reply to an empty list has an entry for it too.
        for (const auto& [number, properties] : s.properties) numbers.push_back(number);
      }
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
      for (std::int32_t number : numbers) {
        // An unknown id is left out of the reply; the rest of the group is still answered.
        if (const Properties* properties = s.find(number)) {
          g_variant_builder_add(&builder, "(i@a{sv})", number,
                                properties_variant(*properties, wanted));
        }
      }
      return reply(g_variant_new("(a(ia{sv}))", &builder));
    }
    if (method == "GetProperty") {
      gint32 number = 0;
      const gchar* name = nullptr;
      g_variant_get(parameters, "(i&s)", &number, &name);
      const Properties* properties = s.find(number);
      if (!properties) return std::unexpected(unknown_item(number));
      auto it = properties->find(name);
      if (it == properties->end()) {
        return std::unexpected(
            BusError{G_DBUS_ERROR_INVALID_ARGS,
                     "menu item " + std::to_string(number) + " has no such property"});
      }
      return reply(g_variant_new("(v)", to_variant(it->second)));
    }
    if (method == "Event") {
      gint32 number = 0;
      const gchar* event_id = nullptr;
      // The two nulls skip the event's data and timestamp, which nothing here uses.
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
        // One unknown id does not stop the group: it is listed in the reply and the remaining
        // events are still delivered.
        if (!s.event(number, event_id, clicked)) errors.push_back(number);
      }
      // One choice of an item per call, however often the call names it.
      std::set<std::int32_t> chosen;
      // The first click on each item stays, so clicks on 4, 7, 4 leave 4, 7. Without this a check
      // item named twice would flip back to where it began.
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
        // Unknown ids are returned as errors. The list of needed updates stays empty for the same
        // reason AboutToShow answers false.
        if (!s.find(number)) errors.push_back(number);
      }
      return reply(g_variant_new("(@ai@ai)", ints_variant({}), ints_variant(errors)));
    }
    // GDBus itself turns away methods the interface does not declare, so this answers direct
    // callers of DbusMenu::call.
    return std::unexpected(BusError{G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method"});
  }();
  return result;
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  // The lock also keeps the state alive to the end of this function, even if the owner destroys
  // the DbusMenu from its callback.
  const State state = lock_user_data<DbusMenu::State>(data);
  if (!state) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT,
                                          "the menu is gone");
    return;
  }
  const DbusMenu::CallResult result = run_call(*state, method, parameters);
  answer(invocation, result.reply);
  // The reply is out before the model and the owner hear of the choice, which may change
  // the menu. A check item flips in the model, as in the menu bar.
  const DbusMenu::Activate on_activate = state->on_activate;
  // The result holds its own pointers to the chosen nodes, so the loop can go on when a callback
  // replaces the menu.
  for (const DbusMenu::Choice& choice : result.clicked) {
    MenuNode& node = *choice.node;
    // Flipped before the owner is called, so the callback reads the new state: an unchecked item
    // arrives as checked.
    if (node.kind() == MenuKind::check) node.set_checked(!node.checked());
    if (on_activate) on_activate(node);
  }
}

// The interface's own properties are constants that do not depend on the menu, so the state is not
// looked up.
GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* name, GError**, gpointer) {
  if (g_strcmp0(name, "Version") == 0) return g_variant_new_uint32(3);
  if (g_strcmp0(name, "TextDirection") == 0) return g_variant_new_string("ltr");
  if (g_strcmp0(name, "Status") == 0) return g_variant_new_string("normal");
  if (g_strcmp0(name, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

// There is no setter because the interface declares its properties as read-only.
const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};

}  // namespace

// The state is made shared before show() runs, since a model change from then on leads to
// schedule(), which needs a shared owner.
DbusMenu::DbusMenu(MenuNode::Ptr menu, Activate on_activate) : state_(std::make_shared<State>()) {
  state_->on_activate = std::move(on_activate);
  state_->show(std::move(menu));
}

// Unregistering comes first, while the state still holds the connection and the id it needs.
DbusMenu::~DbusMenu() { unexport(); }

// The existing MenuExport takes the new root and show() is not run again, so the property map
// keeps the old entries to compare with until refresh().
void DbusMenu::set_menu(MenuNode::Ptr menu) { state_->menu->set_menu(std::move(menu)); }

std::expected<void, std::string> DbusMenu::export_on(GDBusConnection* connection,
                                                     const std::string& path) {
  // The earlier export goes before the new one is tried, so a failure below leaves the menu
  // exported nowhere.
  unexport();
  GError* error = nullptr;
  const guint id =
      g_dbus_connection_register_object(connection, path.c_str(), interface_info(), &vtable,
                                        weak_user_data(state_), free_user_data<State>, &error);
  // Zero is GDBus's sign of failure. The message is copied into the result before `owned` frees
  // the error.
  if (id == 0) {
    const Error owned(error);
    return std::unexpected(std::string(error->message));
  }
  // The reference keeps the connection alive for later signals and for unregistering.
  state_->connection = add_ref(connection);
  state_->registration = id;
  state_->path = path;
  return {};
}

void DbusMenu::unexport() {
  // With no registration there is nothing to undo, so this can be called repeatedly. The path
  // stays, but it is read only while registered.
  if (state_->registration) {
    g_dbus_connection_unregister_object(state_->connection.get(), state_->registration);
  }
  state_->registration = 0;
  state_->connection.reset();
}

std::uint32_t DbusMenu::revision() const {
  // Refreshing first counts changes still waiting for the main loop. Though the method is const,
  // this may emit signals.
  state_->refresh();
  return state_->menu->revision();
}

DbusMenu::CallResult DbusMenu::call(std::string_view method, GVariant* parameters) const {
  // Sends no reply and activates nothing; that is left to the caller.
  return run_call(*state_, method, parameters);
}

}  // namespace tolvi::platform::gtk
