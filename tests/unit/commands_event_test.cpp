/*
 * Drives the listen, unlisten, emit and emit_to commands through a fake host with two windows,
 * "main" and "second". A listen leaves a record in the host's event registry and runs a script in
 * the calling page; an emit looks up the records and runs a delivery script, carrying the matching
 * ids, in the pages that hold them. The tests therefore observe two things: what collect returns
 * from the registry, and the scripts each page has recorded.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/events.hpp"
#include "commands/event_commands.hpp"
#include "fake_host.hpp"

namespace tolvi::commands {
namespace {

using bridge::Events;
using bridge::Json;
using testing::describe;
using testing::FakeHost;
using testing::run_command;

// The group is made from the host in the initializer list, before the windows exist, so the
// commands have to find pages by label at the time of a call.
class EventCommandsTest : public ::testing::Test {
 protected:
  EventCommandsTest() : group(make_event_commands(host)) {
    host.add_window("main");
    host.add_window("second");
  }

  // The webview label says which page is calling, and so which page a listener will belong to.
  std::string run(std::string_view command, Json body, std::string webview = "main") {
    return describe(run_command(host, *group, command, std::move(body), std::move(webview)));
  }

  // Registers a listener and returns its id.
  std::uint32_t listen(const std::string& event, Json target, std::string webview = "main") {
    // The handler number is the same for every listener here, so the tests tell listeners apart by
    // the returned id alone.
    const std::string reply =
        run("listen", {{"event", event}, {"target", target}, {"handler", 7}}, webview);
    // EXPECT is used because ASSERT needs a function returning void. After a refusal the next line
    // makes std::stoul throw, since the text is no number, and that ends the test.
    EXPECT_TRUE(reply.starts_with("ok ")) << reply;
    // Skips the three characters of "ok ", so "ok 12" gives 12.
    return static_cast<std::uint32_t>(std::stoul(reply.substr(3)));
  }

  // Returns the page's own list by reference, so a test can clear it. The label must be that of an
  // existing webview, since the result is dereferenced unchecked.
  std::vector<std::string>& scripts(std::string_view webview) {
    return host.find_webview(webview)->scripts;
  }

  // Declared before the group because members are initialized in this order and the group is built
  // from the host; on destruction the group goes first.
  FakeHost host;
  std::unique_ptr<bridge::CommandGroup> group;
};

TEST_F(EventCommandsTest, ListenRegistersNativeRecordAndPageListener) {
  const auto first = listen("app:ready", {{"kind", "Any"}});
  const auto second = listen("app:ready", {{"kind", "Window"}, {"label", "main"}}, "second");
  // Ids come from one sequence shared by both pages, not from a counter for each page.
  EXPECT_EQ(second, first + 1);

  ASSERT_EQ(scripts("main").size(), 1u);
  EXPECT_NE(scripts("main")[0].find("app:ready"), std::string::npos);
  ASSERT_EQ(scripts("second").size(), 1u);

  // With no target given, collect returns the listeners of any target kind, grouped by page.
  const auto deliveries = host.events().collect("app:ready", std::nullopt);
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[0].page.webview_label, "main");
  EXPECT_EQ(deliveries[0].ids, std::vector<std::uint32_t>{first});
  EXPECT_EQ(deliveries[1].page.webview_label, "second");
  EXPECT_EQ(deliveries[1].ids, std::vector<std::uint32_t>{second});

  EXPECT_EQ(run("unlisten", {{"event", "app:ready"}, {"eventId", first}}), "ok null");
  const auto after = host.events().collect("app:ready", std::nullopt);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].page.webview_label, "second");
  // Unlistening an id that is gone, or under another event name, is harmless.
  EXPECT_EQ(run("unlisten", {{"event", "app:ready"}, {"eventId", first}}), "ok null");
  EXPECT_EQ(run("unlisten", {{"event", "other"}, {"eventId", second}}), "ok null");
  // The second page's record survives both calls: the id must match together with the event name.
  EXPECT_EQ(host.events().collect("app:ready", std::nullopt).size(), 1u);
}

TEST_F(EventCommandsTest, EmitDeliversToEveryPageWithListeners) {
  const auto own = listen("sync/done", {{"kind", "App"}});
  const auto other = listen("sync/done", {{"kind", "Any"}}, "second");
  // Drops the scripts run by listen, so that the counts below cover deliveries only.
  scripts("main").clear();
  scripts("second").clear();

  EXPECT_EQ(run("emit", {{"event", "sync/done"}, {"payload", {{"count", 3}}}}), "ok null");
  ASSERT_EQ(scripts("main").size(), 1u);  // the emitting page's own listener too
  EXPECT_EQ(scripts("main")[0], Events::delivery_script("sync/done", R"({"count":3})", {own}));
  ASSERT_EQ(scripts("second").size(), 1u);
  EXPECT_EQ(scripts("second")[0], Events::delivery_script("sync/done", R"({"count":3})", {other}));

  // Without a payload the listeners are handed null rather than the emit being refused.
  EXPECT_EQ(run("emit", {{"event", "sync/done"}}), "ok null");
  EXPECT_EQ(scripts("main").back(), Events::delivery_script("sync/done", "null", {own}));

  EXPECT_EQ(run("emit", {{"event", "nobody-listens"}, {"payload", 1}}), "ok null");
  // Still the two deliveries from before: an event without listeners runs no script in either
  // page.
  EXPECT_EQ(scripts("main").size(), 2u);
  EXPECT_EQ(scripts("second").size(), 2u);
}

// All six listeners belong to the page "main"; what differs is the target each one listens for. An
// emit to the window "main" reaches the AnyLabel, Window and Any listeners, but not the Webview
// one of the same label, the window "second" or App.
TEST_F(EventCommandsTest, EmitToReachesOnlyMatchingTargets) {
  const auto any_label = listen("e", {{"kind", "AnyLabel"}, {"label", "main"}});
  const auto window = listen("e", {{"kind", "Window"}, {"label", "main"}});
  listen("e", {{"kind", "Webview"}, {"label", "main"}});
  listen("e", {{"kind", "Window"}, {"label", "second"}});
  listen("e", {{"kind", "App"}});
  const auto any = listen("e", {{"kind", "Any"}});
  scripts("main").clear();

  EXPECT_EQ(
      run("emit_to",
          {{"target", {{"kind", "Window"}, {"label", "main"}}}, {"event", "e"}, {"payload", "x"}}),
      "ok null");
  ASSERT_EQ(scripts("main").size(), 1u);
  // The ids appear in the order of registration, here the first, second and sixth listener.
  EXPECT_EQ(scripts("main")[0], Events::delivery_script("e", R"("x")", {any_label, window, any}));

  // A page with records for the event gets the script even when no id is reached.
  EXPECT_EQ(run("emit_to", {{"target", {{"kind", "Webview"}, {"label", "third"}}}, {"event", "e"}}),
            "ok null");
  // No listener names the label "third", so Any is the only one to match.
  EXPECT_EQ(scripts("main").back(), Events::delivery_script("e", "null", {any}));
}

// Each case breaks one argument and expects the full message. A key that is absent is reported as
// missing, while one that is present but wrong is reported as invalid, with the argument and the
// command named. The handler must fit 32 unsigned bits, so both -1 and 4294967296 are refused.
TEST_F(EventCommandsTest, ArgumentRefusals) {
  const std::string bad_name =
      "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  const Json any = {{"kind", "Any"}};
  struct Case {
    std::string command;
    Json body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"listen",
       {{"event", "has space"}, {"target", any}, {"handler", 1}},
       "invalid args `event` for command `listen`: " + bad_name},
      {"listen",
       {{"event", "dot.ted"}, {"target", any}, {"handler", 1}},
       "invalid args `event` for command `listen`: " + bad_name},
      {"listen", {{"target", any}, {"handler", 1}}, "command listen missing required key event"},
      {"listen", {{"event", "e"}, {"handler", 1}}, "command listen missing required key target"},
      {"listen", {{"event", "e"}, {"target", any}}, "command listen missing required key handler"},
      {"listen",
       {{"event", "e"}, {"target", {{"kind", "Everyone"}}}, {"handler", 1}},
       "invalid args `target` for command `listen`: unknown variant `Everyone`, expected one of "
       "`Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
      {"listen",
       {{"event", "e"}, {"target", {{"kind", "Window"}}}, {"handler", 1}},
       "invalid args `target` for command `listen`: missing field `label`"},
      {"listen",
       {{"event", "e"}, {"target", any}, {"handler", -1}},
       "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32"},
      {"listen",
       {{"event", "e"}, {"target", any}, {"handler", 4294967296}},
       "invalid args `handler` for command `listen`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"unlisten", {{"event", "e"}}, "command unlisten missing required key eventId"},
      {"unlisten",
       {{"event", "e e"}, {"eventId", 1}},
       "invalid args `event` for command `unlisten`: " + bad_name},
      {"emit", {{"payload", 1}}, "command emit missing required key event"},
      {"emit",
       {{"event", 5}},
       "invalid args `event` for command `emit`: invalid type: integer "
       "`5`, expected a string"},
      {"emit_to", {{"event", "e"}}, "command emit_to missing required key target"},
      {"emit_to",
       {{"target", any}, {"event", "a\tb"}},
       "invalid args `event` for command `emit_to`: " + bad_name},
  };
  for (const auto& c : cases) {
    // The refusal reaches the page as a JSON string, so the expected text is quoted the same way
    // before comparing.
    EXPECT_EQ(run(c.command, c.body), "err " + support::json_quote(c.expected))
        << c.command << " " << c.body.dump();
  }
  EXPECT_EQ(
      describe(run_command(host, *group, "emit", bridge::Bytes{})),
      R"(err "command emit expected a value for key event but the IPC call used a bytes payload")");
  // None of the refused listen calls may leave a record behind; those with a valid name all used
  // "e".
  EXPECT_TRUE(host.events().collect("e", std::nullopt).empty());
}

// Letters outside ASCII count as alphanumeric, so a check limited to ASCII would wrongly refuse
// the German and Chinese names.
TEST_F(EventCommandsTest, EventNamesOfAnyScriptAreAccepted) {
  for (const auto* name : {"a-b/c:d_e", "Überweisung", "数据:更新", "x1"}) {
    EXPECT_EQ(run("emit", {{"event", name}}), "ok null") << name;
  }
}

}  // namespace
}  // namespace tolvi::commands
