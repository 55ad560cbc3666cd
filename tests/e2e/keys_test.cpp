// Key chords in the real shell: each press reaches the page once, as one keydown, and the
// window's shortcuts (the menu's key bindings, Ctrl+Q) at most once, after the page left it
// alone; a chord that nothing binds is not handed round again.

#include <string>
#include <vector>

#include "harness.hpp"

namespace tolvi::e2e {
namespace {

class KeysTest : public ShellTest {
 protected:
  // Keydowns of `key` with Ctrl the page has reported so far.
  std::size_t keydowns(const std::string& key) const {
    std::size_t count = 0;
    for (const Json& down : server.reports("keydown")) {
      if (down["key"] == key && down["ctrl"] == true) ++count;
    }
    return count;
  }

  // Presses a plain key after the others and waits until the page has it: every keydown of
  // the chords before it has been reported by then (the page gets key events one after the
  // other).
  void settle(const std::string& marker) {
    x11::key(main_window(), marker);
    ASSERT_TRUE(server.wait_report("keydown", [&](const Json& down) {
      return down["key"] == marker;
    })) << diagnostics();
  }
};

TEST_F(KeysTest, AChordReachesThePageOnceAndTheShortcutsAtMostOnce) {
  launch("driver.html");
  report("loaded");
  // Every keydown is reported; the page's menu binds Ctrl+Shift+M to an item whose clicks
  // are reported too.
  ASSERT_EQ(run_in_page(R"(
    addEventListener('keydown', (event) => {
      e2e.report('keydown', { key: event.key.toLowerCase(), ctrl: event.ctrlKey });
    });
    const weft = window.__WEFT__;
    const handler = weft.transformCallback((message) => {
      if (message && message.end !== true) e2e.report('menu-click', { id: message.message });
    });
    const [rid] = await weft.invoke('plugin:menu|new', {
      kind: 'Menu',
      options: { items: [{ text: 'Page', items: [
        { id: 'mark', text: 'Mark', accelerator: 'CmdOrCtrl+Shift+M' },
        { item: 'Quit' },
      ] }] },
      handler: '__CHANNEL__:' + handler,
    });
    await weft.invoke('plugin:menu|set_as_window_menu', { rid });
    return true;
  )")["ok"],
            true)
      << diagnostics();
  const x11::WindowId window = main_window();

  // Bound to nothing: the page has it once, and it does not come back to the page.
  x11::key(window, "ctrl+j");
  ASSERT_TRUE(server.wait_report("keydown", [](const Json& down) { return down["key"] == "j"; }))
      << diagnostics();
  settle("a");
  EXPECT_EQ(keydowns("j"), 1u) << server.all_reports_text();

  // Bound to a menu item the page leaves it to: one keydown, then the item, once.
  x11::key(window, "ctrl+shift+m");
  EXPECT_EQ(report("menu-click")["id"], "mark");
  settle("b");
  EXPECT_EQ(keydowns("m"), 1u) << server.all_reports_text();
  EXPECT_EQ(server.reports("menu-click").size(), 1u) << server.all_reports_text();

  // Ctrl+Q still quits.
  x11::key(window, "ctrl+q");
  auto status = shell->wait_exit();
  ASSERT_TRUE(status) << "the window did not quit\n" << diagnostics();
  EXPECT_TRUE(status->exited && status->code == 0) << *status;
}

}  // namespace
}  // namespace tolvi::e2e
