#pragma once
// Key bindings as a page writes them: modifiers and one key joined by "+", like
// "CmdOrCtrl+Shift+S".
//
// Modifiers (any letter case) and what they set in the menu model, whose primary modifier
// `command` is Control on this platform, as in the default menu:
//   CmdOrCtrl, CommandOrControl, Cmd, Command, Super  -> command (Ctrl)
//   Ctrl, Control                                     -> control (the macOS Control key: Super)
//   Alt, Option                                       -> alt
//   Shift                                             -> shift
// Keys (any letter case): A–Z, 0–9, F1–F24, Space, Tab, Enter (Return), Escape (Esc),
// Backspace, Delete (Del), Insert, Home, End, PageUp, PageDown, Up, Down, Left, Right (also
// ArrowUp and so on), Plus, Minus, and the characters - = [ ] \ ; ' , . / ` and +.
//
// The key is stored under its canonical name: a character key as that character (letters
// lower case), a named key in lower case ("f5", "pageup", "enter").

#include <expected>
#include <string>
#include <string_view>

#include "platform/menu.hpp"

namespace tolvi::commands {

// The binding `text` describes, or the refusal `invalid accelerator "<text>": <why>`.
std::expected<platform::Accelerator, std::string> parse_accelerator(std::string_view text);

}  // namespace tolvi::commands
