#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/webview_commands.hpp"
#include "context/context.hpp"
#include "fake_host.hpp"

namespace tolvi::commands {
namespace {

using bridge::Json;
using testing::describe;
using testing::FakeHost;
using testing::run_command;

class WebViewCommandsTest : public ::testing::Test {
 protected:
  explicit WebViewCommandsTest(context::Context built = context::make_context())
      : ctx(std::move(built)), host(&ctx), group(make_webview_commands(host)) {
    auto& main = host.add_window("main");
    main.page().position_value = {0, 0};
    main.page().size_value = {2880, 1800};
    auto& other = host.add_window("second", "second-view");
    other.page().position_value = {0, -24};
    other.page().size_value = {640, 480};
  }

  std::string run(std::string_view command, Json body = Json::object(),
                  std::string webview = "main") {
    return describe(run_command(host, *group, command, std::move(body), std::move(webview)));
  }

  context::Context ctx;
  FakeHost host;
  std::unique_ptr<bridge::CommandGroup> group;
};

// The same group in a development build.
class DevelopmentWebViewCommandsTest : public WebViewCommandsTest {
 protected:
  DevelopmentWebViewCommandsTest()
      : WebViewCommandsTest(context::make_development_context("http://localhost:5173/")) {}
};

// The grant names the inspector toggle; a release build's group answers it as a command it
// does not know.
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

// A development build knows the toggle: it opens or closes the calling web view's inspector
// (the web view's own toggle, which does nothing without developer tools) and answers null.
TEST_F(DevelopmentWebViewCommandsTest, TheInspectorToggleActsOnTheCallingWebView) {
  for (const auto* command :
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}) {
    EXPECT_TRUE(group->has(command)) << command;
  }
  for (const auto* command : {"print", "create_webview_window"}) {
    EXPECT_FALSE(group->has(command)) << command;
  }
  auto& main = *host.find_webview("main");
  auto& second = *host.find_webview("second-view");
  EXPECT_EQ(run("internal_toggle_devtools"), "ok null");
  EXPECT_EQ(run("internal_toggle_devtools", Json::object(), "second-view"), "ok null");
  EXPECT_EQ(run("internal_toggle_devtools", Json::object(), "second-view"), "ok null");
  EXPECT_EQ(main.inspector_toggles, 1);
  EXPECT_EQ(second.inspector_toggles, 2);
  EXPECT_EQ(run("internal_toggle_devtools", Json::object(), "gone"), R"(err "webview not found")");
}

}  // namespace
}  // namespace tolvi::commands
