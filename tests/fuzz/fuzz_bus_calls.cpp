// What any process of the session bus can send the program: method calls to the tray item
// (org.kde.StatusNotifierItem), its menu (com.canonical.dbusmenu) and the single-instance
// name (org.freedesktop.Application), run through the handlers without a bus.
//
// Input: the first byte picks the method; the rest is its arguments, serialized as GVariant
// data of the method's signature and brought to normal form, as the bus delivers them (the
// bus only passes on well-formed values of the signature the interface declares).
//
// Properties: every call is answered with a reply of the method's reply signature or with
// an error, never both; a menu reply names each item at most once and no item the menu does
// not hold; a call chooses only items that can be chosen, each at most once; an
// Activate call is refused only when over-large, and what it accepts is a sane startup id.

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/activation.hpp"
#include "platform/gtk/dbus_menu.hpp"
#include "platform/gtk/status_notifier.hpp"

using namespace tolvi::platform;
using namespace tolvi::platform::gtk;

namespace {

enum class Target { menu, item, application };

// Options of a menu item, with the members `set` sets.
MenuItemOptions options(void (*set)(MenuItemOptions&)) {
  MenuItemOptions made;
  set(made);
  return made;
}

struct Method {
  Target target;
  const char* name;
  const char* arguments;  // the signature of its parameters
  const char* reply;      // the menu's reply signature
};

constexpr Method methods[] = {
    {Target::menu, "GetLayout", "(iias)", "(u(ia{sv}av))"},
    {Target::menu, "GetGroupProperties", "(aias)", "(a(ia{sv}))"},
    {Target::menu, "GetProperty", "(is)", "(v)"},
    {Target::menu, "Event", "(isvu)", "()"},
    {Target::menu, "EventGroup", "(a(isvu))", "(ai)"},
    {Target::menu, "AboutToShow", "(i)", "(b)"},
    {Target::menu, "AboutToShowGroup", "(ai)", "(aiai)"},
    {Target::item, "Activate", "(ii)", nullptr},
    {Target::item, "SecondaryActivate", "(ii)", nullptr},
    {Target::item, "ContextMenu", "(ii)", nullptr},
    {Target::item, "Scroll", "(is)", nullptr},
    {Target::application, "Activate", "(a{sv})", nullptr},
};

MenuNode::Ptr item(std::string id, std::string text, MenuKind kind = MenuKind::normal,
                   MenuItemOptions options = {}) {
  options.text = std::move(text);
  return MenuNode::make(kind, std::move(id), std::move(options));
}

// A menu with every kind of item, two sharing an id, and a disabled one.
MenuNode::Ptr sample_menu() {
  MenuNode::Ptr menu = item("tray", "", MenuKind::menu);
  MenuNode::Ptr more = item("more", "More", MenuKind::submenu);
  for (auto child : {item("about", "About", MenuKind::normal,
                          options([](MenuItemOptions& o) { o.enabled = false; })),
                     item("same", "Again"), item("sep", "", MenuKind::separator)}) {
    (void)more->append(child);
  }
  for (auto child : {item("open", "Open_File"),
                     item("dark", "Dark mode", MenuKind::check,
                          options([](MenuItemOptions& o) { o.checked = true; })),
                     more, item("same", "Same"),
                     item("quit", "Quit", MenuKind::predefined, options([](MenuItemOptions& o) {
                            o.accelerator = Accelerator{.command = true, .key = "q"};
                            o.predefined = Predefined::quit;
                          }))}) {
    (void)menu->append(child);
  }
  return menu;
}

const std::set<std::string> clickable = {"open", "dark", "same", "quit"};
constexpr std::size_t menu_entries = 9;  // the root and eight items

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

void check_menu_reply(const Method& method, const DbusMenu::CallResult& result) {
  if (result.reply) {
    if (!*result.reply ||
        !g_variant_is_of_type(result.reply->get(), G_VARIANT_TYPE(method.reply))) {
      fail("a menu reply of the wrong type");
    }
  }
  std::set<std::int32_t> chosen;
  for (const DbusMenu::Choice& choice : result.clicked) {
    if (!choice.node || !clickable.contains(choice.node->id())) {
      fail("an item that cannot be chosen was chosen");
    }
    if (!chosen.insert(choice.number).second) fail("an item chosen twice by one call");
  }
  if (std::string_view(method.name) != "EventGroup" && result.clicked.size() > 1) {
    fail("more than one choice from one event");
  }
  if (!result.reply && !result.clicked.empty()) fail("a refused call chose an item");
  if (std::string_view(method.name) == "GetGroupProperties" && result.reply) {
    GVariant* entries = g_variant_get_child_value(result.reply->get(), 0);
    const gsize count = g_variant_n_children(entries);
    std::set<gint32> seen;
    for (gsize i = 0; i < count; ++i) {
      gint32 id = 0;
      g_variant_get_child(entries, i, "(i@a{sv})", &id, nullptr);
      if (!seen.insert(id).second) fail("an item named twice in a reply");
    }
    g_variant_unref(entries);
    if (count > menu_entries) fail("a reply larger than the menu");
  }
}

void check_activate(GVariant* parameters) {
  const auto request = read_activate(parameters);
  if (!request) {
    if (g_variant_get_size(parameters) <= max_activate_size) fail("a small Activate refused");
    return;
  }
  for (const std::string* id : {&request->desktop_startup_id, &request->activation_token}) {
    if (!id->empty() && !acceptable_startup_id(*id)) fail("an unacceptable startup id taken");
  }
  for (const bool wayland : {false, true}) {
    const std::string chosen = presentation_id(*request, wayland);
    if (chosen != request->desktop_startup_id && chosen != request->activation_token) {
      fail("a presentation id that did not come");
    }
  }
  // What a launch forwards reads back the same.
  GVariant* again = g_variant_ref_sink(
      g_variant_new("(@a{sv})", launch_platform_data(request->desktop_startup_id.c_str(),
                                                     request->activation_token.c_str())));
  const auto reread = read_activate(again);
  g_variant_unref(again);
  if (!reread || reread->desktop_startup_id != request->desktop_startup_id ||
      reread->activation_token != request->activation_token) {
    fail("forwarded platform data does not read back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static DbusMenu* menu = [] { return new DbusMenu(sample_menu(), [](const MenuNode&) {}); }();
  if (size == 0) return 0;
  const Method& method = methods[data[0] % std::size(methods)];
  GBytes* bytes = g_bytes_new(data + 1, size - 1);
  GVariant* raw =
      g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(method.arguments), bytes, FALSE));
  g_bytes_unref(bytes);
  GVariant* parameters = g_variant_get_normal_form(raw);  // a full reference
  g_variant_unref(raw);

  switch (method.target) {
    case Target::menu:
      check_menu_reply(method, menu->call(method.name, parameters));
      break;
    case Target::item:
      if (!read_item_call(method.name, parameters)) fail("an item call refused");
      break;
    case Target::application:
      check_activate(parameters);
      break;
  }
  g_variant_unref(parameters);
  return 0;
}
