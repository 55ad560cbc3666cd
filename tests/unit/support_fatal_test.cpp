/*
 * Checks that a fatal error ends the process after naming the calling thread on stderr, and that a
 * name set in one thread stays there. Each fatal call runs in a death-test child process, so the
 * test runner survives it.
 */
#include "support/fatal.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tolvi::support {
namespace {

TEST(FatalDeathTest, ReportsMessageAndThreadNameThenAborts) {
  EXPECT_DEATH(
      {
        set_current_thread_name("main");
        fatal("something went wrong: details");
      },
      "thread 'main' fatal error: something went wrong: details");
}

TEST(FatalDeathTest, NamesTheFailingThread) {
  EXPECT_DEATH(
      {
        std::thread worker([] {
          set_current_thread_name("context builder thread");
          fatal("out of luck");
        });
        worker.join();
      },
      "thread 'context builder thread' fatal error: out of luck");
}

TEST(FatalDeathTest, AbortsWithTheAbortSignal) {
  // EXPECT_DEATH also accepts a plain nonzero exit, so pinning the signal takes EXPECT_EXIT.
  EXPECT_EXIT(fatal("bye"), testing::KilledBySignal(SIGABRT), "fatal error: bye");
}

TEST(ThreadNameTest, KeepsTheGivenNameForTheCallingThreadOnly) {
  std::string seen;
  std::thread worker([&seen] {
    set_current_thread_name("a rather long thread name");
    seen = current_thread_name();
  });
  // Joining first orders the worker's write to seen before the read below.
  worker.join();
  EXPECT_EQ(seen, "a rather long thread name");
  EXPECT_NE(current_thread_name(), "a rather long thread name");
}

}  // namespace
}  // namespace tolvi::support
