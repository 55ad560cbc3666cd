/*
 * Checks which text command_line_reply gives for a list of arguments, or nullopt when none of them
 * asks for one. The tests go through reply_to, which fixes the package info, so cases differ in
 * their arguments alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"

namespace tolvi {
namespace {

std::optional<std::string> reply_to(std::vector<std::string_view> arguments) {
  return command_line_reply(arguments, context::make_package_info());
}

TEST(CommandLineTest, VersionIsTheCompiledInNameAndVersion) {
  EXPECT_EQ(reply_to({"--version"}), "Tolvi PRO 0.1.0\n");
}

TEST(CommandLineTest, HelpIsAUsageTextWithTheDescriptionAndBothOptions) {
  const auto help = reply_to({"--help"});
  ASSERT_TRUE(help.has_value());
  EXPECT_TRUE(help->starts_with("Usage: tolvi-pro [--help | --version]\n")) << *help;
  EXPECT_NE(help->find(context::make_package_info().description), std::string::npos) << *help;
  EXPECT_NE(help->find("  --version  "), std::string::npos) << *help;
  EXPECT_TRUE(help->ends_with("\n"));
}

// Matching is exact: "--version=1", "--Version" and "-v" ask for nothing. An unknown argument does
// not stop the search, so {"--unknown", "--version"} still gives the version.
TEST(CommandLineTest, TheFirstOptionAskingForATextDecidesAndAnythingElseIsIgnored) {
  const std::string version = "Tolvi PRO 0.1.0\n";
  const std::string help = *reply_to({"--help"});
  const struct {
    std::vector<std::string_view> arguments;
    std::optional<std::string> reply;
  } cases[] = {
      {{}, std::nullopt},
      {{"https://example.com/"}, std::nullopt},
      {{"-v", "-h", "--Version", "--version=1", "--help=", "version", ""}, std::nullopt},
      {{"--unknown", "--version"}, version},
      {{"--version", "--help"}, version},
      {{"x", "--help", "--version"}, help},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets make an empty argument visible in the failure text, as [].
    for (auto a : c.arguments) shown += "[" + std::string(a) + "]";
    EXPECT_EQ(reply_to(c.arguments), c.reply) << shown;
  }
}

}  // namespace
}  // namespace tolvi
