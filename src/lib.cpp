#include "lib.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <span>

#include "command_line.hpp"
#include "commands/path_commands.hpp"
#include "platform/backend.hpp"
#include "platform/single_instance.hpp"
#include "shell/app.hpp"
#include "shell/website_data.hpp"
#include "support/fatal.hpp"
#include "support/z85.hpp"

namespace tolvi {
namespace {

std::string system_error(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// Fills `buffer` from the system's entropy source, at most 256 bytes per call.
void fill_random(std::span<std::uint8_t> buffer) {
  constexpr std::size_t max_per_call = 256;
  while (!buffer.empty()) {
    const std::size_t n = std::min(buffer.size(), max_per_call);
    if (::getentropy(buffer.data(), n) != 0) {
      support::fatal("getentropy failed while making the invoke key: " + system_error(errno));
    }
    buffer = buffer.subspan(n);
  }
}

struct ContextJob {
  std::function<context::Context()> factory;
  std::optional<context::Context> result;
};

void* run_context_job(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  support::set_current_thread_name(std::string(context_thread_name));
  try {
    job->result.emplace(job->factory());
  } catch (const std::exception& e) {
    support::fatal(std::string("building the application context failed: ") + e.what());
  } catch (...) {
    support::fatal("building the application context failed");
  }
  return nullptr;
}

// The application's website data folders; when they cannot be had, a warning and a store
// that keeps nothing.
std::optional<platform::WebsiteDataDirectories> website_data(const context::Context& context) {
  auto directories = shell::website_data_directories(
      commands::path::process_directory_environment(context.config.identity.identifier));
  if (directories) return std::move(*directories);
  const std::string warning = "Tolvi PRO: website data is not kept: " + directories.error() + "\n";
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, warning.data(), warning.size());
  return std::nullopt;
}

// A development build says so on standard error as it starts, naming what it loads.
void announce_development_build(const context::Context& context) {
  const std::string line = "Tolvi PRO development build: loading " +
                           context.config.build.dev_url->href() +
                           " (web inspector: Ctrl+Shift+I; reload: Ctrl+R; website data under " +
                           context.config.identity.identifier + ")\n";
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

void prepare_process() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself: the lower ones are open by now.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd) std::abort();
  }
  std::signal(SIGPIPE, SIG_IGN);
  support::set_current_thread_name("main");
}

std::string make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  fill_random(bytes);
  auto key = support::z85_encode(bytes);
  if (!key) support::fatal(key.error());
  return std::move(*key);
}

context::Context build_context_on_thread(std::function<context::Context()> factory,
                                         std::size_t stack_size) {
  ContextJob job{std::move(factory), std::nullopt};
  pthread_attr_t attributes;
  int error = ::pthread_attr_init(&attributes);
  if (error == 0) error = ::pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread{};
  if (error == 0) error = ::pthread_create(&thread, &attributes, run_context_job, &job);
  ::pthread_attr_destroy(&attributes);
  if (error != 0) {
    support::fatal("unable to create thread with 8MiB stack: " + system_error(error));
  }
  error = ::pthread_join(thread, nullptr);
  if (error != 0) support::fatal("joining the context thread failed: " + system_error(error));
  if (!job.result) support::fatal("the context thread ended without a context");
  return std::move(*job.result);
}

std::string build_failure_message(std::string_view description) {
  std::string out = "error while running the Tolvi PRO desktop application: ";
  out += description;
  return out;
}

void fail_build(std::string_view description) {
  support::fatal(build_failure_message(description));
}

void run() { run(LaunchOptions{}); }

void run(LaunchOptions options) {
  prepare_process();
  // The product's context, a development build's, or (the test shell) one around another
  // address.
  std::function<context::Context()> factory = context::make_context;
  if (!options.development_address.empty()) {
    factory = [address = options.development_address] {
      return context::make_development_context(address);
    };
  } else if (!options.address.empty()) {
    factory = [address = options.address] { return context::make_context_for(address); };
  }
  context::Context context = build_context_on_thread(std::move(factory));
  if (context::is_development_build(context)) announce_development_build(context);
  if (options.adjust_context) options.adjust_context(context);

  // One instance per desktop session: a later launch brings the running one forward.
  if (platform::claim_single_instance(context.config.identity.identifier) ==
      platform::InstanceRole::forwarded) {
    std::exit(0);
  }

  // The window shell, built from the launcher settings and the context on the backend this
  // build was configured with. The backend is also handed where website data is kept and
  // when a window tries its page again.
  shell::LaunchSettings settings{make_invoke_key, std::move(options.extra_groups)};
  auto make_native = [data = website_data(context), recovery = options.recovery,
                      app_id =
                          context.config.identity.identifier](platform::ApplicationSetup setup) {
    setup.website_data = data;
    setup.recovery = recovery;
    // The desktop entry is named after the bundle identifier and its StartupWMClass is the
    // executable's name with a capital initial, whatever the running file is called.
    setup.app_id = app_id;
    setup.window_class = std::string(executable_name);
    if (!setup.window_class.empty()) {
      setup.window_class[0] =
          static_cast<char>(std::toupper(static_cast<unsigned char>(setup.window_class[0])));
    }
    return platform::make_application(std::move(setup));
  };
  auto app = shell::App::build(std::move(settings), std::move(context), make_native);
  if (!app) fail_build(app.error());

  // The event loop on this thread, with a run-event handler that ignores every event. The
  // application is never destroyed: the process ends here, after the loop end has emptied
  // the shell's tables (the exit code is 0 unless an exit request said otherwise).
  const int code = (*app)->run(shell::ignore_run_event);
  std::exit(code);
}

}  // namespace tolvi
