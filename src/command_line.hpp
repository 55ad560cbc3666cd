#pragma once
// The two arguments the executable answers without opening a window: --version and --help.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "context/identity.hpp"

namespace tolvi {

// The executable's file name, as installed and as the help text shows it.
inline constexpr std::string_view executable_name = "tolvi-pro";

// The text to print on standard output before exiting with status 0, when the arguments (the
// program name excluded) ask for it: the first "--version" or "--help" among them decides,
// "--version" giving "<name> <version>\n" and "--help" a short usage text. Any other argument
// is ignored; when nothing asks for a text the result is empty and the program starts as usual.
std::optional<std::string> command_line_reply(std::span<const std::string_view> arguments,
                                              const context::PackageInfo& package);

}  // namespace tolvi
