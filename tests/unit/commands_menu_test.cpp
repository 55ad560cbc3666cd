// The menu group over a fake host: building menus from options and references, the replies
// that name items, lookups through nested submenus, the refusals, the limits, installing and
// popping up menus, and activations reaching the nearest handler.

#include "commands/menu_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/image_commands.hpp"
#include "context/catalogue.hpp"
#include "context/grant.hpp"
#include "fake_host.hpp"
#include "image_decoder.hpp"
#include "image_fixtures.hpp"

namespace tolvi::commands {
namespace {

using bridge::Json;
using platform::MenuKind;
using platform::MenuNode;

// Runs the menu command group against a fake host and compares what the page is told with the
// MenuNode tree behind it. "new" puts a node into the calling page's resource table and answers
// its rid, by which later commands name it; call gives a reply as text, ok parses a successful
// one, and node fetches the node itself from the table of "main". Host, group and both windows are
// shared by these helpers. Tests that call group->run or on_menu_event directly must run the
// host's loop themselves before they look at the outcome.
struct MenuGroup : ::testing::Test {
  MenuGroup() {
    // A function and not a stored menu, so each call builds a new tree. Its id "default" differs
    // from the "app-default" below, which lets tests tell a newly made default menu from the one
    // that was installed at the start.
    host.default_menu = [] {
      auto menu = MenuNode::make(MenuKind::menu, "default");
      platform::MenuItemOptions options;
      options.text = "Edit";
      auto edit = MenuNode::make(MenuKind::submenu, "edit", options);
      options.text = "Copy";
      options.predefined = platform::Predefined::copy;
      (void)edit->append(MenuNode::make(MenuKind::predefined, "copy", options));
      (void)menu->append(edit);
      return menu;
    };
    host.app_menu_value = MenuNode::make(MenuKind::menu, "app-default");
    main_window = &host.add_window("main");
    other_window = &host.add_window("other");
    // Stands in for the platform's wording of predefined items. Only Copy gets a text and a
    // shortcut of its own, so a test that sees "Copy" and the key "c" knows that they were asked
    // for by kind.
    MenuShell shell{
        .standard_text =
            [](platform::Predefined kind) {
              return kind == platform::Predefined::copy ? std::string("Copy") : std::string("Std");
            },
        .standard_accelerator =
            [](platform::Predefined kind) -> std::optional<platform::Accelerator> {
          if (kind != platform::Predefined::copy) return std::nullopt;
          platform::Accelerator a;
          a.command = true;
          a.key = "c";
          return a;
        },
    };
    group = make_menu_commands(host, std::move(shell));
  }

  // Waits for the reply: a call whose images are made on a worker answers later.
  std::string call(std::string_view command, Json body, std::string webview = "main") {
    return testing::describe(testing::run_command_until_answered(
        host, *group, command, std::move(body), std::move(webview)));
  }
  // The JSON a command answered with (a failure when it refused).
  Json ok(std::string_view command, Json body) {
    // Sends as "main" only; a test that speaks for another page uses call and parses the reply
    // itself. Three characters are cut off, the "ok " before the JSON.
    const std::string reply = call(command, std::move(body));
    EXPECT_TRUE(reply.starts_with("ok ")) << command << ": " << reply;
    return reply.starts_with("ok ") ? Json::parse(reply.substr(3)) : Json();
  }
  // The rid must be in the table of "main" and name a menu node, as the result is dereferenced at
  // once.
  MenuNode::Ptr node(bridge::ResourceId rid) { return *host.resources("main")->get<MenuNode>(rid); }
  testing::FakeHost host;
  platform::headless::HeadlessWindow* main_window = nullptr;
  platform::headless::HeadlessWindow* other_window = nullptr;
  platform::headless::StoredImageDecoder& decoder = host.app.images;
  std::unique_ptr<bridge::CommandGroup> group;
};

// {"kind": "Menu", "options": {...}} with the options given as JSON text.
Json menu(std::string_view options) {
  return Json{{"kind", "Menu"}, {"options", Json::parse(options)}};
}

// Six items at the top, one of each kind an item can have and a separator without an id, and three
// lists from top to bottom. Tests reach the items by position as well as by id, so their order
// matters.
constexpr std::string_view nested_menu = R"({
  "id": "root",
  "items": [
    {"id": "plain", "text": "Plain"},
    {"id": "check", "text": "Check", "checked": true},
    {"id": "sub", "text": "Sub", "items": [
      {"id": "deep-sub", "text": "Deeper", "items": [{"id": "deepest", "text": "Deepest"}]},
      {"id": "sub-check", "text": "Sub check", "checked": false}
    ]},
    {"id": "icon", "text": "Icon", "icon": {"rgba": [1, 2, 3, 4], "width": 1, "height": 1}},
    {"id": "copy", "item": "Copy"},
    {"item": "Separator"}
  ]
})";

TEST_F(MenuGroup, NestedItemsTakeTheKindsTheirMembersName) {
  const Json made = ok("new", menu(nested_menu));
  ASSERT_TRUE(made.is_array());
  // "new" answers a pair, the rid and the id. Replies that name items add the kind as a third
  // element.
  EXPECT_EQ(made[1], "root");
  const auto rid = made[0].get<bridge::ResourceId>();
  const Json items = ok("items", Json{{"rid", rid}, {"kind", "Menu"}});
  ASSERT_EQ(items.size(), 6u) << items.dump();
  std::vector<std::pair<std::string, std::string>> shown;
  for (const Json& item : items) shown.emplace_back(item[1], item[2]);
  EXPECT_EQ(shown[0], (std::pair<std::string, std::string>{"plain", "MenuItem"}));
  EXPECT_EQ(shown[1], (std::pair<std::string, std::string>{"check", "Check"}));
  EXPECT_EQ(shown[2], (std::pair<std::string, std::string>{"sub", "Submenu"}));
  EXPECT_EQ(shown[3], (std::pair<std::string, std::string>{"icon", "Icon"}));
  EXPECT_EQ(shown[4], (std::pair<std::string, std::string>{"copy", "Predefined"}));
  EXPECT_EQ(shown[5].second, "Predefined");
  // The separator was given no id, so one was generated; only its prefix is checked.
  EXPECT_TRUE(shown[5].first.starts_with("__weft_menu_"));

  // The nodes behind them.
  const MenuNode::Ptr root = node(rid);
  EXPECT_EQ(root->kind(), MenuKind::menu);
  // Positions follow the JSON above: 1 is the check item, 3 the icon, 4 Copy and 5 the separator.
  EXPECT_EQ(root->children()[1]->checked(), true);
  EXPECT_EQ(root->children()[3]->icon()->width(), 1u);
  EXPECT_EQ(root->children()[4]->text(), "Copy");  // the standard text
  // The JSON gave Copy neither text nor accelerator; both come from the shell functions in the
  // fixture.
  EXPECT_EQ(root->children()[4]->accelerator()->key, "c");
  // The page is told "Predefined", while the node has a kind of its own for separators.
  EXPECT_EQ(root->children()[5]->kind(), MenuKind::separator);
  // Listing again gives the same ids.
  EXPECT_EQ(ok("items", Json{{"rid", rid}, {"kind", "Menu"}}), items);
  // A lookup by id names the submenu with the same rid as the listing did, so a node already in
  // the table is not entered a second time.
  EXPECT_EQ(items[2][0], ok("get", Json{{"rid", rid}, {"kind", "Menu"}, {"id", "sub"}})[0]);
}

TEST_F(MenuGroup, GetSearchesNestedSubmenus) {
  const auto rid = ok("new", menu(nested_menu))[0].get<bridge::ResourceId>();
  struct Case {
    std::string id;
    std::string kind;  // "" for null
  };
  // The search includes the menu it starts from, so "root" finds itself, and it goes down two
  // submenus to "deepest". An id that is not there answers null, not an error.
  const std::vector<Case> cases = {
      {"deepest", "MenuItem"}, {"deep-sub", "Submenu"}, {"sub-check", "Check"},
      {"root", "Menu"},        {"nowhere", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Json found = ok("get", Json{{"rid", rid}, {"kind", "Menu"}, {"id", c.id}});
    if (c.kind.empty()) {
      EXPECT_TRUE(found.is_null());
      continue;
    }
    ASSERT_TRUE(found.is_array());
    EXPECT_EQ(found[1], c.id);
    EXPECT_EQ(found[2], c.kind);
    EXPECT_EQ(node(found[0])->id(), c.id);
  }
  // From a submenu's rid, only below it.
  const auto sub = ok("get", Json{{"rid", rid}, {"kind", "Menu"}, {"id", "sub"}})[0];
  EXPECT_EQ(ok("get", Json{{"rid", sub}, {"kind", "Submenu"}, {"id", "deepest"}})[1], "deepest");
  // "plain" stands beside the submenu and not under it, so a search that starts there does not see
  // it.
  EXPECT_TRUE(ok("get", Json{{"rid", sub}, {"kind", "Submenu"}, {"id", "plain"}}).is_null());
}

TEST_F(MenuGroup, PuttingAndRemovingItems) {
  const auto rid = ok("new", Json{{"kind", "Menu"}})[0].get<bridge::ResourceId>();
  const Json a = ok("new", Json{{"kind", "MenuItem"}, {"options", {{"id", "a"}, {"text", "A"}}}});
  const Json b = ok("new", Json{{"kind", "Check"}, {"options", {{"id", "b"}}}});
  const Json target = Json{{"rid", rid}, {"kind", "Menu"}};
  // Adds the members of one call to a copy of the target's rid and kind, so target itself stays as
  // it is for the next call.
  auto with = [&](Json extra) {
    Json body = target;
    body.update(extra);
    return body;
  };
  // A bare [rid, kind] pair is one item, and prepend below wraps its pair in a list of one; both
  // forms are taken.
  EXPECT_EQ(call("append", with({{"items", {a[0], "MenuItem"}}})), "ok null");
  EXPECT_EQ(call("prepend", with({{"items", Json::array({{b[0], "Check"}})}})), "ok null");
  EXPECT_EQ(call("insert", with({{"items", {{"id", "c"}}}, {"position", 1}})), "ok null");
  // Position 99 is past the end and puts the item last instead of being refused. Step by step the
  // menu reads a, then b a, then b c a, then b c a z.
  EXPECT_EQ(call("insert", with({{"items", {{"id", "z"}}}, {"position", 99}})), "ok null");
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& child : node(rid)->children()) out.push_back(child->id());
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "c", "a", "z"}));

  // remove_at answers the item it took out, or null.
  const Json removed = ok("remove_at", with({{"position", 1}}));
  ASSERT_TRUE(removed.is_array()) << removed.dump();
  EXPECT_EQ(removed[1], "c");
  EXPECT_EQ(removed[2], "MenuItem");
  // "c" was described inside the insert call, which answered null; this reply is what gives the
  // page a rid for it.
  EXPECT_EQ(node(removed[0])->id(), "c");
  // Three items are left at positions 0 to 2, so 3 is out of range: the answer is null and nothing
  // moves.
  EXPECT_EQ(call("remove_at", with({{"position", 3}})), "ok null");
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a", "z"}));
  // The same item may sit in a menu twice; remove takes the first.
  EXPECT_EQ(call("append", with({{"items", {a[0], "MenuItem"}}})), "ok null");
  // The menu is b a z a at this point; taking the first a leaves b z a, not b a z.
  EXPECT_EQ(call("remove", with({{"item", {a[0], "MenuItem"}}})), "ok null");
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "z", "a"}));
  // Removing what is not there changes nothing.
  EXPECT_EQ(call("remove", with({{"item", {b[0], "Check"}}})), "ok null");
  // The first call took out b, so this one finds nothing and still succeeds. The item itself
  // remains in the page's table, or its rid would be refused.
  EXPECT_EQ(call("remove", with({{"item", {b[0], "Check"}}})), "ok null");
  EXPECT_EQ(ids(), (std::vector<std::string>{"z", "a"}));
}

TEST_F(MenuGroup, ItemStateAndLiveChanges) {
  const auto rid = ok("new", menu(nested_menu))[0].get<bridge::ResourceId>();
  const auto find = [&](std::string id) {
    return ok("get", Json{{"rid", rid}, {"kind", "Menu"}, {"id", id}})[0];
  };
  const Json plain = find("plain");
  const Json check = find("check");
  const Json icon = find("icon");
  const MenuNode::Ptr plain_node = node(plain);
  std::vector<platform::MenuChange> changes;
  // Declared after changes, so it is destroyed before the vector that its callback writes into.
  auto subscription = plain_node->observe([&](platform::MenuChange c) { changes.push_back(c); });

  EXPECT_EQ(ok("text", Json{{"rid", plain}, {"kind", "MenuItem"}}), "Plain");
  EXPECT_EQ(call("set_text", Json{{"rid", plain}, {"kind", "MenuItem"}, {"text", "Renamed"}}),
            "ok null");
  EXPECT_EQ(ok("text", Json{{"rid", plain}, {"kind", "MenuItem"}}), "Renamed");
  EXPECT_EQ(ok("is_enabled", Json{{"rid", plain}, {"kind", "MenuItem"}}), true);
  EXPECT_EQ(call("set_enabled", Json{{"rid", plain}, {"kind", "MenuItem"}, {"enabled", false}}),
            "ok null");
  EXPECT_EQ(ok("is_enabled", Json{{"rid", plain}, {"kind", "MenuItem"}}), false);
  EXPECT_EQ(call("set_accelerator",
                 Json{{"rid", plain}, {"kind", "MenuItem"}, {"accelerator", "Alt+F5"}}),
            "ok null");
  // Key names are stored in lower case, so "F5" reads back as "f5".
  EXPECT_EQ(plain_node->accelerator()->key, "f5");
  EXPECT_EQ(
      call("set_accelerator", Json{{"rid", plain}, {"kind", "MenuItem"}, {"accelerator", nullptr}}),
      "ok null");
  EXPECT_FALSE(plain_node->accelerator().has_value());
  // Four changes for four setters, in the order of the calls: the accelerator counts once for
  // being set and once for being cleared. The reads in between report nothing.
  EXPECT_EQ(changes, (std::vector<platform::MenuChange>{
                         platform::MenuChange::text, platform::MenuChange::enabled,
                         platform::MenuChange::accelerator, platform::MenuChange::accelerator}));

  // No kind is sent here: is_checked, set_checked and set_icon apply to one kind each, and check
  // the node against it.
  EXPECT_EQ(ok("is_checked", Json{{"rid", check}}), true);
  EXPECT_EQ(call("set_checked", Json{{"rid", check}, {"checked", false}}), "ok null");
  EXPECT_EQ(ok("is_checked", Json{{"rid", check}}), false);

  namespace img = testing::images;
  EXPECT_EQ(call("set_icon", Json{{"rid", icon},
                                  {"icon", img::png(2, 3, img::Color::rgba, img::pattern(2, 3))}}),
            "ok null");
  // The picture is 2 wide and 3 high, so a height of 3 shows both that it was decoded and that the
  // sides were not swapped.
  EXPECT_EQ(node(icon)->icon()->height(), 3u);
  EXPECT_EQ(call("set_icon", Json{{"rid", icon}, {"icon", nullptr}}), "ok null");
  EXPECT_FALSE(node(icon)->icon().has_value());
}

TEST_F(MenuGroup, Refusals) {
  const auto rid = ok("new", menu(nested_menu))[0].get<bridge::ResourceId>();
  const Json plain = ok("get", Json{{"rid", rid}, {"kind", "Menu"}, {"id", "plain"}})[0];
  const Json sub = ok("get", Json{{"rid", rid}, {"kind", "Menu"}, {"id", "sub"}})[0];
  // A live id in the same table that is no menu node. It has to be refused for its type, with
  // other words than an id that does not exist.
  const Json image = host.resources("main")->add(std::make_shared<support::Image>());
  const std::string p = std::to_string(plain.get<int>());
  const std::string r = std::to_string(rid);
  struct Case {
    std::string command;
    Json body;
    std::string reply;
  };
  // Three failures are kept apart for a rid: not in the table, in the table as something else, and
  // the right node for a command that its kind does not support, such as "a MenuItem holds no
  // items". Bad argument values name the argument and the command, while errors met on resolving
  // an item, such as an icon file that is missing, stand alone.
  const std::vector<Case> cases = {
      {"items", {{"rid", 4000000000u}, {"kind", "Menu"}}, "resource id 4000000000 is invalid"},
      {"items",
       {{"rid", image}, {"kind", "Menu"}},
       "resource id " + std::to_string(image.get<int>()) + " is not a Menu"},
      {"items", {{"rid", plain}, {"kind", "Submenu"}}, "resource id " + p + " is not a Submenu"},
      {"items", {{"rid", plain}, {"kind", "MenuItem"}}, "a MenuItem holds no items"},
      {"items",
       {{"rid", rid}, {"kind", "Window"}},
       "invalid args `kind` for command `items`: unknown variant `Window`, expected one of "
       "`Menu`, `Submenu`, `MenuItem`, `Check`, `Icon`, `Predefined`"},
      {"is_checked", {{"rid", plain}}, "resource id " + p + " is not a Check"},
      {"set_icon", {{"rid", plain}, {"icon", nullptr}}, "resource id " + p + " is not an Icon"},
      {"text", {{"rid", rid}, {"kind", "Menu"}}, "a Menu has no text"},
      {"set_enabled",
       {{"rid", rid}, {"kind", "Menu"}, {"enabled", true}},
       "a Menu has no enabled state"},
      {"set_accelerator",
       {{"rid", sub}, {"kind", "Submenu"}, {"accelerator", "A"}},
       "a Submenu has no accelerator"},
      {"set_accelerator",
       {{"rid", plain}, {"kind", "MenuItem"}, {"accelerator", "Cmd+Nope"}},
       "invalid args `accelerator` for command `set_accelerator`: invalid accelerator "
       "\"Cmd+Nope\": unknown key \"Nope\""},
      {"new", {{"kind", "Predefined"}}, "missing field `item`"},
      {"new",
       {{"kind", "Icon"}, {"options", {{"icon", "/nonexistent.png"}}}},
       "failed to read /nonexistent.png: No such file or directory (os error 2)"},
      {"new",
       {{"kind", "Menu"}, {"options", {{"items", {{4000000000u, "Check"}}}}}},
       "resource id 4000000000 is invalid"},
      {"new",
       {{"kind", "Menu"}, {"options", {{"items", {{rid, "Menu"}}}}}},
       "a menu cannot be an item"},
      {"append",
       {{"rid", sub}, {"kind", "Submenu"}, {"items", {sub, "Submenu"}}},
       "a submenu cannot contain itself"},
      {"append",
       {{"rid", rid}, {"kind", "Menu"}, {"items", {rid, "Menu"}}},
       "a menu cannot be an item"},
      {"insert",
       {{"rid", rid}, {"kind", "Menu"}, {"items", Json::array()}},
       "command insert missing required key position"},
      {"set_as_app_menu",
       {{"rid", sub}},
       "resource id " + std::to_string(sub.get<int>()) + " is not a Menu"},
      {"set_as_window_menu", {{"rid", rid}, {"window", "nowhere"}}, "window not found"},
      {"set_as_help_menu_for_nsapp", {{"rid", rid}}, "resource id " + r + " is not a Submenu"},
      {"popup",
       {{"rid", rid}, {"kind", "Menu"}, {"at", {{"Screen", {{"x", 1}, {"y", 2}}}}}},
       "invalid args `at` for command `popup`: unknown variant `Screen`, expected `Physical` or "
       "`Logical`"},
      {"popup",
       {{"rid", rid}, {"kind", "Menu"}, {"at", {{"Logical", {{"x", 1}}}}}},
       "invalid args `at` for command `popup`: missing field `y`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.body.dump());
    // The expected text goes through Json so that quotes inside a message are escaped as they are
    // in the reply.
    EXPECT_EQ(call(c.command, c.body), "err " + Json(c.reply).dump());
  }
  // None of it changed the menu.
  EXPECT_EQ(node(rid)->children().size(), 6u);
  // Another page's table does not hold this page's ids.
  EXPECT_EQ(call("items", Json{{"rid", rid}, {"kind", "Menu"}}, "other"),
            "err " + Json("resource id " + r + " is invalid").dump());
}

// A chain of `levels` nested submenus built one append at a time, each into the deepest.
TEST_F(MenuGroup, NestingIsMeasuredFromTheTopOfEveryMenu) {
  const auto root = ok("new", Json{{"kind", "Menu"}})[0];
  Json deepest = root;
  std::string kind = "Menu";
  // The root's own list is the first level, so the count starts at 2 and fifteen submenus bring
  // the depth to 16.
  for (int level = 2; level <= 16; ++level) {
    const Json sub = ok("new", Json{{"kind", "Submenu"}, {"options", {{"text", "s"}}}})[0];
    // Each step needs the one before, so the test stops at the first failure. The kind must match
    // the node appended to: "Menu" for the root, "Submenu" from then on.
    ASSERT_EQ(call("append", Json{{"rid", deepest}, {"kind", kind}, {"items", {sub, "Submenu"}}}),
              "ok null")
        << level;
    deepest = sub;
    kind = "Submenu";
  }
  // Sixteen lists deep; one more submenu at the bottom would be the seventeenth, even though
  // the bottom submenu alone is shallow.
  const Json one_more = ok("new", Json{{"kind", "Submenu"}})[0];
  EXPECT_EQ(
      call("append", Json{{"rid", deepest}, {"kind", "Submenu"}, {"items", {one_more, "Submenu"}}}),
      "err \"menu nested deeper than 16 levels\"");
  // A plain item still fits at the bottom.
  EXPECT_EQ(call("append", Json{{"rid", deepest}, {"kind", "Submenu"}, {"items", {{"text", "x"}}}}),
            "ok null");
  // Too many items in one menu.
  Json many = Json::array();
  // Exactly 10000 items pass as arguments; it is the submenus and the plain item already in the
  // menu that take the total over the limit.
  for (int i = 0; i < 10000; ++i) many.push_back(Json::object());
  EXPECT_EQ(call("append", Json{{"rid", root}, {"kind", "Menu"}, {"items", many}}),
            "err \"more than 10000 items in one menu\"");
}

// Refusals quote a short prefix of what the page sent, and a limit reads the same whether the
// arguments or the menu they go into exceed it.
TEST_F(MenuGroup, RefusalsQuoteAShortPrefixAndLimitsHaveOneForm) {
  const auto root = ok("new", Json{{"kind", "Menu"}})[0];
  const auto plain = ok("new", Json{{"kind", "MenuItem"}, {"options", {{"text", "p"}}}})[0];
  const std::string huge(1 << 20, 'x');
  // Quoted text is cut to 64 characters and marked with three dots.
  const std::string shown = std::string(64, 'x') + "...";
  // Seventeen lists deep, described in one call.
  Json deep = {{"text", "bottom"}};
  // Each pass wraps the object in one more list, so seventeen passes give seventeen levels, one
  // more than allowed.
  for (int level = 0; level < 17; ++level) deep = {{"items", Json::array({deep})}};
  Json many = Json::array();
  for (int i = 0; i < 10001; ++i) many.push_back(Json::object());
  struct Case {
    std::string command;
    Json body;
    std::string reply;
  };
  // The 64 characters count from the start of what is quoted. "Cmd+" takes four of them and leaves
  // 60 letters, the slash of a path takes one and leaves 63, and the unknown key, quoted by
  // itself, shows all 64. A text of 4097 bytes is one over its limit.
  const std::vector<Case> cases = {
      {"items",
       {{"rid", root}, {"kind", huge}},
       "invalid args `kind` for command `items`: unknown variant `" + shown +
           "`, expected one of `Menu`, `Submenu`, `MenuItem`, `Check`, `Icon`, `Predefined`"},
      {"set_accelerator",
       {{"rid", plain}, {"kind", "MenuItem"}, {"accelerator", "Cmd+" + huge}},
       "invalid args `accelerator` for command `set_accelerator`: invalid accelerator \"Cmd+" +
           std::string(60, 'x') + "...\": unknown key \"" + shown + "\""},
      {"new",
       {{"kind", "Predefined"}, {"options", {{"item", huge}}}},
       "invalid args `options` for command `new`: unknown variant `" + shown +
           "`, expected one of `Separator`, `Copy`, `Cut`, `Paste`, `SelectAll`, `Undo`, "
           "`Redo`, `Minimize`, `Maximize`, `Fullscreen`, `Hide`, `HideOthers`, `ShowAll`, "
           "`CloseWindow`, `Quit`, `Services`, `About`"},
      {"new",
       {{"kind", "Icon"}, {"options", {{"icon", "/" + huge}}}},
       "failed to read /" + std::string(63, 'x') + "...: File name too long (os error 36)"},
      {"popup",
       {{"rid", root}, {"kind", "Menu"}, {"at", {{huge, {{"x", 1}, {"y", 2}}}}}},
       "invalid args `at` for command `popup`: unknown variant `" + shown +
           "`, expected `Physical` or `Logical`"},
      // The limits, met in the arguments and in the menu.
      {"new", {{"kind", "Menu"}, {"options", deep}}, "menu nested deeper than 16 levels"},
      {"append",
       {{"rid", root}, {"kind", "Menu"}, {"items", many}},
       "more than 10000 items in one menu"},
      {"append",
       {{"rid", root}, {"kind", "Menu"}, {"items", deep}},
       "menu nested deeper than 16 levels"},
      {"new",
       {{"kind", "MenuItem"}, {"options", {{"text", std::string(4097, 't')}}}},
       "menu text longer than 4096 bytes"},
      {"append",
       {{"rid", root}, {"kind", "Menu"}, {"items", {{{"text", std::string(4097, 't')}}}}},
       "menu text longer than 4096 bytes"},
      {"set_text",
       {{"rid", plain}, {"kind", "MenuItem"}, {"text", huge}},
       "menu text longer than 4096 bytes"},
  };
  for (const Case& c : cases) {
    // Names the case by its expected reply, not by its body, which can hold a megabyte of text.
    SCOPED_TRACE(c.command + " " + c.reply.substr(0, 80));
    EXPECT_EQ(call(c.command, c.body), "err " + Json(c.reply).dump());
  }
  // None of the refused appends left a part of its items behind, and the refused set_text kept the
  // old text.
  EXPECT_TRUE(node(root.get<bridge::ResourceId>())->children().empty());
  EXPECT_EQ(node(plain.get<bridge::ResourceId>())->text(), "p");
  // The longest text is taken.
  EXPECT_EQ(call("set_text",
                 Json{{"rid", plain}, {"kind", "MenuItem"}, {"text", std::string(4096, 't')}}),
            "ok null");
}

TEST_F(MenuGroup, InstallingAndPoppingUp) {
  const auto rid = ok("new", menu(nested_menu))[0].get<bridge::ResourceId>();
  // The app menu: the previous one comes back with an id in the page's table.
  const Json previous = ok("set_as_app_menu", Json{{"rid", rid}});
  ASSERT_TRUE(previous.is_array()) << previous.dump();
  EXPECT_EQ(previous[1], "app-default");
  EXPECT_EQ(node(previous[0])->id(), "app-default");
  // The same node and not a copy, so later changes through the rid reach the installed menu.
  EXPECT_EQ(host.app_menu(), node(rid));
  // Installing the menu again finds it as its own predecessor, and it comes back under the rid it
  // already has.
  EXPECT_EQ(ok("set_as_app_menu", Json{{"rid", rid}}), Json::array({rid, "root"}));

  // A window menu: null while the window shows the app menu.
  EXPECT_EQ(call("set_as_window_menu", Json{{"rid", rid}}), "ok null");
  EXPECT_EQ((*main_window).menu(), node(rid));
  const auto other = ok("new", Json{{"kind", "Menu"}, {"options", {{"id", "other"}}}})[0];
  // Now the window has a menu of its own, and the replaced one is answered with its rid and id.
  EXPECT_EQ(ok("set_as_window_menu", Json{{"rid", other}, {"window", "main"}}),
            Json::array({rid, "root"}));

  // A copy of the default menu.
  const Json made = ok("create_default", Json::object());
  EXPECT_EQ(made[1], "default");
  // Default menu, then its first submenu "edit", then the first item in that.
  EXPECT_EQ(node(made[0])->children().front()->children().front()->id(), "copy");

  // Context menus: at the pointer, or at a position (logical pixels scaled by the window).
  (*main_window).scale = 2.0;
  const auto sub = ok("get", Json{{"rid", rid}, {"kind", "Menu"}, {"id", "sub"}})[0];
  // Without "at" the position stays empty, which stands for the pointer. The menu shown may be a
  // submenu by itself.
  EXPECT_EQ(call("popup", Json{{"rid", sub}, {"kind", "Submenu"}}), "ok null");
  EXPECT_EQ(
      call("popup",
           Json{{"rid", rid}, {"kind", "Menu"}, {"at", {{"Logical", {{"x", 10.4}, {"y", 20}}}}}}),
      "ok null");
  EXPECT_EQ(call("popup", Json{{"rid", rid},
                               {"kind", "Menu"},
                               {"window", "other"},
                               {"at", {{"Physical", {{"x", 7}, {"y", -3}}}}}}),
            "ok null");
  const auto& popups = (*main_window).popups;
  // Three popups were asked for by "main", but the last one named "other" and is recorded there.
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[0].menu, node(sub));
  EXPECT_FALSE(popups[0].position.has_value());
  EXPECT_EQ(popups[1].position, (platform::PhysicalPosition{21, 40}));
  ASSERT_EQ((*other_window).popups.size(), 1u);
  EXPECT_EQ((*other_window).popups[0].position, (platform::PhysicalPosition{7, -3}));
}

// The menu bars a page installed go with its document: the window shows the application
// menu again, and an application menu the page installed gives way to a new default menu.
// Menus another page installed, and a page's menu replaced meanwhile, stay.
TEST_F(MenuGroup, MenusAPageInstalledGoWithItsDocument) {
  const auto window_menu = ok("new", Json{{"kind", "Menu"}})[0];
  const auto app_menu = ok("new", Json{{"kind", "Menu"}})[0];
  ASSERT_EQ(call("set_as_window_menu", Json{{"rid", window_menu}}), "ok null");
  ok("set_as_app_menu", Json{{"rid", app_menu}});
  // The other page puts its own menu on its window.
  const std::string other_menu = call("new", Json{{"kind", "Menu"}}, "other");
  const auto other_rid = Json::parse(other_menu.substr(3))[0];
  ASSERT_EQ(call("set_as_window_menu", Json{{"rid", other_rid}}, "other"), "ok null");
  const MenuNode::Ptr others = other_window->menu();
  // Without this the comparison further down would also hold if both sides were null.
  ASSERT_NE(others, nullptr);

  group->forget_page("main");
  // Null means that the window has no menu of its own and falls back to the application's.
  EXPECT_EQ(main_window->menu(), nullptr);
  ASSERT_NE(host.app_menu(), nullptr);
  // "default" comes from the factory in the fixture. The menu that the page had replaced,
  // "app-default", is not put back.
  EXPECT_EQ(host.app_menu()->id(), "default");
  EXPECT_EQ(other_window->menu(), others);

  // A menu that replaced the page's in the meantime is not the page's to take away.
  const auto second = ok("new", Json{{"kind", "Menu"}})[0];
  ASSERT_EQ(call("set_as_window_menu", Json{{"rid", second}}), "ok null");
  const MenuNode::Ptr replacement = MenuNode::make(MenuKind::menu, "replacement");
  // Set on the window directly, past the group, as when something other than a page command
  // changes the menu bar. forget_page must therefore compare the window's present menu with the
  // one the page installed before it takes it away.
  main_window->set_menu(replacement);
  group->forget_page("main");
  EXPECT_EQ(main_window->menu(), replacement);
}

TEST_F(MenuGroup, ActivationsReachTheNearestHandler) {
  // The menu's handler covers everything below it but the submenu, which has its own, and
  // the check item inside it, which has another.
  const Json made = ok(
      "new",
      Json{{"kind", "Menu"}, {"handler", "__CHANNEL__:100"}, {"options", Json::parse(R"({"items": [
      {"id": "top", "text": "Top"},
      {"id": "sub", "text": "Sub", "handler": "__CHANNEL__:200", "items": [
        {"id": "inner", "text": "Inner"},
        {"id": "own", "text": "Own", "checked": true, "handler": "__CHANNEL__:300"}
      ]}
    ]})")}});
  ASSERT_TRUE(made.is_array());
  struct Case {
    std::string id;
    std::string channel;  // the callback that hears of it
  };
  // "inner" has no handler and goes to its submenu's, 200. The submenu's own activation goes there
  // too, and not to the menu's 100.
  const std::vector<Case> cases = {
      {"top", "100"}, {"inner", "200"}, {"own", "300"}, {"sub", "200"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Cleared before each event, so that the count of one below shows that a single handler was
    // told and the outer ones were not.
    main_window->page().scripts.clear();
    group->on_menu_event(c.id);
    host.loop().run_pending();
    ASSERT_EQ(main_window->page().scripts.size(), 1u);
    const std::string& script = main_window->page().scripts.front();
    // The script must name both the handler's callback and the activated item; the item's id is
    // looked for with its quotes.
    EXPECT_NE(script.find(c.channel), std::string::npos) << script;
    EXPECT_NE(script.find("\"" + c.id + "\""), std::string::npos) << script;
  }
  // An id no menu with a handler holds reaches nobody.
  main_window->page().scripts.clear();
  group->on_menu_event("elsewhere");
  host.loop().run_pending();
  EXPECT_TRUE(main_window->page().scripts.empty());

  // Once the page has gone, its handlers hear nothing.
  group->forget_page("main");
  // Whatever the page's going may have queued is run and cleared first, so that a script found
  // below could only come from the event.
  host.loop().run_pending();
  main_window->page().scripts.clear();
  group->on_menu_event("top");
  host.loop().run_pending();
  EXPECT_TRUE(main_window->page().scripts.empty());
}

}  // namespace
}  // namespace tolvi::commands

namespace tolvi::commands {
namespace {

// Icons given as a path, as encoded bytes or as RGBA pixels are made on a worker thread, not on
// the thread the command came on (the main loop's); the calls that come after such a call
// wait for it, so that the menu changes in the order the page asked.
TEST_F(MenuGroup, IconsAreMadeOffTheMainThreadAndCallsKeepTheirOrder) {
  namespace img = testing::images;
  // Width and height differ, so a height of 3 in the later checks identifies this picture.
  const img::Bytes png = img::png(2, 3, img::Color::rgba, img::pattern(2, 3));
  const std::string path = ::testing::TempDir() + "commands_menu_test_icon.png";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  const auto root = ok("new", menu(R"({"id": "root"})"))[0].get<bridge::ResourceId>();
  const auto icon_item =
      ok("new", Json{{"kind", "Icon"}, {"options", {{"id", "icon"}, {"text", "Icon"}}}})[0];
  struct Case {
    std::string name;
    std::string command;
    Json body;
  };
  // The ways a call can bring an icon that has to be decoded: directly in the options, in a nested
  // item, in an item being appended and as a replacement. The path goes through dump where the
  // JSON is put together as text, so that it is quoted and escaped.
  const std::vector<Case> cases = {
      {"new with encoded bytes", "new",
       Json{{"kind", "Icon"}, {"options", {{"id", "made"}, {"text", "I"}, {"icon", png}}}}},
      {"new with a nested path", "new",
       menu(R"({"items": [{"id": "nested", "text": "N", "icon": )" + Json(path).dump() + "}]}")},
      {"append with a path", "append",
       Json{{"rid", root},
            {"kind", "Menu"},
            {"items", Json::array({{{"id", "put"}, {"text", "P"}, {"icon", path}}})}}},
      {"set_icon with encoded bytes", "set_icon", Json{{"rid", icon_item}, {"icon", png}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as this thread's id, so a call that did not decode at all fails the check as well.
    decoder.decoded_on = std::this_thread::get_id();
    const std::string reply = call(c.command, c.body);
    EXPECT_TRUE(reply.starts_with("ok ")) << reply;
    EXPECT_NE(decoder.decoded_on.load(), std::this_thread::get_id());
  }
  // The last case replaced this item's icon, and the append case put "put" into the root menu,
  // which is why it also heads the list of ids at the end.
  EXPECT_EQ(node(icon_item)->icon()->height(), 3u);
  EXPECT_EQ(node(root)->find("put")->icon()->height(), 3u);
  // Pixels given as they are are checked off the main thread too.
  EXPECT_EQ(call("set_icon", Json{{"rid", icon_item},
                                  {"icon", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}}}),
            R"(err "RGBA data of 3 bytes does not fit 1x1 pixels, which take 4 bytes")");

  // An append that waits for its icon, then one with none: the menu holds them in that order.
  std::vector<std::string> replies;
  // Both requests are started before the loop runs. Going through call would wait for the first
  // reply, and then nothing would show whether the second can overtake it.
  for (const Json& items : {Json::array({{{"id", "slow"}, {"text", "S"}, {"icon", png}}}),
                            Json::array({{{"id", "fast"}, {"text", "F"}}})}) {
    bridge::InvokeRequest request;
    request.command = "plugin:menu|append";
    request.body = Json{{"rid", root}, {"kind", "Menu"}, {"items", items}};
    request.webview_label = "main";
    // The callback writes into the local vector, so both replies must have arrived before the test
    // returns; the loop below waits for exactly that.
    group->run("append", std::move(request),
               [&](bridge::InvokeReply r) { replies.push_back(testing::describe(r)); });
  }
  host.loop().run_until([&] { return replies.size() == 2; });
  EXPECT_EQ(replies, (std::vector<std::string>{"ok null", "ok null"}));
  std::vector<std::string> ids;
  for (const auto& child : node(root)->children()) ids.push_back(child->id());
  // "fast" needs no decoding and could have gone in at once; finding it after "slow" shows that it
  // was held back.
  EXPECT_EQ(ids, (std::vector<std::string>{"put", "slow", "fast"}));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tolvi::commands

namespace tolvi::commands {
namespace {

// However an icon is given, the menu keeps it no larger than max_icon_side on either side,
// in its proportions, so that no menu or tray host draws or sends more; smaller icons stay as
// they are.
TEST_F(MenuGroup, IconsAreKeptNoLargerThanTheyAreShown) {
  namespace img = testing::images;
  const auto icon_item =
      ok("new", Json{{"kind", "Icon"}, {"options", {{"id", "icon"}, {"text", "Icon"}}}})[0];
  const auto rgba = [](std::uint32_t width, std::uint32_t height) {
    return Json{{"rgba", img::pattern(width, height)}, {"width", width}, {"height", height}};
  };
  // Puts an image of the given size straight into the table of "main" and gives its rid, so the
  // size rule is also tried on pictures that are not decoded for the call.
  const auto table_image = [&](std::uint32_t width, std::uint32_t height) {
    auto image = support::Image::from_rgba(width, height, img::pattern(width, height));
    return Json(host.resources("main")->add(std::make_shared<support::Image>(*image)));
  };
  struct Case {
    std::string name;
    Json icon;
    std::uint32_t width;
    std::uint32_t height;
  };
  // The longer side is brought to 256 and the other follows: 1024x300 is divided by four to
  // 256x75, and 2000x1000 becomes 256x128. For 3x600 the width works out at 3 x 256 / 600 = 1.28
  // and ends as 1. A side of exactly 256 is within the bound and left alone.
  const std::vector<Case> cases = {
      {"RGBA pixels, wide", rgba(1024, 300), 256, 75},
      {"RGBA pixels, tall", rgba(3, 600), 1, 256},
      {"encoded bytes", img::png(512, 512, img::Color::rgba, img::pattern(512, 512)), 256, 256},
      {"an image of the page's table", table_image(2000, 1000), 256, 128},
      {"RGBA pixels at the bound", rgba(256, 10), 256, 10},
      {"a small image of the page's table", table_image(20, 10), 20, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same item is used throughout, so each icon replaces the one before; the small ones come
    // last and must not keep an earlier size.
    ASSERT_EQ(call("set_icon", Json{{"rid", icon_item}, {"icon", c.icon}}), "ok null");
    // The pointer from node is a temporary, but the page's table still holds the node, so its icon
    // can be read in the lines below.
    const auto& icon = node(icon_item)->icon();
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width(), c.width);
    EXPECT_EQ(icon->height(), c.height);
  }
}

}  // namespace
}  // namespace tolvi::commands
