/*
 * Builds the version or help text for the caller to print; command_line_reply scans the arguments
 * in order and returns the text for the first match.
 */
#include "command_line.hpp"

#include "support/semver.hpp"

namespace tolvi {
namespace {

std::string version_text(const context::PackageInfo& package) {
  return package.name + " " + support::to_string(package.version) + "\n";
}

std::string help_text(const context::PackageInfo& package) {
  std::string out = "Usage: ";
  out += executable_name;
  out += " [--help | --version]\n\n";
  out += package.description;
  out +=
      "\n\n"
      "  --help     print this help and exit\n"
      "  --version  print the name and version and exit\n\n"
      "Any other argument is ignored.\n";
  return out;
}

}  // namespace

std::optional<std::string> command_line_reply(std::span<const std::string_view> arguments,
                                              const context::PackageInfo& package) {
  // Whole arguments are compared, so `--version=1` is passed over. Given `-x --help --version`,
  // the loop skips the first, returns the help text at the second and never reaches the third.
  for (const std::string_view argument : arguments) {
    if (argument == "--version") return version_text(package);
    if (argument == "--help") return help_text(package);
  }
  return std::nullopt;
}

}  // namespace tolvi
