/*
 * Checks the launcher's start: building the context on a thread of its own, and how failures there
 * or later end the process. The first test reads results back from that thread. The fatal paths
 * abort or change process-wide state, so they run as death tests, in a child process whose exit
 * status and stderr text are matched.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <stdexcept>

#include "lib.hpp"
#include "support/fatal.hpp"

namespace tolvi {
namespace {

TEST(ContextThreadTest, BuildsTheContextOnANamedThreadWithTheRequestedStack) {
  std::string thread_name;
  std::size_t stack_size = 0;
  // The lambda runs on the new thread and writes to this test's locals by reference; they are read
  // after the call has returned its context.
  const context::Context context = build_context_on_thread([&] {
    thread_name = support::current_thread_name();
    pthread_attr_t attributes;
    // If the attributes can't be read, stack_size stays 0 and the size check below fails.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &stack_size);
      pthread_attr_destroy(&attributes);
    }
    return context::make_context();
  });
  EXPECT_EQ(thread_name, context_thread_name);
  EXPECT_GE(stack_size, context_thread_stack_size);
  EXPECT_EQ(context.config.app.windows.at(0).label, "main");
  ASSERT_NE(context.access_control, nullptr);
  EXPECT_EQ(context.access_control->allowed().size(), 93u);
}

TEST(ContextThreadDeathTest, ThreadCreationFailureIsFatal) {
  // No system can map a stack of half the address space.
  EXPECT_EXIT(build_context_on_thread(context::make_context, SIZE_MAX / 2),
              testing::KilledBySignal(SIGABRT),
              "thread '.*' fatal error: unable to create thread with 8MiB stack: .+");
}

TEST(ContextThreadDeathTest, ConstructionFailureIsReportedByTheContextThread) {
  EXPECT_EXIT(build_context_on_thread(
                  []() -> context::Context { throw std::runtime_error("no memory left"); }),
              testing::KilledBySignal(SIGABRT),
              "thread 'tolvi-context' fatal error: .*no memory left");
}

TEST(BuildFailureTest, MessageAppendsTheDescription) {
  EXPECT_EQ(build_failure_message("no display"),
            "error while running the Tolvi PRO desktop application: no display");
}

// The expected text names the thread 'main', a name the next test finds in place after
// prepare_process, so that call comes before fail_build.
TEST(BuildFailureDeathTest, PrintsTheFixedMessageAndAborts) {
  EXPECT_EXIT(
      {
        prepare_process();
        fail_build("cannot open display");
      },
      testing::KilledBySignal(SIGABRT),
      "thread 'main' fatal error: error while running the Tolvi PRO desktop application: "
      "cannot open display");
}

TEST(PrepareProcessDeathTest, ReopensClosedStreamsAndIgnoresSigpipe) {
  // Closing the streams affects the child process alone. F_GETFD gives -1 for a closed descriptor,
  // and the exit code carries all three results: 0 when they all hold, otherwise 1.
  EXPECT_EXIT(
      {
        ::close(STDIN_FILENO);
        ::close(STDOUT_FILENO);
        prepare_process();
        const bool streams = ::fcntl(STDIN_FILENO, F_GETFD) != -1 &&
                             ::fcntl(STDOUT_FILENO, F_GETFD) != -1 &&
                             ::fcntl(STDERR_FILENO, F_GETFD) != -1;
        struct sigaction action {};
        ::sigaction(SIGPIPE, nullptr, &action);
        const bool ignored = action.sa_handler == SIG_IGN;
        const bool named = support::current_thread_name() == "main";
        std::_Exit(streams && ignored && named ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tolvi
