/*
 * Checks the menu code as plain functions and node trees, with no shell or window running. The
 * cases build up in layers: first the marker rule for texts, then the text and key of each
 * predefined kind, then the whole default menu made from them, and last the development variant.
 * Later cases take the earlier ones as settled, since the tree's keys are compared with what
 * kind_accelerator returns. A wrong key there therefore shows in the accelerator table and not in
 * the tree.
 */
#include "shell/menu.hpp"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvi::shell {
namespace {

using K = Predefined;
using platform::MenuKind;
using platform::MenuNode;

// The release baseline: the optional inputs are all unset. It is const and shared by the tests
// below, so a case that needs another input changes its own copy.
const MenuInputs inputs{"Tolvi PRO", "0.1.0", std::nullopt, std::nullopt, std::nullopt};

// Leaving out the text keeps it unset, which makes item_text fall back to the kind's default.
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
  // Markers are read from left to right: a pair gives one literal ampersand, and a single one is
  // dropped. In "a&&&b" the first two give "&" and the third vanishes before b, leaving "a&b";
  // "&&&&" is two pairs and gives "&&".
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
  // A given text passes through the marker rule as well, so "Dup&licate" is shown as "Duplicate".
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

// The command key is set in every result. The flags are positional, in the order shift, control,
// alt, so callers name them in a comment where the position is easy to misread.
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
  // A kind added to the enumeration stops the build here until the table gets a row for it. Only
  // the number of rows is checked, so a repeated kind would hide a missing one.
  static_assert(std::size(cases) == platform::predefined_count);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // The name "X" shows up in the Hide, Quit and About texts alone; the other kinds must ignore
    // it.
    EXPECT_EQ(item_text(item_of(c.kind), "X"), c.text);
    EXPECT_EQ(kind_accelerator(c.kind), c.accelerator);
  }
}

TEST(DefaultMenu, SubmenusItemsAndIdentifiers) {
  const MenuNode::Ptr menu = default_menu(inputs, "Tolvi PRO");
  EXPECT_EQ(menu->kind(), MenuKind::menu);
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
  // Seeded with the root's own id, so a submenu or item that repeats it fails too. One set spans
  // all levels, because a choice is identified by its id alone, whatever submenu it sits in.
  std::set<std::string> ids{menu->id()};
  // Fatal on a mismatch, since the loop indexes the children by the expected count.
  ASSERT_EQ(menu->children().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const MenuNode& sub = *menu->children()[i];
    SCOPED_TRACE(sub.text());
    EXPECT_EQ(sub.kind(), MenuKind::submenu);
    EXPECT_EQ(sub.text(), expected[i].title);
    // Window and Help must carry fixed ids; for the other submenus only uniqueness is checked.
    if (expected[i].id) {
      EXPECT_EQ(sub.id(), *expected[i].id);
    }
    EXPECT_TRUE(ids.insert(sub.id()).second) << "ids are unique: " << sub.id();
    EXPECT_TRUE(sub.enabled());
    std::vector<std::string_view> shown;
    for (const auto& item : sub.children()) {
      EXPECT_TRUE(ids.insert(item->id()).second) << "ids are unique: " << item->id();
      EXPECT_TRUE(item->enabled());
      const bool separator = item->predefined() == K::separator;
      EXPECT_EQ(item->kind(), separator ? MenuKind::separator : MenuKind::predefined);
      // Holds in both directions: a separator has no text, and every other item has some.
      EXPECT_EQ(separator, item->text().empty());
      shown.push_back(separator ? std::string_view("-") : std::string_view(item->text()));
      // An item without an accelerator counts as equal to an empty one, which is what
      // kind_accelerator gives for kinds such as Zoom.
      EXPECT_EQ(item->accelerator().value_or(Accelerator{}), kind_accelerator(item->predefined()));
      EXPECT_EQ(item->about().has_value(), item->predefined() == K::about);
    }
    EXPECT_EQ(shown, expected[i].items);
  }
}

TEST(DefaultMenu, AboutCarriesPackageNameAndVersionOnly) {
  // The running application's name differs from the package name: the item's title
  // follows the running name, the About metadata keeps the package's.
  const MenuNode::Ptr menu = default_menu(inputs, "tolvi-pro");
  const MenuNode& app = *menu->children().front();
  const MenuNode& about = *app.children().front();
  EXPECT_EQ(about.text(), "About tolvi-pro");
  EXPECT_EQ(app.text(), "Tolvi PRO");
  ASSERT_TRUE(about.about().has_value());
  AboutMetadata expected;
  expected.name = "Tolvi PRO";
  expected.version = "0.1.0";
  EXPECT_EQ(*about.about(), expected);
}

TEST(DefaultMenu, AboutTakesCopyrightAndPublisherWhenPresent) {
  MenuInputs with = inputs;
  with.copyright = "(c) Quenvar";
  with.publisher = "Quenvar";
  const AboutMetadata about = default_about(with);
  EXPECT_EQ(about.copyright, "(c) Quenvar");
  // The single publisher becomes a list of authors with one entry.
  EXPECT_EQ(about.authors, std::vector<std::string>{"Quenvar"});
}

// A development build's default menu: View holds Reload and Toggle Developer Tools, plain
// items with the shell's own identifiers and their keys, and About says what the build loads.
// A release build's has neither (SubmenusItemsAndIdentifiers above).
TEST(DefaultMenu, DevelopmentBuildAddsReloadAndTheInspectorToViewAndSaysSoInAbout) {
  MenuInputs development = inputs;
  // Setting this address is all that turns the inputs into a development build's.
  development.development_address = "http://localhost:5173/";
  const MenuNode::Ptr menu = default_menu(development, "Tolvi PRO");
  // Still six submenus: the development items join View, which stays at index 3, after the
  // application, File and Edit submenus.
  ASSERT_EQ(menu->children().size(), 6u);
  const MenuNode& view = *menu->children()[3];
  ASSERT_EQ(view.text(), "View");
  struct Expected {
    MenuKind kind;
    std::string_view text;
    std::string_view id;  // "" when made
    Accelerator keys;
  };
  Accelerator reload;
  reload.command = true;
  reload.key = "r";
  Accelerator inspector;
  inspector.command = true;
  inspector.shift = true;
  inspector.key = "i";
  const Expected expected[] = {
      {MenuKind::predefined, "Toggle Full Screen", "", kind_accelerator(K::fullscreen)},
      {MenuKind::separator, "", "", Accelerator{}},
      {MenuKind::normal, "Reload", "__weft_reload__", reload},
      {MenuKind::normal, "Toggle Developer Tools", "__weft_toggle_devtools__", inspector},
  };
  ASSERT_EQ(view.children().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const MenuNode& item = *view.children()[i];
    SCOPED_TRACE(item.text());
    // The two added items are normal, not predefined, so the shell itself acts on them by id when
    // they are chosen.
    EXPECT_EQ(item.kind(), expected[i].kind);
    EXPECT_EQ(item.text(), expected[i].text);
    if (!expected[i].id.empty()) {
      EXPECT_EQ(item.id(), expected[i].id);
    }
    EXPECT_EQ(item.accelerator().value_or(Accelerator{}), expected[i].keys);
    EXPECT_TRUE(item.enabled());
  }
  const MenuNode& about = *menu->children().front()->children().front();
  ASSERT_TRUE(about.about().has_value());
  EXPECT_EQ(about.about()->name, "Tolvi PRO");
  EXPECT_EQ(about.about()->version, "0.1.0");
  EXPECT_EQ(about.about()->credits, "Development build, loading http://localhost:5173/");
  // Without an address the credits stay unset, which differs from being present but empty.
  EXPECT_FALSE(default_about(inputs).credits.has_value());
}

}  // namespace
}  // namespace tolvi::shell
