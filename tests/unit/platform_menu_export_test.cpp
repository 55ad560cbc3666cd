// A menu of the model as an exported menu numbers it (platform/menu_export.hpp): numbers that
// follow the items, the changes collected until they are taken, the nearest item that holds a
// change of structure, the revision, and which items a click can choose.

#include "platform/menu_export.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvi::platform {
namespace {

using Number = MenuExport::Number;

// Options of a menu item, with the members `set` sets.
MenuItemOptions options(void (*set)(MenuItemOptions&)) {
  // The parameter is a plain function pointer, so the lambdas passed here cannot capture anything.
  // Members they leave alone keep their defaults.
  MenuItemOptions made;
  set(made);
  return made;
}

// Without options the item gets the default ones.
MenuNode::Ptr node(MenuKind kind, std::string id, MenuItemOptions options = {}) {
  return MenuNode::make(kind, std::move(id), std::move(options));
}

MenuNode::Ptr with(MenuNode::Ptr parent, std::vector<MenuNode::Ptr> children) {
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not compile in a
  // function that returns one. Moving each child uses up only the vector's handle; callers that
  // passed a copy keep theirs.
  for (auto& child : children) EXPECT_TRUE(parent->append(std::move(child)));
  return parent;
}

// The ids of the nodes the export shows, in tree order with the depth, e.g. "a;b;>c;" (c
// inside b).
std::string shape(const MenuExport& exported, Number number = MenuExport::root, int depth = 0) {
  // Works on numbers and looks each one up, as an item holds its children as numbers. The number
  // passed in must exist, since the result of find is used unchecked. The root itself is not
  // printed, so its children have depth 0 and no mark.
  std::string out;
  for (Number child : exported.find(number)->children) {
    out += std::string(std::size_t(depth), '>') + exported.find(child)->node->id() + ";";
    out += shape(exported, child, depth + 1);
  }
  return out;
}

// The number of the n-th showing (0 first) of the node with `id`, in tree order.
Number number_of(const MenuExport& exported, const std::string& id, int nth = 0) {
  // A queue: items are taken from the front and their children go to the end, so the walk goes
  // level by level. A node shown both at the top and inside a submenu is therefore showing 0 at
  // the top and showing 1 inside.
  std::vector<Number> pending{MenuExport::root};
  while (!pending.empty()) {
    const Number at = pending.front();
    pending.erase(pending.begin());
    const auto& item = *exported.find(at);
    // nth counts down only when the id matches, because && stops before it otherwise.
    if (at != MenuExport::root && item.node->id() == id && nth-- == 0) return at;
    pending.insert(pending.end(), item.children.begin(), item.children.end());
  }
  // Not a number of any item. Callers tell a missing item by its being negative.
  return -1;
}

// The order of the members matters, as they are built from top to bottom: children before the node
// that takes them, the menu and the counter before the export that uses them. They are destroyed
// the other way round, so the export goes first. Its callback holds this, so a Fixture must stay
// where it was made.
struct Fixture {
  MenuNode::Ptr open = node(MenuKind::normal, "open");
  MenuNode::Ptr dark = node(MenuKind::check, "dark");
  MenuNode::Ptr deep = node(MenuKind::normal, "deep");
  MenuNode::Ptr more = with(node(MenuKind::submenu, "more"), {deep});
  MenuNode::Ptr quit = node(MenuKind::predefined, "quit",
                            options([](MenuItemOptions& o) { o.predefined = Predefined::quit; }));
  MenuNode::Ptr menu = with(node(MenuKind::menu, "tray"), {open, dark, more, quit});
  int calls = 0;
  MenuExport exported{menu, [this] { ++calls; }};
};

TEST(MenuExport, NumbersEveryItemWhereItShows) {
  Fixture f;
  EXPECT_EQ(shape(f.exported), "open;dark;more;>deep;quit;");
  // Five items and the menu itself, which has the number root.
  EXPECT_EQ(f.exported.items().size(), 6u);
  EXPECT_EQ(f.exported.find(MenuExport::root)->node, f.menu);
  const Number more = number_of(f.exported, "more");
  const Number deep = number_of(f.exported, "deep");
  EXPECT_EQ(f.exported.find(deep)->parent, more);
  EXPECT_EQ(f.exported.find(more)->parent, MenuExport::root);
  EXPECT_EQ(f.exported.find(9999), nullptr);
  // Numbering the menu for the first time is not a change, and calls nothing.
  EXPECT_FALSE(f.exported.has_changes());
  EXPECT_EQ(f.calls, 0);
}

// Each case changes the model; the changes taken afterwards say exactly what changed.
TEST(MenuExport, CollectsWhatChangedUntilTaken) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> change;
    std::string shape;
    // Ids stand in for numbers here, as those exist only once the case's own export is built. They
    // are turned into numbers when the results are compared.
    std::vector<std::pair<std::string, std::set<MenuChange>>> changed;  // by id
    std::vector<std::string> added;
    std::vector<std::string> removed;  // ids, looked up before the change
    std::string layout;  // id of the item that holds the change, "" the menu, "-" none
  };
  const std::vector<Case> cases = {
      {"properties of two items",
       [](Fixture& f) {
         // Two changes to one item gather in one set. Properties leave the structure alone, so no
         // layout is expected and the revision stays.
         f.open->set_text("Open");
         f.open->set_enabled(false);
         f.deep->set_accelerator(Accelerator{.command = true, .key = "d"});
       },
       "open;dark;more;>deep;quit;",
       {{"open", {MenuChange::text, MenuChange::enabled}}, {"deep", {MenuChange::accelerator}}},
       {},
       {},
       "-"},
      {"an item joins a submenu",
       [](Fixture& f) { ASSERT_TRUE(f.more->append(node(MenuKind::normal, "new"))); },
       "open;dark;more;>deep;>new;quit;",
       {},
       {"new"},
       {},
       "more"},
      {"a submenu goes with its item, and a changed item with it",
       [](Fixture& f) {
         // The new text is not reported, because its item is gone by the time the changes are
         // taken. Removing the submenu removes the item inside it too, so both numbers are
         // expected.
         f.deep->set_text("Deeper");
         ASSERT_TRUE(f.menu->remove(*f.more));
       },
       "open;dark;quit;",
       {},
       {},
       {"more", "deep"},
       ""},
      {"changes at two depths: the menu holds them",
       [](Fixture& f) {
         // One change lies inside "more" and the other beside it, so the nearest item that holds
         // both is the menu.
         ASSERT_TRUE(f.more->append(node(MenuKind::normal, "new")));
         ASSERT_TRUE(f.menu->remove(*f.quit));
       },
       "open;dark;more;>deep;>new;",
       {},
       {"new"},
       {"quit"},
       ""},
      {"an item that came and went in one turn leaves nothing",
       [](Fixture& f) {
         // Coming and going cancel out, down to the revision, and the text set in between is
         // dropped. The callback has still run once, as the check after the change expects of each
         // case.
         auto brief = node(MenuKind::normal, "brief");
         ASSERT_TRUE(f.more->append(brief));
         brief->set_text("Brief");
         ASSERT_TRUE(f.more->remove(*brief));
       },
       "open;dark;more;>deep;quit;",
       {},
       {},
       {},
       "-"},
      {"a move keeps the item's number",
       [](Fixture& f) {
         // The same node is back under the same parent before the changes are taken, so it counts
         // as neither removed nor added. The order did change, so the menu is still reported as
         // the layout.
         ASSERT_TRUE(f.menu->remove(*f.open));
         ASSERT_TRUE(f.menu->append(f.open));
       },
       "dark;more;>deep;quit;open;",
       {},
       {},
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // Looked up before the change, since a removed item can no longer be found by its id
    // afterwards.
    std::map<std::string, Number> before;
    for (const char* id : {"open", "dark", "more", "deep", "quit"})
      before[id] = number_of(f.exported, id);
    const std::uint32_t revision = f.exported.revision();
    c.change(f);
    EXPECT_EQ(f.calls, 1);  // once for the turn, however many changes
    EXPECT_EQ(shape(f.exported), "open;dark;more;>deep;quit;") << "the structure last taken";
    // Taking does two things: it hands over what was collected and moves the export to the new
    // structure. That is why shape gives the old tree just before this call and the new one after
    // it.
    const MenuExport::Changes changes = f.exported.take_changes();
    EXPECT_FALSE(f.exported.has_changes());
    EXPECT_EQ(shape(f.exported), c.shape);

    std::map<Number, std::set<MenuChange>> changed;
    // Has to follow take_changes, which gives new items their numbers.
    for (const auto& [id, what] : c.changed) changed[number_of(f.exported, id)] = what;
    EXPECT_EQ(changes.changed, changed);
    std::set<Number> added;
    for (const auto& id : c.added) added.insert(number_of(f.exported, id));
    EXPECT_EQ(changes.added, added);
    std::set<Number> removed;
    for (const auto& id : c.removed) removed.insert(before.at(id));
    EXPECT_EQ(changes.removed, removed);
    if (c.layout == "-") {
      EXPECT_FALSE(changes.layout);
      EXPECT_EQ(f.exported.revision(), revision);
    } else {
      ASSERT_TRUE(changes.layout);
      EXPECT_EQ(*changes.layout, c.layout.empty() ? MenuExport::root : before.at(c.layout));
      // One step for each taking that changed the structure: the case with an append and a removal
      // also adds just 1.
      EXPECT_EQ(f.exported.revision(), revision + 1);
    }
    // Items that stayed keep their numbers; new ones get numbers never given before.
    for (const auto& [id, number] : before) {
      // An item that is gone gives -1 and is skipped; its number was checked among the removed
      // ones.
      if (const Number now = number_of(f.exported, id); now >= 0) {
        EXPECT_EQ(now, number) << id;
      }
    }
    for (Number number : changes.added) {
      for (const auto& [id, old] : before) EXPECT_NE(number, old);
    }
    // Nothing more until the next change.
    EXPECT_TRUE(f.exported.take_changes().empty());
  }
}

TEST(MenuExport, ItemsAreToldApartByNodeAndPlaceNotById) {
  auto first = node(MenuKind::normal, "same");
  auto second = node(MenuKind::normal, "same");
  auto shared = node(MenuKind::normal, "shared");
  // The same node, not a copy, sits in the submenu and at the top of the menu.
  auto sub = with(node(MenuKind::submenu, "sub"), {shared});
  auto menu = with(node(MenuKind::menu, "tray"), {first, second, shared, sub});
  // An empty callback is allowed; changes are still collected for take_changes.
  MenuExport exported(menu, {});
  const Number second_number = number_of(exported, "same", 1);
  const Number shared_top = number_of(exported, "shared", 0);
  const Number shared_inner = number_of(exported, "shared", 1);
  EXPECT_NE(shared_top, shared_inner);

  // The first of two items with one id goes: the second keeps its number.
  ASSERT_TRUE(menu->remove(*first));
  // Needed before the lookup, which would otherwise still see the structure from before the
  // removal.
  exported.take_changes();
  EXPECT_EQ(number_of(exported, "same"), second_number);
  // A node at two places: a change is one of both items.
  shared->set_text("Shared");
  const auto changes = exported.take_changes();
  EXPECT_EQ(changes.changed,
            (std::map<Number, std::set<MenuChange>>{{shared_top, {MenuChange::text}},
                                                    {shared_inner, {MenuChange::text}}}));
}

TEST(MenuExport, AnotherMenuKeepsTheNumbersOfTheItemsItShares) {
  Fixture f;
  const Number dark = number_of(f.exported, "dark");
  const Number open = number_of(f.exported, "open");
  // "dark" is now in both menus at once, which the model allows. Only the top node differs, and
  // that always has the number root.
  auto other = with(node(MenuKind::menu, "other"), {f.dark, node(MenuKind::normal, "extra")});
  f.exported.set_menu(other);
  const auto changes = f.exported.take_changes();
  EXPECT_EQ(shape(f.exported), "dark;extra;");
  EXPECT_EQ(number_of(f.exported, "dark"), dark);
  // An item that the new menu lacks is reported like one removed from the old menu.
  EXPECT_TRUE(changes.removed.contains(open));
  EXPECT_EQ(changes.layout, MenuExport::root);
  // The old menu is no longer watched; the new one is.
  f.open->set_text("Unseen");
  ASSERT_TRUE(f.menu->append(node(MenuKind::normal, "unseen")));
  EXPECT_FALSE(f.exported.has_changes());
  ASSERT_TRUE(other->append(node(MenuKind::normal, "seen")));
  EXPECT_TRUE(f.exported.has_changes());
  f.exported.take_changes();
  EXPECT_EQ(shape(f.exported), "dark;extra;seen;");
}

TEST(MenuExport, AClickChoosesOnlyItemsThatCanBeChosenAsTheyAreNow) {
  struct Case {
    MenuNode::Ptr item;
    bool choosable;
  };
  // The order is part of the test: entries 0 and 5 are used by position at the end. Being
  // predefined decides nothing by itself: copy and quit can be chosen, a separator and the
  // services item cannot.
  const std::vector<Case> cases = {
      {node(MenuKind::normal, "normal"), true},
      {node(MenuKind::check, "check"), true},
      {node(MenuKind::icon, "icon"), true},
      {node(MenuKind::predefined, "copy",
            options([](MenuItemOptions& o) { o.predefined = Predefined::copy; })),
       true},
      {node(MenuKind::predefined, "quit",
            options([](MenuItemOptions& o) { o.predefined = Predefined::quit; })),
       true},
      {node(MenuKind::normal, "disabled", options([](MenuItemOptions& o) { o.enabled = false; })),
       false},
      {node(MenuKind::separator, "separator"), false},
      {node(MenuKind::predefined, "line",
            options([](MenuItemOptions& o) { o.predefined = Predefined::separator; })),
       false},
      {node(MenuKind::predefined, "services",
            options([](MenuItemOptions& o) { o.predefined = Predefined::services; })),
       false},
      {node(MenuKind::submenu, "submenu"), false},
  };
  auto menu = node(MenuKind::menu, "tray");
  for (const Case& c : cases) ASSERT_TRUE(menu->append(c.item));
  MenuExport exported(menu, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item->id());
    const Number number = number_of(exported, c.item->id());
    // choice returns the node itself, or null when a click on it must do nothing.
    EXPECT_EQ(exported.choice(number), c.choosable ? c.item : nullptr);
  }
  EXPECT_EQ(exported.choice(MenuExport::root), nullptr);
  EXPECT_EQ(exported.choice(9999), nullptr);
  // Read as the item is now.
  cases[0].item->set_enabled(false);
  // No take_changes follows: choice reads the state from the node, so a click that comes before
  // the changes are taken already sees it.
  cases[5].item->set_enabled(true);
  EXPECT_EQ(exported.choice(number_of(exported, "normal")), nullptr);
  EXPECT_EQ(exported.choice(number_of(exported, "disabled")), cases[5].item);
}

TEST(MenuExport, WatchesEndWithTheItemAndTheExport) {
  Fixture f;
  // The handles in the fixture keep the submenu and its child alive, so both can still be changed
  // after they have left the menu.
  ASSERT_TRUE(f.menu->remove(*f.more));
  f.exported.take_changes();
  f.deep->set_text("Gone");
  ASSERT_TRUE(f.more->append(node(MenuKind::normal, "late")));
  EXPECT_FALSE(f.exported.has_changes());
  {
    int calls = 0;
    // A second export of a menu that the fixture's export is watching too. Each has its own
    // callback, so this counter tells only of the second one.
    auto exported = std::make_unique<MenuExport>(f.menu, [&] { ++calls; });
    exported.reset();
    // Once its export is destroyed the callback must not run again. The nodes live on, so a watch
    // left on them would call into a dead object.
    f.open->set_text("After");
    ASSERT_TRUE(f.menu->append(node(MenuKind::normal, "after")));
    EXPECT_EQ(calls, 0);
  }
}

}  // namespace
}  // namespace tolvi::platform
