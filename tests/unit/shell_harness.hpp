#pragma once
// The shell on the headless backend, for shell-level tests: the product's build step around
// a loopback address with one extra (empty) command group, a run-event recorder, and the
// requests a page sends over both carriers.

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "context/context.hpp"
#include "headless.hpp"
#include "shell/app.hpp"

namespace tolvi::testing {

using platform::headless::HeadlessApplication;

inline constexpr std::string_view shell_address = "http://127.0.0.1:9/";
inline constexpr std::string_view shell_origin = "http://127.0.0.1:9";
inline constexpr std::string_view shell_invoke_key = "the-invoke-key";

class NamedGroup final : public bridge::CommandGroup {
 public:
  std::string_view name() const override { return "extra"; }
  bool has(std::string_view) const override { return false; }
  void run(std::string_view, bridge::InvokeRequest, bridge::Responder) override {}
};

// The context around the loopback address, with `commands` granted as the app group's
// commands are (test-only groups).
// With `development`, a development build's context made for the same address.
inline context::Context shell_context(const std::vector<std::string>& commands = {},
                                      bool development = false) {
  context::Context context = development
                                 ? context::make_development_context(std::string(shell_address))
                                 : context::make_context_for(std::string(shell_address));
  if (commands.empty()) return context;
  const context::AccessControl& current = *context.access_control;
  auto allowed = current.allowed();
  const auto entries = allowed.at("plugin:app|version");
  for (const std::string& command : commands) allowed.insert_or_assign(command, entries);
  context.access_control = std::make_shared<const context::AccessControl>(
      current.catalogue(), std::move(allowed), current.denied(), current.frontend_location(),
      current.application_manifest());
  return context;
}

struct ShellOptions {
  std::string creation_error;               // set: creating a window fails with it
  std::vector<shell::GroupFactory> groups;  // after the "extra" group
  std::vector<std::string> granted;         // test-only commands to grant
  // Makes each document's invoke key; unset: every document gets shell_invoke_key.
  std::function<std::string()> make_invoke_key;
  bool development = false;  // a development build's context (shell_context)
};

struct Shell {
  explicit Shell(ShellOptions options = {}) {
    shell::LaunchSettings settings{options.make_invoke_key, {}};
    if (!settings.make_invoke_key) {
      settings.make_invoke_key = [] { return std::string(shell_invoke_key); };
    }
    settings.extra_groups.push_back([](bridge::Host&) { return std::make_unique<NamedGroup>(); });
    for (auto& group : options.groups) settings.extra_groups.push_back(std::move(group));
    auto built =
        shell::App::build(std::move(settings), shell_context(options.granted, options.development),
                          HeadlessApplication::factory([&](HeadlessApplication& made) {
                            made.creation_error = options.creation_error;
                            native = &made;
                          }));
    EXPECT_TRUE(built.has_value());
    if (built) app = std::move(*built);
  }

  std::unique_ptr<shell::App> app;
  HeadlessApplication* native = nullptr;
};

// The run events the handler saw, by name.
struct Recorder {
  std::vector<std::string> seen;
  std::vector<std::string> menu_ids;
  shell::Decision answer_exit = shell::Decision::proceed;
  shell::RunEventHandler handler() {
    return [this](const shell::RunEvent& event) {
      std::visit(
          [this](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, shell::Ready>) seen.push_back("ready");
            if constexpr (std::is_same_v<T, shell::ExitRequested>) seen.push_back("exit-requested");
            if constexpr (std::is_same_v<T, shell::Exit>) seen.push_back("exit");
            if constexpr (std::is_same_v<T, shell::MenuEventRun>) {
              seen.push_back("menu");
              menu_ids.push_back(e.id);
            }
            if constexpr (std::is_same_v<T, shell::WindowEventRun>) {
              using Kind = platform::WindowEvent::Kind;
              if (e.event.kind == Kind::close_requested) seen.push_back("close");
              if (e.event.kind == Kind::destroyed) seen.push_back("destroyed");
            }
          },
          event);
      return std::holds_alternative<shell::ExitRequested>(event) ? answer_exit
                                                                 : shell::Decision::proceed;
    };
  }
};

// A command request as the page's send function makes it over the command scheme.
inline platform::SchemeRequest command_request(std::string_view command, const nlohmann::json& body,
                                               std::string_view key = shell_invoke_key,
                                               std::string_view origin = shell_origin) {
  platform::SchemeRequest request;
  request.method = "POST";
  request.uri = "ipc://localhost/" + std::string(command);
  request.headers = {{"Content-Type", "application/json"},
                     {"Weft-Invoke-Key", std::string(key)},
                     {"Origin", std::string(origin)},
                     {"Weft-Callback", "11"},
                     {"Weft-Error", "22"}};
  const std::string text = body.dump();
  request.body.assign(text.begin(), text.end());
  return request;
}

// The envelope the page posts through window.ipc for the same call.
inline std::string command_envelope(std::string_view command, const nlohmann::json& payload,
                                    std::string_view key = shell_invoke_key) {
  return nlohmann::json{{"cmd", command},     {"callback", 11},     {"error", 22},
                        {"payload", payload}, {"options", nullptr}, {"__WEFT_INVOKE_KEY__", key}}
      .dump();
}

// A posted message as the isolated world sends it: the sending document's URL, a newline,
// then the envelope.
inline std::string posted_envelope(std::string_view command, const nlohmann::json& payload,
                                   std::string_view key = shell_invoke_key,
                                   std::string_view document_url = shell_address) {
  return std::string(document_url) + "\n" + command_envelope(command, payload, key);
}

inline std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Runs `scenario` once ready has opened the main window, with its page committed at the
// shell's address, then ends the run.
inline void with_page(Shell& shell,
                      const std::function<void(platform::headless::Page&)>& scenario) {
  shell.native->then([&] {
    platform::headless::Page& page = shell.native->window("main")->page();
    page.commit(std::string(shell_address));
    scenario(page);
    shell.native->exit(0);
  });
  shell.app->run(shell::ignore_run_event);
}

}  // namespace tolvi::testing
