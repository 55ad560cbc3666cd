// Event targets, names, listener records and delivery scripts.

#include "bridge/events.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fake_host.hpp"

namespace tolvi::bridge {
namespace {

using Kind = EventTarget::Kind;

TEST(EventTarget, JsonRoundTripAndRefusals) {
  // Each pair is checked in both directions. Any and App are written without a label, so their
  // target holds an empty one and to_json must leave the field out. For WebviewWindow an empty
  // label is accepted and written back, which differs from a missing label.
  const std::vector<std::pair<std::string, EventTarget>> valid = {
      {R"({"kind":"Any"})", {Kind::any, ""}},
      {R"({"kind":"AnyLabel","label":"main"})", {Kind::any_label, "main"}},
      {R"({"kind":"App"})", {Kind::app, ""}},
      {R"({"kind":"Window","label":"main"})", {Kind::window, "main"}},
      {R"({"kind":"Webview","label":"w"})", {Kind::webview, "w"}},
      {R"({"kind":"WebviewWindow","label":""})", {Kind::webview_window, ""}},
  };
  for (const auto& [text, target] : valid) {
    SCOPED_TRACE(text);
    EXPECT_EQ(EventTarget::from_json(Json::parse(text)).value(), target);
    EXPECT_EQ(target.to_json(), Json::parse(text));
  }
  // The message texts are compared whole. Kind names are case-sensitive, so "window" is an unknown
  // variant, and a value of the wrong type is quoted in the message.
  const std::vector<std::pair<std::string, std::string>> invalid = {
      {R"({"kind":"Window"})", "missing field `label`"},
      {R"({"label":"main"})", "missing field `kind`"},
      {R"({"kind":"window","label":"main"})",
       "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, "
       "`Webview`, `WebviewWindow`"},
      {R"({"kind":"Window","label":5})", "invalid type: integer `5`, expected a string"},
      {R"("Any")", "invalid type: string \"Any\", expected an event target"},
  };
  for (const auto& [text, message] : invalid) {
    SCOPED_TRACE(text);
    auto target = EventTarget::from_json(Json::parse(text));
    // This has to be an ASSERT: the next line reads the error, which exists only when parsing was
    // refused.
    ASSERT_FALSE(target);
    EXPECT_EQ(target.error(), message);
  }
}

TEST(EventTarget, ReachTable) {
  // The order here fixes the meaning of each digit in the rows below, so adding or moving a
  // listener means rewriting every row string.
  const std::vector<EventTarget> listeners = {
      {Kind::any, ""},
      {Kind::any_label, "main"},
      {Kind::app, ""},
      {Kind::window, "main"},
      {Kind::webview, "main"},
      {Kind::webview_window, "main"},
      {Kind::any_label, "other"},
      {Kind::window, "other"},
  };
  // One row per emitted target; columns follow `listeners`.
  const std::vector<std::pair<EventTarget, std::string>> rows = {
      {{Kind::any, ""}, "11111111"},         {{Kind::any_label, "main"}, "11011100"},
      {{Kind::app, ""}, "10100000"},         {{Kind::window, "main"}, "11010000"},
      {{Kind::webview, "main"}, "11001000"}, {{Kind::webview_window, "main"}, "11000100"},
      {{Kind::window, "other"}, "10000011"},
  };
  for (const auto& [emitted, expected] : rows) {
    std::string actual;
    // A digit is 1 when the emitted target reaches that listener. For the window "main" the result
    // is 11010000: the any listener, the any-label listener for "main" and the window listener for
    // "main". The web view and webview-window listeners with the same label stay at 0, as does the
    // app listener.
    for (const auto& listener : listeners) actual += target_reaches(emitted, listener) ? '1' : '0';
    EXPECT_EQ(actual, expected) << emitted.to_json();
  }
}

TEST(EventName, LettersAndDigitsOfAnyScriptAndFourMarks) {
  // Names are judged by character, not by byte, so multi-byte letters and digits pass. A correctly
  // encoded emoji or no-break space is refused for being neither letter nor digit, whereas FF and
  // the cut-off E4 B8 are refused as broken UTF-8. The empty name is valid.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"weft:window-resized", true},
      {"a/b_c-d:9", true},
      {"", true},
      {"caf\xC3\xA9", true},               // é
      {"\xD0\xB6\xD1\x83\xD0\xBA", true},  // жук
      {"\xE4\xB8\xAD\xE6\x96\x87", true},  // 中文
      {"\xD9\xA1\xD9\xA2", true},          // Arabic-Indic digits
      {"has space", false},
      {"dot.name", false},
      {"quote'", false},
      {"tab\t", false},
      {"emoji\xF0\x9F\x98\x80", false},
      {"bad\xFF", false},
      {"cut\xE4\xB8", false},
      {"nbsp\xC2\xA0", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_event_name(name), valid) << name;
}

TEST(Events, ListenRegistersInThePageAndIdsGrowByOne) {
  testing::FakeHost host;
  auto& view = host.add_window("main").page();
  auto& events = host.events();
  const auto first = events.listen("main", "ping", {Kind::any, ""}, 77);
  const auto second = events.listen("main", "ping", {Kind::app, ""}, 78);
  EXPECT_EQ(second, first + 1);
  // Each listen call ran one script in the page straight away, without the loop being run. The
  // first must carry the page's own handler number, 77, which is separate from the id that listen
  // returns.
  ASSERT_EQ(view.scripts.size(), 2u);
  EXPECT_NE(view.scripts[0].find("__internal_unstable_listeners_object_id__"), std::string::npos);
  EXPECT_NE(view.scripts[0].find("77"), std::string::npos);
}

TEST(Events, EmitSendsOneDeliveryScriptPerWebViewWithRecords) {
  testing::FakeHost host;
  auto& main_view = host.add_window("main").page();
  auto& other_view = host.add_window("other").page();
  auto& idle_view = host.add_window("idle").page();
  auto& events = host.events();
  const auto a = events.listen("main", "ping", {Kind::window, "main"}, 1);
  const auto b = events.listen("main", "ping", {Kind::any, ""}, 2);
  events.listen("other", "ping", {Kind::webview, "other"}, 3);
  events.listen("idle", "pong", {Kind::any, ""}, 4);
  // Every listen call above left a registration script in its page; clearing them makes the counts
  // below cover the emit alone.
  for (auto* view : {&main_view, &other_view, &idle_view}) view->scripts.clear();

  events.emit("ping", Json{{"n", 1}}, EventTarget{Kind::window, "main"});
  ASSERT_EQ(main_view.scripts.size(), 1u);
  // Two listeners in one page share a single script that lists both ids, so the payload is sent
  // once per page.
  EXPECT_EQ(main_view.scripts[0], Events::delivery_script("ping", R"({"n":1})", {a, b}));
  // "other" has records for the event but none reached: it still gets a script.
  ASSERT_EQ(other_view.scripts.size(), 1u);
  EXPECT_EQ(other_view.scripts[0], Events::delivery_script("ping", R"({"n":1})", {}));
  // This page listens only for "pong", so without a record for "ping" it gets no script at all.
  EXPECT_TRUE(idle_view.scripts.empty());
}

TEST(Events, DeliveryScriptQuotesTheEventName) {
  // The script checks that the page has the delivery function before calling it, so a page without
  // it ignores the event. The payload goes in unquoted as JSON text, while the name becomes a
  // single-quoted JavaScript string.
  EXPECT_EQ(Events::delivery_script("weft:close-requested", "null", {3, 4}),
            "(function(){var f=window['__internal_unstable_listeners_function_id__'];if(f){"
            "f({event:'weft:close-requested',payload:null},[3,4])}})()");
  EXPECT_EQ(Events::delivery_script("it's\\\n", "1", {}),
            "(function(){var f=window['__internal_unstable_listeners_function_id__'];if(f){"
            "f({event:'it\\'s\\\\\\n',payload:1},[])}})()");
}

TEST(Events, WindowEventsAndTheCloseVeto) {
  testing::FakeHost host;
  auto& view = host.add_window("main").page();
  auto& events = host.events();
  const auto any = events.listen("main", "weft:window-moved", {Kind::any, ""}, 1);
  const auto window = events.listen("main", "weft:window-moved", {Kind::window, "main"}, 2);
  const auto both = events.listen("main", "weft:window-moved", {Kind::webview_window, "main"}, 3);
  events.listen("main", "weft:window-moved", {Kind::any_label, "main"}, 4);
  events.listen("main", "weft:window-moved", {Kind::app, ""}, 5);
  view.scripts.clear();
  // Window events follow a narrower rule than emit with a window target. Of the five listeners,
  // those for any, the window and the webview window are reached. The any-label listener is not,
  // though a plain emit to the window "main" would reach it, and neither is the app listener.
  events.emit_window_event("weft:window-moved", "main", Json{{"x", 1}, {"y", -2}});
  ASSERT_EQ(view.scripts.size(), 1u);
  EXPECT_EQ(view.scripts[0],
            Events::delivery_script("weft:window-moved", R"({"x":1,"y":-2})", {any, window, both}));

  EXPECT_FALSE(events.has_window_listener("weft:close-requested", "main"));
  events.listen("main", "weft:close-requested", {Kind::any, ""}, 6);
  events.listen("main", "weft:close-requested", {Kind::window, "other"}, 7);
  // Neither existing listener counts: one takes any target and the other names a different window.
  // Only the window listener for "main" added next turns the answer to true, and removing it turns
  // it back.
  EXPECT_FALSE(events.has_window_listener("weft:close-requested", "main"));
  const auto veto = events.listen("main", "weft:close-requested", {Kind::window, "main"}, 8);
  EXPECT_TRUE(events.has_window_listener("weft:close-requested", "main"));
  events.unlisten("weft:close-requested", veto);
  EXPECT_FALSE(events.has_window_listener("weft:close-requested", "main"));
}

TEST(Events, EmitFromAnotherThreadIsEvaluatedOnTheLoop) {
  testing::FakeHost host;
  auto& view = host.add_window("main").page();
  auto& events = host.events();
  events.listen("main", "tick", {Kind::any, ""}, 1);
  view.scripts.clear();
  std::thread([&] { events.emit("tick", 1); }).join();
  // The join guarantees that the emit has returned, so an empty list shows that the script was
  // queued, not run on the calling thread. It appears once the loop runs.
  EXPECT_TRUE(view.scripts.empty());
  host.loop().run_pending();
  EXPECT_EQ(view.scripts.size(), 1u);
}

TEST(Events, UnlistenRemovesOnlyThatRecord) {
  testing::FakeHost host;
  host.add_window("main");
  auto& events = host.events();
  const auto a = events.listen("main", "e", {Kind::any, ""}, 1);
  const auto b = events.listen("main", "e", {Kind::any, ""}, 2);
  // Removal needs both the event name and the id to match, so a valid id under another name
  // changes nothing.
  events.unlisten("other-event", a);  // wrong name: nothing removed
  events.unlisten("e", a);
  const auto deliveries = events.collect("e", std::nullopt);
  // Collecting groups the records by web view, so one delivery remains, holding the id that was
  // not removed.
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].ids, std::vector<std::uint32_t>{b});
}

// Records belong to the document that listened. An emit queued before the web view commits
// another document is not evaluated in the new one; forgetting the web view drops its
// records, the close veto with them.
TEST(Events, ListenersBelongToTheDocumentThatListened) {
  testing::FakeHost host;
  auto& view = host.add_window("main").page();
  auto& other = host.add_window("other").page();
  auto& events = host.events();
  events.listen("main", "tick", {Kind::any, ""}, 1);
  events.listen("main", "weft:close-requested", {Kind::window, "main"}, 2);
  events.listen("other", "tick", {Kind::any, ""}, 3);
  view.scripts.clear();
  other.scripts.clear();

  // Emitting from another thread leaves the scripts queued, which opens the gap in which the page
  // can commit a new document before the loop runs.
  std::thread([&] { events.emit("tick", 1); }).join();
  view.commit("http://127.0.0.1:8080/next.html");
  host.loop().run_pending();
  // The message may call front() because the streamed part is evaluated only on failure, when the
  // list has an element.
  EXPECT_TRUE(view.scripts.empty()) << "evaluated in the next document: " << view.scripts.front();
  // This page kept its document, so its script from the same emit still runs.
  EXPECT_EQ(other.scripts.size(), 1u);

  events.forget_webview("main");
  EXPECT_FALSE(events.has_window_listener("weft:close-requested", "main"));
  const auto deliveries = events.collect("tick", std::nullopt);
  // Both web views listened for "tick"; with the records of "main" dropped, only the delivery for
  // "other" is left.
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].page.webview_label, "other");
}

}  // namespace
}  // namespace tolvi::bridge
