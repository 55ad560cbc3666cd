// Drags over a web view as the page sees them: event names, payload texts (positions as
// floating-point numbers), delivery to the web view's listeners, and the file paths of
// a "text/uri-list".

#include "bridge/drag.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/events.hpp"
#include "fake_host.hpp"
#include "support/json.hpp"
#include "support/uri_list.hpp"

namespace tolvi::bridge {
namespace {

using platform::DragEvent;
using platform::DragPhase;
using support::paths_from_uri_list;

// Payloads are compared as exact text, so key order counts (paths before position) as well as how
// numbers are written: the coordinate 120 has to come out as 120.0.
TEST(DragPayload, EachPhaseHasItsNameAndPayloadText) {
  struct Case {
    DragEvent event;
    std::string_view name;
    std::string payload;
  };
  // The over and left cases carry a path that must not reach the page. Over sends the position
  // alone, and left sends null whatever the event holds. An entered event with no files still
  // sends an empty array, and a negative coordinate passes through, -3 becoming -3.0.
  const Case cases[] = {
      {{DragPhase::entered, {"/tmp/a b.txt", "/home/u/ü.png"}, 120, 48},
       "weft:drag-entered",
       R"({"paths":["/tmp/a b.txt","/home/u/ü.png"],"position":{"x":120.0,"y":48.0}})"},
      {{DragPhase::entered, {}, 0, 0},
       "weft:drag-entered",
       R"({"paths":[],"position":{"x":0.0,"y":0.0}})"},
      {{DragPhase::over, {"/ignored"}, 7, 1439},
       "weft:drag-over",
       R"({"position":{"x":7.0,"y":1439.0}})"},
      {{DragPhase::dropped, {"/tmp/x"}, -3, 900},
       "weft:drag-dropped",
       R"({"paths":["/tmp/x"],"position":{"x":-3.0,"y":900.0}})"},
      {{DragPhase::left, {"/ignored"}, 5, 5}, "weft:drag-left", "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drag_event_name(c.event.phase), c.name);
    EXPECT_EQ(support::to_json_text(drag_payload(c.event)), c.payload) << c.name;
  }
}

TEST(DragPayload, NonUtf8PathsStillMakeValidJson) {
  const DragEvent event{DragPhase::dropped, {"/tmp/\xff.bin"}, 1, 2};
  // The byte 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, the bytes EF BF BD. Those
  // sit in an ordinary literal between two raw ones because a raw string would keep the
  // backslashes as text.
  EXPECT_EQ(support::to_json_text(drag_payload(event)), R"({"paths":["/tmp/)"
                                                        "\xEF\xBF\xBD"
                                                        R"(.bin"],"position":{"x":1.0,"y":2.0}})");
}

TEST(DragEmit, ReachesListenersOfTheWebViewLabelOnly) {
  testing::FakeHost host;
  auto& main = host.add_window("main");
  auto& other = host.add_window("other");
  using Kind = EventTarget::Kind;
  const auto event = std::string(event_names::drag_dropped);
  // Both listeners in the main page must be reached: one accepts any target, the other names the
  // web view. The ids are kept because the delivery script lists them in this order.
  const auto any = host.events().listen("main", event, EventTarget{Kind::any, ""}, 1);
  const auto own = host.events().listen("main", event, EventTarget{Kind::webview, "main"}, 2);
  host.events().listen("other", event, EventTarget{Kind::webview, "other"}, 3);
  // Registering a listener also runs a script in its page, so the record is emptied to leave just
  // what the drag causes.
  main.page().scripts.clear();
  other.page().scripts.clear();

  emit_drag_event(host.events(), "main", {DragPhase::dropped, {"/tmp/f"}, 3, 4});
  // Pending loop work is run before the pages are inspected, so a queued delivery counts too.
  host.loop().run_pending();

  const std::string payload = R"({"paths":["/tmp/f"],"position":{"x":3.0,"y":4.0}})";
  EXPECT_EQ(main.page().scripts,
            std::vector<std::string>{Events::delivery_script(event, payload, {any, own})});
  // The other web view's listener is not reached (a delivery naming no listener is harmless).
  for (const auto& script : other.page().scripts) {
    // Zero scripts passes, and so does a script with an empty id list; one that named listener 3's
    // id would fail.
    EXPECT_EQ(script, Events::delivery_script(event, payload, {}));
  }
}

TEST(UriList, FileUrisBecomeDecodedLocalPaths) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> paths;
  };
  // A rejected line drops out alone and later lines are still read, as with the web address and
  // the NUL entry. Escapes decode byte by byte, so %FF becomes the single byte FF with no UTF-8
  // check, while a percent sign without two hex digits stays as typed: 100% remains 100%.
  const Case cases[] = {
      {"CRLF list",
       "file:///tmp/a%20b.txt\r\nfile:///home/u/c.png\r\n",
       {"/tmp/a b.txt", "/home/u/c.png"}},
      {"LF and no final newline", "file:///one\nfile:///two", {"/one", "/two"}},
      {"comments and blank lines", "# from a file manager\r\n\r\nfile:///x\r\n", {"/x"}},
      {"localhost host", "file://localhost/etc/hosts\r\n", {"/etc/hosts"}},
      {"upper-case scheme and host", "FILE://LocalHost/tmp/u\r\n", {"/tmp/u"}},
      {"single-slash form", "file:/tmp/z\r\n", {"/tmp/z"}},
      {"another host names no local file", "file://server/share/f\r\n", {}},
      {"web addresses are not files", "https://example.com/f.txt\r\nfile:///ok\r\n", {"/ok"}},
      {"query and fragment are not part of the path", "file:///tmp/q?x=1#y\r\n", {"/tmp/q"}},
      {"UTF-8 escapes", "file:///tmp/%C3%BC.txt\r\n", {"/tmp/\xC3\xBC.txt"}},
      {"bytes that are not UTF-8 are kept", "file:///tmp/%FF\r\n", {"/tmp/\xFF"}},
      {"an escaped slash decodes", "file:///a%2Fb\r\n", {"/a/b"}},
      {"a NUL names nothing", "file:///tmp/a%00b\r\nfile:///ok\r\n", {"/ok"}},
      {"broken escapes stay", "file:///tmp/100%\r\nfile:///tmp/%zz\r\n", {"/tmp/100%", "/tmp/%zz"}},
      {"empty", "", {}},
      {"plain text is no list of files", "hello world", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths_from_uri_list(c.text), c.paths) << c.name;
  }
}

}  // namespace
}  // namespace tolvi::bridge
