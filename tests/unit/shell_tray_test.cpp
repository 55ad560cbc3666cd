// The tray group from a page, on the headless backend: what the page sends reaches the
// in-memory tray icon (through the grant and the real command path), refusals are exact, the
// application keeps its icons across page loads, and a tray host's clicks arrive on the icon's
// handler channel in the page's event form.

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "shell_harness.hpp"

namespace tolvi::shell {
namespace {
// Drives the tray commands as a page would and then inspects the headless icon they act on. Each
// test builds a Shell and gets a Page. Its tray calls go through call() or ok(), which post an
// envelope, run the main loop and read the page's answers, while channel_messages() recovers
// handler events from the scripts sent to the page. Both answers and scripts pile up on the Page,
// so they are cleared before a step whose output is counted. Other is an empty resource type whose
// ids exist but are neither a Menu nor a TrayIcon.
struct Other {};
}  // namespace
}  // namespace tolvi::shell

// An explicit specialization has to be written in a namespace that encloses the template, so the
// anonymous namespace is closed before it and reopened after. The refusals tested below name the
// type that was wanted ("is not a Menu"), not this one.
template <>
struct tolvi::bridge::ResourceType<tolvi::shell::Other> {
  static constexpr std::string_view name = "Other";
};

namespace tolvi::shell {
namespace {

using nlohmann::json;
using platform::TrayStatus;
using platform::headless::HeadlessTrayIcon;
using platform::headless::Page;
using testing::posted_envelope;
using testing::Shell;
using testing::with_page;

// What the page gets back for one call: `ok <json>` or `err <json>`. Waits for the answer: a
// call whose icon is made on a worker answers later.
std::string call(Shell& shell, Page& page, const std::string& command, const json& payload) {
  // Drops the answers of earlier calls, so that the count below is about this call alone.
  page.answers.clear();
  page.post_message(posted_envelope("plugin:tray|" + command, payload));
  shell.native->main_loop().run_pending();
  // One pass of pending work is not enough when a worker makes the icon, so the loop keeps running
  // until something has been answered.
  shell.native->main_loop().run_until([&] { return !page.answers.empty(); });
  // Also taken when a call is answered more than once, so a duplicate answer fails the comparison
  // in the caller.
  if (page.answers.size() != 1) return "no answer";
  const json answer = json::parse(page.answers.front());
  // An answer is an array of a callback number and a value, and 11 is the number that means
  // success here. `[11,null]` becomes `ok null`; a refusal becomes `err ` and its text, still in
  // JSON quotes because dump() writes it.
  return (answer[0] == 11 ? "ok " : "err ") + answer[1].dump();
}

// The reply of a call that must succeed.
json ok(Shell& shell, Page& page, const std::string& command, const json& payload) {
  const std::string reply = call(shell, page, command, payload);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be used
  // in a function that returns json. A refused call therefore yields a null json, and callers that
  // index the result check its shape first where it matters.
  EXPECT_TRUE(reply.starts_with("ok ")) << command << " " << payload.dump() << ": " << reply;
  return reply.starts_with("ok ") ? json::parse(reply.substr(3)) : json();
}

// The messages the page's channel callback `callback` received, in order.
std::vector<json> channel_messages(const Page& page, std::uint32_t callback) {
  // The comma after the number belongs to the prefix: without it, looking for callback 4 would
  // also match scripts for callback 41.
  const std::string prefix = "window.__WEFT__.runCallback(" + std::to_string(callback) + ", ";
  std::vector<json> out;
  for (const std::string& script : page.scripts) {
    if (!script.starts_with(prefix)) continue;
    // {message: <json>, index: <n>}
    const std::string object = script.substr(prefix.size(), script.size() - prefix.size() - 1);
    const auto start = object.find("message: ") + 9;
    // Searches from the back, so a message that itself contains this text is not cut short.
    const auto end = object.rfind(", index: ");
    // Has to come before `start` is used: a script without an index part need not have a message
    // either, and then `start` would be meaningless.
    if (end == std::string::npos) continue;  // the end message
    out.push_back(json::parse(object.substr(start, end - start)));
  }
  return out;
}

// Copies the pixels into a vector, so they can be compared by value with the bytes a test sent.
std::vector<std::uint8_t> rgba_of(const support::Image& image) {
  const auto pixels = image.rgba();
  return {pixels.begin(), pixels.end()};
}

// `new` is called first because the other eleven commands need its rid or its id.
TEST(ShellTray, TheTwelveCommandsAreGrantedAndAnswer) {
  Shell shell;
  with_page(shell, [&](Page& page) {
    const json made = ok(shell, page, "new", {{"options", {{"id", "granted"}}}});
    // Stops the test here if the call failed, since indexing a const json that is not an array
    // throws.
    ASSERT_TRUE(made.is_array());
    const json rid = made[0];
    EXPECT_EQ(made[1], "granted");
    // The order matters at the end: `remove_by_id` takes the icon away, so it follows the calls
    // that act on it.
    const std::vector<std::pair<std::string, json>> calls = {
        {"get_by_id", {{"id", "granted"}}},
        {"set_icon", {{"rid", rid}, {"icon", nullptr}}},
        {"set_icon_with_as_template", {{"rid", rid}, {"icon", nullptr}, {"asTemplate", true}}},
        {"set_icon_as_template", {{"rid", rid}, {"asTemplate", true}}},
        {"set_menu", {{"rid", rid}, {"menu", nullptr}}},
        {"set_tooltip", {{"rid", rid}, {"tooltip", "t"}}},
        {"set_title", {{"rid", rid}, {"title", "t"}}},
        {"set_visible", {{"rid", rid}, {"visible", true}}},
        {"set_show_menu_on_left_click", {{"rid", rid}, {"onLeft", false}}},
        {"set_temp_dir_path", {{"rid", rid}, {"path", "/tmp"}}},
        {"remove_by_id", {{"id", "granted"}}},
    };
    for (const auto& [command, payload] : calls) {
      SCOPED_TRACE(command);
      const std::string reply = call(shell, page, command, payload);
      EXPECT_TRUE(reply.starts_with("ok ")) << reply;
      // `get_by_id` is the one call in the list that hands something back, the rid of the icon it
      // found; the setters and the removal answer null.
      if (command != "get_by_id") {
        EXPECT_EQ(reply, "ok null");
      }
    }
  });
}

// Runs every refusal against one shell with one icon already in the tray. A refused call that left
// something behind would show in the checks after the loop.
TEST(ShellTray, ArgumentsAreRefusedWithExactTexts) {
  Shell shell;
  with_page(shell, [&](Page& page) {
    const json rid = ok(shell, page, "new", {{"options", {{"id", "taken"}}}})[0];
    // Puts an Other in the page's own resource table, which gives an id that is valid but of the
    // wrong type. That must be told apart from an id that is in no table.
    const auto other = shell.app->resources("main")->add(std::make_shared<Other>());
    // 4294967295 is the largest 32-bit unsigned value, so it passes as a resource id but is far
    // from the ones handed out in this test.
    const std::string unknown = "resource id 4294967295 is invalid";
    const std::string image_form =
        "expected an image (a resource id, a path, an array of bytes or {rgba, width, height})";
    struct Case {
      std::string command;
      json payload;
      std::string reply;
    };
    // The cases cover arguments of the wrong type, missing keys, and values that are well formed
    // but cannot be used. The last kind carries the bare failure without the `invalid args` lead:
    // three bytes of RGBA for 1x1 pixels, for example, are refused because one pixel takes four. A
    // menu is passed as a pair of resource id and kind, and an unknown kind is refused before the
    // id is looked up, as the `Tray` case shows.
    const std::vector<Case> cases = {
        {"new",
         {{"options", 5}},
         "invalid args `options` for command `new`: invalid type: integer `5`, expected struct "
         "TrayIconOptions"},
        {"new",
         {{"options", {{"id", 3}}}},
         "invalid args `options` for command `new`: invalid type: integer `3`, expected a string"},
        {"new",
         {{"options", {{"title", false}}}},
         "invalid args `options` for command `new`: invalid type: boolean `false`, expected a "
         "string"},
        {"new",
         {{"options", {{"menuOnLeftClick", "yes"}}}},
         "invalid args `options` for command `new`: invalid type: string \"yes\", expected a "
         "boolean"},
        {"new",
         {{"options", {{"icon", true}}}},
         "invalid args `options` for command `new`: invalid type: boolean `true`, " + image_form},
        {"new",
         {{"options", {{"icon", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}}}}},
         "RGBA data of 3 bytes does not fit 1x1 pixels, which take 4 bytes"},
        {"new", {{"options", {{"icon", 4294967295u}}}}, unknown},
        {"new", {{"options", {{"menu", {4294967295u, "Menu"}}}}}, unknown},
        {"new",
         {{"options", {{"menu", {other, "Menu"}}}}},
         "resource id " + std::to_string(other) + " is not a Menu"},
        {"new", {{"options", {{"id", "taken"}}}}, "a tray icon with id `taken` already exists"},
        {"new",
         {{"handler", "7"}},
         "invalid args `handler` for command `new`: invalid channel string"},
        {"get_by_id", json::object(), "command get_by_id missing required key id"},
        {"remove_by_id",
         {{"id", 1}},
         "invalid args `id` for command `remove_by_id`: invalid type: integer `1`, expected a "
         "string"},
        {"set_title", {{"title", "t"}}, "command set_title missing required key rid"},
        {"set_title", {{"rid", 4294967295u}, {"title", "t"}}, unknown},
        {"set_title",
         {{"rid", other}, {"title", "t"}},
         "resource id " + std::to_string(other) + " is not a TrayIcon"},
        {"set_visible", {{"rid", rid}}, "command set_visible missing required key visible"},
        {"set_visible",
         {{"rid", rid}, {"visible", "no"}},
         "invalid args `visible` for command `set_visible`: invalid type: string \"no\", expected "
         "a boolean"},
        {"set_icon",
         {{"rid", rid}, {"icon", {{"width", 1}}}},
         "invalid args `icon` for command `set_icon`: missing field `rgba`"},
        {"set_icon",
         {{"rid", rid}, {"icon", {137, 80, 78, 71, 13, 10, 26, 10}}},
         "truncated PNG image"},
        {"set_icon",
         {{"rid", rid}, {"icon", {71, 73, 70, 56, 57, 97}}},
         "unsupported image format"},
        {"set_menu", {{"rid", rid}, {"menu", {4294967295u, "Submenu"}}}, unknown},
        {"set_menu",
         {{"rid", rid}, {"menu", {4294967295u, "Tray"}}},
         "invalid args `menu` for command `set_menu`: unknown variant `Tray`, expected one of "
         "`Menu`, `Submenu`, `MenuItem`, `Check`, `Icon`, `Predefined`"},
        {"set_show_menu_on_left_click",
         {{"rid", rid}},
         "command set_show_menu_on_left_click missing required key onLeft"},
        {"set_icon_as_template",
         {{"rid", rid}},
         "command set_icon_as_template missing required key asTemplate"},
        {"set_icon_with_as_template",
         {{"rid", rid}, {"icon", nullptr}},
         "command set_icon_with_as_template missing required key asTemplate"},
        {"set_temp_dir_path",
         {{"rid", rid}, {"path", 1}},
         "invalid args `path` for command `set_temp_dir_path`: invalid type: integer `1`, "
         "expected a string"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.command + " " + c.payload.dump());
      // The expected text goes through dump() as well, so quotes inside it, as around "yes", are
      // escaped the same way on both sides.
      EXPECT_EQ(call(shell, page, c.command, c.payload), "err " + json(c.reply).dump());
    }
    // None of the refused calls made an icon or changed the one there is.
    ASSERT_EQ(shell.native->tray_icons().size(), 1u);
    const HeadlessTrayIcon& icon = *shell.native->tray_icons().front();
    EXPECT_EQ(icon.state.id, "taken");
    // The counters are summed because each should still be zero. This also relies on creating an
    // icon with nothing but an id not counting as a change.
    EXPECT_EQ(icon.icon_changes + icon.title_changes + icon.status_changes + icon.menu_changes +
                  icon.item_is_menu_changes,
              0);
  });
}

// Compares the icon's state after `new` and after each setter. The values go in as page options
// and come out as the fields a tray host reads.
TEST(ShellTray, WhatThePageSetsIsWhatTheIconShows) {
  Shell shell;
  with_page(shell, [&](Page& page) {
    // Two pixels of four bytes each, an opaque red one and a half transparent green one, to match
    // the width of 2 and height of 1 sent below. The alpha of 128 would reveal a conversion that
    // drops or premultiplies alpha.
    const std::vector<std::uint8_t> red = {255, 0, 0, 255, 0, 255, 0, 128};
    const json made = ok(shell, page, "new",
                         {{"options",
                           {{"id", "status"},
                            {"icon", {{"rgba", red}, {"width", 2}, {"height", 1}}},
                            {"title", "Tolvi"},
                            {"tooltip", "Two tasks due"},
                            {"tempDirPath", "/nowhere"},
                            {"iconAsTemplate", true},
                            {"menuOnLeftClick", true}}}});
    // The rid is not predictable, so it is compared with itself; what this pins down is that the
    // reply has exactly two members and that the second is the id.
    ASSERT_EQ(made, json::array({made[0], "status"}));
    const json rid = made[0];
    // This pointer is kept for the whole test. The setters change the icon in place, so later
    // checks read the new state through it.
    HeadlessTrayIcon* icon = shell.native->tray_icon("status");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->state.title, "Tolvi");
    // The page's tooltip fills the title of the tray's tooltip and leaves its second text empty.
    EXPECT_EQ(icon->state.tooltip, (platform::TrayToolTip{"Two tasks due", ""}));
    // The options say nothing about visibility, so an icon starts out shown.
    EXPECT_EQ(icon->state.status, TrayStatus::active);
    EXPECT_EQ(icon->state.icon.width(), 2u);
    EXPECT_EQ(rgba_of(icon->state.icon), red);
    // Opening the menu on a left click is expressed as `item_is_menu`, which the page can set even
    // though this icon has no menu yet.
    EXPECT_TRUE(icon->state.item_is_menu);
    EXPECT_EQ(icon->state.menu, nullptr);

    // showMenuOnLeftClick wins over menuOnLeftClick when both are given.
    ok(shell, page, "new",
       {{"options", {{"id", "both"}, {"menuOnLeftClick", true}, {"showMenuOnLeftClick", false}}}});
    EXPECT_FALSE(shell.native->tray_icon("both")->state.item_is_menu);

    ok(shell, page, "set_title", {{"rid", rid}, {"title", "Renamed"}});
    ok(shell, page, "set_tooltip", {{"rid", rid}, {"tooltip", "Nothing due"}});
    ok(shell, page, "set_visible", {{"rid", rid}, {"visible", false}});
    ok(shell, page, "set_show_menu_on_left_click", {{"rid", rid}, {"onLeft", false}});
    EXPECT_EQ(icon->state.title, "Renamed");
    EXPECT_EQ(icon->state.tooltip.title, "Nothing due");
    // Hiding makes the icon passive and does not remove it, which is why `icon` can still be read
    // and the icon shown again below.
    EXPECT_EQ(icon->state.status, TrayStatus::passive);
    EXPECT_FALSE(icon->state.item_is_menu);
    ok(shell, page, "set_visible", {{"rid", rid}, {"visible", true}});
    EXPECT_EQ(icon->state.status, TrayStatus::active);

    // Accepted, with nothing for a tray host to see.
    const int icon_changes = icon->icon_changes;
    ok(shell, page, "set_temp_dir_path", {{"rid", rid}, {"path", "/tmp"}});
    ok(shell, page, "set_icon_as_template", {{"rid", rid}, {"asTemplate", false}});
    EXPECT_EQ(icon->icon_changes, icon_changes);

    // One pixel instead of two, so the new image differs from the old one in size as well as in
    // colour.
    const std::vector<std::uint8_t> blue = {0, 0, 255, 255};
    ok(shell, page, "set_icon_with_as_template",
       {{"rid", rid},
        {"icon", {{"rgba", blue}, {"width", 1}, {"height", 1}}},
        {"asTemplate", true}});
    EXPECT_EQ(rgba_of(icon->state.icon), blue);
    // A null icon is a valid argument that clears the image; the icon itself stays in the tray.
    ok(shell, page, "set_icon", {{"rid", rid}, {"icon", nullptr}});
    EXPECT_TRUE(icon->state.icon.empty());
    // Null clears the tooltip to an empty title.
    ok(shell, page, "set_tooltip", {{"rid", rid}, {"tooltip", nullptr}});
    EXPECT_EQ(icon->state.tooltip.title, "");
  });
}

// Icons given as a path, as encoded bytes or as RGBA pixels are made on a worker thread, not
// on the main loop's.
TEST(ShellTray, IconsAreMadeOffTheMainThread) {
  Shell shell;
  namespace img = testing::images;
  // Two wide and three high: with unequal sides, the height of 3 checked below cannot be mistaken
  // for the width.
  const img::Bytes png = img::png(2, 3, img::Color::rgba, img::pattern(2, 3));
  const std::string path = ::testing::TempDir() + "shell_tray_test_icon.png";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the page asks for the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  with_page(shell, [&](Page& page) {
    const json rid = ok(shell, page, "new", {{"options", {{"id", "pictured"}, {"icon", path}}}})[0];
    EXPECT_NE(shell.native->images.decoded_on.load(), std::this_thread::get_id());
    EXPECT_EQ(shell.native->tray_icon("pictured")->state.icon.height(), 3u);
    // Resets the record to this thread's id. Without it, the value left by the first icon would
    // satisfy the next check even if the second were decoded here.
    shell.native->images.decoded_on = std::this_thread::get_id();
    ok(shell, page, "set_icon", {{"rid", rid}, {"icon", png}});
    EXPECT_NE(shell.native->images.decoded_on.load(), std::this_thread::get_id());
    // A path that cannot be read is refused with the system's reason. The expected text contains a
    // parenthesis followed by a quote, which would end a plain raw string, hence the `x`
    // delimiter.
    EXPECT_EQ(call(shell, page, "set_icon", {{"rid", rid}, {"icon", "/nonexistent.png"}}),
              R"x(err "failed to read /nonexistent.png: No such file or directory (os error 2)")x");
  });
  std::remove(path.c_str());
}

// Follows icons across a page load, a removal and a closed rid, to separate two lifetimes: that of
// the icon and that of the page's number for it.
TEST(ShellTray, IconsBelongToTheApplicationAndRidsToThePage) {
  Shell shell;
  with_page(shell, [&](Page& page) {
    const json first = ok(shell, page, "new", {{"options", {{"id", "keep"}}}});
    // Ids made up for icons without one are unique, also against ids the page chose.
    ok(shell, page, "new", {{"options", {{"id", "tray-icon-1"}}}});
    // Without options and with empty options an id has to be made up. "tray-icon-1" is already
    // taken by the page, so the generator must step past it.
    const json made_a = ok(shell, page, "new", json::object());
    const json made_b = ok(shell, page, "new", {{"options", json::object()}});
    EXPECT_NE(made_a[1], "tray-icon-1");
    EXPECT_NE(made_a[1], made_b[1]);
    // The two named icons and the two with generated ids.
    EXPECT_EQ(shell.native->tray_icons().size(), 4u);

    // The page goes; its rids go with it, the icons stay.
    page.commit("http://127.0.0.1:9/next");
    EXPECT_EQ(shell.native->tray_icons().size(), 4u);
    EXPECT_EQ(call(shell, page, "set_title", {{"rid", first[0]}, {"title", "x"}}),
              "err " + json("resource id " + first[0].dump() + " is invalid").dump());
    EXPECT_EQ(call(shell, page, "get_by_id", {{"id", "missing"}}), "ok null");
    // `get_by_id` answers with a bare rid, unlike `new`, which answers with an array of rid and
    // id. An id that is not there gives null, not a refusal.
    const json rid = ok(shell, page, "get_by_id", {{"id", "keep"}});
    ASSERT_TRUE(rid.is_number());
    // The old number is not given out again, so a stale rid cannot end up pointing at an icon the
    // new page looked up.
    EXPECT_NE(rid, first[0]);
    ok(shell, page, "set_title", {{"rid", rid}, {"title", "From the next page"}});
    EXPECT_EQ(shell.native->tray_icon("keep")->state.title, "From the next page");
    EXPECT_EQ(call(shell, page, "new", {{"options", {{"id", "keep"}}}}),
              "err " + json("a tray icon with id `keep` already exists").dump());

    // Removed: off the tray, its id free again; a rid the page still holds shows nothing.
    EXPECT_EQ(call(shell, page, "remove_by_id", {{"id", "keep"}}), "ok null");
    EXPECT_EQ(shell.native->tray_icon("keep"), nullptr);
    EXPECT_EQ(call(shell, page, "get_by_id", {{"id", "keep"}}), "ok null");
    // The rid is still in the page's table although its icon has left the tray, so the call
    // succeeds without effect. Compare the call after the page load, where the rid itself was gone
    // and the call was refused.
    EXPECT_EQ(call(shell, page, "set_title", {{"rid", rid}, {"title", "gone"}}), "ok null");
    // Removing an id that is no longer there succeeds too, so a page may repeat the call.
    EXPECT_EQ(call(shell, page, "remove_by_id", {{"id", "keep"}}), "ok null");
    const json again = ok(shell, page, "new", {{"options", {{"id", "keep"}}}});
    EXPECT_NE(shell.native->tray_icon("keep"), nullptr);

    // Closing a rid lets go of the page's handle only: the icon stays in the tray.
    page.answers.clear();
    page.post_message(posted_envelope("plugin:resources|close", {{"rid", again[0]}}));
    shell.native->main_loop().run_pending();
    EXPECT_EQ(page.answers, std::vector<std::string>{"[11,null]"});
    EXPECT_NE(shell.native->tray_icon("keep"), nullptr);
    EXPECT_TRUE(ok(shell, page, "get_by_id", {{"id", "keep"}}).is_number());
  });
}

// Plays the tray host by calling the icon's activation methods, then reads what arrived on
// callback 41, the number in the channel string given as the handler.
TEST(ShellTray, TrayHostClicksArriveOnTheHandlerInThePagesForm) {
  Shell shell;
  with_page(shell, [&](Page& page) {
    ok(shell, page, "new", {{"options", {{"id", "clicks"}}}, {"handler", "__CHANNEL__:41"}});
    HeadlessTrayIcon* icon = shell.native->tray_icon("clicks");
    ASSERT_NE(icon, nullptr);
    // Builds the event a page expects. The host reports a point and no area, so the rect has the
    // click's position and a size of zero, and the button state is "Up" in each event.
    const auto event = [](int x, int y, const char* button) {
      return json{
          {"type", "Click"},
          {"id", "clicks"},
          {"position", {{"x", x}, {"y", y}}},
          {"rect", {{"position", {{"x", x}, {"y", y}}}, {"size", {{"width", 0}, {"height", 0}}}}},
          {"button", button},
          {"buttonState", "Up"}};
    };
    struct Case {
      const char* name;
      std::function<void()> act;
      // The actions capture `icon`, so they may only run while the icon is in the tray.
      std::optional<json> expected;
    };
    // The three activations map to the left, middle and right button. A context click is reported
    // here because this icon has no menu to open; scrolling has no event at all. The negative x
    // checks that coordinates keep their sign.
    const std::vector<Case> cases = {
        {"activate", [&] { icon->activate(10, 20); }, event(10, 20, "Left")},
        {"secondary activate", [&] { icon->secondary_activate(-3, 7); }, event(-3, 7, "Middle")},
        {"context menu without a menu", [&] { icon->context_menu(5, 6); }, event(5, 6, "Right")},
        {"scroll", [&] { icon->scroll(120, platform::ScrollOrientation::vertical); }, std::nullopt},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Leaves only this action's scripts, so that exactly one message can be demanded below.
      page.scripts.clear();
      c.act();
      // The event reaches the page through the main loop, so nothing can be read before it has
      // run.
      shell.native->main_loop().run_pending();
      const auto messages = channel_messages(page, 41);
      if (!c.expected) {
        EXPECT_TRUE(messages.empty());
        continue;
      }
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages.front(), *c.expected);
      // Members in the documented order.
      EXPECT_NE(page.scripts.back().find(R"({"type":"Click","id":"clicks","position":{"x":)"),
                std::string::npos)
          << page.scripts.back();
    }

    // An icon without a handler reports nothing; after the page has gone, nothing arrives.
    ok(shell, page, "new", {{"options", {{"id", "quiet"}}}});
    page.scripts.clear();
    shell.native->tray_icon("quiet")->activate(1, 1);
    shell.native->main_loop().run_pending();
    EXPECT_TRUE(page.scripts.empty());
    page.commit("http://127.0.0.1:9/next");
    // The icon outlives the page load, so the pointer is still good; only the channel to the old
    // page has ended.
    icon->activate(1, 1);
    shell.native->main_loop().run_pending();
    EXPECT_TRUE(channel_messages(page, 41).empty());
  });
}

// The icon's menu is the menu of the page's menu model itself, so a change to it shows in the
// tray without being handed over again, and a choice in the tray reaches the item's handler as
// a click would.
TEST(ShellTray, TheMenuFollowsTheModelAndChoicesReachTheItemsHandler) {
  // Builds a menu through the menu commands, hands it to an icon and then works on both sides. The
  // menu reports on callback 52 and the icon on 53, so a message on the wrong channel is noticed.
  Shell shell;
  with_page(shell, [&](Page& page) {
    // The menu commands are posted directly, as call() serves the tray group only, so answers are
    // cleared and read by hand here.
    page.answers.clear();
    page.post_message(posted_envelope("plugin:menu|new",
                                      {{"kind", "Menu"},
                                       {"options",
                                        {{"id", "tray-menu"},
                                         {"items",
                                          {{{"id", "open"}, {"text", "Open"}},
                                           {{"id", "more"},
                                            {"text", "More"},
                                            {"items", {{{"id", "deep"}, {"text", "Deep"}}}}}}}}},
                                       {"handler", "__CHANNEL__:52"}}));
    shell.native->main_loop().run_pending();
    ASSERT_EQ(page.answers.size(), 1u);
    // The second member of the answer is the command's result, an array whose first member is the
    // new menu's rid.
    const json menu = json::parse(page.answers.front())[1];
    ASSERT_TRUE(menu.is_array()) << page.answers.front();

    ok(shell, page, "new",
       {{"options", {{"id", "with-menu"}, {"menu", {menu[0], "Menu"}}}},
        {"handler", "__CHANNEL__:53"}});
    HeadlessTrayIcon* icon = shell.native->tray_icon("with-menu");
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(icon->state.menu, nullptr);
    EXPECT_EQ(icon->state.menu->id(), "tray-menu");
    ASSERT_EQ(icon->state.menu->children().size(), 2u);
    EXPECT_EQ(icon->state.menu->children()[0]->text(), "Open");
    // The item given with `items` of its own became a submenu.
    EXPECT_EQ(icon->state.menu->children()[1]->kind(), platform::MenuKind::submenu);
    ASSERT_EQ(icon->state.menu->children()[1]->children().size(), 1u);
    EXPECT_EQ(icon->state.menu->children()[1]->children()[0]->id(), "deep");

    // A change to a nested item shows in the icon's menu, which is not handed over again.
    const int exports = icon->menu_changes;
    // Looks up "deep" from the top menu although it sits inside "more", so the search goes down
    // into submenus.
    page.post_message(
        posted_envelope("plugin:menu|get", {{"rid", menu[0]}, {"kind", "Menu"}, {"id", "deep"}}));
    shell.native->main_loop().run_pending();
    // Answers are not cleared between these posts, so the latest one is taken from the back.
    const json deep = json::parse(page.answers.back())[1];
    ASSERT_TRUE(deep.is_array()) << page.answers.back();
    page.post_message(posted_envelope(
        "plugin:menu|set_text", {{"rid", deep[0]}, {"kind", "MenuItem"}, {"text", "Deeper"}}));
    shell.native->main_loop().run_pending();
    EXPECT_EQ(icon->menu_changes, exports);
    EXPECT_EQ(icon->state.menu->children()[1]->children()[0]->text(), "Deeper");

    // A choice goes to the menu's handler, not to the icon's; a context click is no event.
    page.scripts.clear();
    EXPECT_TRUE(icon->choose("deep"));
    // With a menu set, a context click is left to the menu. The icon without one in the previous
    // test reports the same click as "Right".
    icon->context_menu(1, 2);
    shell.native->main_loop().run_pending();
    // What the menu's handler receives is the bare id of the chosen item, not an event object.
    EXPECT_EQ(channel_messages(page, 52), std::vector<json>{"deep"});
    EXPECT_TRUE(channel_messages(page, 53).empty());

    // The inner ok() looks up the rid and has finished before the outer call posts anything. This
    // is needed because both use the same list of answers.
    ok(shell, page, "set_menu",
       {{"rid", ok(shell, page, "get_by_id", {{"id", "with-menu"}})}, {"menu", nullptr}});
    EXPECT_EQ(icon->state.menu, nullptr);
  });
}

}  // namespace
}  // namespace tolvi::shell

namespace tolvi::shell {
namespace {

// A choice in the tray menu takes the way of a choice in the menu bar: a predefined item acts
// natively and sends nothing (Quit through terminate, Close Window through the close
// request, Copy on the web view), and any other item is reported from the event loop, after
// the host's call, on the menu's handler.
TEST(ShellTray, ChoicesInTheTrayMenuTakeTheMenuBarsWay) {
  // One row per item: the id to choose, the run events that should follow in order, the exit code
  // of the run, and the messages on the menu's handler.
  struct Case {
    const char* id;
    std::vector<std::string> seen;
    int code;
    std::vector<json> sent;  // on the menu's handler
  };
  // Quit goes straight to exit, while closing the window passes through its destruction and an
  // exit request first; both end with code 0. The other three do not end the application and
  // expect -1. Of the predefined items none sends a message or a menu event, while "plain" and the
  // checkable "wrap" do both.
  const Case cases[] = {
      {"quit", {"ready", "exit"}, 0, {}},
      {"close", {"ready", "close", "destroyed", "exit-requested", "exit"}, 0, {}},
      {"copy", {"ready", "exit"}, -1, {}},
      {"plain", {"ready", "menu", "exit"}, -1, {"plain"}},
      {"wrap", {"ready", "menu", "exit"}, -1, {"wrap"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A fresh shell for each row, because a run that ended through Quit or Close Window cannot
    // serve the next one.
    Shell shell;
    // Declared outside the steps because the first one fills it in and the second reads it. Both
    // capture by reference and run during run() below, while the locals of this iteration are
    // alive.
    Page* page = nullptr;
    shell.native->then([&] {
      page = &shell.native->window("main")->page();
      page->commit(std::string(testing::shell_address));
      const json items = json::array({
          {{"id", "quit"}, {"item", "Quit"}},
          {{"id", "close"}, {"item", "CloseWindow"}},
          {{"id", "copy"}, {"item", "Copy"}},
          {{"id", "plain"}, {"text", "Plain"}},
          {{"id", "wrap"}, {"text", "Wrap"}, {"checked", false}},
      });
      page->post_message(posted_envelope(
          "plugin:menu|new",
          {{"kind", "Menu"}, {"options", {{"items", items}}}, {"handler", "__CHANNEL__:52"}}));
      shell.native->main_loop().run_pending();
      ASSERT_EQ(page->answers.size(), 1u);
      const json menu = json::parse(page->answers.front())[1];
      ASSERT_TRUE(menu.is_array()) << page->answers.front();
      ok(shell, *page, "new", {{"options", {{"id", "icon"}, {"menu", {menu[0], "Menu"}}}}});
      HeadlessTrayIcon* icon = shell.native->tray_icon("icon");
      ASSERT_NE(icon, nullptr);
      // Removes what setting up the menu and icon may have sent, so the next check is about the
      // choice alone.
      page->scripts.clear();
      EXPECT_TRUE(icon->choose(c.id));
      // The choice has returned but the loop has not run since, so a message here would mean that
      // it was reported from inside the host's call.
      EXPECT_TRUE(channel_messages(*page, 52).empty()) << "reported before the loop ran";
    });
    // A separate step, so the loop gets to deliver the choice before the channel is read.
    shell.native->then([&] { EXPECT_EQ(channel_messages(*page, 52), c.sent); });
    testing::Recorder recorder;
    // The steps above are only queued until this call. It returns the exit code while the recorder
    // collects the events compared on the next line.
    EXPECT_EQ(shell.app->run(recorder.handler()), c.code);
    EXPECT_EQ(recorder.seen, c.seen);
  }
}

}  // namespace
}  // namespace tolvi::shell
