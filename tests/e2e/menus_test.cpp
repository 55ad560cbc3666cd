// Images and page-built menus from a hosted page, in the real shell: images decoded from what
// the web engine itself encodes, a menu bar the page builds and installs, clicks on its items
// reaching the page's handler channel, live changes, context menus, and quitting after the
// menu bar has been replaced.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../unit/image_fixtures.hpp"
#include "harness.hpp"

namespace tolvi::e2e {
namespace {

class MenusTest : public ShellTest {
 protected:
  void show_page_menu(std::string_view install);
  // Clicks the middle of a widget the menu inspector described.
  void click_center(const Json& widget);
};

// Saves a picture of the whole screen when WEFT_E2E_SCREENSHOTS names a folder (for a person
// to look at; nothing checks it).
void screenshot(const std::string& name) {
  const char* folder = std::getenv("WEFT_E2E_SCREENSHOTS");
  if (folder == nullptr || *folder == '\0') return;
  x11::screenshot(std::string(folder) + "/" + name + ".png");
}

// The page's image calls.
TEST_F(MenusTest, ImagesFromPixelsBytesAndFiles) {
  launch("driver.html");
  report("loaded");
  namespace img = testing::images;
  const std::string path = ::testing::TempDir() + "menus_test_icon.png";
  const img::Bytes png = img::png(3, 2, img::Color::rgb, img::without_alpha(img::pattern(3, 2)));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));

  std::string script = R"(
    const invoke = window.__WEFT__.invoke;
    const out = {};
    // A PNG the web engine encodes, decoded back to the pixels it was drawn from.
    const canvas = document.createElement('canvas');
    canvas.width = 4;
    canvas.height = 3;
    const context = canvas.getContext('2d');
    context.fillStyle = 'rgb(200, 30, 40)';
    context.fillRect(0, 0, 4, 3);
    context.fillStyle = 'rgba(0, 0, 255, 1)';
    context.fillRect(1, 1, 2, 1);
    const drawn = Array.from(context.getImageData(0, 0, 4, 3).data);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const encoded = new Uint8Array(await blob.arrayBuffer());
    const fromArray = await invoke('plugin:image|from_bytes', { bytes: Array.from(encoded) });
    const fromRaw = await invoke('plugin:image|from_bytes', encoded);
    const pixels = await invoke('plugin:image|rgba', { rid: fromRaw });
    out.rgbaIsArrayBuffer = pixels instanceof ArrayBuffer;
    out.decodedMatches = JSON.stringify(Array.from(new Uint8Array(pixels))) === JSON.stringify(drawn);
    out.sizeFromArray = await invoke('plugin:image|size', { rid: fromArray });
    // Pixels given as they are.
    const made = await invoke('plugin:image|new', { rgba: [1, 2, 3, 4, 5, 6, 7, 8], width: 2, height: 1 });
    out.madeRgba = Array.from(new Uint8Array(await invoke('plugin:image|rgba', { rid: made })));
    out.madeSize = await invoke('plugin:image|size', { rid: made });
    // A file.
    const fromFile = await invoke('plugin:image|from_path', { path: PATH });
    out.fileSize = await invoke('plugin:image|size', { rid: fromFile });
    out.filePixels = Array.from(new Uint8Array(await invoke('plugin:image|rgba', { rid: fromFile })));
    // Refusals.
    const refusal = async (cmd, args) => (await e2e.settle(invoke(cmd, args))).error;
    out.gif = await refusal('plugin:image|from_bytes', { bytes: [71, 73, 70, 56, 57, 97] });
    out.wrongLength = await refusal('plugin:image|new', { rgba: [1, 2, 3], width: 1, height: 1 });
    out.huge = await refusal('plugin:image|new', { rgba: [], width: 9000, height: 1 });
    out.notAnImage = await refusal('plugin:image|size', { rid: 4294967295 });
    await invoke('plugin:resources|close', { rid: made });
    out.closed = await refusal('plugin:image|size', { rid: made });
    out.made = made;
    return out;
  )";
  script.replace(script.find("PATH"), 4, Json(path).dump());
  Json result = run_in_page(script);
  ASSERT_EQ(result["ok"], true) << result.dump();
  const Json& out = result["value"];
  EXPECT_EQ(out["rgbaIsArrayBuffer"], true);
  EXPECT_EQ(out["decodedMatches"], true) << out.dump();
  EXPECT_EQ(out["sizeFromArray"], Json::parse(R"({"width": 4, "height": 3})"));
  EXPECT_EQ(out["madeRgba"], Json::parse("[1, 2, 3, 4, 5, 6, 7, 8]"));
  EXPECT_EQ(out["madeSize"], Json::parse(R"({"width": 2, "height": 1})"));
  EXPECT_EQ(out["fileSize"], Json::parse(R"({"width": 3, "height": 2})"));
  EXPECT_EQ(out["filePixels"], Json(img::pattern(3, 2)));
  EXPECT_EQ(out["gif"], "unsupported image format");
  EXPECT_EQ(out["wrongLength"], "RGBA data of 3 bytes does not fit 1x1 pixels, which take 4 bytes");
  EXPECT_EQ(out["huge"], "image of 9000x1 pixels exceeds the limit of 8192x8192 pixels");
  EXPECT_EQ(out["notAnImage"], "resource id 4294967295 is invalid");
  EXPECT_EQ(out["closed"], "resource id " + std::to_string(out["made"].get<int>()) + " is invalid");
  std::remove(path.c_str());
}

// ---- menus

// The page's menu: a Document submenu with a plain item (with a key binding), a check item,
// a separator and a nested submenu, and an Assist submenu. Every click is reported as
// {kind: "menu-click", id}.
constexpr std::string_view build_menu = R"(
  const weft = window.__WEFT__;
  const handler = weft.transformCallback((message) => {
    if (message && message.end !== true) e2e.report('menu-click', { id: message.message });
  });
  const [rid, id] = await weft.invoke('plugin:menu|new', {
    kind: 'Menu',
    options: {
      id: 'page-menu',
      items: [
        { id: 'document', text: 'Document', items: [
          { id: 'save', text: 'Save', accelerator: 'CmdOrCtrl+Shift+S' },
          { id: 'autosave', text: 'Autosave', checked: true },
          { item: 'Separator' },
          { id: 'more', text: 'More', items: [{ id: 'deep', text: 'Deep item' }] },
        ] },
        { id: 'assist', text: 'Assist', items: [{ id: 'tips', text: 'Tips' }] },
      ],
    },
    handler: '__CHANNEL__:' + handler,
  });
  window.pageMenu = rid;
)";

std::optional<Json> parse_menus(std::string_view line) {
  try {
    return Json::parse(line);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// Waits for the inspector to show menus that `matches`.
Json shown_menus(Process& shell, const std::function<bool(const Json&)>& matches) {
  auto line = shell.wait_stdout_line("menu-json: ", [&](std::string_view rest) {
    auto menus = parse_menus(rest);
    return menus && matches(*menus);
  });
  if (!line) return Json();
  return Json::parse(*line);
}

std::vector<std::string> labels(const Json& items) {
  std::vector<std::string> out;
  for (const Json& item : items) out.push_back(item["separator"] == true ? "-" : item["label"]);
  return out;
}

const Json* find_label(const Json& items, std::string_view label) {
  for (const Json& item : items) {
    if (item["label"] == label) return &item;
  }
  return nullptr;
}

void MenusTest::click_center(const Json& widget) {
  // The inspector gives the toolkit's desktop coordinates (window-relative on Wayland).
  const x11::Geometry origin = x11::toolkit_origin(main_window());
  x11::click(origin.x + widget["x"].get<int>() + widget["width"].get<int>() / 2,
             origin.y + widget["y"].get<int>() + widget["height"].get<int>() / 2);
}

bool bar_is(const Json& menus, const std::vector<std::string>& titles) {
  return labels(menus["menus"]) == titles;
}

// An open menu (a submenu of the bar or a context menu) whose items include `label`.
const Json* open_menu_with(const Json& menus, std::string_view label) {
  for (const Json& menu : menus["open"]) {
    if (find_label(menu["items"], label)) return &menu;
  }
  return nullptr;
}

// Starts the driver page, builds the page's menu (build_menu) and installs it with `install`
// ("set_as_window_menu" or "set_as_app_menu"); the bar then shows it.
void MenusTest::show_page_menu(std::string_view install) {
  launch("driver.html", {{"WEFT_E2E_INSPECT", "1"}});
  report("loaded");
  ASSERT_NE(main_window(), 0u);
  Json built =
      run_in_page(std::string(build_menu) + "await weft.invoke('plugin:menu|" +
                  std::string(install) + "', { rid: window.pageMenu });\n    return true;\n");
  ASSERT_EQ(built["ok"], true) << built.dump();
  ASSERT_TRUE(shown_menus(*shell, [](const Json& m) {
                return bar_is(m, {"Document", "Assist"});
              }).is_object());
}

TEST_F(MenusTest, PageBuiltWindowMenuShowsAndDeliversClicks) {
  launch("driver.html", {{"WEFT_E2E_INSPECT", "1"}});
  report("loaded");
  ASSERT_NE(main_window(), 0u);
  Json built = run_in_page(std::string(build_menu) + R"(
    const previous = await weft.invoke('plugin:menu|set_as_window_menu', { rid: window.pageMenu });
    return { previous };
  )");
  ASSERT_EQ(built["ok"], true) << built.dump();
  // The window showed the application menu, not a menu of its own.
  EXPECT_EQ(built["value"]["previous"], nullptr);

  Json shown = shown_menus(*shell, [](const Json& m) { return bar_is(m, {"Document", "Assist"}); });
  ASSERT_TRUE(shown.is_object()) << shell->stdout_text();
  const Json& document = shown["menus"][0];
  EXPECT_EQ(labels(document["items"]), (std::vector<std::string>{"Save", "Autosave", "-", "More"}));
  EXPECT_EQ(document["items"][0]["accel"], "ctrl+shift+s");
  EXPECT_EQ(document["items"][1]["checked"], true);
  EXPECT_EQ(document["items"][3]["submenu"], true);
  EXPECT_EQ(labels(document["items"][3]["items"]), std::vector<std::string>{"Deep item"});

  // Open Document, click Save: its id arrives on the handler channel.
  click_center(document);
  Json open = shown_menus(*shell, [](const Json& m) { return open_menu_with(m, "Save"); });
  ASSERT_TRUE(open.is_object()) << shell->stdout_text();
  screenshot("page_menu_bar_open");
  click_center(*find_label(open_menu_with(open, "Save")->at("items"), "Save"));
  Json click = report("menu-click");
  EXPECT_EQ(click["id"], "save");

  // Clicking the check item toggles it, and the page reads the new state.
  click_center(document);
  open = shown_menus(*shell, [](const Json& m) { return open_menu_with(m, "Autosave"); });
  ASSERT_TRUE(open.is_object());
  click_center(*find_label(open_menu_with(open, "Autosave")->at("items"), "Autosave"));
  EXPECT_EQ(report("menu-click")["id"], "autosave");
  Json state = run_in_page(R"(
    const found = await window.__WEFT__.invoke('plugin:menu|get',
        { rid: window.pageMenu, kind: 'Menu', id: 'autosave' });
    return await window.__WEFT__.invoke('plugin:menu|is_checked', { rid: found[0] });
  )");
  EXPECT_EQ(state["value"], false) << state.dump();

  // The key binding activates the item too.
  x11::key(main_window(), "ctrl+shift+s");
  EXPECT_EQ(report("menu-click")["id"], "save");
}

TEST_F(MenusTest, ChangesToTheInstalledMenuShowAtOnce) {
  ASSERT_NO_FATAL_FAILURE(show_page_menu("set_as_window_menu"));

  Json changed = run_in_page(R"(
    const invoke = window.__WEFT__.invoke;
    const get = async (id) => (await invoke('plugin:menu|get',
        { rid: window.pageMenu, kind: 'Menu', id }));
    const [save] = await get('save');
    const [autosave] = await get('autosave');
    const [assist] = await get('assist');
    await invoke('plugin:menu|set_text', { rid: save, kind: 'MenuItem', text: 'Save As…' });
    await invoke('plugin:menu|set_checked', { rid: autosave, checked: false });
    await invoke('plugin:menu|set_enabled', { rid: assist, kind: 'Submenu', enabled: false });
    await invoke('plugin:menu|set_accelerator', { rid: save, kind: 'MenuItem', accelerator: 'Alt+F5' });
    await invoke('plugin:menu|append', { rid: window.pageMenu, kind: 'Menu',
        items: [{ id: 'late', text: 'Later', items: [{ text: 'Inside' }] }] });
    const [document] = await get('document');
    await invoke('plugin:menu|remove_at', { rid: document, kind: 'Submenu', position: 2 });
    return await invoke('plugin:menu|text', { rid: save, kind: 'MenuItem' });
  )");
  ASSERT_EQ(changed["ok"], true) << changed.dump();
  EXPECT_EQ(changed["value"], "Save As…");

  Json shown = shown_menus(*shell, [](const Json& m) {
    return bar_is(m, {"Document", "Assist", "Later"}) &&
           labels(m["menus"][0]["items"]) ==
               std::vector<std::string>{"Save As…", "Autosave", "More"};
  });
  ASSERT_TRUE(shown.is_object()) << shell->stdout_text();
  const Json& document = shown["menus"][0];
  EXPECT_EQ(document["items"][0]["accel"], "alt+F5");
  EXPECT_EQ(document["items"][1]["checked"], false);
  EXPECT_EQ(shown["menus"][1]["enabled"], false);
  EXPECT_EQ(labels(shown["menus"][2]["items"]), std::vector<std::string>{"Inside"});
}

TEST_F(MenusTest, PopupOpensAContextMenuAtThePosition) {
  launch("driver.html", {{"WEFT_E2E_INSPECT", "1"}});
  report("loaded");
  ASSERT_NE(main_window(), 0u);
  Json opened = run_in_page(std::string(build_menu) + R"(
    const [context] = await weft.invoke('plugin:menu|get',
        { rid: window.pageMenu, kind: 'Menu', id: 'document' });
    await weft.invoke('plugin:menu|popup',
        { rid: context, kind: 'Submenu', at: { Logical: { x: 120, y: 80 } } });
    return await weft.invoke('plugin:window|inner_position');
  )");
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  const Json inner = opened["value"];

  // The menu's corner sits at the point asked for, relative to the web view (the menu's own
  // border may sit a few pixels around it). On Wayland the toolkit learns where the menu is
  // only once the compositor has placed it: the inspector may first show it at its own
  // origin, so the wait is for the place.
  auto near = [](const Json& value, int expected) {
    return value.is_number() && std::abs(value.get<int>() - expected) <= 8;
  };
  const int want_x = inner["x"].get<int>() + 120;
  const int want_y = inner["y"].get<int>() + 80;
  Json shown = shown_menus(*shell, [&](const Json& m) {
    const Json* menu = open_menu_with(m, "Autosave");
    return menu != nullptr && (*menu)["submenu_of"].is_null() && menu->contains("x") &&
           near((*menu)["x"], want_x) && near((*menu)["y"], want_y);
  });
  ASSERT_TRUE(shown.is_object()) << "no popup at (" << want_x << ", " << want_y << ")\n"
                                 << shell->stdout_text();
  screenshot("page_popup_menu");
  const Json& popup = *open_menu_with(shown, "Autosave");
  EXPECT_EQ(labels(popup["items"]), (std::vector<std::string>{"Save", "Autosave", "-", "More"}));

  click_center(*find_label(popup["items"], "Save"));
  EXPECT_EQ(report("menu-click")["id"], "save");
}

// Without a position the menu opens where the pointer is, though no click brought it about.
TEST_F(MenusTest, PopupWithoutAPositionOpensAtThePointer) {
  launch("driver.html", {{"WEFT_E2E_INSPECT", "1"}});
  report("loaded");
  const x11::Geometry frame = x11::geometry(main_window());
  const int pointer_x = frame.x + 200;
  const int pointer_y = frame.y + frame.height - 500;  // inside the web view
  x11::move_pointer(pointer_x, pointer_y);
  Json opened = run_in_page(std::string(build_menu) + R"(
    const [context] = await weft.invoke('plugin:menu|get',
        { rid: window.pageMenu, kind: 'Menu', id: 'document' });
    await weft.invoke('plugin:menu|popup', { rid: context, kind: 'Submenu' });
    return true;
  )");
  ASSERT_EQ(opened["ok"], true) << opened.dump();

  Json shown = shown_menus(*shell, [](const Json& m) {
    const Json* menu = open_menu_with(m, "Autosave");
    return menu != nullptr && (*menu)["submenu_of"].is_null() && menu->contains("x");
  });
  ASSERT_TRUE(shown.is_object()) << "no menu opened\n" << diagnostics() << shell->stdout_text();
  const Json& popup = *open_menu_with(shown, "Autosave");
  EXPECT_NEAR(popup["x"].get<int>(), pointer_x, 8) << popup.dump();
  EXPECT_NEAR(popup["y"].get<int>(), pointer_y, 8) << popup.dump();

  click_center(*find_label(popup["items"], "Save"));
  EXPECT_EQ(report("menu-click")["id"], "save");
}

// The page's menu bar goes with its document: after a navigation to a new document the
// window shows the default menu again. A same-document navigation keeps it.
TEST_F(MenusTest, APagesMenuBarGoesWithItsDocument) {
  ASSERT_NO_FATAL_FAILURE(show_page_menu("set_as_window_menu"));
  // pushState, then a change to the page's menu: the bar still shows it.
  Json kept = run_in_page(R"(
    history.pushState({}, '', '/elsewhere?same-document');
    await window.__WEFT__.invoke('plugin:menu|append', { rid: window.pageMenu, kind: 'Menu',
        items: [{ id: 'late', text: 'Later' }] });
    return location.pathname;
  )");
  ASSERT_EQ(kept["ok"], true) << kept.dump();
  ASSERT_TRUE(shown_menus(*shell,
                          [](const Json& m) {
                            return bar_is(m, {"Document", "Assist", "Later"});
                          })
                  .is_object())
      << shell->stdout_text();

  Json left = run_in_page("setTimeout(() => { location.href = '/?next-document'; }, 0); return 1;");
  ASSERT_EQ(left["ok"], true) << left.dump();
  report("loaded");
  // The new page finds the window showing the application menu: installing a menu of its
  // own gives back no previous one.
  Json next = run_in_page(R"(
    const weft = window.__WEFT__;
    const [rid] = await weft.invoke('plugin:menu|new', { kind: 'Menu', options: { items: [
        { id: 'next', text: 'Next', items: [{ text: 'x' }] }] } });
    return await weft.invoke('plugin:menu|set_as_window_menu', { rid });
  )");
  ASSERT_EQ(next["ok"], true) << next.dump();
  EXPECT_EQ(next["value"], nullptr);
  ASSERT_TRUE(shown_menus(*shell, [](const Json& m) { return bar_is(m, {"Next"}); }).is_object());
}

// Whatever the page puts on the menu bar, the window keeps its size: a long text is shown
// ellipsized on one line, on the bar and in a menu, and setting it back changes nothing.
TEST_F(MenusTest, LongTextsNeverResizeTheWindow) {
  ASSERT_NO_FATAL_FAILURE(show_page_menu("set_as_window_menu"));
  const x11::Geometry before = x11::geometry(main_window());
  std::string script = R"(
    const invoke = window.__WEFT__.invoke;
    const get = async (id) => (await invoke('plugin:menu|get',
        { rid: window.pageMenu, kind: 'Menu', id }))[0];
    const wide = 'W'.repeat(4096);
    await invoke('plugin:menu|set_text', { rid: await get('assist'), kind: 'Submenu', text: wide });
    await invoke('plugin:menu|set_text', { rid: await get('save'), kind: 'MenuItem', text: wide });
    for (let i = 0; i < 40; ++i) {
      await invoke('plugin:menu|append', { rid: window.pageMenu, kind: 'Menu',
          items: [{ text: 'Menu number ' + i, items: [{ text: 'x' }] }] });
    }
    return true;
  )";
  Json widened = run_in_page(script);
  ASSERT_EQ(widened["ok"], true) << widened.dump();
  Json shown = shown_menus(*shell, [](const Json& m) {
    return m["menus"].size() == 42 && m["menus"][1]["label"] == std::string(4096, 'W');
  });
  ASSERT_TRUE(shown.is_object()) << shell->stdout_text().substr(0, 4000);
  const x11::Geometry wide = x11::geometry(main_window());
  EXPECT_EQ(wide.width, before.width);
  EXPECT_EQ(wide.height, before.height);
  // The bar's titles are bounded: the long one takes less than the window's width.
  const Json& assist = shown["menus"][1];
  ASSERT_TRUE(assist.contains("width")) << assist.dump().substr(0, 300);
  EXPECT_LT(assist["width"].get<int>(), before.width / 2);

  // The item in the open menu is bounded too.
  click_center(shown["menus"][0]);
  Json open = shown_menus(
      *shell, [](const Json& m) { return open_menu_with(m, std::string(4096, 'W')) != nullptr; });
  ASSERT_TRUE(open.is_object());
  const Json* menu = open_menu_with(open, std::string(4096, 'W'));
  ASSERT_TRUE(menu->contains("width")) << menu->dump().substr(0, 300);
  EXPECT_LT((*menu)["width"].get<int>(), before.width);
  x11::keys({"Escape"});

  Json back = run_in_page(R"(
    const invoke = window.__WEFT__.invoke;
    const [assist] = await invoke('plugin:menu|get', { rid: window.pageMenu, kind: 'Menu', id: 'assist' });
    await invoke('plugin:menu|set_text', { rid: assist, kind: 'Submenu', text: 'Assist' });
    return true;
  )");
  ASSERT_EQ(back["ok"], true) << back.dump();
  ASSERT_TRUE(shown_menus(*shell, [](const Json& m) {
                return m["menus"].size() == 42 && m["menus"][1]["label"] == "Assist";
              }).is_object());
  const x11::Geometry after = x11::geometry(main_window());
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.height, before.height);
}

// Items added to a long submenu while it is closed: their key bindings work before it was
// ever opened, a change to one of them shows, and opening it shows them all, in order, with
// their bindings and an icon decoded from the bytes the page gave.
TEST_F(MenusTest, ItemsAddedToALongClosedSubmenuShowWhenItOpensAndTheirKeysWork) {
  ASSERT_NO_FATAL_FAILURE(show_page_menu("set_as_window_menu"));
  namespace img = testing::images;
  const img::Bytes png = img::png(32, 24, img::Color::rgba, img::pattern(32, 24));
  std::string script = R"(
    const invoke = window.__WEFT__.invoke;
    const [assist] = await invoke('plugin:menu|get', { rid: window.pageMenu, kind: 'Menu', id: 'assist' });
    for (let i = 0; i < 150; ++i) {
      await invoke('plugin:menu|append', { rid: assist, kind: 'Submenu',
          items: [{ id: 'added-' + i, text: 'Added ' + i }] });
    }
    await invoke('plugin:menu|append', { rid: assist, kind: 'Submenu', items: [
        { id: 'keyed', text: 'Keyed', accelerator: 'CmdOrCtrl+Shift+K' },
        { id: 'pictured', text: 'Pictured', icon: PNG }] });
    const [renamed] = await invoke('plugin:menu|get', { rid: assist, kind: 'Submenu', id: 'added-120' });
    await invoke('plugin:menu|set_text', { rid: renamed, kind: 'MenuItem', text: 'Renamed' });
    return true;
  )";
  script.replace(script.find("PNG"), 3, Json(png).dump());
  Json added = run_in_page(script);
  ASSERT_EQ(added["ok"], true) << added.dump().substr(0, 2000);

  // The key of an item of the never opened submenu.
  x11::key(main_window(), "ctrl+shift+k");
  EXPECT_EQ(report("menu-click")["id"], "keyed");

  Json shown = shown_menus(*shell, [](const Json& m) { return bar_is(m, {"Document", "Assist"}); });
  ASSERT_TRUE(shown.is_object());
  click_center(shown["menus"][1]);
  Json open = shown_menus(*shell, [](const Json& m) {
    const Json* menu = open_menu_with(m, "Tips");
    return menu != nullptr && menu->at("items").size() == 153;
  });
  ASSERT_TRUE(open.is_object()) << shell->stdout_text().substr(0, 4000);
  const Json& items = open_menu_with(open, "Tips")->at("items");
  std::vector<std::string> want{"Tips"};
  for (int i = 0; i < 150; ++i) want.push_back(i == 120 ? "Renamed" : "Added " + std::to_string(i));
  want.insert(want.end(), {"Keyed", "Pictured"});
  EXPECT_EQ(labels(items), want);
  EXPECT_EQ(items[151]["accel"], "ctrl+shift+k");
  EXPECT_EQ(items[152]["icon"], Json::parse(R"({"width": 16, "height": 12})")) << items[152].dump();
  x11::keys({"Escape"});
}

// A submenu of 450 items shows 200 of them and "More", whose submenu shows the next 200 and
// "More" again; the last 50 are there, and choosing one reaches the page.
TEST_F(MenusTest, ALongSubmenuShowsItsItemsInPagesUnderMore) {
  ASSERT_NO_FATAL_FAILURE(show_page_menu("set_as_window_menu"));
  Json added = run_in_page(R"(
    const invoke = window.__WEFT__.invoke;
    const [assist] = await invoke('plugin:menu|get', { rid: window.pageMenu, kind: 'Menu', id: 'assist' });
    const items = [];
    for (let i = 0; i < 450; ++i) items.push({ id: 'added-' + i, text: 'Added ' + i });
    await invoke('plugin:menu|append', { rid: assist, kind: 'Submenu', items });
    return true;
  )");
  ASSERT_EQ(added["ok"], true) << added.dump().substr(0, 2000);

  Json shown = shown_menus(*shell, [](const Json& m) { return bar_is(m, {"Document", "Assist"}); });
  ASSERT_TRUE(shown.is_object());
  click_center(shown["menus"][1]);
  // Each page: the labels it shows, found by its first.
  const auto page = [&](const std::string& first, std::size_t count) {
    Json open = shown_menus(*shell, [&](const Json& m) {
      const Json* menu = open_menu_with(m, first);
      return menu != nullptr && menu->at("items").size() == count;
    });
    EXPECT_TRUE(open.is_object()) << "no open menu with " << first << "\n"
                                  << shell->stdout_text().substr(0, 4000);
    return open.is_object() ? open_menu_with(open, first)->at("items") : Json::array();
  };
  const auto added_labels = [](int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back("Added " + std::to_string(i));
    return out;
  };

  Json items = page("Tips", 201);
  std::vector<std::string> want{"Tips"};
  for (const auto& label : added_labels(0, 199)) want.push_back(label);
  want.push_back("More");
  EXPECT_EQ(labels(items), want);
  // A menu taller than the screen scrolls: the keys reach its last item, wherever it is.
  x11::keys({"End", "Right"});

  items = page("Added 199", 201);
  want = added_labels(199, 399);
  want.push_back("More");
  EXPECT_EQ(labels(items), want);
  // A menu taller than the screen scrolls: the keys reach its last item, wherever it is.
  x11::keys({"End", "Right"});

  items = page("Added 399", 51);
  screenshot("menus-long-submenu-pages");
  EXPECT_EQ(labels(items), added_labels(399, 450));
  x11::keys({"End", "Return"});
  EXPECT_EQ(report("menu-click")["id"], "added-449");
}

TEST_F(MenusTest, CtrlQStillQuitsAfterTheMenuBarWasReplaced) {
  ASSERT_NO_FATAL_FAILURE(show_page_menu("set_as_app_menu"));
  x11::key(main_window(), "ctrl+q");
  auto status = shell->wait_exit();
  ASSERT_TRUE(status) << "the process did not exit\n" << diagnostics();
  EXPECT_TRUE(status->exited) << *status;
  EXPECT_EQ(status->code, 0);
}

// Predefined items of a page's menu act as in the default menu: Select All selects the page's
// text through the web view's editing command, Quit ends the run with status 0; neither is
// sent to the handler.
TEST_F(MenusTest, PredefinedItemsOfAPageMenuActNatively) {
  launch("driver.html", {{"WEFT_E2E_INSPECT", "1"}});
  report("loaded");
  ASSERT_NE(main_window(), 0u);
  Json built = run_in_page(R"(
    document.body.insertAdjacentHTML('beforeend', '<p id="text">Some page text</p>');
    const weft = window.__WEFT__;
    const handler = weft.transformCallback((message) => {
      if (message && message.end !== true) e2e.report('menu-click', { id: message.message });
    });
    const [rid] = await weft.invoke('plugin:menu|new', {
      kind: 'Menu', handler: '__CHANNEL__:' + handler,
      options: { items: [{ text: 'Actions', items: [{ item: 'SelectAll' }, { item: 'Quit' }] }] },
    });
    await weft.invoke('plugin:menu|set_as_window_menu', { rid });
    return true;
  )");
  ASSERT_EQ(built["ok"], true) << built.dump();
  Json shown = shown_menus(*shell, [](const Json& m) { return bar_is(m, {"Actions"}); });
  ASSERT_TRUE(shown.is_object()) << shell->stdout_text();
  const Json& actions = shown["menus"][0];
  EXPECT_EQ(labels(actions["items"]),
            (std::vector<std::string>{"Select All",
                                      "Quit " + shown["application_name"].get<std::string>()}));

  click_center(actions);
  Json open = shown_menus(*shell, [](const Json& m) { return open_menu_with(m, "Select All"); });
  ASSERT_TRUE(open.is_object());
  click_center(*find_label(open_menu_with(open, "Select All")->at("items"), "Select All"));
  EXPECT_TRUE(eventually([&] {
    return run_in_page("return String(window.getSelection());")["value"] == Json("Some page text");
  })) << diagnostics();

  click_center(actions);
  open = shown_menus(*shell, [](const Json& m) {
    const Json* menu = open_menu_with(m, "Select All");
    return menu != nullptr && menu->at("items").size() == 2 && menu->at("items")[1].contains("x");
  });
  ASSERT_TRUE(open.is_object());
  click_center(open_menu_with(open, "Select All")->at("items")[1]);
  auto status = shell->wait_exit();
  ASSERT_TRUE(status) << "the process did not exit\n" << diagnostics();
  EXPECT_TRUE(status->exited) << *status;
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(server.reports("menu-click").empty());
}

}  // namespace
}  // namespace tolvi::e2e
