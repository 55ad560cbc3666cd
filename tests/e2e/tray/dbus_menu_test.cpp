// The tray icon's menu as a tray host reads it over a real session bus
// (com.canonical.dbusmenu): the layout, the property queries, clicks, and updates.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bus_fixture.hpp"
#include "menu_nodes.hpp"
#include "platform/gtk/status_notifier.hpp"

namespace tolvi::tray_test {
namespace {

using platform::Accelerator;
using platform::MenuItemOptions;
using platform::MenuKind;
using platform::MenuNode;
using platform::Predefined;
using platform::TrayRegistration;
using platform::gtk::StatusNotifierItem;

constexpr const char* menu_interface = "com.canonical.dbusmenu";

// Options of a menu item, with the members `set` sets.
MenuItemOptions options(void (*set)(MenuItemOptions&)) {
  // `set` is a plain function pointer, so the lambdas passed in cannot capture. Whatever they use,
  // such as `picture`, has to live at namespace scope.
  MenuItemOptions made;
  set(made);
  return made;
}

// Six RGBA pixels, 24 bytes. Width and height differ so that a swap shows, and the third pixel is
// blue with alpha 0, so an export that premultiplied or dropped the colour of transparent pixels
// would fail the comparison.
const support::Image picture = image(
    2, 3, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});

// Makes a new node on each call. Putting Quit back into a menu with this therefore inserts a
// different node, not the one that was removed.
MenuNode::Ptr quit_item() {
  return menu_item("quit", "Quit", MenuKind::predefined, options([](MenuItemOptions& o) {
                     o.accelerator = Accelerator{.command = true, .key = "q"};
                     o.predefined = Predefined::quit;
                   }));
}

// The tests address these items by position, so a change in order or number has to be carried into
// the indices, sample_layout and the expected counts. At the top level `more` is child 3 and Quit
// child 4; inside `more`, Picture is child 1 and Reload child 2.
MenuNode::Ptr sample_menu() {
  return menu({
      menu_item("open", "Open_File", MenuKind::normal, options([](MenuItemOptions& o) {
                  o.accelerator = Accelerator{.command = true, .key = "o"};
                })),
      menu_item("sep", "", MenuKind::separator),
      menu_item("dark", "Dark mode", MenuKind::check,
                options([](MenuItemOptions& o) { o.checked = true; })),
      submenu("more", "More",
              {menu_item("about", "About", MenuKind::normal,
                         options([](MenuItemOptions& o) { o.enabled = false; })),
               menu_item("pic", "Picture", MenuKind::icon,
                         options([](MenuItemOptions& o) { o.icon = picture; })),
               menu_item("reload", "Reload", MenuKind::normal, options([](MenuItemOptions& o) {
                           // All four modifiers at once are expected as Control, Alt, Shift and
                           // Super, while `command` alone, as on Open and Quit, is expected as
                           // Control.
                           o.accelerator = Accelerator{.shift = true,
                                                       .control = true,
                                                       .alt = true,
                                                       .command = true,
                                                       .key = "F5"};
                         }))}),
      quit_item(),
      menu_item("predefined-sep", "", MenuKind::predefined,
                options([](MenuItemOptions& o) { o.predefined = Predefined::separator; })),
  });
}

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Data that yields no image, or an image without alpha, gives an empty 0x0 result. describe() then
// prints "png 0x0" and the comparison fails there.
Decoded decode_png(GVariant* bytes) {
  gsize size = 0;
  // Element size 1 reads the value as an array of bytes. The data stays owned by the variant.
  const void* data = g_variant_get_fixed_array(bytes, &size, 1);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(data), size, nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  Decoded image;
  if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
      pixbuf && gdk_pixbuf_get_has_alpha(pixbuf)) {
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (std::uint32_t y = 0; y < image.height; ++y) {
      // Rows are copied one at a time because the rowstride may exceed width * 4; the padding must
      // not end up in `rgba`.
      const guint8* row = pixels + y * gdk_pixbuf_get_rowstride(pixbuf);
      image.rgba.insert(image.rgba.end(), row, row + image.width * 4);
    }
  }
  // The loader owns the pixbuf, so the pixels have to be copied out before this.
  g_object_unref(loader);
  return image;
}

// One line per item of a layout, indented by depth: its properties in name order as GVariant
// text, except icon-data, which shows as the size of the PNG it holds.
std::string describe(GVariant* layout, int depth = 0) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  // "@" hands out both containers as variants with references of their own, which are released at
  // the end of the function.
  g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
  // The map sorts by name, so the text does not depend on the order in which the properties were
  // sent.
  std::map<std::string, std::string> shown;
  GVariantIter iter;
  g_variant_iter_init(&iter, properties);
  const gchar* name = nullptr;
  GVariant* value = nullptr;
  // `name` is borrowed from the container, while each `value` comes with a new reference that is
  // released at the end of the turn.
  while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
    if (g_strcmp0(name, "icon-data") == 0) {
      const Decoded png = decode_png(value);
      shown[name] = "png " + std::to_string(png.width) + "x" + std::to_string(png.height);
    } else {
      shown[name] = print(value);
    }
    g_variant_unref(value);
  }
  std::string line(std::size_t(depth) * 2, ' ');
  line += "{";
  // An item with none of the requested properties still gets a line, "{}", so line positions keep
  // matching item positions.
  for (const auto& [n, v] : shown) line += (line.back() == '{' ? "" : ", ") + n + ": " + v;
  line += "}\n";
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Children travel as an array of boxed variants, so each is unboxed once before it has the
    // (id, properties, children) form that the recursion expects.
    Variant boxed(g_variant_get_child_value(children, i));
    Variant child(g_variant_get_variant(boxed.get()));
    line += describe(child.get(), depth + 1);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return line;
}

// The item ids of a layout in layout order, the root first.
void collect_ids(GVariant* layout, std::vector<std::int32_t>& ids) {
  gint32 id = 0;
  GVariant* children = nullptr;
  g_variant_get(layout, "(i@a{sv}@av)", &id, nullptr, &children);
  ids.push_back(id);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    Variant boxed(g_variant_get_child_value(children, i));
    Variant child(g_variant_get_variant(boxed.get()));
    collect_ids(child.get(), ids);
  }
  g_variant_unref(children);
}

// The client member connects while the fixture is being constructed, so the private bus has to be
// running before any of these tests begins. Each test gets a fresh model, client and item.
class DbusMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::TrayIconSetup setup;
    setup.id = "menu-test";
    // The item receives the same node pointers that the test keeps in `model`, so edits made
    // through `model` are edits to the exported menu.
    setup.menu = model;
    item = std::make_unique<StatusNotifierItem>(std::move(setup), [this](const MenuNode& chosen) {
      // The id is recorded before the hook runs. The hook sees the node in the state it has at the
      // moment of the activation.
      activations.push_back(chosen.id());
      if (on_activation) on_activation(chosen);
    });
    // The fixture runs no watcher, so the item is expected to end up waiting for a host. The tests
    // then reach it directly by its bus name.
    ASSERT_TRUE(
        run_until([&] { return item->registration() == TrayRegistration::waiting_for_host; }));
    // The menu's path is read from the item's own Menu property, as a host would find it, and
    // every later call uses that answer.
    auto path = client.get(item->bus_name(), StatusNotifierItem::object_path,
                           "org.kde.StatusNotifierItem", "Menu");
    ASSERT_TRUE(path) << path.error();
    menu_path = g_variant_get_string(path->get(), nullptr);
    ASSERT_EQ(menu_path, "/MenuBar");
  }

  // The call consumes the floating `arguments`, so each variant built for it serves one call only.
  std::expected<Variant, std::string> call(const char* method, GVariant* arguments) {
    return client.call(item->bus_name(), menu_path, menu_interface, method, arguments);
  }

  // (revision, layout) of GetLayout.
  std::pair<std::uint32_t, Variant> layout(std::int32_t parent = 0, std::int32_t depth = -1,
                                           std::vector<const char*> names = {}) {
    // "^as" takes a null-terminated array. With the defaults the query covers the root, all levels
    // and, as no names are given, every property.
    names.push_back(nullptr);
    auto reply = call("GetLayout", g_variant_new("(ii^as)", parent, depth, names.data()));
    if (!reply) {
      ADD_FAILURE() << reply.error();
      // The failure is recorded but does not stop the test, so callers assert that the tree is set
      // before they read it.
      return {0, nullptr};
    }
    guint32 revision = 0;
    GVariant* tree = nullptr;
    g_variant_get(reply->get(), "(u@(ia{sv}av))", &revision, &tree);
    // "@" gives the tree a reference of its own, so it stays valid after the reply is freed.
    return {revision, Variant(tree)};
  }

  // Numeric ids in layout order: 0 (root), open, sep, dark, more, about, pic, reload, quit,
  // predefined-sep for the sample menu.
  std::vector<std::int32_t> ids() {
    std::vector<std::int32_t> out;
    collect_ids(layout().second.get(), out);
    return out;
  }

  // Returns only after the menu has answered. Tests read `activations` straight afterwards and so
  // rely on a choice being delivered before the reply. The event's data and timestamp are plain
  // zeros.
  void click(std::int32_t id, const char* event = "clicked") {
    auto reply = call("Event", g_variant_new("(isvu)", id, event, g_variant_new_int32(0), 0u));
    EXPECT_TRUE(reply) << reply.error();
  }

  MenuNode::Ptr model = sample_menu();
  std::vector<std::string> activations;
  std::function<void(const MenuNode&)> on_activation;
  BusClient client;
  // Declared after the state its callback touches, so it is destroyed before `on_activation`,
  // `activations` and `model`.
  std::unique_ptr<StatusNotifierItem> item;
  std::string menu_path;
};

// The format is that of describe(): names sorted, two spaces per level. The underscore in
// "Open_File" is doubled because dbusmenu reads a single one as a mnemonic mark. Both separators,
// the plain and the predefined one, look the same and carry no label or enabled state.
constexpr const char* sample_layout =
    "{children-display: 'submenu'}\n"
    "  {enabled: true, label: 'Open__File', shortcut: [['Control', 'o']], type: 'standard', "
    "visible: true}\n"
    "  {type: 'separator', visible: true}\n"
    "  {enabled: true, label: 'Dark mode', toggle-state: 1, toggle-type: 'checkmark', type: "
    "'standard', visible: true}\n"
    "  {children-display: 'submenu', enabled: true, label: 'More', type: 'standard', visible: "
    "true}\n"
    "    {enabled: false, label: 'About', type: 'standard', visible: true}\n"
    "    {enabled: true, icon-data: png 2x3, label: 'Picture', type: 'standard', visible: true}\n"
    "    {enabled: true, label: 'Reload', shortcut: [['Control', 'Alt', 'Shift', 'Super', 'F5']], "
    "type: 'standard', visible: true}\n"
    "  {enabled: true, label: 'Quit', shortcut: [['Control', 'q']], type: 'standard', visible: "
    "true}\n"
    "  {type: 'separator', visible: true}\n";

TEST_F(DbusMenuTest, LayoutMatchesTheMenu) {
  auto [revision, tree] = layout();
  ASSERT_TRUE(tree);
  EXPECT_EQ(describe(tree.get()), sample_layout);
  const std::vector<std::int32_t> numbers = ids();
  // The root, six top-level items and three items inside `more`.
  ASSERT_EQ(numbers.size(), 10u);
  EXPECT_EQ(numbers[0], 0);
  EXPECT_EQ(std::set<std::int32_t>(numbers.begin(), numbers.end()).size(), numbers.size())
      << "ids are unique";

  // The icon travels as a PNG of the item's own pixels.
  auto icon = call("GetProperty", g_variant_new("(is)", numbers[6], "icon-data"));
  ASSERT_TRUE(icon) << icon.error();
  // GetProperty replies with a tuple around a boxed value, so the bytes are two steps in: first
  // the tuple's child, then the variant's content.
  Variant bytes(g_variant_get_child_value(icon->get(), 0));
  Variant unboxed(g_variant_get_variant(bytes.get()));
  const Decoded decoded = decode_png(unboxed.get());
  EXPECT_EQ(decoded.width, picture.width());
  EXPECT_EQ(decoded.height, picture.height());
  // describe() compares only the size of the image, so this is where the colours and alpha values
  // themselves are checked.
  EXPECT_EQ(decoded.rgba, std::vector<std::uint8_t>(picture.rgba().begin(), picture.rgba().end()));
}

TEST_F(DbusMenuTest, LayoutQueriesHonourParentDepthAndPropertyNames) {
  const std::vector<std::int32_t> n = ids();
  const std::int32_t more = n[4];
  struct Case {
    const char* what;
    std::int32_t parent;
    std::int32_t depth;
    std::vector<const char*> names;
    std::string expected;
  };
  // Depth 0 returns the item without its children, 1 adds its direct children and -1 the whole
  // subtree. With only "label" requested, the root and the separators come back as "{}", and
  // `more` appears without its items because they are one level too deep.
  const std::vector<Case> cases = {
      {"a submenu alone",
       more,
       0,
       {},
       "{children-display: 'submenu', enabled: true, label: 'More', type: 'standard', visible: "
       "true}\n"},
      {"one level of labels",
       0,
       1,
       {"label"},
       "{}\n  {label: 'Open__File'}\n  {}\n  {label: 'Dark mode'}\n  {label: 'More'}\n"
       "  {label: 'Quit'}\n  {}\n"},
      {"a submenu with its items",
       more,
       -1,
       {"enabled", "type"},
       "{enabled: true, type: 'standard'}\n  {enabled: false, type: 'standard'}\n"
       "  {enabled: true, type: 'standard'}\n  {enabled: true, type: 'standard'}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [revision, tree] = layout(c.parent, c.depth, c.names);
    ASSERT_TRUE(tree);
    EXPECT_EQ(describe(tree.get()), c.expected);
  }
  const gchar* const none[] = {nullptr};
  // An unknown parent has to be an error, not an empty layout.
  EXPECT_FALSE(call("GetLayout", g_variant_new("(ii^as)", 9999, -1, none)));
}

TEST_F(DbusMenuTest, PropertyQueriesAnswerForKnownItemsOnly) {
  const std::vector<std::int32_t> n = ids();
  const std::int32_t dark = n[3];
  const std::int32_t quit = n[8];
  // The answer follows the order of the request. The unknown 9999 is left out without failing the
  // call, and Quit shows only its label because it has no toggle state.
  const std::string group = "([(" + std::to_string(dark) +
                            ", {'label': <'Dark mode'>, 'toggle-state': <1>}), (" +
                            std::to_string(quit) + ", {'label': <'Quit'>})],)";
  struct Case {
    const char* method;
    GVariant* arguments;
    std::string reply;  // GVariant text; empty: an error
  };
  const gint32 wanted[] = {dark, 9999, quit};
  const gchar* const names[] = {"label", "toggle-state", nullptr};
  const gint32 to_show[] = {0, 9999};
  // AboutToShow answers false when the host need not read the menu again. The group form returns
  // two lists, ids needing an update and unknown ids, so 0 appears in neither and 9999 in the
  // second.
  const std::vector<Case> cases = {
      {"GetGroupProperties",
       g_variant_new("(@ai^as)",
                     g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, wanted, 3, sizeof(gint32)),
                     names),
       group},
      {"GetProperty", g_variant_new("(is)", dark, "toggle-state"), "(<1>,)"},
      {"GetProperty", g_variant_new("(is)", dark, "toggle-type"), "(<'checkmark'>,)"},
      {"GetProperty", g_variant_new("(is)", dark, "no-such-property"), ""},
      {"GetProperty", g_variant_new("(is)", 9999, "label"), ""},
      {"AboutToShow", g_variant_new("(i)", 0), "(false,)"},
      {"AboutToShow", g_variant_new("(i)", 9999), ""},
      {"AboutToShowGroup",
       g_variant_new("(@ai)",
                     g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, to_show, 2, sizeof(gint32))),
       "(@ai [], [9999])"},
  };
  for (const Case& c : cases) {
    // The arguments are printed before the call because the call consumes them.
    SCOPED_TRACE(std::string(c.method) + " " + print(c.arguments));
    auto reply = call(c.method, c.arguments);
    if (c.reply.empty()) {
      EXPECT_FALSE(reply) << print(reply ? reply->get() : nullptr);
    } else {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(print(reply->get()), print(parse(c.reply).get()));
    }
  }

  const std::vector<std::pair<const char*, const char*>> interface_properties = {
      {"Version", "uint32 3"},
      {"TextDirection", "'ltr'"},
      {"Status", "'normal'"},
      {"IconThemePath", "@as []"},
  };
  for (const auto& [name, text] : interface_properties) {
    auto value = client.get(item->bus_name(), menu_path, menu_interface, name);
    ASSERT_TRUE(value) << name << ": " << value.error();
    // Printed with type annotations, so a Version sent as a signed integer would not match "uint32
    // 3".
    EXPECT_EQ(print(value->get()), print(parse(text).get())) << name;
  }
}

TEST_F(DbusMenuTest, ClickedDeliversTheItemsIdOnlyForItemsThatCanBeChosen) {
  const std::vector<std::int32_t> n = ids();
  // open, sep, dark, more, about (disabled), pic, reload, quit, predefined-sep
  struct Case {
    std::int32_t id;
    const char* event;
  };
  // Twelve events, of which five may activate something. The separators, the submenu and the
  // disabled item ignore a click, and events other than "clicked" choose nothing even on an item
  // that can be chosen.
  const std::vector<Case> cases = {
      {n[1], "clicked"}, {n[2], "clicked"}, {n[3], "clicked"}, {n[4], "clicked"},
      {n[5], "clicked"}, {n[6], "clicked"}, {n[7], "clicked"}, {n[8], "clicked"},
      {n[9], "clicked"}, {n[1], "hovered"}, {n[1], "opened"},  {n[4], "closed"},
  };
  for (const Case& c : cases) click(c.id, c.event);
  EXPECT_EQ(activations, (std::vector<std::string>{"open", "dark", "pic", "reload", "quit"}));

  activations.clear();
  // A single event for an unknown id fails the whole call, unlike the group below.
  EXPECT_FALSE(call("Event", g_variant_new("(isvu)", 9999, "clicked", g_variant_new_int32(0), 0u)));
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  // The unknown id sits between two good ones to show that it does not stop those after it: it is
  // reported back, while "open" and "quit" are both delivered in order.
  for (std::int32_t id : {n[1], 9999, n[8]}) {
    g_variant_builder_add(&events, "(isvu)", id, "clicked", g_variant_new_int32(0), 0u);
  }
  auto group = call("EventGroup", g_variant_new("(a(isvu))", &events));
  ASSERT_TRUE(group) << group.error();
  EXPECT_EQ(print(group->get()), print(parse("([9999],)").get()));
  EXPECT_EQ(activations, (std::vector<std::string>{"open", "quit"}));
}

// Any process of the session may call the menu: what one call asks for or delivers is
// bounded by the menu, however often it names an item, and an over-large call is refused.
TEST_F(DbusMenuTest, ACallCannotAskForOrDeliverMoreThanTheMenuHolds) {
  const std::vector<std::int32_t> n = ids();
  const std::int32_t open = n[1];
  const std::int32_t dark = n[3];
  // The variant copies the ids, so the local vector may go out of scope.
  const auto repeated = [](std::int32_t id, std::size_t count) {
    const std::vector<gint32> ids(count, id);
    return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids.data(), ids.size(), sizeof(gint32));
  };
  const auto clicks = [](std::int32_t id, std::size_t count) {
    GVariantBuilder events;
    g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
    for (std::size_t i = 0; i < count; ++i) {
      g_variant_builder_add(&events, "(isvu)", id, "clicked", g_variant_new_int32(0), 0u);
    }
    return g_variant_builder_end(&events);
  };
  const gchar* const state[] = {"toggle-state", nullptr};
  const std::string dark_state = "([(" + std::to_string(dark) + ", {'toggle-state': <1>})],)";
  struct Case {
    const char* what;
    const char* method;
    GVariant* arguments;
    std::string reply;  // GVariant text; empty: an error
    std::vector<std::string> activations;
  };
  // A thousand repeats are accepted and collapse to one answer, and three clicks in one call
  // choose the item once. The large calls stay within D-Bus's own limits (200,000 ids are 800,000
  // bytes, against 64 MiB for an array), so the refusal has to come from the menu.
  const std::vector<Case> cases = {
      {"one id a thousand times",
       "GetGroupProperties",
       g_variant_new("(@ai^as)", repeated(dark, 1000), state),
       dark_state,
       {}},
      {"one id 200,000 times",
       "GetGroupProperties",
       g_variant_new("(@ai^as)", repeated(dark, 200000), state),
       "",
       {}},
      {"three clicks on one item",
       "EventGroup",
       g_variant_new("(@a(isvu))", clicks(open, 3)),
       "(@ai [],)",
       {"open"}},
      {"200,000 clicks on one item",
       "EventGroup",
       g_variant_new("(@a(isvu))", clicks(open, 200000)),
       "",
       {}},
      {"an unknown id a thousand times",
       "AboutToShowGroup",
       g_variant_new("(@ai)", repeated(9999, 1000)),
       "(@ai [], [9999])",
       {}},
      {"200,000 ids", "AboutToShowGroup", g_variant_new("(@ai)", repeated(9999, 200000)), "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The list collects over the whole test, so it is emptied to show what this case alone
    // delivers.
    activations.clear();
    auto reply = call(c.method, c.arguments);
    if (c.reply.empty()) {
      ASSERT_FALSE(reply) << "a reply of " << g_variant_get_size(reply->get()) << " bytes";
      // Checks the reason as well as the failure. The error name is in the text because
      // BusClient::call() puts it in front of the message.
      EXPECT_NE(reply.error().find("LimitsExceeded"), std::string::npos) << reply.error();
    } else {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(print(reply->get()), print(parse(c.reply).get()));
    }
    EXPECT_EQ(activations, c.activations);
  }
  // The item is still on the bus and its menu answers.
  EXPECT_EQ(ids(), n);
}

// The export reads the model itself: a change to a node reaches the host without the menu
// being handed over again, the changes of one turn of the loop in one signal, for just the
// items and properties that changed.
TEST_F(DbusMenuTest, ChangedItemsKeepTheirIdsAndTheHostHearsOfEachChange) {
  const std::vector<std::int32_t> before = ids();
  // The baseline revision: property changes must leave it alone, and each layout signal below is
  // expected to raise it by one.
  const auto [revision, unused] = layout();
  const std::string open = std::to_string(before[1]);
  const std::string dark = std::to_string(before[3]);
  const std::string pic = std::to_string(before[6]);
  const std::string quit = std::to_string(before[8]);
  const MenuNode::Ptr more = model->children()[3];

  struct Step {
    const char* what;
    std::function<void()> change;
    const char* signal;
    std::string arguments;  // GVariant text
  };
  // The steps run in order on the same menu, so each starts from the state the one before left.
  // The signal carries two lists: items with their new values, and items with the names of
  // properties that no longer exist.
  const std::vector<Step> steps = {
      {"text and check state",
       [&] {
         model->children()[0]->set_text("Open");
         model->children()[2]->set_checked(false);
       },
       "ItemsPropertiesUpdated",
       "([(" + open + ", {'label': <'Open'>}), (" + dark +
           ", {'toggle-state': <0>})], @a(ias) [])"},
      {"an icon goes, an item is disabled",
       [&] {
         // Removing the icon takes its property away, so `pic` is in the second list by name only.
         // Disabling Quit changes a value, so it is in the first.
         more->children()[1]->set_icon(std::nullopt);
         model->children()[4]->set_enabled(false);
       },
       "ItemsPropertiesUpdated",
       "([(" + quit + ", {'enabled': <false>})], [(" + pic + ", ['icon-data'])])"},
      {"an accelerator and a text changed and changed back",
       [&] {
         // Reload ends the turn with the text it began with, so it must not be mentioned. What is
         // reported is the difference from the last known state, not the number of setter calls.
         // Only the lost shortcut of "open" remains.
         model->children()[0]->set_accelerator(std::nullopt);
         more->children()[2]->set_text("Again");
         more->children()[2]->set_text("Reload");
       },
       "ItemsPropertiesUpdated", "(@a(ia{sv}) [], [(" + open + ", ['shortcut'])])"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Without this, wait_signal() would accept the signal of the previous step.
    client.signals().clear();
    step.change();
    const int index = client.wait_signal(step.signal, menu_path);
    ASSERT_GE(index, 0);
    EXPECT_EQ(print(client.signals()[index].parameters.get()), print(parse(step.arguments).get()));
    EXPECT_EQ(
        std::count_if(client.signals().begin(), client.signals().end(),
                      [](const auto& signal) { return signal.member == "ItemsPropertiesUpdated"; }),
        1);
    // A changed property is no change of layout: there is no LayoutUpdated, the revision stays and
    // the ids keep their values.
    EXPECT_FALSE(client.has_signal("LayoutUpdated", menu_path));
    EXPECT_EQ(layout().first, revision);
    EXPECT_EQ(ids(), before);
  }

  // An item joins the submenu: a new layout revision, for the submenu; the items that stayed
  // keep their ids and the new one gets an id never used before.
  client.signals().clear();
  ASSERT_TRUE(more->append(menu_item("new", "New")));
  int index = client.wait_signal("LayoutUpdated", menu_path);
  ASSERT_GE(index, 0);
  // The signal names the submenu that changed, so a host can read just that part again: before[4]
  // is the id of `more`.
  EXPECT_EQ(print(client.signals()[index].parameters.get()),
            print(parse("(uint32 " + std::to_string(revision + 1) + ", " +
                        std::to_string(before[4]) + ")")
                      .get()));
  // Quit goes as well: the change is the whole menu's.
  client.signals().clear();
  // Child 4 is Quit. This removal concerns the root and the append below concerns `more`, both in
  // one turn. They are expected as one signal for their common parent, 0, with the revision raised
  // once, to revision + 2 in total.
  ASSERT_TRUE(model->remove_at(4));
  ASSERT_TRUE(more->append(menu_item("newer", "Newer")));
  index = client.wait_signal("LayoutUpdated", menu_path);
  ASSERT_GE(index, 0);
  EXPECT_EQ(print(client.signals()[index].parameters.get()),
            print(parse("(uint32 " + std::to_string(revision + 2) + ", 0)").get()));
  EXPECT_EQ(layout().first, revision + 2);
  const std::vector<std::int32_t> after = ids();
  // Ten entries before, less Quit, plus the two new items.
  ASSERT_EQ(after.size(), 11u);  // ..., reload, new, newer, predefined-sep
  // before[8], Quit's id, is missing, and the last separator keeps before[9] although it now
  // stands at index 10. Entries 8 and 9 are taken from `after` itself, since their values are free
  // as long as they are new, which the two counts below check.
  const std::vector<std::int32_t> kept = {before[0], before[1], before[2], before[3],
                                          before[4], before[5], before[6], before[7],
                                          after[8],  after[9],  before[9]};
  EXPECT_EQ(after, kept);
  EXPECT_EQ(std::count(before.begin(), before.end(), after[8]), 0);
  EXPECT_EQ(std::count(before.begin(), before.end(), after[9]), 0);

  // Quit comes back as a new item.
  ASSERT_TRUE(model->insert(4, quit_item()));
  const std::vector<std::int32_t> again = ids();
  ASSERT_EQ(again.size(), 12u);  // ..., reload, new, newer, quit, predefined-sep
  // At index 10 is Quit again, as a new node. Its id must be neither the one the old Quit had nor
  // any other handed out before, so a host with stale ids cannot hit the wrong item.
  EXPECT_EQ(std::count(before.begin(), before.end(), again[10]), 0);
  EXPECT_EQ(std::count(after.begin(), after.end(), again[10]), 0);
}

// A check item chosen in the tray flips in the model before its owner hears of the choice,
// as in the menu bar, and the host hears of its new state.
TEST_F(DbusMenuTest, AClickFlipsACheckItemInTheModel) {
  std::vector<bool> seen;
  // Records the check state from inside the activation callback, which is what shows that the flip
  // came first.
  on_activation = [&](const MenuNode& chosen) { seen.push_back(chosen.checked()); };
  const std::int32_t dark = ids()[3];
  // The sample item starts checked, so the first click has to leave it unchecked and the second
  // checked again.
  for (const auto& [checked, state] : {std::pair{false, "(<0>,)"}, std::pair{true, "(<1>,)"}}) {
    SCOPED_TRACE(checked);
    client.signals().clear();
    click(dark);
    const int index = client.wait_signal("ItemsPropertiesUpdated", menu_path);
    ASSERT_GE(index, 0);
    EXPECT_EQ(print(client.signals()[index].parameters.get()),
              print(parse("([(" + std::to_string(dark) + ", {'toggle-state': <" +
                          (checked ? "1" : "0") + ">})], @a(ias) [])")
                        .get()));
    EXPECT_EQ(model->children()[2]->checked(), checked);
    // The host can also ask for the state, and that answer has to agree with the signal and the
    // model.
    auto got = call("GetProperty", g_variant_new("(is)", dark, "toggle-state"));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(print(got->get()), state);
  }
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  EXPECT_EQ(activations, (std::vector<std::string>{"dark", "dark"}));
}

// Items are told apart by the node they show and where: items sharing an id are distinct,
// and one keeps its id when another with the same id goes.
TEST_F(DbusMenuTest, ItemsSharingAnIdAreStillDistinctItems) {
  model = menu({menu_item("same", "First"), menu_item("same", "Second")});
  // Assigning `model` changes only the test's own pointer; the item goes on showing the old menu
  // until it is given the new one.
  item->set_menu(model);
  const std::vector<std::int32_t> n = ids();
  ASSERT_EQ(n.size(), 3u);
  EXPECT_NE(n[1], n[2]);
  click(n[2]);
  click(n[1]);
  // Both clicks report the same string, so this shows that each numeric id leads to an item, not
  // which one. The label query at the end tells the two apart.
  EXPECT_EQ(activations, (std::vector<std::string>{"same", "same"}));
  model->children()[0]->set_text("Renamed");
  EXPECT_EQ(ids(), n);
  ASSERT_TRUE(model->remove_at(0));
  // Second moves up to the first place but keeps n[2]. Numbering by position would have given it
  // First's id.
  EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, n[2]}));
  auto label = call("GetProperty", g_variant_new("(is)", n[2], "label"));
  ASSERT_TRUE(label) << label.error();
  EXPECT_EQ(print(label->get()), "(<'Second'>,)");
  // The id of the removed item has to be unknown now instead of answering for the item that
  // remains.
  EXPECT_FALSE(call("GetProperty", g_variant_new("(is)", n[1], "label")));
}

// The same node at two places of the menu shows at both, each with an id of its own.
TEST_F(DbusMenuTest, ANodeAtTwoPlacesShowsAtBoth) {
  const MenuNode::Ptr shared = menu_item("shared", "Shared");
  // Both places hold the same node pointer, not two nodes with equal contents.
  model = menu({shared, submenu("sub", "Sub", {shared})});
  item->set_menu(model);
  const std::vector<std::int32_t> n = ids();  // root, shared, sub, shared
  ASSERT_EQ(n.size(), 4u);
  EXPECT_NE(n[1], n[3]);
  client.signals().clear();
  shared->set_text("Changed");
  const int index = client.wait_signal("ItemsPropertiesUpdated", menu_path);
  ASSERT_GE(index, 0);
  // One set_text() gives one signal with an entry for each place, in layout order.
  EXPECT_EQ(print(client.signals()[index].parameters.get()),
            print(parse("([(" + std::to_string(n[1]) + ", {'label': <'Changed'>}), (" +
                        std::to_string(n[3]) + ", {'label': <'Changed'>})], @a(ias) [])")
                      .get()));
  // A click on the nested copy is delivered as the shared node, so the owner does not learn which
  // place was clicked.
  click(n[3]);
  EXPECT_EQ(activations, std::vector<std::string>{"shared"});
}

TEST_F(DbusMenuTest, AMenuRemovedAndGivenAgainIsExportedAgain) {
  item->set_menu(nullptr);
  const gchar* const none[] = {nullptr};
  // Without a menu even the root, id 0, is no longer answered for.
  EXPECT_FALSE(call("GetLayout", g_variant_new("(ii^as)", 0, -1, none)));
  item->set_menu(model);
  auto [revision, tree] = layout();
  ASSERT_TRUE(tree);
  // The whole sample layout has to be back from the same nodes. The ids are not compared here.
  EXPECT_EQ(describe(tree.get()), sample_layout);
}

}  // namespace
}  // namespace tolvi::tray_test
