// A page whose content process keeps ending: reloaded while it ends now and then, given up
// with a page of the window's own once it ends too often, and started over from that page's
// Reload button. That page comes back if its own content process ends, and the window keeps
// answering throughout.

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.hpp"

namespace tolvi::e2e {
namespace {

class CrashRecoveryTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    launch("driver.html", {{"WEFT_E2E_PROBE_BRIDGE", "1"}});
    report("loaded");
  }

  // Ends the content process that shows the page now (one that has not been ended before).
  void end_content_process() {
    std::vector<pid_t> fresh;
    ASSERT_TRUE(eventually([&] {
      fresh.clear();
      for (pid_t pid : web_processes_under(shell->pid())) {
        if (std::find(ended_.begin(), ended_.end(), pid) == ended_.end()) fresh.push_back(pid);
      }
      return !fresh.empty();
    })) << "no new web content process under the test shell";
    for (pid_t pid : fresh) {
      ::kill(pid, SIGKILL);
      ended_.push_back(pid);
    }
  }

  // Loads of the hosted page so far.
  std::size_t page_loads() const {
    const auto log = server.request_log();
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), "/"));
  }

  Json crash_page() {
    auto probe = wait_probe(probes_seen, [](const Json& p) { return p["kind"] == "crash"; });
    if (!probe) {
      ADD_FAILURE() << "no crash page\n" << diagnostics() << shell->stdout_text();
      return Json();
    }
    EXPECT_EQ((*probe)["outcome"], "no answer") << probe->dump();
    for (const std::string text : {"The page stopped working", "Tolvi PRO", "Reload"}) {
      EXPECT_NE((*probe)["text"].get<std::string>().find(text), std::string::npos) << text << "\n"
                                                                                   << probe->dump();
    }
    return *probe;
  }

  // Ends the content process three times in a row; the first two ends reload the page.
  Json crash_three_times() {
    for (int reloaded = 0; reloaded < 2; ++reloaded) {
      end_content_process();
      report("loaded");
    }
    end_content_process();
    return crash_page();
  }

  // Presses the crash page's button.
  void press_button(const Json& page) {
    ASSERT_TRUE(page["button"].is_object()) << page.dump();
    const x11::Geometry frame = x11::geometry(main_window());
    x11::click(frame.x + static_cast<int>(page["button"]["x"].get<double>()),
               frame.y + frame.height - page["viewHeight"].get<int>() +
                   static_cast<int>(page["button"]["y"].get<double>()));
  }

  std::size_t probes_seen = 0;

 private:
  std::vector<pid_t> ended_;
};

TEST_F(CrashRecoveryTest, ReloadsStopAfterThreeEndsAndTheWindowStillQuits) {
  Json page = crash_three_times();
  ASSERT_FALSE(page.is_null());
  EXPECT_EQ(page_loads(), 3u);  // the start and two reloads

  x11::key(main_window(), "ctrl+q");
  auto status = shell->wait_exit();
  ASSERT_TRUE(status) << "the window did not quit\n" << diagnostics();
  EXPECT_TRUE(status->exited && status->code == 0) << *status;
  // Nothing was reloaded between the crash page and the quit.
  EXPECT_EQ(page_loads(), 3u);
}

TEST_F(CrashRecoveryTest, ReloadButtonStartsOver) {
  Json page = crash_three_times();
  press_button(page);
  report("loaded");
  Json version = run_in_page("return await window.__WEFT__.invoke('plugin:app|version');");
  EXPECT_EQ(version["value"], "0.1.0") << version.dump();

  // Earlier ends no longer count: the next one reloads the page again.
  end_content_process();
  report("loaded");
  EXPECT_EQ(page_loads(), 5u);
}

// The stopped-working page's own content process ends: the page comes back, and the window's
// keys work on it.
class EndedCrashPageTest : public CrashRecoveryTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(EndedCrashPageTest, TheWindowStillCloses) {
  ASSERT_FALSE(crash_three_times().is_null());
  end_content_process();
  ASSERT_FALSE(crash_page().is_null());
  x11::key(main_window(), GetParam());
  auto status = shell->wait_exit();
  ASSERT_TRUE(status) << "the window did not close\n" << diagnostics();
  EXPECT_TRUE(status->exited && status->code == 0) << *status;
}

INSTANTIATE_TEST_SUITE_P(CrashRecovery, EndedCrashPageTest, ::testing::Values("ctrl+q", "ctrl+w"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).replace(4, 1, "_");
                         });

TEST_F(CrashRecoveryTest, EndedCrashPageComesBackAndItsReloadButtonLoadsTheApp) {
  ASSERT_FALSE(crash_three_times().is_null());
  end_content_process();
  Json page = crash_page();  // the same page, in a content process of its own again
  ASSERT_FALSE(page.is_null());
  EXPECT_EQ(page_loads(), 3u);  // shown again, not a reload of the hosted page
  press_button(page);
  report("loaded");
  Json version = run_in_page("return await window.__WEFT__.invoke('plugin:app|version');");
  EXPECT_EQ(version["value"], "0.1.0") << version.dump();
}

}  // namespace
}  // namespace tolvi::e2e
