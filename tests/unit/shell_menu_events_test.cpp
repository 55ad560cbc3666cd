// Menu activations on the headless backend: items that are not predefined become the menu
// run event and reach every command group; predefined items act natively and report nothing.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_harness.hpp"

namespace tolvi::shell {
namespace {

using platform::MenuItemOptions;
using platform::MenuKind;
using platform::MenuNode;
using testing::Recorder;
using testing::Shell;

class MenuListener final : public bridge::CommandGroup {
 public:
  explicit MenuListener(std::vector<std::string>& heard) : heard_(heard) {}
  std::string_view name() const override { return "menu_listener"; }
  bool has(std::string_view) const override { return false; }
  void run(std::string_view, bridge::InvokeRequest, bridge::Responder) override {}
  void on_menu_event(std::string_view id) override { heard_.emplace_back(id); }

 private:
  std::vector<std::string>& heard_;
};

MenuNode::Ptr node(MenuKind kind, std::string id, std::string text = {}) {
  MenuItemOptions options;
  options.text = std::move(text);
  return MenuNode::make(kind, std::move(id), std::move(options));
}

TEST(ShellMenuEvents, ItemsThatAreNotPredefinedBecomeRunEventsAndReachTheGroups) {
  std::vector<std::string> heard;
  testing::ShellOptions options;
  options.groups.push_back([&](bridge::Host&) { return std::make_unique<MenuListener>(heard); });
  Shell shell(std::move(options));

  // A page-built menu with an item, a check item and a submenu, installed as the menus
  // group installs one.
  auto menu = node(MenuKind::menu, "bar");
  auto file = node(MenuKind::submenu, "file", "File");
  auto wrap = node(MenuKind::check, "wrap", "Wrap");
  ASSERT_TRUE(menu->append(node(MenuKind::normal, "save", "Save")));
  ASSERT_TRUE(menu->append(wrap));
  ASSERT_TRUE(file->append(node(MenuKind::icon, "deep", "Deep")));
  ASSERT_TRUE(menu->append(file));
  shell.native->then([&] {
    shell.native->set_menu(menu);
    for (const char* id : {"save", "wrap", "deep"}) {
      EXPECT_TRUE(shell.native->choose_menu_item("main", id)) << id;
    }
    EXPECT_FALSE(shell.native->choose_menu_item("main", "file")) << "a submenu is no choice";
  });
  shell.native->then([&] { shell.native->exit(0); });
  Recorder recorder;
  shell.app->run(recorder.handler());
  EXPECT_EQ(recorder.menu_ids, (std::vector<std::string>{"save", "wrap", "deep"}));
  EXPECT_EQ(heard, (std::vector<std::string>{"save", "wrap", "deep"}));
  EXPECT_TRUE(wrap->checked());
}

// The default menu: Close Window goes through the close request, Quit through terminate,
// and no predefined item produces a menu run event.
TEST(ShellMenuEvents, PredefinedItemsActAndReportNothing) {
  struct Case {
    const char* submenu;
    const char* item;
    std::vector<std::string> seen;
    int code;
  };
  const Case cases[] = {
      {"File", "Close Window", {"ready", "close", "destroyed", "exit-requested", "exit"}, 0},
      {"Window", "Close Window", {"ready", "close", "destroyed", "exit-requested", "exit"}, 0},
      {"Tolvi PRO", "Quit tolvi-headless", {"ready", "exit"}, 0},
      {"Tolvi PRO", "About tolvi-headless", {"ready", "exit"}, -1},
      {"Edit", "Copy", {"ready", "exit"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.submenu) + " > " + c.item);
    Shell shell;
    shell.native->then([&] {
      std::string id;
      for (const auto& submenu : shell.app->app_menu()->children()) {
        if (submenu->text() != c.submenu) continue;
        for (const auto& item : submenu->children()) {
          if (item->text() == c.item) id = item->id();
        }
      }
      ASSERT_FALSE(id.empty());
      EXPECT_TRUE(shell.native->choose_menu_item("main", id));
    });
    Recorder recorder;
    EXPECT_EQ(shell.app->run(recorder.handler()), c.code);
    EXPECT_EQ(recorder.seen, c.seen);
  }
}

// What the page-built menus will use: the application menu can be replaced (the backend
// installs the new one and the caller gets the old one back), and a default menu made anew.
TEST(ShellMenus, TheAppMenuIsReplacedAndTheDefaultMenuMadeAnew) {
  Shell shell;
  const MenuNode::Ptr first = shell.app->app_menu();
  ASSERT_NE(first, nullptr);
  auto other = node(MenuKind::menu, "other");
  EXPECT_EQ(shell.app->set_app_menu(other), first);
  EXPECT_EQ(shell.app->app_menu(), other);
  ASSERT_EQ(shell.native->menus.size(), 2u);
  EXPECT_EQ(shell.native->menus.back(), other);

  const MenuNode::Ptr remade = shell.app->make_default_menu();
  ASSERT_NE(remade, first);
  ASSERT_EQ(remade->children().size(), first->children().size());
  for (std::size_t i = 0; i < first->children().size(); ++i) {
    const MenuNode& a = *first->children()[i];
    const MenuNode& b = *remade->children()[i];
    EXPECT_EQ(a.text(), b.text());
    ASSERT_EQ(a.children().size(), b.children().size());
    for (std::size_t j = 0; j < a.children().size(); ++j) {
      EXPECT_EQ(a.children()[j]->text(), b.children()[j]->text());
      EXPECT_NE(a.children()[j]->id(), b.children()[j]->id()) << "new nodes, new ids";
    }
  }
}

}  // namespace
}  // namespace tolvi::shell
