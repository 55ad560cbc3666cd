/*
 * Parses a written shortcut such as `Ctrl+Shift+K` into modifier flags and one key name.
 * parse_accelerator splits the text at plus signs, then tries each part as a modifier and after
 * that as a key, through lookup tables that ignore ASCII case. The key must come last and each
 * modifier may appear once; the first broken rule ends parsing with a message.
 */
#include "commands/accelerator.hpp"

#include <array>
#include <optional>
#include <vector>

#include "bridge/text.hpp"
#include "support/names.hpp"
#include "support/text.hpp"

namespace tolvi::commands {
namespace {

using platform::Accelerator;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

enum class Modifier { command, control, alt, shift };

using support::Named;

// Names are matched in lower case.
constexpr auto modifier_names = std::to_array<Named<Modifier>>({
    {"cmdorctrl", Modifier::command},
    {"commandorcontrol", Modifier::command},
    {"cmd", Modifier::command},
    {"command", Modifier::command},
    {"super", Modifier::command},
    {"ctrl", Modifier::control},
    {"control", Modifier::control},
    {"alt", Modifier::alt},
    {"option", Modifier::alt},
    {"shift", Modifier::shift},
});

// Each key's written names, in lower case, and the one name it is kept under.
constexpr auto key_names = std::to_array<Named<std::string_view>>({
    {"space", "space"},
    {"tab", "tab"},
    {"enter", "enter"},
    {"return", "enter"},
    {"escape", "escape"},
    {"esc", "escape"},
    {"backspace", "backspace"},
    {"delete", "delete"},
    {"del", "delete"},
    {"insert", "insert"},
    {"home", "home"},
    {"end", "end"},
    {"pageup", "pageup"},
    {"pagedown", "pagedown"},
    {"up", "up"},
    {"arrowup", "up"},
    {"down", "down"},
    {"arrowdown", "down"},
    {"left", "left"},
    {"arrowleft", "left"},
    {"right", "right"},
    {"arrowright", "right"},
    {"plus", "+"},
    {"minus", "-"},
});

// Plus is listed because parse_accelerator can pass it on as a part of its own.
constexpr std::string_view punctuation = "-=[]\\;',./`+";

// Returns the one name a key is kept under, so `Esc` and `Escape` both give `escape`. The token
// must not be empty, which parse_accelerator checks first.
std::optional<std::string> key_of(std::string_view token) {
  if (token.size() == 1) {
    const char c = support::ascii_lower(token.front());
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        punctuation.find(c) != std::string_view::npos) {
      return std::string(1, c);
    }
    return std::nullopt;
  }
  const std::string name = support::ascii_lowercase(token);
  if (auto key = support::value_named(key_names, name)) return std::string(*key);
  // F1 to F24.
  if (name.size() <= 3 && name.front() == 'f' && name[1] >= '1' && name[1] <= '9') {
    // `f12` gives 1, then 1 * 10 + 2 = 12, and is kept. `f0` and `f05` fail the test for a first
    // digit of 1 to 9, and `f25` fails the limit below.
    int number = name[1] - '0';
    if (name.size() == 3) {
      if (name[2] < '0' || name[2] > '9') return std::nullopt;
      number = number * 10 + (name[2] - '0');
    }
    if (number <= 24) return name;
  }
  return std::nullopt;
}

std::optional<Modifier> modifier_of(std::string_view token) {
  return support::value_named(modifier_names, support::ascii_lowercase(token));
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  // Quotes only a bounded prefix of the text, so long input cannot swell the message.
  const auto refuse = [text](std::string why) {
    return std::unexpected("invalid accelerator \"" + bridge::quoted_prefix(text) + "\": " + why);
  };
  // "+" itself may be the key: "Ctrl++".
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  const std::string_view whole = trimmed(text);
  const bool plus_key = whole.ends_with("++") || whole == "+";
  // Drops the plus that is the key, leaving the one that separates: `Ctrl++` becomes `Ctrl+`,
  // which splits into `Ctrl` and an empty part. That last part is then set to `+`. A lone `+`
  // leaves one empty part, replaced the same way.
  if (plus_key) rest = whole.substr(0, whole.size() - 1);
  for (;;) {
    const std::size_t plus = rest.find('+');
    parts.push_back(trimmed(rest.substr(0, plus)));
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  if (plus_key) parts.back() = "+";
  if (parts.size() == 1 && parts.front().empty()) return refuse("it names no key");

  Accelerator accelerator;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const bool last = i + 1 == parts.size();
    // An empty last part comes from text like `Ctrl+`, an earlier one from `Ctrl++K` or a leading
    // plus.
    if (part.empty()) return refuse(last ? "it names no key" : "empty part");
    if (auto modifier = modifier_of(part)) {
      // Modifiers alone, as in `Ctrl+Shift`, do not make an accelerator.
      if (last) return refuse("it names no key");
      bool* flag = nullptr;
      switch (*modifier) {
        case Modifier::command:
          flag = &accelerator.command;
          break;
        case Modifier::control:
          flag = &accelerator.control;
          break;
        case Modifier::alt:
          flag = &accelerator.alt;
          break;
        case Modifier::shift:
          flag = &accelerator.shift;
          break;
      }
      // The test is on the flag, not the spelling, so `Cmd+Super+K` is refused too: both names set
      // `command`.
      if (*flag) return refuse("modifier \"" + bridge::quoted_prefix(part) + "\" repeats another");
      *flag = true;
      continue;
    }
    auto key = key_of(part);
    if (!key) return refuse("unknown key \"" + bridge::quoted_prefix(part) + "\"");
    // This also keeps a second key from replacing the first, since `A+B` stops at `A`.
    if (!last) return refuse("key \"" + bridge::quoted_prefix(part) + "\" is not the last part");
    accelerator.key = std::move(*key);
  }
  return accelerator;
}

}  // namespace tolvi::commands
