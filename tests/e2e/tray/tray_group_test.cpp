// The tray group from a hosted page, through the real shell, as a tray host sees it: the page
// calls plugin:tray|..., and this test reads the icon back over the session bus of its own
// (a dbus-daemon that the whole executable runs on), with a test StatusNotifierWatcher, and
// plays the host's clicks. The test's GDBus objects live on this thread's main context, which
// is iterated while the test waits for the page.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "../harness.hpp"
#include "bus_fixture.hpp"

namespace tolvi::e2e {
namespace {

using tray_test::BusClient;
using tray_test::print;
using tray_test::run_until;
using tray_test::TestWatcher;

using tray_test::item_interface;
using tray_test::item_path;

// Waits for `done` while iterating this thread's main context. The page's reports arrive on
// the test server's thread, which does not wake the context, so it is woken to look again.
bool wait_for(const std::function<bool()>& done) {
  const guint poll = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const bool held = run_until(done);
  g_source_remove(poll);
  return held;
}

class TrayGroupTest : public ShellTest {
 protected:
  // Runs `body` in the page while this thread's main context keeps the watcher answering.
  Json page(std::string body) {
    const int id = ++next_script_id_;
    server.send_command({{"id", id}, {"script", std::move(body)}});
    Json result;
    const bool done = wait_for([&] {
      for (const Json& report : server.reports("result")) {
        if (report.value("id", 0) == id) {
          result = report;
          return true;
        }
      }
      return false;
    });
    if (!done) ADD_FAILURE() << "the page did not run script " << id << "\n" << diagnostics();
    return result;
  }

  // The value a page script returned; fails the test when it threw.
  Json value(std::string body) {
    Json result = page(std::move(body));
    EXPECT_EQ(result["ok"], true) << result.dump();
    return result["value"];
  }

  // Starts the shell on this executable's private bus (the harness gives a shell none unless
  // the test names one), or on the bus address given.
  void start(const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    ASSERT_NE(bus, nullptr) << "the private bus is not set up";
    launch("driver.html", {{"DBUS_SESSION_BUS_ADDRESS", bus}});
    ASSERT_TRUE(wait_for([&] { return !server.reports("loaded").empty(); })) << diagnostics();
  }

  // Tray events the page's handler reported so far.
  std::vector<Json> events() {
    std::vector<Json> out;
    for (const Json& report : server.reports("tray-event")) out.push_back(report["event"]);
    return out;
  }

  std::string property(BusClient& client, const std::string& name, const std::string& key) {
    auto got = client.get(name, item_path, item_interface, key);
    if (!got) return "error: " + got.error();
    return print(got->get());
  }
};

// The page's helpers: `tray(cmd, args)` calls plugin:tray|cmd, and a handler channel that
// reports each event as {kind: "tray-event", event}.
constexpr std::string_view prelude = R"(
  const weft = window.__WEFT__;
  const tray = (cmd, args) => weft.invoke('plugin:tray|' + cmd, args);
  const handler = '__CHANNEL__:' + weft.transformCallback((message) => {
    if (message && message.end !== true) e2e.report('tray-event', { event: message.message });
  });
)";

std::string script(std::string_view body) { return std::string(prelude) + std::string(body); }

// Without a session bus (none at all, or an address where nothing listens: the engine's
// sandbox would end the process trying to proxy it) every tray command still answers as it
// would with one, and the page goes on working.
class TrayWithoutABusTest : public TrayGroupTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(TrayWithoutABusTest, EveryCommandAnswers) {
  start(GetParam());
  const Json answers = value(script(R"(
    const made = await tray('new', { options: { id: 'no-bus', tooltip: 'x',
        icon: { rgba: [1, 2, 3, 4], width: 1, height: 1 } }, handler });
    const rid = made[0];
    return {
      made,
      found: await tray('get_by_id', { id: 'no-bus' }),
      tooltip: await tray('set_tooltip', { rid, tooltip: 'y' }),
      visible: await tray('set_visible', { rid, visible: false }),
      removed: await tray('remove_by_id', { id: 'no-bus' }),
      gone: await tray('get_by_id', { id: 'no-bus' }),
      version: await weft.invoke('plugin:app|version'),
    };
  )"));
  ASSERT_TRUE(answers.is_object()) << answers.dump();
  EXPECT_EQ(answers["made"][1], "no-bus") << answers.dump();
  EXPECT_TRUE(answers["found"].is_number()) << answers.dump();
  EXPECT_EQ(answers["tooltip"], nullptr);
  EXPECT_EQ(answers["visible"], nullptr);
  EXPECT_EQ(answers["removed"], nullptr);
  EXPECT_EQ(answers["gone"], nullptr);
  EXPECT_EQ(answers["version"], "0.1.0");
}

INSTANTIATE_TEST_SUITE_P(Buses, TrayWithoutABusTest,
                         ::testing::Values("disabled:", "unix:path=/nonexistent/tolvi-test-bus"),
                         [](const auto& info) {
                           return std::string(info.index == 0 ? "NoBusAtAll" : "NothingListens");
                         });

TEST_F(TrayGroupTest, AnIconFromThePageRegistersAndAnswersTheHostAsSet) {
  TestWatcher watcher;
  BusClient client;
  start();
  const Json made = value(script(R"(
    return await tray('new', {
      options: {
        id: 'page-icon', title: 'Tolvi PRO', tooltip: 'Two tasks due',
        icon: { rgba: [255, 0, 0, 255,  0, 255, 0, 128,  0, 0, 255, 0,  10, 20, 30, 40], width: 2, height: 2 },
      },
      handler,
    });
  )"));
  ASSERT_EQ(made[1], "page-icon") << made.dump();
  ASSERT_TRUE(run_until([&] { return watcher.items().size() == 1; })) << diagnostics();
  const std::string name = watcher.items().front();
  EXPECT_TRUE(name.starts_with("org.kde.StatusNotifierItem-")) << name;

  // What the host reads.
  EXPECT_EQ(property(client, name, "Id"), "'page-icon'");
  EXPECT_EQ(property(client, name, "Title"), "'Tolvi PRO'");
  EXPECT_EQ(property(client, name, "ToolTip"), "('', @a(iiay) [], 'Two tasks due', '')");
  EXPECT_EQ(property(client, name, "Status"), "'Active'");
  EXPECT_EQ(property(client, name, "ItemIsMenu"), "false");
  EXPECT_EQ(property(client, name, "Menu"), "objectpath '/NO_DBUSMENU'");
  auto pixmaps = client.get(name, item_path, item_interface, "IconPixmap");
  ASSERT_TRUE(pixmaps.has_value()) << pixmaps.error();
  std::vector<std::pair<int, int>> sizes;
  std::vector<std::uint8_t> own;
  for (gsize i = 0; i < g_variant_n_children(pixmaps->get()); ++i) {
    GVariant* entry = g_variant_get_child_value(pixmaps->get(), i);
    int width = 0;
    int height = 0;
    GVariant* bytes = nullptr;
    g_variant_get(entry, "(ii@ay)", &width, &height, &bytes);
    sizes.emplace_back(width, height);
    if (width == 2) {
      gsize length = 0;
      const auto* data =
          static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &length, 1));
      own.assign(data, data + length);
    }
    g_variant_unref(bytes);
    g_variant_unref(entry);
  }
  EXPECT_EQ(sizes,
            (std::vector<std::pair<int, int>>{{2, 2}, {16, 16}, {22, 22}, {32, 32}, {48, 48}}));
  // ARGB in network byte order, straight alpha: the page's RGBA with alpha moved first.
  EXPECT_EQ(own, (std::vector<std::uint8_t>{255, 255, 0, 0, 128, 0, 255, 0, 0, 0, 0, 255, 40, 10,
                                            20, 30}));

  // The host's clicks reach the page's handler.
  struct Click {
    const char* method;
    int x;
    int y;
    const char* button;
  };
  const std::vector<Click> clicks = {{"Activate", 10, 20, "Left"},
                                     {"SecondaryActivate", 30, 40, "Middle"},
                                     {"ContextMenu", 5, 6, "Right"}};
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    const Click& click = clicks[i];
    SCOPED_TRACE(click.method);
    ASSERT_TRUE(client.call(name, item_path, item_interface, click.method,
                            g_variant_new("(ii)", click.x, click.y)));
    ASSERT_TRUE(wait_for([&] { return events().size() == i + 1; })) << diagnostics();
    const Json position = {{"x", click.x}, {"y", click.y}};
    EXPECT_EQ(events().back(),
              (Json{{"type", "Click"},
                    {"id", "page-icon"},
                    {"position", position},
                    {"rect", {{"position", position}, {"size", {{"width", 0}, {"height", 0}}}}},
                    {"button", click.button},
                    {"buttonState", "Up"}}));
  }

  // Each setter: its signal, then the property as set.
  struct Step {
    const char* call;  // the page's
    const char* signal;
    const char* property;
    const char* value;  // GVariant text, nullptr: not compared
  };
  const std::vector<Step> steps = {
      {"set_title', {rid, title: 'Renamed'}", "NewTitle", "Title", "'Renamed'"},
      {"set_tooltip', {rid, tooltip: 'Nothing due'}", "NewToolTip", "ToolTip",
       "('', @a(iiay) [], 'Nothing due', '')"},
      {"set_visible', {rid, visible: false}", "NewStatus", "Status", "'Passive'"},
      {"set_visible', {rid, visible: true}", "NewStatus", "Status", "'Active'"},
      {"set_icon', {rid, icon: {rgba: [1, 2, 3, 4], width: 1, height: 1}}", "NewIcon", "IconPixmap",
       nullptr},
      {"set_icon_with_as_template', {rid, icon: null, asTemplate: true}", "NewIcon", "IconPixmap",
       "@a(iiay) []"},
      {"set_show_menu_on_left_click', {rid, onLeft: true}", "PropertiesChanged", "ItemIsMenu",
       "true"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.call);
    client.signals().clear();
    const Json reply =
        value(script("const rid = " + made[0].dump() + "; return await tray('" + step.call + ");"));
    EXPECT_EQ(reply, nullptr);
    EXPECT_GE(client.wait_signal(step.signal, item_path), 0);
    if (step.value) {
      EXPECT_EQ(property(client, name, step.property), step.value);
    }
  }

  // Accepted, and nothing for the host to hear.
  client.signals().clear();
  EXPECT_EQ(value(script("const rid = " + made[0].dump() +
                         "; await tray('set_temp_dir_path', {rid, path: '/tmp'});"
                         " return await tray('set_icon_as_template', {rid, asTemplate: true});")),
            nullptr);
  EXPECT_EQ(property(client, name, "Title"), "'Renamed'");
  EXPECT_FALSE(client.has_signal("NewIcon", item_path));

  // Removed: off the bus and out of the watcher.
  EXPECT_EQ(value(script("return await tray('remove_by_id', {id: 'page-icon'});")), nullptr);
  ASSERT_TRUE(run_until([&] { return watcher.items().empty(); })) << diagnostics();
  EXPECT_FALSE(client.name_has_owner(name));
  EXPECT_EQ(value(script("return await tray('get_by_id', {id: 'page-icon'});")), nullptr);
}

TEST_F(TrayGroupTest, TheIconOutlivesThePageAndTheNextPageFindsIt) {
  TestWatcher watcher;
  BusClient client;
  start();
  value(script("return await tray('new', {options: {id: 'kept', title: 'First page'}});"));
  ASSERT_TRUE(run_until([&] { return watcher.items().size() == 1; })) << diagnostics();
  const std::string name = watcher.items().front();

  // A new document: the driver page loaded again.
  const std::size_t loads = server.reports("loaded").size();
  server.send_command({{"id", ++next_script_id_}, {"script", "location.reload();"}});
  ASSERT_TRUE(wait_for([&] { return server.reports("loaded").size() > loads; })) << diagnostics();
  const Json rid = value(script("return await tray('get_by_id', {id: 'kept'});"));
  ASSERT_TRUE(rid.is_number()) << rid.dump();
  value(script("return await tray('set_title', {rid: " + rid.dump() + ", title: 'Next page'});"));
  EXPECT_GE(client.wait_signal("NewTitle", item_path), 0);
  EXPECT_EQ(property(client, name, "Title"), "'Next page'");
  EXPECT_TRUE(watcher.has_item(name));
}

TEST_F(TrayGroupTest, AWatcherThatAppearsAfterNewGetsTheIcon) {
  BusClient client;
  start();
  // No watcher: the commands answer all the same.
  const Json answers = value(script(R"(
    const [rid, id] = await tray('new', { options: { id: 'early', title: 'Early' } });
    const out = [id];
    out.push(await tray('set_title', { rid, title: 'Still early' }));
    out.push(await tray('set_visible', { rid, visible: false }));
    out.push(await tray('get_by_id', { id: 'early' }) !== null);
    return out;
  )"));
  EXPECT_EQ(answers, Json::parse(R"(["early", null, null, true])"));
  TestWatcher watcher;
  ASSERT_TRUE(run_until([&] { return watcher.items().size() == 1; })) << diagnostics();
  EXPECT_EQ(property(client, watcher.items().front(), "Title"), "'Still early'");
  EXPECT_EQ(property(client, watcher.items().front(), "Status"), "'Passive'");
}

// The dbusmenu id of the first item of a GetLayout (ia{sv}av) tree whose label `matches`,
// or -1.
int find_item_if(GVariant* layout, const std::function<bool(std::string_view)>& matches) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
  int found = -1;
  const char* text = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &text) && matches(text)) found = id;
  for (gsize i = 0; found < 0 && i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    found = find_item_if(child, matches);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return found;
}

// The dbusmenu id of the item labelled `label` in a GetLayout reply's tree, or -1.
int find_item(GVariant* layout, const std::string& label) {
  return find_item_if(layout, [&](std::string_view text) { return text == label; });
}

TEST_F(TrayGroupTest, ThePagesMenuIsExportedAndItsClicksReachTheItemsHandler) {
  TestWatcher watcher;
  BusClient client;
  start();
  const Json made = value(script(R"(
    const menuHandler = weft.transformCallback((message) => {
      if (message && message.end !== true) e2e.report('menu-click', { id: message.message });
    });
    const [menu] = await weft.invoke('plugin:menu|new', {
      kind: 'Menu',
      options: { id: 'tray-menu', items: [
        { id: 'open', text: 'Open' },
        { id: 'quiet', text: 'Quiet', checked: true },
        { item: 'Separator' },
        { id: 'more', text: 'More', items: [{ id: 'deep', text: 'Deep' }] },
      ] },
      handler: '__CHANNEL__:' + menuHandler,
    });
    window.trayMenu = menu;
    return await tray('new', { options: { id: 'menu-icon', menu: [menu, 'Menu'] }, handler });
  )"));
  ASSERT_EQ(made[1], "menu-icon") << made.dump();
  ASSERT_TRUE(run_until([&] { return watcher.items().size() == 1; })) << diagnostics();
  const std::string name = watcher.items().front();
  EXPECT_EQ(property(client, name, "Menu"), "objectpath '/MenuBar'");

  auto layout = client.call(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_TRUE(layout.has_value()) << layout.error();
  const std::string text = print(layout->get());
  for (const char* expected :
       {"'Open'", "'Quiet'", "'More'", "'Deep'", "'checkmark'", "'separator'", "'submenu'"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
  }
  // In the menu's order.
  EXPECT_LT(text.find("'Open'"), text.find("'Quiet'"));
  EXPECT_LT(text.find("'Quiet'"), text.find("'separator'"));
  EXPECT_LT(text.find("'separator'"), text.find("'More'"));
  GVariant* tree = g_variant_get_child_value(layout->get(), 1);
  const int deep = find_item(tree, "Deep");
  g_variant_unref(tree);
  ASSERT_GE(deep, 0) << text;

  // The host's click on an item reaches the item's handler.
  ASSERT_TRUE(client.call(name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                          g_variant_new("(isvu)", deep, "clicked", g_variant_new_int32(0), 0u)));
  ASSERT_TRUE(wait_for([&] { return !server.reports("menu-click").empty(); })) << diagnostics();
  EXPECT_EQ(server.reports("menu-click").front()["id"], "deep");

  // A change in the model shows in the exported menu.
  client.signals().clear();
  value(script(R"(
    const [rid] = await weft.invoke('plugin:menu|get', { rid: window.trayMenu, kind: 'Menu', id: 'open' });
    return await weft.invoke('plugin:menu|set_text', { rid, kind: 'MenuItem', text: 'Open now' });
  )"));
  ASSERT_TRUE(wait_for([&] {
    auto again = client.call(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                             g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    return again && print(again->get()).find("'Open now'") != std::string::npos;
  })) << diagnostics();
}

// A check item chosen in the tray menu flips in the one menu model, as when it is chosen in
// the menu bar, the host sees the new state, and the choice reaches the page's menu handler
// the same way.
TEST_F(TrayGroupTest, ACheckItemChosenInTheTrayMenuFlips) {
  TestWatcher watcher;
  BusClient client;
  start();
  const Json made = value(script(R"(
    const menuHandler = weft.transformCallback((message) => {
      if (message && message.end !== true) e2e.report('menu-click', { id: message.message });
    });
    const [menu] = await weft.invoke('plugin:menu|new', {
      kind: 'Menu',
      options: { id: 'check-menu', items: [{ id: 'quiet', text: 'Quiet', checked: true }] },
      handler: '__CHANNEL__:' + menuHandler,
    });
    window.trayMenu = menu;
    return await tray('new', { options: { id: 'check-icon', menu: [menu, 'Menu'] }, handler });
  )"));
  ASSERT_EQ(made[1], "check-icon") << made.dump();
  ASSERT_TRUE(run_until([&] { return watcher.items().size() == 1; })) << diagnostics();
  const std::string name = watcher.items().front();
  auto layout = client.call(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_TRUE(layout.has_value()) << layout.error();
  GVariant* tree = g_variant_get_child_value(layout->get(), 1);
  const int quiet = find_item(tree, "Quiet");
  g_variant_unref(tree);
  ASSERT_GE(quiet, 0) << print(layout->get());
  const auto toggle_state = [&] {
    auto state = client.call(name, "/MenuBar", "com.canonical.dbusmenu", "GetProperty",
                             g_variant_new("(is)", quiet, "toggle-state"));
    return state ? print(state->get()) : "error: " + state.error();
  };
  EXPECT_EQ(toggle_state(), "(<1>,)");
  const std::string is_checked = script(R"(
    const [rid] = await weft.invoke('plugin:menu|get', { rid: window.trayMenu, kind: 'Menu', id: 'quiet' });
    return await weft.invoke('plugin:menu|is_checked', { rid, kind: 'Check' });
  )");

  for (const auto& [clicks, checked, state] :
       {std::tuple{1u, false, "(<0>,)"}, std::tuple{2u, true, "(<1>,)"}}) {
    SCOPED_TRACE(clicks);
    ASSERT_TRUE(client.call(name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                            g_variant_new("(isvu)", quiet, "clicked", g_variant_new_int32(0), 0u)));
    ASSERT_TRUE(wait_for([&] { return server.reports("menu-click").size() == clicks; }))
        << diagnostics();
    EXPECT_EQ(server.reports("menu-click").back()["id"], "quiet");
    EXPECT_EQ(value(is_checked), checked);
    EXPECT_TRUE(run_until([&] { return toggle_state() == state; })) << toggle_state();
  }
}

// The dbusmenu id of the first item whose label starts with `prefix`, in a GetLayout reply.
int find_item_starting(GVariant* reply, const std::string& prefix) {
  GVariant* tree = g_variant_get_child_value(reply, 1);
  const int found =
      find_item_if(tree, [&](std::string_view text) { return text.starts_with(prefix); });
  g_variant_unref(tree);
  return found;
}

// Predefined items chosen in the tray act as in the menu bar: Select All selects the page's
// text through the web view's editing command and Quit ends the run with status 0; neither
// is sent to the handler, while a plain item of the same menu is.
TEST_F(TrayGroupTest, PredefinedItemsChosenInTheTrayActNatively) {
  TestWatcher watcher;
  BusClient client;
  start();
  const Json made = value(script(R"(
    document.body.insertAdjacentHTML('beforeend', '<p id="text">Some page text</p>');
    const menuHandler = weft.transformCallback((message) => {
      if (message && message.end !== true) e2e.report('menu-click', { id: message.message });
    });
    const [menu] = await weft.invoke('plugin:menu|new', {
      kind: 'Menu',
      options: { items: [{ item: 'SelectAll' }, { id: 'plain', text: 'Plain' }, { item: 'Quit' }] },
      handler: '__CHANNEL__:' + menuHandler,
    });
    return await tray('new', { options: { id: 'actions', menu: [menu, 'Menu'] }, handler });
  )"));
  ASSERT_EQ(made[1], "actions") << made.dump();
  ASSERT_TRUE(run_until([&] { return watcher.items().size() == 1; })) << diagnostics();
  const std::string name = watcher.items().front();
  auto layout = client.call(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_TRUE(layout.has_value()) << layout.error();
  const auto choose = [&](const char* label) {
    const int id = find_item_starting(layout->get(), label);
    ASSERT_GE(id, 0) << label << " in " << print(layout->get());
    ASSERT_TRUE(client.call(name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                            g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u)));
  };

  choose("Select All");
  EXPECT_TRUE(wait_for([&] {
    return value("return String(window.getSelection());") == Json("Some page text");
  })) << diagnostics();
  choose("Plain");
  ASSERT_TRUE(wait_for([&] { return !server.reports("menu-click").empty(); })) << diagnostics();

  choose("Quit");
  auto status = shell->wait_exit();
  ASSERT_TRUE(status) << "the process did not exit\n" << diagnostics();
  EXPECT_TRUE(status->exited) << *status;
  EXPECT_EQ(status->code, 0);
  std::vector<Json> sent;
  for (const Json& report : server.reports("menu-click")) sent.push_back(report["id"]);
  EXPECT_EQ(sent, std::vector<Json>{"plain"});
}

// A tray item is the page's item, not its id: when the first of two items with the same id
// goes, the second keeps its dbusmenu id, and a host's late click on the id of the one that
// went chooses nothing.
TEST_F(TrayGroupTest, AnItemKeepsItsIdWhenAnotherWithTheSameIdGoes) {
  TestWatcher watcher;
  BusClient client;
  start();
  const Json made = value(script(R"(
    const menuHandler = weft.transformCallback((message) => {
      if (message && message.end !== true) e2e.report('menu-click', { id: message.message });
    });
    const [menu] = await weft.invoke('plugin:menu|new', {
      kind: 'Menu',
      options: { items: [{ id: 'same', text: 'First' }, { id: 'same', text: 'Second' }] },
      handler: '__CHANNEL__:' + menuHandler,
    });
    window.trayMenu = menu;
    return await tray('new', { options: { id: 'same-ids', menu: [menu, 'Menu'] }, handler });
  )"));
  ASSERT_EQ(made[1], "same-ids") << made.dump();
  ASSERT_TRUE(run_until([&] { return watcher.items().size() == 1; })) << diagnostics();
  const std::string name = watcher.items().front();
  const auto layout = [&] {
    auto got = client.call(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    EXPECT_TRUE(got.has_value()) << got.error();
    return got ? std::move(*got) : tray_test::Variant();
  };
  tray_test::Variant before = layout();
  ASSERT_TRUE(before);
  const int first = find_item_starting(before.get(), "First");
  const int second = find_item_starting(before.get(), "Second");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);

  value(script(R"(
    return await weft.invoke('plugin:menu|remove_at', { rid: window.trayMenu, kind: 'Menu', position: 0 });
  )"));
  ASSERT_TRUE(wait_for([&] {
    tray_test::Variant now = layout();
    return now && find_item_starting(now.get(), "First") < 0;
  }));
  tray_test::Variant after = layout();
  EXPECT_EQ(find_item_starting(after.get(), "Second"), second) << print(after.get());
  EXPECT_FALSE(client.call(name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", first, "clicked", g_variant_new_int32(0), 0u)));
  ASSERT_TRUE(client.call(name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                          g_variant_new("(isvu)", second, "clicked", g_variant_new_int32(0), 0u)));
  ASSERT_TRUE(wait_for([&] { return !server.reports("menu-click").empty(); })) << diagnostics();
  EXPECT_EQ(server.reports("menu-click").size(), 1u);
}

}  // namespace
}  // namespace tolvi::e2e
