// The resources command group over a fake host.

#include "commands/resources_commands.hpp"

#include <gtest/gtest.h>

#include "bridge/resources.hpp"
#include "fake_host.hpp"

namespace tolvi::commands {
namespace {
struct Thing {};
}  // namespace
}  // namespace tolvi::commands

template <>
struct tolvi::bridge::ResourceType<tolvi::commands::Thing> {
  static constexpr std::string_view name = "Thing";
};

namespace tolvi::commands {
namespace {

using bridge::Json;

TEST(ResourcesCommands, CloseDropsTheCallingPagesIdOnce) {
  testing::FakeHost host;
  host.add_window("main");
  host.add_window("other");
  auto group = make_resources_commands(host);
  EXPECT_EQ(group->name(), "resources");
  EXPECT_TRUE(group->has("close"));
  EXPECT_FALSE(group->has("get"));

  const auto id = host.resources("main")->add(std::make_shared<Thing>());
  const auto theirs = host.resources("other")->add(std::make_shared<Thing>());
  const auto close = [&](Json body, std::string webview = "main") {
    return testing::describe(
        testing::run_command(host, *group, "close", std::move(body), std::move(webview)));
  };
  // Another page's id is not this page's.
  EXPECT_EQ(close(Json{{"rid", theirs}}),
            R"(err "resource id )" + std::to_string(theirs) + R"( is invalid")");
  EXPECT_EQ(close(Json{{"rid", id}}), "ok null");
  EXPECT_EQ(close(Json{{"rid", id}}),
            R"(err "resource id )" + std::to_string(id) + R"( is invalid")");
  EXPECT_EQ(host.resources("other")->size(), 1u);
  EXPECT_EQ(close(Json::object()), R"(err "command close missing required key rid")");
  EXPECT_EQ(close(Json{{"rid", -1}}),
            R"(err "invalid args `rid` for command `close`: invalid value: integer `-1`, )"
            R"(expected u32")");
}

}  // namespace
}  // namespace tolvi::commands
