#include "shell/menu.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvi::shell {
namespace {

using K = MenuItemKind;

const MenuInputs inputs{"Tolvi PRO", "0.1.0", std::nullopt, std::nullopt};

StandardItem item_of(K kind, std::optional<std::string> text = std::nullopt) {
  StandardItem item;
  item.kind = kind;
  item.text = std::move(text);
  return item;
}

TEST(MenuText, MnemonicMarkers) {
  struct Case {
    std::string_view given;
    std::string_view shown;
  };
  const Case cases[] = {
      {"&Paste", "Paste"},
      {"Cu&t", "Cut"},
      {"C&lose Window", "Close Window"},
      {"Fish && Chips", "Fish & Chips"},
      {"&&&", "&"},
      {"a&&&b", "a&b"},
      {"trailing&", "trailing"},
      {"&&&&", "&&"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_mnemonics(c.given), c.shown) << c.given;
}

TEST(MenuText, GivenTextWinsOverDefault) {
  StandardItem item = item_of(K::copy, "Dup&licate");
  EXPECT_EQ(item_text(item, "App"), "Duplicate");
  item.text.reset();
  EXPECT_EQ(item_text(item, "App"), "Copy");
}

TEST(MenuText, ApplicationNameInHideQuitAbout) {
  EXPECT_EQ(item_text(item_of(K::hide), "Tolvi PRO"), "Hide Tolvi PRO");
  EXPECT_EQ(item_text(item_of(K::quit), "Tolvi PRO"), "Quit Tolvi PRO");
  EXPECT_EQ(item_text(item_of(K::about), "Tolvi PRO"), "About Tolvi PRO");
  // A name holding the marker is shown through the same marker rule.
  EXPECT_EQ(item_text(item_of(K::about), "R&&D"), "About R&D");
  // No name reported: the text ends with the space.
  EXPECT_EQ(item_text(item_of(K::quit), ""), "Quit ");
}

Accelerator command_key(std::string key, bool shift = false, bool control = false,
                        bool alt = false) {
  return Accelerator{
      .shift = shift, .control = control, .alt = alt, .command = true, .key = std::move(key)};
}

TEST(MenuAccelerators, EveryKind) {
  struct Case {
    K kind;
    std::string_view text;
    Accelerator accelerator;
  };
  const Case cases[] = {
      {K::separator, "", {}},
      {K::copy, "Copy", command_key("c")},
      {K::cut, "Cut", command_key("x")},
      {K::paste, "Paste", command_key("v")},
      {K::select_all, "Select All", command_key("a")},
      {K::undo, "Undo", command_key("z")},
      {K::redo, "Redo", command_key("z", /*shift=*/true)},
      {K::minimize, "Minimize", command_key("m")},
      {K::maximize, "Zoom", {}},
      {K::fullscreen, "Toggle Full Screen", command_key("f", false, /*control=*/true)},
      {K::hide, "Hide X", command_key("h")},
      {K::hide_others, "Hide Others", command_key("h", false, false, /*alt=*/true)},
      {K::show_all, "Show All", {}},
      {K::close_window, "Close Window", command_key("w")},
      {K::quit, "Quit X", command_key("q")},
      {K::about, "About X", {}},
      {K::services, "Services", {}},
      {K::bring_all_to_front, "Bring All to Front", {}},
  };
  static_assert(std::size(cases) == platform::menu_item_kind_count);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(item_text(item_of(c.kind), "X"), c.text);
    EXPECT_EQ(kind_accelerator(c.kind), c.accelerator);
  }
}

TEST(DefaultMenu, SubmenusItemsAndIdentifiers) {
  const platform::MenuBar bar = to_native(default_menu(inputs), "Tolvi PRO");
  struct Expected {
    std::string_view title;
    std::optional<std::string_view> id;
    std::vector<std::string_view> items;  // "-" for a separator
  };
  const std::vector<Expected> expected = {
      {"Tolvi PRO",
       std::nullopt,
       {"About Tolvi PRO", "-", "Services", "-", "Hide Tolvi PRO", "Hide Others", "-",
        "Quit Tolvi PRO"}},
      {"File", std::nullopt, {"Close Window"}},
      {"Edit", std::nullopt, {"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All"}},
      {"View", std::nullopt, {"Toggle Full Screen"}},
      {"Window", "__weft_window_menu__", {"Minimize", "Zoom", "-", "Close Window"}},
      {"Help", "__weft_help_menu__", {}},
  };
  ASSERT_EQ(bar.submenus.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& sub = bar.submenus[i];
    SCOPED_TRACE(sub.title);
    EXPECT_EQ(sub.title, expected[i].title);
    EXPECT_EQ(sub.id.has_value(), expected[i].id.has_value());
    if (sub.id && expected[i].id) {
      EXPECT_EQ(*sub.id, *expected[i].id);
    }
    EXPECT_TRUE(sub.enabled);
    std::vector<std::string_view> shown;
    for (const auto& item : sub.items) {
      EXPECT_TRUE(item.enabled);
      EXPECT_EQ(item.kind == K::separator, item.title.empty());
      shown.push_back(item.kind == K::separator ? std::string_view("-") : item.title);
      EXPECT_EQ(item.accelerator, kind_accelerator(item.kind));
      EXPECT_EQ(item.about.has_value(), item.kind == K::about);
    }
    EXPECT_EQ(shown, expected[i].items);
  }
}

TEST(DefaultMenu, AboutCarriesPackageNameAndVersionOnly) {
  // The running application's name differs from the package name: the item's title
  // follows the running name, the About metadata keeps the package's.
  const platform::MenuBar bar = to_native(default_menu(inputs), "tolvi-pro");
  const auto& about = bar.submenus.front().items.front();
  EXPECT_EQ(about.title, "About tolvi-pro");
  EXPECT_EQ(bar.submenus.front().title, "Tolvi PRO");
  ASSERT_TRUE(about.about.has_value());
  AboutMetadata expected;
  expected.name = "Tolvi PRO";
  expected.version = "0.1.0";
  EXPECT_EQ(*about.about, expected);
}

TEST(DefaultMenu, AboutTakesCopyrightAndPublisherWhenPresent) {
  MenuInputs with = inputs;
  with.copyright = "(c) Quenvar";
  with.publisher = "Quenvar";
  const AboutMetadata about = default_about(with);
  EXPECT_EQ(about.copyright, "(c) Quenvar");
  EXPECT_EQ(about.authors, std::vector<std::string>{"Quenvar"});
}

}  // namespace
}  // namespace tolvi::shell
