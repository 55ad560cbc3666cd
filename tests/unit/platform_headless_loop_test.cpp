// The headless backend's event loop keeps the GTK main loop's order: a round runs the tasks
// queued when it starts, and those they post wait for the next round, so an exit asked for
// in a round ends the run before them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless.hpp"

namespace tolvi::platform::headless {
namespace {

TEST(HeadlessLoop, TasksPostedDuringARoundRunInTheNext) {
  Loop loop;
  std::vector<std::string> ran;
  loop.post([&] {
    ran.push_back("a");
    loop.post([&] { ran.push_back("c"); });
  });
  loop.post([&] { ran.push_back("b"); });
  EXPECT_EQ(loop.run_round(), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(loop.run_pending(), 1u);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(HeadlessLoop, AnExitEndsTheRunBeforeTheTasksItsRoundPosted) {
  HeadlessApplication app{ApplicationSetup{}};
  bool late = false;
  app.loop().post([&] {
    app.exit(3);
    app.loop().post([&] { late = true; });
  });
  EXPECT_EQ(app.run(), 3);
  EXPECT_FALSE(late);
}

}  // namespace
}  // namespace tolvi::platform::headless
