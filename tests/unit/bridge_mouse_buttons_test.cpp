// The back / forward mouse buttons: which X11 buttons they are, the DOM "buttons" bits,
// click counting, and what the replay script does in a page (run in node against a small
// fake of the page, see bridge_mouse_buttons_harness.js).

#include "bridge/mouse_buttons.hpp"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json.hpp"

namespace tolvi::bridge {
namespace {

using platform::back_button;
using platform::buttons_bit;
using platform::ClickCounter;
using platform::extra_button_from_x11;
using platform::ExtraButtonEvent;
using platform::forward_button;
using support::Json;

// The table covers both neighbours of the accepted pair, 7 and 10. Buttons 4 to 7 are the scroll
// directions in X11 and must give nullopt, or scrolling would be taken for navigation.
TEST(ExtraMouseButtons, OnlyX11Buttons8And9AreBackAndForward) {
  struct Case {
    unsigned x11;
    std::optional<int> dom;
  };
  const Case cases[] = {{1, std::nullopt}, {2, std::nullopt}, {3, std::nullopt},
                        {4, std::nullopt}, {5, std::nullopt}, {6, std::nullopt},
                        {7, std::nullopt}, {8, back_button},  {9, forward_button},
                        {10, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(extra_button_from_x11(c.x11), c.dom) << "X11 button " << c.x11;
  }
}

// The bit is not simply 1 shifted by the button number: middle is button 1 with bit 4 and
// secondary is button 2 with bit 2. From button 3 on the shift does hold (1 << 3 is 8), but the
// unknown button 5 gives 0 and not 32.
TEST(ExtraMouseButtons, ButtonsBitsFollowTheDomOrder) {
  // MouseEvent.buttons: primary 1, secondary 2, auxiliary (middle) 4, back 8, forward 16.
  const std::pair<int, unsigned> cases[] = {{0, 1u}, {1, 4u}, {2, 2u}, {3, 8u}, {4, 16u}, {5, 0u}};
  for (const auto& [button, bit] : cases) {
    EXPECT_EQ(buttons_bit(button), bit) << "button " << button;
  }
}

TEST(ClickCounter, CountsPressesThatContinueASeries) {
  struct Press {
    int button;
    std::uint32_t time;
    double x;
    double y;
    // The count this press must return; 1 means that it starts a new series.
    int expected;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
  };
  // With limits of 400 for time and 5 for distance, a press at 1401 after one at 1000 is 401 later
  // and starts again, and a move from x 10 to 16 is 6 and does too. In the last case the clock
  // passes zero: 0x10 minus 0xFFFFFF00 in unsigned 32-bit arithmetic is 0x110, or 272, so the
  // series goes on.
  const Case cases[] = {
      {"quick presses in place",
       {{3, 1000, 10, 10, 1}, {3, 1200, 11, 10, 2}, {3, 1400, 11, 11, 3}}},
      {"too slow", {{3, 1000, 10, 10, 1}, {3, 1401, 10, 10, 1}}},
      {"moved too far", {{3, 1000, 10, 10, 1}, {3, 1100, 16, 10, 1}}},
      {"other button", {{3, 1000, 10, 10, 1}, {4, 1100, 10, 10, 1}, {4, 1200, 10, 10, 2}}},
      {"event time wraps around", {{3, 0xFFFFFF00u, 5, 5, 1}, {3, 0x00000010u, 5, 5, 2}}},
  };
  for (const auto& c : cases) {
    // A new counter for each case keeps a series from running on into the next one.
    ClickCounter counter;
    for (const auto& p : c.presses) {
      EXPECT_EQ(counter.press(p.button, p.time, p.x, p.y, 400, 5), p.expected) << c.name;
      EXPECT_EQ(counter.last_count(), p.expected) << c.name;
    }
  }
}

// Runs the rendered script in node with the fake page; nullopt when node is missing.
std::optional<Json> run_in_page(const std::string& script, const std::string& scenario) {
  // A nonzero exit status is taken as "no node", which the caller turns into a skipped test rather
  // than a failed one.
  if (std::system("node --version > /dev/null 2>&1") != 0) return std::nullopt;
  const auto dir = std::filesystem::temp_directory_path();
  // The process id keeps test processes that run at the same time from overwriting each other's
  // script. Calls within one process reuse the name, which works because each removes its file
  // before returning.
  const auto path = dir / ("tolvi_mouse_buttons_" + std::to_string(::getpid()) + ".js");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // node opens the file.
  std::ofstream(path) << script;
  const std::string command = "node " TOLVI_SOURCE_DIR
                              "/tests/unit/bridge_mouse_buttons_harness.js " +
                              path.string() + " " + scenario;
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove(path);
  // Parsing without exceptions yields a discarded value for bad or empty output, not nullopt. The
  // caller's is_object check then fails, so a broken script is not mistaken for a missing node.
  return Json::parse(output, nullptr, false);
}

ExtraButtonEvent sample(bool release, int button) {
  ExtraButtonEvent event;
  event.release = release;
  event.button = button;
  // The primary button is held throughout. A press adds its own bit, so back gives 1 | 8 = 9,
  // while a release leaves 1, because "buttons" describes the state after the event.
  event.buttons = release ? 1u : 1u | buttons_bit(button);
  event.x = 120;
  event.y = 48.5;
  // Screen positions differ from the page positions (360 against 120, 268.5 against 48.5), so
  // mixing up the two pairs would be noticed.
  event.screen_x = 360;
  event.screen_y = 268.5;
  event.detail = 2;
  event.ctrl = true;
  event.meta = false;
  event.shift = true;
  event.alt = false;
  return event;
}

// History moves on release only, and not in the "cancel" scenario. When nothing lies under the
// pointer, the event goes to the document element and history still moves.
TEST(ExtraButtonScript, DispatchesTheReplayedEventAndMovesThroughHistory) {
  struct Case {
    const char* scenario;
    bool release;
    int button;
    const char* target;
    std::vector<std::string> history;
  };
  const Case cases[] = {
      {"plain", false, back_button, "under-pointer", {}},
      {"plain", false, forward_button, "under-pointer", {}},
      {"plain", true, back_button, "under-pointer", {"back"}},
      {"plain", true, forward_button, "under-pointer", {"forward"}},
      {"cancel", true, back_button, "under-pointer", {}},
      {"cancel", true, forward_button, "under-pointer", {}},
      {"nothing-under-pointer", true, back_button, "document-element", {"back"}},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.scenario) + (c.release ? " mouseup " : " mousedown ") +
                              std::to_string(c.button);
    const ExtraButtonEvent event = sample(c.release, c.button);
    const auto result = run_in_page(extra_button_script(event), c.scenario);
    if (!result) GTEST_SKIP() << "node is not installed; the replay script cannot be run";
    ASSERT_TRUE(result->is_object()) << label << ": " << result->dump();

    // The element is looked up exactly once, with the page coordinates and not the screen ones.
    EXPECT_EQ((*result)["queried"], Json::parse("[[120, 48.5]]")) << label;
    ASSERT_EQ((*result)["dispatched"].size(), 1u) << label;
    const Json& seen = (*result)["dispatched"][0];
    const Json expected = {
        {"target", c.target},
        {"type", c.release ? "mouseup" : "mousedown"},
        {"isMouseEvent", true},
        {"bubbles", true},
        {"cancelable", true},
        {"composed", true},
        {"viewIsWindow", true},
        {"button", c.button},
        {"buttons", event.buttons},
        {"detail", 2},
        {"x", 120},
        {"y", 48.5},
        {"clientX", 120},
        {"clientY", 48.5},
        {"layerX", 120},
        {"layerY", 48.5},
        {"pageX", 120},
        {"pageY", 48.5},
        {"screenX", 360},
        {"screenY", 268.5},
        {"ctrlKey", true},
        {"metaKey", false},
        {"shiftKey", true},
        {"altKey", false},
    };
    EXPECT_EQ(seen, expected) << label;
    EXPECT_EQ((*result)["history"], Json(c.history)) << label;
  }
}

}  // namespace
}  // namespace tolvi::bridge
