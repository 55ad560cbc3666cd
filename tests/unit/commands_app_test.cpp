// The app command group over a fake host.

#include "commands/app_commands.hpp"

#include <gtest/gtest.h>

#include "context/context.hpp"
#include "fake_host.hpp"

namespace tolvi::commands {
namespace {

using bridge::Json;

// Runs the app commands against a fake host with one window and compares each reply in its textual
// form, "ok" or "err" followed by JSON. Listener tests also read the scripts recorded by that
// window's page, which is how a message to a channel becomes visible. The members depend on one
// another in declaration order: the host takes the address of the context, and both the page
// reference and the command group are taken from the host.
struct AppCommandsTest : ::testing::Test {
  context::Context ctx = context::make_context_for("http://127.0.0.1:8080/");
  testing::FakeHost host{&ctx};
  platform::headless::Page& view = host.add_window("main").page();
  std::unique_ptr<bridge::CommandGroup> group = make_app_commands(host);

  std::string run(std::string_view command, bridge::Body body = Json::object()) {
    return testing::describe(testing::run_command(host, *group, command, std::move(body)));
  }
};

TEST_F(AppCommandsTest, Queries) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"version", R"(ok "0.1.0")"},
      {"name", R"(ok "Tolvi PRO")"},
      {"identifier", R"(ok "com.quenvar.tolvipro.desktop")"},
      {"bundle_type", "ok null"},
      {"weft_version", R"(ok "0.1.0")"},
      {"supports_multiple_windows", "ok true"},
  };
  for (const auto& [command, reply] : cases) EXPECT_EQ(run(command), reply) << command;
}

TEST_F(AppCommandsTest, ListenersKeepAChannelUntilRemoved) {
  EXPECT_EQ(run("register_listener", Json{{"event", "back-button"}, {"handler", "__CHANNEL__:9"}}),
            "ok null");
  // Registering sends nothing to the page; the channel number 9 is merely kept for later.
  EXPECT_TRUE(view.scripts.empty());
  // Another event's listener and an unknown id leave it alone.
  EXPECT_EQ(run("remove_listener", Json{{"event", "other"}, {"channelId", 9}}), "ok null");
  // A removal that matches nothing is still answered with success, so only the page's scripts can
  // show whether a listener went.
  EXPECT_EQ(run("remove_listener", Json{{"event", "back-button"}, {"channelId", 8}}), "ok null");
  EXPECT_TRUE(view.scripts.empty());
  EXPECT_EQ(run("remove_listener", Json{{"event", "back-button"}, {"channelId", 9}}), "ok null");
  // Event name and channel id both match at last, and the page is told that channel 9 has ended.
  EXPECT_EQ(view.scripts,
            std::vector<std::string>{"window.__WEFT__.runCallback(9, {end: true, index: 0})"});
}

// A listener channel belongs to the page that registered it: once that page is gone, the
// next document hears nothing of it, not even the end message of a later removal.
TEST_F(AppCommandsTest, ListenersGoWithThePage) {
  EXPECT_EQ(run("register_listener", Json{{"event", "back-button"}, {"handler", "__CHANNEL__:9"}}),
            "ok null");
  // Puts a new document into the same view, so a late end message would land in a page that never
  // registered the channel.
  view.commit("http://127.0.0.1:8080/next.html");
  group->forget_page("main");
  // Names the listener exactly; it finds nothing because forget_page has already dropped it.
  EXPECT_EQ(run("remove_listener", Json{{"event", "back-button"}, {"channelId", 9}}), "ok null");
  // front() is evaluated only if the check fails, and then the list is not empty.
  EXPECT_TRUE(view.scripts.empty()) << view.scripts.front();
}

TEST_F(AppCommandsTest, ListenerArgumentsAreChecked) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"handler", "__CHANNEL__:1"}},
       R"(err "command register_listener missing required key event")"},
      {Json{{"event", "a b"}, {"handler", "__CHANNEL__:1"}},
       R"(err "invalid args `event` for command `register_listener`: Event name must include )"
       R"(only alphanumeric characters, `-`, `/`, `:` and `_`.")"},
      {Json{{"event", "a"}, {"handler", "1"}},
       R"(err "invalid args `handler` for command `register_listener`: invalid channel string")"},
  };
  for (const auto& [body, reply] : cases) EXPECT_EQ(run("register_listener", body), reply);
  // Arguments are looked up by key, which a bytes body does not have, so the first key asked for,
  // event, is the one named in the error.
  EXPECT_EQ(run("remove_listener", bridge::Bytes{1}),
            R"(err "command remove_listener expected a value for key event but the IPC call )"
            R"(used a bytes payload")");
}

}  // namespace
}  // namespace tolvi::commands
