#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/webview_commands.hpp"
#include "fake_host.hpp"

namespace tolvi::commands {
namespace {

using bridge::Json;
using testing::describe;
using testing::FakeHost;
using testing::run_command;

class WebViewCommandsTest : public ::testing::Test {
 protected:
  WebViewCommandsTest() : group(make_webview_commands(host)) {
    auto& main = host.add_window("main");
    main.fake_webview().position_value = {0, 0};
    main.fake_webview().size_value = {2880, 1800};
    auto& other = host.add_window("second", "second-view");
    other.fake_webview().position_value = {0, -24};
    other.fake_webview().size_value = {640, 480};
  }

  std::string run(std::string_view command, Json body = Json::object(),
                  std::string webview = "main") {
    return describe(run_command(host, *group, command, std::move(body), std::move(webview)));
  }

  FakeHost host;
  std::unique_ptr<bridge::CommandGroup> group;
};

// The grant names the inspector toggle; the group answers it as a command it does not know.
TEST_F(WebViewCommandsTest, InspectorToggleIsNotFound) {
  EXPECT_EQ(run("internal_toggle_devtools"), R"(err "Command internal_toggle_devtools not found")");
}

TEST_F(WebViewCommandsTest, ReplyForms) {
  struct Case {
    std::string command;
    Json body;
    std::string webview, expected;
  };
  const std::vector<Case> cases = {
      {"get_all_webviews", Json::object(), "main",
       R"(ok [{"windowLabel":"main","label":"main"},{"windowLabel":"second","label":"second-view"}])"},
      {"webview_size", Json::object(), "main", R"(ok {"width":2880,"height":1800})"},
      {"webview_size", {{"label", ""}}, "second-view", R"(ok {"width":640,"height":480})"},
      {"webview_size", {{"label", "second-view"}}, "main", R"(ok {"width":640,"height":480})"},
      {"webview_position", Json::object(), "main", R"(ok {"x":0,"y":0})"},
      {"webview_position", {{"label", "second-view"}}, "main", R"(ok {"x":0,"y":-24})"},
      // Window labels do not select web views.
      {"webview_size", {{"label", "second"}}, "main", R"(err "webview not found")"},
      {"webview_position", {{"label", "other"}}, "main", R"(err "webview not found")"},
      {"webview_size", Json::object(), "gone", R"(err "webview not found")"},
      {"webview_position",
       {{"label", false}},
       "main",
       "err \"invalid args `label` for command `webview_position`: invalid type: boolean "
       "`false`, expected a string\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.command, c.body, c.webview), c.expected) << c.command << " " << c.body.dump();
  }
}

}  // namespace
}  // namespace tolvi::commands
