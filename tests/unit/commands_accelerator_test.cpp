// The accelerator grammar: modifiers, keys and their canonical names, and the refusals.

#include "commands/accelerator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvi::commands {
namespace {

using platform::Accelerator;

// Runs parse_accelerator over tables of texts and compares each result with an Accelerator built
// by this helper, or with the full refusal message. The flags follow the key in the order command,
// control, alt, shift, so binding("x", false, false, true) stands for Alt+X. The expected keys are
// canonical names in lower case, whatever the spelling in the text.
Accelerator binding(std::string key, bool command, bool control = false, bool alt = false,
                    bool shift = false) {
  Accelerator a;
  a.key = std::move(key);
  a.command = command;
  a.control = control;
  a.alt = alt;
  a.shift = shift;
  return a;
}

// A plus sign both separates parts and can be the key: in "Cmd++" the first one separates and the
// second is the key, and "+" alone is a key without modifiers. Case and the spaces around a
// separator make no difference, and aliases such as Return and Esc end up as one name.
TEST(Accelerator, ModifiersAndKeys) {
  struct Case {
    std::string text;
    Accelerator expected;
  };
  const std::vector<Case> cases = {
      {"CmdOrCtrl+Shift+S", binding("s", true, false, false, true)},
      {"CommandOrControl+Q", binding("q", true)},
      {"Cmd+W", binding("w", true)},
      {"Command+W", binding("w", true)},
      // Super is the macOS Command key: the primary modifier, like Cmd.
      {"Super+K", binding("k", true)},
      // Ctrl is the macOS Control key, which the model keeps apart from Command.
      {"Ctrl+Cmd+F", binding("f", true, true)},
      {"Control+A", binding("a", false, true)},
      {"Alt+X", binding("x", false, false, true)},
      {"Option+F4", binding("f4", false, false, true)},
      {"Shift+Tab", binding("tab", false, false, false, true)},
      {"A", binding("a", false)},
      {"7", binding("7", false)},
      {"F1", binding("f1", false)},
      {"F24", binding("f24", false)},
      {"cmdorctrl+shift+z", binding("z", true, false, false, true)},
      {"CMD + SHIFT + P", binding("p", true, false, false, true)},
      {"Ctrl+Return", binding("enter", false, true)},
      {"Ctrl+Enter", binding("enter", false, true)},
      {"Esc", binding("escape", false)},
      {"Cmd+Space", binding("space", true)},
      {"Cmd+Backspace", binding("backspace", true)},
      {"Cmd+Del", binding("delete", true)},
      {"Cmd+PageDown", binding("pagedown", true)},
      {"Alt+ArrowUp", binding("up", false, false, true)},
      {"Alt+Left", binding("left", false, false, true)},
      {"Cmd+Plus", binding("+", true)},
      {"Cmd++", binding("+", true)},
      {"+", binding("+", false)},
      {"Cmd+Minus", binding("-", true)},
      {"Cmd+-", binding("-", true)},
      {"Cmd+,", binding(",", true)},
      {"Cmd+/", binding("/", true)},
      {"Cmd+[", binding("[", true)},
      {"Cmd+`", binding("`", true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, c.expected);
  }
}

// The reason quotes the offending part as it was typed, not in its canonical form.
TEST(Accelerator, MalformedTextsAreRefusedByName) {
  struct Case {
    std::string text;
    std::string why;
  };
  // "Cmd+" ends after a separator and so names no key, while "Cmd++S" has nothing between its two
  // separators and is refused for the empty part. Aliases count as the same modifier: in
  // "Alt+Option+Alt+S" the second part already repeats the first, so Option is named and the later
  // Alt is not reached.
  const std::vector<Case> cases = {
      {"", "it names no key"},
      {"Ctrl", "it names no key"},
      {"Cmd+Shift", "it names no key"},
      {"Cmd+", "it names no key"},
      {"Cmd++S", "empty part"},
      {"+S", "empty part"},
      {"Hyper+S", "unknown key \"Hyper\""},
      {"Cmd+Foo", "unknown key \"Foo\""},
      {"Cmd+F25", "unknown key \"F25\""},
      {"Cmd+F0", "unknown key \"F0\""},
      {"Cmd+é", "unknown key \"é\""},
      {"Cmd+!", "unknown key \"!\""},
      {"S+Cmd", "key \"S\" is not the last part"},
      {"Cmd+A+B", "key \"A\" is not the last part"},
      {"Cmd+CmdOrCtrl+S", "modifier \"CmdOrCtrl\" repeats another"},
      {"Alt+Option+Alt+S", "modifier \"Option\" repeats another"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_accelerator(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), "invalid accelerator \"" + c.text + "\": " + c.why);
  }
}

}  // namespace
}  // namespace tolvi::commands
