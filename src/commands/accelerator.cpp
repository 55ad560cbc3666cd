#include "commands/accelerator.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "bridge/text.hpp"

namespace tolvi::commands {
namespace {

using platform::Accelerator;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), lower);
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

enum class Modifier { command, control, alt, shift };

struct ModifierName {
  std::string_view name;  // lower case
  Modifier modifier;
};

constexpr std::array modifier_names{
    ModifierName{"cmdorctrl", Modifier::command},
    ModifierName{"commandorcontrol", Modifier::command},
    ModifierName{"cmd", Modifier::command},
    ModifierName{"command", Modifier::command},
    ModifierName{"super", Modifier::command},
    ModifierName{"ctrl", Modifier::control},
    ModifierName{"control", Modifier::control},
    ModifierName{"alt", Modifier::alt},
    ModifierName{"option", Modifier::alt},
    ModifierName{"shift", Modifier::shift},
};

struct KeyName {
  std::string_view name;  // lower case, as written
  std::string_view key;   // canonical
};

constexpr std::array key_names{
    KeyName{"space", "space"},
    KeyName{"tab", "tab"},
    KeyName{"enter", "enter"},
    KeyName{"return", "enter"},
    KeyName{"escape", "escape"},
    KeyName{"esc", "escape"},
    KeyName{"backspace", "backspace"},
    KeyName{"delete", "delete"},
    KeyName{"del", "delete"},
    KeyName{"insert", "insert"},
    KeyName{"home", "home"},
    KeyName{"end", "end"},
    KeyName{"pageup", "pageup"},
    KeyName{"pagedown", "pagedown"},
    KeyName{"up", "up"},
    KeyName{"arrowup", "up"},
    KeyName{"down", "down"},
    KeyName{"arrowdown", "down"},
    KeyName{"left", "left"},
    KeyName{"arrowleft", "left"},
    KeyName{"right", "right"},
    KeyName{"arrowright", "right"},
    KeyName{"plus", "+"},
    KeyName{"minus", "-"},
};

constexpr std::string_view punctuation = "-=[]\\;',./`+";

std::optional<std::string> key_of(std::string_view token) {
  if (token.size() == 1) {
    const char c = lower(token.front());
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        punctuation.find(c) != std::string_view::npos) {
      return std::string(1, c);
    }
    return std::nullopt;
  }
  const std::string name = lowered(token);
  for (const KeyName& entry : key_names) {
    if (entry.name == name) return std::string(entry.key);
  }
  // F1 to F24.
  if (name.size() <= 3 && name.front() == 'f' && name[1] >= '1' && name[1] <= '9') {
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
  const std::string name = lowered(token);
  for (const ModifierName& entry : modifier_names) {
    if (entry.name == name) return entry.modifier;
  }
  return std::nullopt;
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  const auto refuse = [text](std::string why) {
    return std::unexpected("invalid accelerator \"" + bridge::quoted_prefix(text) + "\": " + why);
  };
  // "+" itself may be the key: "Ctrl++".
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  const std::string_view whole = trimmed(text);
  const bool plus_key = whole.ends_with("++") || whole == "+";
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
    if (part.empty()) return refuse(last ? "it names no key" : "empty part");
    if (auto modifier = modifier_of(part)) {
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
      if (*flag) return refuse("modifier \"" + bridge::quoted_prefix(part) + "\" repeats another");
      *flag = true;
      continue;
    }
    auto key = key_of(part);
    if (!key) return refuse("unknown key \"" + bridge::quoted_prefix(part) + "\"");
    if (!last) return refuse("key \"" + bridge::quoted_prefix(part) + "\" is not the last part");
    accelerator.key = std::move(*key);
  }
  return accelerator;
}

}  // namespace tolvi::commands
