// The menu model: the tree and its refusals, lookup by id, and what observers are told.

#include "platform/menu.hpp"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace tolvi::platform {
namespace {

// Builds small menu trees in memory and checks what they return, refuse and report. The tests
// share no nodes, only two shorthands: one makes a node from kind, id and text, the other lists a
// menu's child ids so that order is compared in one expectation. Changes reach observers during
// the call that makes them, so the tests record them in a local list and compare it afterwards.
// The value returned by observe must be held for as long as changes are to be heard.
MenuNode::Ptr node(MenuKind kind, std::string id, std::string text = {}) {
  MenuItemOptions options;
  options.text = std::move(text);
  return MenuNode::make(kind, std::move(id), std::move(options));
}

// Goes one level deep: a submenu gives its own id, not those of its items, so "copy" inside "edit"
// never shows up in the root's list.
std::vector<std::string> ids_of(const MenuNode& menu) {
  std::vector<std::string> ids;
  for (const auto& child : menu.children()) ids.push_back(child->id());
  return ids;
}

TEST(MenuModel, ChildrenAreInsertedRemovedAndFoundThroughSubmenus) {
  auto menu = node(MenuKind::menu, "root");
  auto edit = node(MenuKind::submenu, "edit", "Edit");
  auto copy = node(MenuKind::normal, "copy", "Copy");
  ASSERT_TRUE(menu->append(node(MenuKind::normal, "a")));
  ASSERT_TRUE(menu->append(edit));
  ASSERT_TRUE(menu->insert(0, node(MenuKind::separator, "line")));
  ASSERT_TRUE(menu->insert(99, node(MenuKind::check, "last")));  // past the end: appended
  ASSERT_TRUE(edit->append(copy));
  EXPECT_EQ(ids_of(*menu), (std::vector<std::string>{"line", "a", "edit", "last"}));
  // The search goes down into submenus, counts the starting node itself and returns the very node
  // that was inserted, or null on a miss.
  EXPECT_EQ(menu->find("copy"), copy);
  EXPECT_EQ(menu->find("root"), menu);
  EXPECT_EQ(menu->find("nothing"), nullptr);

  EXPECT_EQ(menu->remove_at(0)->id(), "line");
  // With "line" gone, three children remain at positions 0 to 2. Position 3 removes nothing and
  // gives null, whereas insert accepts a position past the end.
  EXPECT_EQ(menu->remove_at(3), nullptr);
  EXPECT_TRUE(menu->remove(*edit));
  EXPECT_FALSE(menu->remove(*edit));
  EXPECT_EQ(ids_of(*menu), (std::vector<std::string>{"a", "last"}));
  // "copy" is still a child of "edit", but "edit" has left the tree, so the root no longer reaches
  // it.
  EXPECT_EQ(menu->find("copy"), nullptr);
  EXPECT_EQ(node(MenuKind::separator, "s")->predefined(), Predefined::separator);
}

TEST(MenuModel, Refusals) {
  auto menu = node(MenuKind::menu, "root");
  auto outer = node(MenuKind::submenu, "outer");
  auto inner = node(MenuKind::submenu, "inner");
  // The last refusal row depends on this nesting: putting outer into inner would close the loop
  // outer, inner, outer.
  ASSERT_TRUE(outer->append(inner));
  struct Case {
    const char* name;
    MenuNode::Ptr parent;
    MenuNode::Ptr child;
    std::string error;
  };
  const Case cases[] = {
      {"nothing", menu, nullptr, "no menu item given"},
      {"into an item", node(MenuKind::normal, "x"), node(MenuKind::normal, "y"),
       "only menus and submenus hold items"},
      {"a menu root as an item", menu, node(MenuKind::menu, "other"), "a menu cannot be an item"},
      {"a submenu into itself", outer, outer, "a submenu cannot contain itself"},
      {"a submenu into its own child", inner, outer, "a submenu cannot contain itself"},
  };
  for (const Case& c : cases) {
    auto inserted = c.parent->append(c.child);
    // Must stop the test on success, because the next line reads an error that exists only after a
    // refusal.
    ASSERT_FALSE(inserted) << c.name;
    EXPECT_EQ(inserted.error(), c.error) << c.name;
  }
  // One node in two menus is allowed.
  auto shared = node(MenuKind::normal, "shared");
  EXPECT_TRUE(menu->append(shared));
  EXPECT_TRUE(outer->append(shared));
}

TEST(MenuModel, ObserversHearChangesOnlyWhileSubscribed) {
  auto item = node(MenuKind::check, "item", "Text");
  auto menu = node(MenuKind::submenu, "menu");
  std::vector<MenuChange> heard;
  // Both observers write to one list, so it also shows the order of changes across the two nodes.
  // The list is declared before the subscriptions and therefore outlives them.
  auto subscription = item->observe([&](MenuChange change) { heard.push_back(change); });
  auto menu_subscription = menu->observe([&](MenuChange change) { heard.push_back(change); });

  item->set_text("Text");  // unchanged: nothing said
  item->set_text("Other");
  item->set_enabled(false);
  item->set_checked(true);
  item->set_checked(true);
  item->set_accelerator(
      Accelerator{.shift = false, .control = false, .alt = false, .command = true, .key = "s"});
  // The item was made without an icon, yet this is expected to be told, unlike the repeated text
  // and checked values above.
  item->set_icon(std::nullopt);
  // The menu hears about the insertion and the removal, the item about neither: five entries come
  // from the item, two from the menu.
  ASSERT_TRUE(menu->append(item));
  menu->remove_at(0);
  EXPECT_EQ(heard,
            (std::vector<MenuChange>{MenuChange::text, MenuChange::enabled, MenuChange::checked,
                                     MenuChange::accelerator, MenuChange::icon,
                                     MenuChange::children, MenuChange::children}));
  EXPECT_EQ(item->text(), "Other");
  EXPECT_FALSE(item->enabled());
  EXPECT_TRUE(item->checked());

  heard.clear();
  subscription.reset();
  item->set_text("Again");
  EXPECT_TRUE(heard.empty());
}

// An observer may end another's subscription while a change is being told: that one hears
// nothing more, this change included.
TEST(MenuModel, AnObserverMayEndAnothersSubscription) {
  auto item = node(MenuKind::normal, "item");
  int second_heard = 0;
  MenuNode::Subscription second;
  // The order matters: this observer is registered first and hears first, so it ends the other
  // before that one is reached. On the second change it resets a subscription that is already
  // empty.
  auto first = item->observe([&](MenuChange) { second.reset(); });
  second = item->observe([&](MenuChange) { ++second_heard; });
  item->set_enabled(false);
  item->set_enabled(true);
  EXPECT_EQ(second_heard, 0);
}

TEST(MenuModel, MadeIdsAreUnique) {
  const std::string a = make_menu_id();
  const std::string b = make_menu_id();
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("__weft_menu_"));
}

}  // namespace
}  // namespace tolvi::platform

namespace tolvi::platform {
namespace {

// Observers of a children change can read where it happened: one child added or removed at
// a position.
TEST(MenuModel, ObserversReadWhereTheChildrenChanged) {
  auto menu = MenuNode::make(MenuKind::menu, "menu");
  auto a = MenuNode::make(MenuKind::normal, "a");
  auto b = MenuNode::make(MenuKind::normal, "b");
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> heard;
  auto subscription = menu->observe([&](MenuChange change) {
    if (change != MenuChange::children) return;
    // The record describes the latest change, so its numbers are copied out while that change is
    // being told.
    const auto& last = menu->last_children_change();
    heard.emplace_back(last.position, last.removed, last.added);
  });
  ASSERT_TRUE(menu->append(a));
  ASSERT_TRUE(menu->insert(0, b));
  ASSERT_TRUE(menu->insert(7, a));  // past the end: at the end
  ASSERT_NE(menu->remove_at(1), nullptr);
  ASSERT_TRUE(menu->remove(*b));
  using Change = std::tuple<std::size_t, std::size_t, std::size_t>;
  // Each triple is position, removed, added. The children go from a to b a, then b a a, back to b
  // a, and end as a. Position 7 is reported as 2, the place actually used.
  EXPECT_EQ(heard, (std::vector<Change>{{0, 0, 1}, {0, 0, 1}, {2, 0, 1}, {1, 1, 0}, {0, 1, 0}}));
}

}  // namespace
}  // namespace tolvi::platform
