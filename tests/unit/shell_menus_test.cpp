// Page-built menus in the shell on the headless backend: a page builds a menu through the
// bridge and installs it, the user chooses its items, their ids reach the page's handler; the
// application menu follows set_as_app_menu; a page that has gone hears nothing more.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "shell_harness.hpp"

namespace tolvi::shell {
namespace {

using platform::headless::Page;
using testing::posted_envelope;
using testing::Shell;
using testing::with_page;

// Posts one call and returns the JSON it answered with ([11, value] or [22, refusal]).
nlohmann::json call(Shell& shell, Page& page, std::string_view command,
                    const nlohmann::json& payload) {
  page.answers.clear();
  page.post_message(posted_envelope(command, payload));
  // Images are decoded on another thread: their answer comes when that is done.
  shell.native->main_loop().run_until([&page] { return !page.answers.empty(); });
  shell.native->main_loop().run_pending();
  EXPECT_EQ(page.answers.size(), 1u) << command;
  return page.answers.empty() ? nlohmann::json() : nlohmann::json::parse(page.answers.front());
}

// The channel messages (callback 77) that reached the page, as the ids they carry.
std::vector<std::string> handler_messages(const Page& page) {
  std::vector<std::string> ids;
  for (const std::string& script : page.scripts) {
    if (script.find("77") == std::string::npos || script.find("message") == std::string::npos) {
      continue;
    }
    for (const char* id : {"save", "wrap", "deep"}) {
      if (script.find('"' + std::string(id) + '"') != std::string::npos) ids.emplace_back(id);
    }
  }
  return ids;
}

TEST(ShellMenus, APageMenuShowsInItsWindowAndItsItemsReachTheHandler) {
  Shell shell;
  with_page(shell, [&](Page& page) {
    const nlohmann::json made = call(shell, page, "plugin:menu|new", nlohmann::json::parse(R"({
      "kind": "Menu", "handler": "__CHANNEL__:77",
      "options": {"id": "bar", "items": [
        {"id": "save", "text": "Save", "accelerator": "CmdOrCtrl+S"},
        {"id": "wrap", "text": "Wrap", "checked": false},
        {"id": "file", "text": "File", "items": [{"id": "deep", "text": "Deep"}]}
      ]}})"));
    ASSERT_EQ(made[0], 11) << made.dump();
    const auto rid = made[1][0];
    EXPECT_EQ(call(shell, page, "plugin:menu|set_as_window_menu", {{"rid", rid}}),
              nlohmann::json::parse("[11, null]"));
    auto* window = shell.native->window("main");
    ASSERT_NE(window->own_menu, nullptr);
    EXPECT_EQ(window->own_menu->id(), "bar");

    page.scripts.clear();
    for (const char* id : {"save", "wrap", "deep"}) {
      EXPECT_TRUE(shell.native->choose_menu_item("main", id)) << id;
    }
    shell.native->main_loop().run_pending();
    EXPECT_EQ(handler_messages(page), (std::vector<std::string>{"save", "wrap", "deep"}));
    // The check item was toggled by the choice, and the page reads that.
    const nlohmann::json wrap =
        call(shell, page, "plugin:menu|get", {{"rid", rid}, {"kind", "Menu"}, {"id", "wrap"}});
    EXPECT_EQ(call(shell, page, "plugin:menu|is_checked", {{"rid", wrap[1][0]}}),
              nlohmann::json::parse("[11, true]"));

    // The page goes: its table is emptied, the menu bar it installed gives way to the
    // application menu, and its handler hears nothing more, even from its menu shown again.
    const auto page_menu = window->own_menu;
    page.commit(std::string(testing::shell_address) + "next");
    EXPECT_EQ(window->own_menu, nullptr);
    EXPECT_FALSE(shell.native->choose_menu_item("main", "save"));
    window->set_menu(page_menu);
    page.scripts.clear();
    EXPECT_TRUE(shell.native->choose_menu_item("main", "save"));
    shell.native->main_loop().run_pending();
    EXPECT_TRUE(handler_messages(page).empty());
    EXPECT_EQ(call(shell, page, "plugin:menu|items", {{"rid", rid}, {"kind", "Menu"}}),
              nlohmann::json::parse(R"([22, "resource id )" + rid.dump() + R"( is invalid"])"));
  });
}

TEST(ShellMenus, TheAppMenuIsReplacedAndTheDefaultComesBackAsAResource) {
  Shell shell;
  with_page(shell, [&](Page& page) {
    const auto default_menu = shell.app->app_menu();
    const nlohmann::json made = call(shell, page, "plugin:menu|new",
                                     {{"kind", "Menu"}, {"options", {{"id", "page-app-menu"}}}});
    const auto rid = made[1][0];
    const nlohmann::json previous =
        call(shell, page, "plugin:menu|set_as_app_menu", {{"rid", rid}});
    ASSERT_EQ(previous[0], 11) << previous.dump();
    EXPECT_EQ(previous[1][1], default_menu->id());
    EXPECT_EQ(shell.app->app_menu()->id(), "page-app-menu");
    EXPECT_EQ(shell.native->menus.back()->id(), "page-app-menu");
    // The default menu, handed back under its new id, can be installed again.
    call(shell, page, "plugin:menu|set_as_app_menu", {{"rid", previous[1][0]}});
    EXPECT_EQ(shell.app->app_menu(), default_menu);

    // A copy of the default menu: the same titles, other nodes.
    const nlohmann::json copy =
        call(shell, page, "plugin:menu|create_default", nlohmann::json::object());
    const nlohmann::json items =
        call(shell, page, "plugin:menu|items", {{"rid", copy[1][0]}, {"kind", "Menu"}});
    ASSERT_EQ(items[1].size(), default_menu->children().size()) << items.dump();
    for (std::size_t i = 0; i < default_menu->children().size(); ++i) {
      const nlohmann::json text =
          call(shell, page, "plugin:menu|text", {{"rid", items[1][i][0]}, {"kind", "Submenu"}});
      EXPECT_EQ(text[1], default_menu->children()[i]->text());
    }
  });
}

TEST(ShellMenus, ImagesThroughTheBridge) {
  Shell shell;
  with_page(shell, [&](Page& page) {
    namespace img = testing::images;
    const auto png = img::png(2, 1, img::Color::rgb, {1, 2, 3, 4, 5, 6});
    const nlohmann::json made = call(shell, page, "plugin:image|from_bytes", {{"bytes", png}});
    ASSERT_EQ(made[0], 11) << made.dump();
    EXPECT_EQ(call(shell, page, "plugin:image|size", {{"rid", made[1]}}),
              nlohmann::json::parse(R"([11, {"width": 2, "height": 1}])"));
    // An icon item made from that image.
    const nlohmann::json icon =
        call(shell, page, "plugin:menu|new",
             {{"kind", "Icon"}, {"options", {{"text", "Pic"}, {"icon", made[1]}}}});
    ASSERT_EQ(icon[0], 11) << icon.dump();
    EXPECT_EQ(call(shell, page, "plugin:image|from_bytes", {{"bytes", {0, 0, 1, 0}}}),
              nlohmann::json::parse(R"([22, "truncated ICO image"])"));
  });
}

}  // namespace
}  // namespace tolvi::shell
