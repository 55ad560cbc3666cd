// A development build's shell beside a release build's, on the headless backend: what the
// window and its web view are made with (the inspector, the development keys, the title) and
// the View items that reload the page and toggle the inspector.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/menu.hpp"
#include "shell_harness.hpp"

namespace tolvi::shell {
namespace {

using platform::MenuItemOptions;
using platform::MenuKind;
using platform::MenuNode;
using testing::Recorder;
using testing::Shell;

Shell make_shell(bool development) {
  testing::ShellOptions options;
  options.development = development;
  return Shell(std::move(options));
}

TEST(ShellDevelopmentBuild, TheWindowAndWebViewAreMadeForTheBuild) {
  struct Case {
    bool development;
    std::string title;
  };
  const Case cases[] = {{false, "Tolvi PRO"}, {true, "Tolvi PRO (development build)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.development ? "development" : "release");
    Shell shell = make_shell(c.development);
    shell.native->then([&] {
      auto* window = shell.native->window("main");
      ASSERT_NE(window, nullptr);
      EXPECT_EQ(window->options.title, c.title);
      EXPECT_EQ(window->options.development_keys, c.development);
      const platform::WebViewOptions& view = window->page().setup().options;
      EXPECT_EQ(view.devtools, c.development);
      EXPECT_EQ(view.url, std::string(testing::shell_address));
      // The web view's own toggle only works with developer tools.
      window->page().toggle_inspector();
      EXPECT_EQ(window->page().inspector_open, c.development);
      shell.native->exit(0);
    });
    Recorder recorder;
    shell.app->run(recorder.handler());
  }
}

// The shell carries out its own View items and reports neither: no page made them.
TEST(ShellDevelopmentBuild, ViewItemsReloadAndToggleTheInspectorWithoutAMenuEvent) {
  Shell shell = make_shell(true);
  shell.native->then([&] {
    EXPECT_TRUE(shell.native->choose_menu_item("main", reload_menu_id));
    EXPECT_TRUE(shell.native->choose_menu_item("main", toggle_devtools_menu_id));
  });
  shell.native->then([&] {
    auto* window = shell.native->window("main");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->page().reloads, 1);
    EXPECT_TRUE(window->page().inspector_open);
    EXPECT_TRUE(shell.native->choose_menu_item("main", toggle_devtools_menu_id));
  });
  shell.native->then([&] {
    EXPECT_FALSE(shell.native->window("main")->page().inspector_open);
    shell.native->exit(0);
  });
  Recorder recorder;
  shell.app->run(recorder.handler());
  EXPECT_TRUE(recorder.menu_ids.empty());
}

// A release build's menu has no such items, and a page's own items with those identifiers
// are the page's: reported, and nothing reloads.
TEST(ShellDevelopmentBuild, AReleaseBuildLeavesItemsWithThoseIdentifiersToThePage) {
  Shell shell = make_shell(false);
  shell.native->then([&] {
    EXPECT_FALSE(shell.native->choose_menu_item("main", reload_menu_id));
    auto menu = MenuNode::make(MenuKind::menu, "bar");
    for (std::string_view id : {reload_menu_id, toggle_devtools_menu_id}) {
      MenuItemOptions options;
      options.text = "Page item";
      ASSERT_TRUE(menu->append(MenuNode::make(MenuKind::normal, std::string(id), options)));
    }
    shell.native->set_menu(menu);
    EXPECT_TRUE(shell.native->choose_menu_item("main", reload_menu_id));
    EXPECT_TRUE(shell.native->choose_menu_item("main", toggle_devtools_menu_id));
  });
  shell.native->then([&] {
    EXPECT_EQ(shell.native->window("main")->page().reloads, 0);
    EXPECT_FALSE(shell.native->window("main")->page().inspector_open);
    shell.native->exit(0);
  });
  Recorder recorder;
  shell.app->run(recorder.handler());
  EXPECT_EQ(recorder.menu_ids, (std::vector<std::string>{std::string(reload_menu_id),
                                                         std::string(toggle_devtools_menu_id)}));
}

}  // namespace
}  // namespace tolvi::shell
