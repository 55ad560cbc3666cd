/*
 * Builds the whole report in memory before writing it, then aborts. The thread's name comes from a
 * thread-local copy, which keeps names longer than the system's limit in full.
 */
#include "support/fatal.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace tolvi::support {
namespace {

thread_local std::optional<std::string> thread_name;

// On Linux the main thread's id equals the process id.
bool is_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // A write may take only part of the text, so the loop goes on with the rest. Errors other than
    // an interruption end it quietly, and fatal still reaches its abort.
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void set_current_thread_name(const std::string& name) {
  thread_name = name;
  if (!is_main_thread()) {
    // The kernel keeps at most 15 bytes plus the terminator.
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
  }
}

std::string current_thread_name() {
  if (thread_name) return *thread_name;
  char buffer[64] = {};
  if (::pthread_getname_np(::pthread_self(), buffer, sizeof buffer) == 0 && buffer[0] != '\0') {
    return buffer;
  }
  return "<unnamed>";
}

void fatal(std::string_view message) {
  std::string report = "thread '";
  report += current_thread_name();
  report += "' fatal error: ";
  report += message;
  report += '\n';
  write_all(STDERR_FILENO, report);
  std::abort();
}

}  // namespace tolvi::support
