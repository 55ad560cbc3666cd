// What belongs to one page goes when the web view commits a new document, and stays across
// same-document navigations: the close veto of a page that listened for close requests, and
// the events an earlier page listened for.

#include <string>

#include "harness.hpp"

namespace tolvi::e2e {
namespace {

using PageLifecycleTest = ShellTest;

// Registers a close-requested listener on "main" that reports each request.
constexpr const char* listen_for_close = R"(
  await e2e.listen('weft:close-requested', { kind: 'Window', label: 'main' },
                   () => e2e.reportSync('close-requested'));
  return true;
)";

TEST_F(PageLifecycleTest, CloseListenerOfANavigatedAwayPageNoLongerKeepsTheWindow) {
  launch("driver.html");
  report("loaded");
  ASSERT_EQ(run_in_page(listen_for_close)["ok"], true) << diagnostics();
  // The listener keeps the window while its page is there.
  x11::key(main_window(), "ctrl+w");
  report("close-requested");
  ASSERT_EQ(run_in_page("return await window.__WEFT__.invoke('plugin:window|title');")["value"],
            "Tolvi PRO")
      << "the window stays\n"
      << diagnostics();

  ASSERT_EQ(run_in_page("setTimeout(() => location.assign('/blank.html'), 0); return true;")["ok"],
            true);
  report("loaded");  // blank.html, which listens for nothing
  x11::key(main_window(), "ctrl+w");
  auto status = shell->wait_exit();
  ASSERT_TRUE(status) << "the window stayed open\n" << diagnostics();
  EXPECT_TRUE(status->exited) << *status;
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(server.reports("close-requested").size(), 1u) << "the gone page heard the request";
}

TEST_F(PageLifecycleTest, SameDocumentNavigationsKeepTheCloseListener) {
  launch("driver.html");
  report("loaded");
  ASSERT_EQ(run_in_page(listen_for_close)["ok"], true) << diagnostics();
  ASSERT_EQ(run_in_page(R"(
    history.pushState({}, '', '/routed/view');
    location.hash = '#section';
    await e2e.nextPaint();
    return location.href;
  )")["value"],
            server.app_origin() + "/routed/view#section");
  x11::key(main_window(), "ctrl+w");
  report("close-requested");
  EXPECT_EQ(run_in_page("return await window.__WEFT__.invoke('plugin:window|title');")["value"],
            "Tolvi PRO")
      << "the window stays\n"
      << diagnostics();
  x11::key(main_window(), "ctrl+q");
  auto status = shell->wait_exit();
  ASSERT_TRUE(status) << diagnostics();
  EXPECT_EQ(status->code, 0);
}

// The earlier page listens for an event the pages emit and for the window's resize event;
// the next page sets up, under those listeners' ids, what a delivery to them would run.
TEST_F(PageLifecycleTest, APageReachedByNavigationGetsNoEventAnEarlierPageListenedFor) {
  launch("driver.html");
  report("loaded");
  const Json earlier = run_in_page(R"(
    const weft = window.__WEFT__;
    const handler = weft.transformCallback(() => {});
    const listeners = [];
    for (const [event, target] of [['lifecycle-probe', { kind: 'Any' }],
                                   ['weft:window-resized', { kind: 'Window', label: 'main' }]]) {
      listeners.push([event, await weft.invoke('plugin:event|listen', { event, target, handler })]);
    }
    return { handler, listeners };
  )");
  ASSERT_EQ(earlier["ok"], true) << earlier.dump();
  const std::string query = "handler=" + earlier["value"]["handler"].dump() +
                            "&listeners=" + earlier["value"]["listeners"].dump();
  ASSERT_EQ(run_in_page("setTimeout(() => location.assign('/lifecycle_heir.html?' + " +
                        Json(query).dump() + "), 0); return true;")["ok"],
            true);
  report("loaded");

  // An emit from the page itself: the page's own listener hears it, the earlier one's ids
  // reach nothing.
  const Json emitted = run_in_page(R"(
    const own = [];
    await e2e.listen('lifecycle-probe', { kind: 'Any' }, () => own.push('lifecycle-probe'));
    await window.__WEFT__.invoke('plugin:event|emit', { event: 'lifecycle-probe', payload: 1 });
    await events.flush();
    return { own, inherited: window.inherited };
  )");
  EXPECT_EQ(emitted["value"]["own"], Json::array({"lifecycle-probe"})) << emitted.dump();
  EXPECT_EQ(emitted["value"]["inherited"], Json::array()) << emitted.dump();

  // A native window event: the same.
  ASSERT_EQ(run_in_page(R"(
    let resolveResized;
    window.resized = new Promise((resolve) => { resolveResized = resolve; });
    await e2e.listen('weft:window-resized', { kind: 'Window', label: 'main' },
                     () => setTimeout(resolveResized, 0));
    return true;
  )")["ok"],
            true);
  x11::resize(main_window(), 1300, 850);
  const Json resized = run_in_page("await window.resized; return window.inherited;");
  EXPECT_EQ(resized["value"], Json::array()) << resized.dump();
}

}  // namespace
}  // namespace tolvi::e2e
