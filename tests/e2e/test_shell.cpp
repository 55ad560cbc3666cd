// The end-to-end test shell: the product's whole run sequence (tolvi::run) around the
// loopback address given as the first argument, which is then the application's own origin.
// Test-only additions, none of them part of the product:
//   - the command group "test_stream" (test_stream_group.hpp), granted to the application's
//     own pages in the window "main" like the product's granted commands, and two granted
//     names that nothing serves ("plugin:test_stream|missing", "plugin:test_missing|call")
//     for the dispatcher's unknown-command and unknown-group replies;
//   - "--duplicate-main-window": a second window record labelled "main", so that creating
//     the windows at ready fails;
//   - WEFT_E2E_INSPECT=1 in the environment: the menu bar is printed on stdout
//     (menu_inspector.hpp);
//   - WEFT_E2E_MOCK_CAPTURE=1 in the environment: web views get WebKit's simulated camera
//     and microphone (mock_capture.hpp);
//   - WEFT_E2E_PROBE_BRIDGE=1 in the environment: every page the window shows tries the
//     bridge and the outcome is printed on stdout (bridge_probe.hpp);
//   - WEFT_E2E_PROBE_INSPECTOR=1 in the environment: the state of the main web view's web
//     inspector is printed on stdout (inspector_probe.hpp);
//   - "--retry-only-on-request": a page that failed to load is tried again only when the
//     user asks (its Retry button), so that a test can tell who retried.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bridge_probe.hpp"
#include "context/context.hpp"
#include "inspector_probe.hpp"
#include "lib.hpp"
#include "menu_inspector.hpp"
#include "mock_capture.hpp"
#include "test_stream_group.hpp"

namespace {

using tolvi::context::AccessControl;
using tolvi::context::Context;

// Grants the test-only command names with the same entries as a granted command of the
// product's own app group, so they pass authorization exactly where those do.
void grant_test_commands(Context& context, const std::string& address) {
  const AccessControl& current = *context.access_control;
  auto allowed = current.allowed();
  auto model = allowed.find("plugin:app|version");
  if (model == allowed.end()) {
    std::fprintf(stderr, "tolvi_test_shell: the grant has no plugin:app|version to copy\n");
    std::abort();
  }
  const auto entries = model->second;
  for (std::string name :
       {std::string(tolvi::e2e::test_stream_send_command),
        std::string(tolvi::e2e::test_stream_park_command),
        std::string(tolvi::e2e::test_stream_headers_command),
        std::string(tolvi::e2e::test_stream_hold_command),
        std::string(tolvi::e2e::test_stream_release_command),
        std::string("plugin:test_stream|missing"), std::string("plugin:test_missing|call")}) {
    allowed.insert_or_assign(std::move(name), entries);
  }
  auto frontend = tolvi::support::Url::parse(address);
  if (!frontend) {
    std::fprintf(stderr, "tolvi_test_shell: invalid address %s\n", address.c_str());
    std::abort();
  }
  context.access_control = std::make_shared<const AccessControl>(
      current.catalogue(), std::move(allowed), current.denied(), *frontend,
      current.application_manifest());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: tolvi_test_shell <address> [--duplicate-main-window] "
                 "[--retry-only-on-request]\n");
    return 2;
  }
  const std::string address = argv[1];
  bool duplicate_main_window = false;
  bool retry_only_on_request = false;
  for (int i = 2; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--duplicate-main-window") duplicate_main_window = true;
    if (std::string_view(argv[i]) == "--retry-only-on-request") retry_only_on_request = true;
  }

  if (const char* inspect = std::getenv("WEFT_E2E_INSPECT"); inspect && *inspect == '1') {
    tolvi::e2e::install_menu_inspector();
  }
  if (const char* mock = std::getenv("WEFT_E2E_MOCK_CAPTURE"); mock && *mock == '1') {
    tolvi::e2e::install_mock_capture_devices();
  }
  if (const char* probe = std::getenv("WEFT_E2E_PROBE_BRIDGE"); probe && *probe == '1') {
    tolvi::e2e::install_bridge_probe();
  }
  if (const char* probe = std::getenv("WEFT_E2E_PROBE_INSPECTOR"); probe && *probe == '1') {
    tolvi::e2e::install_inspector_probe();
  }

  tolvi::LaunchOptions options;
  options.address = address;
  options.extra_groups.push_back(
      [](tolvi::bridge::Host& host) { return tolvi::e2e::make_test_stream_group(host); });
  options.adjust_context = [address, duplicate_main_window](Context& context) {
    grant_test_commands(context, address);
    if (duplicate_main_window) {
      context.config.app.windows.push_back(context.config.app.windows.front());
    }
  };
  if (retry_only_on_request) {
    options.recovery.first_retry = options.recovery.longest_retry = std::chrono::hours(24);
  }
  tolvi::run(std::move(options));
}
