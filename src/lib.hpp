#pragma once
// The program's entry and its run sequence: process set-up, the invoke key maker, the
// application context built on its own thread, then the window shell.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_group.hpp"
#include "bridge/host.hpp"
#include "context/context.hpp"
#include "platform/retry_policy.hpp"

namespace tolvi {

// Stack of the thread that builds the application context.
inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;
inline constexpr std::string_view context_thread_name = "tolvi-context";

// Standard input, output and error are made valid (a closed one is reopened on /dev/null;
// the process aborts if that fails), SIGPIPE is ignored and the calling thread is named
// "main" for fatal reports.
void prepare_process();

// 16 fresh random bytes from getentropy, Z85-encoded: 20 characters. Fatal when the
// system has no entropy to give.
std::string make_invoke_key();

// Runs `factory` on a new thread with a stack of `stack_size` bytes and a descriptive
// name, waits for it and returns its result. Fatal ("unable to create thread with 8MiB
// stack: <reason>") when the thread cannot be created; a failure inside `factory` is
// reported by that thread itself and ends the process.
context::Context build_context_on_thread(std::function<context::Context()> factory,
                                         std::size_t stack_size = context_thread_stack_size);

// "error while running the Tolvi PRO desktop application: <description>".
std::string build_failure_message(std::string_view description);

// The fatal report for a failed build step.
[[noreturn]] void fail_build(std::string_view description);

// The program's entry: builds the application context on its own thread, builds the window
// shell (which gives each document an invoke key from make_invoke_key and renders its page
// scripts around it) and runs its event loop. Never returns.
[[noreturn]] void run();

// What a variant of the program changes around the same run sequence (the end-to-end test
// shell uses it; the product passes nothing).
struct LaunchOptions {
  // The hosted address the window loads and the frontend location; empty: the compiled-in one.
  std::string address;
  // A development build's development address, which the window loads in place of the hosted
  // one (context::make_development_context; `address` is then not used). Only the entry of a
  // build configured with TOLVI_DEV_URL sets it, from that compile-time constant; empty: a
  // release build.
  std::string development_address;
  // Command groups registered after the built-in ones, before the channel group.
  std::vector<std::function<std::unique_ptr<bridge::CommandGroup>(bridge::Host&)>> extra_groups;
  // Called on the main thread with the finished context, before the build step.
  std::function<void(context::Context&)> adjust_context;
  // When a window tries again after a failed load or an ended content process.
  platform::RecoveryPolicy recovery;
};

// The same sequence as run(), with the given options. Never returns: after the event loop
// ends the process exits with the loop's exit code.
[[noreturn]] void run(LaunchOptions options);

}  // namespace tolvi
