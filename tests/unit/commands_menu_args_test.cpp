// The menu group's argument forms: kinds, [rid, kind] references, predefined items, option
// objects with nested items and the kind each nested object stands for, and the limits.

#include "commands/menu_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvi::commands {
namespace {

using bridge::Json;

// Feeds JSON to the parsers of menu arguments and checks the typed values, or the exact error
// text, that come back; no host or command group takes part. parse_item_options turns an options
// object into ItemOptions and descends through its "items", where an element becomes either an
// ItemRef, from a [rid, kind] pair, or a shared ItemOptions, which nested unwraps. The kind of a
// nested object is worked out by inferred_kind from the members it has. nested fits object
// elements only: std::get throws on an ItemRef.
const ItemOptions& nested(const ItemArg& arg) {
  return *std::get<std::shared_ptr<ItemOptions>>(arg.value);
}

TEST(MenuArgs, NestedObjectsTakeTheirKindFromTheirMembers) {
  // The entries with several members fix the precedence: "item" beats the rest, "checked" beats
  // "items", and "items" beats "icon". What counts is that a member is there with a value other
  // than null: "checked": false still makes a check item, and an empty "items" still makes a
  // submenu.
  const auto options = parse_item_options(Json::parse(R"({
    "id": "root",
    "items": [
      {"text": "plain"},
      {"text": "check", "checked": false},
      {"text": "sub", "items": [{"text": "deep", "checked": true}]},
      {"text": "icon", "icon": [1, 2, 3]},
      {"item": "Copy"},
      {"item": {"About": null}},
      {"text": "both", "checked": true, "items": []},
      {"text": "predefined wins", "item": "Quit", "checked": true, "icon": 3},
      {"text": "submenu before icon", "items": [], "icon": 3},
      {"text": "null members count as absent", "checked": null, "items": null, "icon": null},
      [12, "Check"]
    ]
  })"));
  ASSERT_TRUE(options.has_value()) << options.error();
  EXPECT_EQ(options->id, "root");
  // The outer object is inferred by the same rule: it has "items", so it counts as a submenu.
  EXPECT_EQ(options->inferred_kind(), ItemKind::submenu);
  const std::vector<ItemArg>& items = *options->items;
  const std::vector<ItemKind> kinds = {
      ItemKind::menu_item,  ItemKind::check,      ItemKind::submenu, ItemKind::icon,
      ItemKind::predefined, ItemKind::predefined, ItemKind::check,   ItemKind::predefined,
      ItemKind::submenu,    ItemKind::menu_item};
  // One more item than kinds, because the closing [12, "Check"] is a reference with no options to
  // infer from. The loop stops before it, as nested would throw there.
  ASSERT_EQ(items.size(), kinds.size() + 1);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nested(items[i]).inferred_kind(), kinds[i]);
  }
  // Two steps down: items[2] is "sub", and the front of its own list is "deep", so inference works
  // below the first level too.
  EXPECT_EQ(nested(nested(items[2]).items->front()).inferred_kind(), ItemKind::check);
  EXPECT_EQ(nested(nested(items[2]).items->front()).checked, true);
  EXPECT_EQ(nested(items[4]).item->kind, platform::Predefined::copy);
  const auto& ref = std::get<ItemRef>(items.back().value);
  EXPECT_EQ(ref.rid, 12u);
  EXPECT_EQ(ref.kind, ItemKind::check);
}

TEST(MenuArgs, OptionMembersDecode) {
  const auto options = parse_item_options(Json::parse(R"({
    "id": "save", "text": "Save", "enabled": false, "checked": true,
    "accelerator": "CmdOrCtrl+Shift+S", "handler": "__CHANNEL__:42",
    "icon": {"rgba": [0, 0, 0, 255], "width": 1, "height": 1}
  })"));
  ASSERT_TRUE(options.has_value()) << options.error();
  EXPECT_EQ(options->text, "Save");
  EXPECT_EQ(options->enabled, false);
  EXPECT_EQ(options->checked, true);
  ASSERT_TRUE(options->accelerator.has_value());
  // "CmdOrCtrl" sets the command flag, and the key is stored in lower case: "S" becomes "s".
  EXPECT_TRUE(options->accelerator->command);
  EXPECT_TRUE(options->accelerator->shift);
  EXPECT_EQ(options->accelerator->key, "s");
  ASSERT_TRUE(options->handler.has_value());
  // The number after the prefix of the channel string becomes the handler's id.
  EXPECT_EQ(options->handler->id, 42u);
  ASSERT_TRUE(options->icon.has_value());
  // The object form is kept as pixels with their dimensions; parsing has no resource table or file
  // to consult.
  EXPECT_TRUE(std::holds_alternative<RgbaPixels>(options->icon->source));
}

TEST(MenuArgs, PredefinedItems) {
  struct Case {
    std::string json;
    platform::Predefined kind;
  };
  using K = platform::Predefined;
  // About is the one entry written as an object, because it can carry metadata; with null it
  // parses to the kind alone and leaves the metadata empty.
  const std::vector<Case> cases = {
      {R"("Separator")", K::separator},
      {R"("Copy")", K::copy},
      {R"("Cut")", K::cut},
      {R"("Paste")", K::paste},
      {R"("SelectAll")", K::select_all},
      {R"("Undo")", K::undo},
      {R"("Redo")", K::redo},
      {R"("Minimize")", K::minimize},
      {R"("Maximize")", K::maximize},
      {R"("Fullscreen")", K::fullscreen},
      {R"("Hide")", K::hide},
      {R"("HideOthers")", K::hide_others},
      {R"("ShowAll")", K::show_all},
      {R"("CloseWindow")", K::close_window},
      {R"("Quit")", K::quit},
      {R"("Services")", K::services},
      {R"({"About": null})", K::about},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto parsed = PredefinedArg::from_json(Json::parse(c.json));
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->kind, c.kind);
    EXPECT_FALSE(parsed->about.has_value());
  }
  // The raw string needs its own delimiter: the text contains "(c)" followed by a quote, which
  // would end a plain raw string early.
  const auto about = PredefinedArg::from_json(Json::parse(
      R"json({"About": {"name": "Tolvi", "version": "2.0", "shortVersion": "2",
                        "authors": ["A", "B"], "copyright": "(c)", "websiteLabel": "site"}})json"));
  ASSERT_TRUE(about.has_value()) << about.error();
  ASSERT_TRUE(about->about.has_value());
  EXPECT_EQ(about->about->name, "Tolvi");
  EXPECT_EQ(about->about->version, "2.0");
  EXPECT_EQ(about->about->short_version, "2");
  EXPECT_EQ(about->about->authors, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(about->about->copyright, "(c)");
  EXPECT_EQ(about->about->website_label, "site");
  // A member left out stays absent; it does not turn into an empty string.
  EXPECT_FALSE(about->about->license.has_value());
}

TEST(MenuArgs, Refusals) {
  const std::string predefined_names =
      "`Separator`, `Copy`, `Cut`, `Paste`, `SelectAll`, `Undo`, `Redo`, `Minimize`, "
      "`Maximize`, `Fullscreen`, `Hide`, `HideOthers`, `ShowAll`, `CloseWindow`, `Quit`, "
      "`Services`, `About`";
  struct Case {
    std::string json;  // an options object
    std::string error;
  };
  // Errors name the offending value and what was expected, but not where it stood: the "checked":
  // "no" two lists down reads like one at the top. "Menu" is a known kind here, so [1, "Menu", 2]
  // is refused for its length alone.
  const std::vector<Case> cases = {
      {R"("text")", "invalid type: string \"text\", expected struct MenuItemOptions"},
      {R"({"id": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"text": false})", "invalid type: boolean `false`, expected a string"},
      {R"({"enabled": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"checked": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"accelerator": "Ctrl+Nope"})",
       "invalid accelerator \"Ctrl+Nope\": unknown key \"Nope\""},
      {R"({"accelerator": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"icon": true})",
       "invalid type: boolean `true`, expected an image (a resource id, a path, an array of "
       "bytes or {rgba, width, height})"},
      {R"({"item": "Print"})", "unknown variant `Print`, expected one of " + predefined_names},
      {R"({"item": {"Help": null}})",
       "unknown variant `Help`, expected one of " + predefined_names},
      {R"({"item": {"About": {"authors": "me"}}})",
       "invalid type: string \"me\", expected a sequence"},
      {R"({"item": {"About": 3}})", "invalid type: integer `3`, expected struct AboutMetadata"},
      {R"({"item": 3})", "invalid type: integer `3`, expected a predefined menu item"},
      {R"({"handler": "channel"})", "invalid channel string"},
      {R"({"items": 5})", "invalid type: integer `5`, expected a sequence"},
      {R"({"items": [5]})",
       "invalid type: integer `5`, expected an item ([rid, kind] or an options object)"},
      {R"({"items": [[1, "Window"]]})",
       "unknown variant `Window`, expected one of `Menu`, `Submenu`, `MenuItem`, `Check`, "
       "`Icon`, `Predefined`"},
      {R"({"items": [[1, "Menu", 2]]})", "invalid length 3, expected a tuple of size 2"},
      {R"({"items": [[-1, "Menu"]]})", "invalid value: integer `-1`, expected u32"},
      {R"({"items": [{"items": [{"checked": "no"}]}]})",
       "invalid type: string \"no\", expected a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto parsed = parse_item_options(Json::parse(c.json));
    // The assert comes first because there is an error to read only when parsing failed.
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

// {"items": [{"items": [ ... ]}]} with `levels` lists.
Json nested_lists(int levels) {
  Json options = Json::object();
  // Points at the innermost object so far. For two levels the result is {"items": [{"items":
  // [{}]}]}, and for zero it is an empty object.
  Json* current = &options;
  for (int i = 0; i < levels; ++i) {
    (*current)["items"] = Json::array({Json::object()});
    current = &(*current)["items"][0];
  }
  return options;
}

TEST(MenuArgs, NestingAndItemCountLimits) {
  // The lists are counted, not the objects: the empty object inside the sixteenth list holds no
  // list and adds no level.
  EXPECT_TRUE(parse_item_options(nested_lists(16)).has_value());
  EXPECT_EQ(parse_item_options(nested_lists(17)).error(), "menu nested deeper than 16 levels");

  Json many = Json::object();
  many["items"] = Json::array();
  // The numbers name no real resources. Parsing only records the references and looks nothing up,
  // so 10000 made-up ids pass.
  for (int i = 0; i < 10000; ++i) many["items"].push_back(Json::array({i, "MenuItem"}));
  EXPECT_TRUE(parse_item_options(many).has_value());
  many["items"].push_back(Json::array({1, "MenuItem"}));
  EXPECT_EQ(parse_item_options(many).error(), "more than 10000 items in one menu");
  // The items of nested submenus count too.
  Json spread = Json::object();
  spread["items"] = Json::array();
  // Each inner list has 5000 items and would pass alone; the two submenus and their contents make
  // 2 + 2 x 5000 = 10002, over the limit.
  for (int i = 0; i < 2; ++i) {
    Json sub = Json::object();
    sub["items"] = Json::array();
    for (int j = 0; j < 5000; ++j) sub["items"].push_back(Json::object());
    spread["items"].push_back(std::move(sub));
  }
  EXPECT_EQ(parse_item_options(spread).error(), "more than 10000 items in one menu");
}

TEST(MenuArgs, ItemsTakeAListOrOneItem) {
  struct Case {
    std::string json;
    std::size_t count;
  };
  // The first two entries are both arrays of length two. What tells them apart is the first
  // element: a number makes the whole array one reference, while an array or object there makes it
  // a list.
  const std::vector<Case> cases = {
      {R"([[1, "MenuItem"], [2, "Check"]])", 2},
      {R"([1, "MenuItem"])", 1},
      {R"({"text": "one"})", 1},
      {R"([{"text": "one"}])", 1},
      {R"([])", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto items = parse_items(Json::parse(c.json));
    ASSERT_TRUE(items.has_value()) << items.error();
    EXPECT_EQ(items->size(), c.count);
  }
}

}  // namespace
}  // namespace tolvi::commands
