// The shell's build and run steps and the window lifecycle, against an in-memory native
// application: group order, menu installation, window creation at ready, close requests
// (kept by a page listener on the window or not), the exit after the last window and quit.

#include "shell/app.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_host.hpp"

namespace tolvi::shell {
namespace {

using platform::WindowEvent;
using testing::FakeLoop;
using testing::FakeScreen;
using testing::FakeWindow;

WindowEvent event_of(WindowEvent::Kind kind) {
  WindowEvent event;
  event.kind = kind;
  return event;
}

class FakeNative final : public platform::Application {
 public:
  platform::EventLoop& loop() override { return loop_; }
  platform::Screen& screen() override { return screen_; }
  std::string application_name() const override { return "tolvi-test"; }
  void install_menu(const platform::MenuBar& menu) override { menus.push_back(menu); }
  std::expected<std::unique_ptr<platform::Window>, std::string> create_window(
      platform::WindowSetup setup) override {
    if (!creation_error.empty()) return std::unexpected(creation_error);
    auto window = std::make_unique<FakeWindow>(setup.options.label);
    window_ = window.get();
    setups.push_back(std::move(setup));
    return window;
  }
  // Ready runs in the loop's first turn; then the test's scenario plays, as the user would.
  int run() override {
    loop_.run_pending();
    if (during_run) during_run();
    loop_.run_pending();
    return exit_code.value_or(-1);
  }
  void exit(int code) override { exit_code = code; }

  // What the native window reports, as its signals would.
  void report(WindowEvent::Kind kind) { setups.back().on_event(event_of(kind)); }
  FakeWindow& window() { return *window_; }

  std::vector<platform::MenuBar> menus;
  std::vector<platform::WindowSetup> setups;
  std::function<void()> terminate;
  std::function<void()> during_run;
  std::optional<int> exit_code;
  std::string creation_error;

 private:
  FakeLoop loop_;
  FakeScreen screen_;
  FakeWindow* window_ = nullptr;
};

class NamedGroup final : public bridge::CommandGroup {
 public:
  std::string_view name() const override { return "extra"; }
  bool has(std::string_view) const override { return false; }
  void run(std::string_view, bridge::InvokeRequest, bridge::Responder) override {}
};

struct Built {
  std::unique_ptr<App> app;
  FakeNative* native = nullptr;
};

Built build(std::string creation_error = {}) {
  Built built;
  LaunchSettings settings{"/* invoke script */", "key", {}};
  settings.extra_groups.push_back([](bridge::Host&) { return std::make_unique<NamedGroup>(); });
  auto app = App::build(std::move(settings), context::make_context_for("http://127.0.0.1:9/"),
                        [&](platform::ApplicationSetup setup) {
                          auto native = std::make_unique<FakeNative>();
                          native->terminate = std::move(setup.on_terminate);
                          native->creation_error = creation_error;
                          built.native = native.get();
                          return std::expected<std::unique_ptr<platform::Application>, std::string>(
                              std::move(native));
                        });
  EXPECT_TRUE(app.has_value());
  if (app) built.app = std::move(*app);
  return built;
}

// The run events the handler saw, by name.
struct Recorder {
  std::vector<std::string> seen;
  Decision answer_exit = Decision::proceed;
  RunEventHandler handler() {
    return [this](const RunEvent& event) {
      std::visit(
          [this](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Ready>) seen.push_back("ready");
            if constexpr (std::is_same_v<T, ExitRequested>) seen.push_back("exit-requested");
            if constexpr (std::is_same_v<T, Exit>) seen.push_back("exit");
            if constexpr (std::is_same_v<T, WindowEventRun>) {
              if (e.event.kind == WindowEvent::Kind::close_requested) seen.push_back("close");
              if (e.event.kind == WindowEvent::Kind::destroyed) seen.push_back("destroyed");
            }
          },
          event);
      return std::holds_alternative<ExitRequested>(event) ? answer_exit : Decision::proceed;
    };
  }
};

TEST(ShellBuild, RegistersGroupsInOrderAndInstallsTheDefaultMenu) {
  Built built = build();
  std::vector<std::string_view> names;
  for (const auto& group : built.app->dispatcher().groups()) names.push_back(group->name());
  EXPECT_EQ(names, (std::vector<std::string_view>{"path", "event", "window", "webview", "app",
                                                  "extra", "__weft_channel__"}));
  ASSERT_EQ(built.native->menus.size(), 1u);
  const auto& menu = built.native->menus.front();
  ASSERT_EQ(menu.submenus.size(), 6u);
  EXPECT_EQ(menu.submenus[0].title, "Tolvi PRO");
  // Item titles use the running application's name, the About metadata the package's.
  EXPECT_EQ(menu.submenus[0].items[0].title, "About tolvi-test");
  ASSERT_TRUE(menu.submenus[0].items[0].about.has_value());
  EXPECT_EQ(menu.submenus[0].items[0].about->name, "Tolvi PRO");
  EXPECT_TRUE(built.native->setups.empty()) << "no window exists before ready";
}

TEST(ShellBuild, NativeFailureIsTheBuildError) {
  auto app = App::build(LaunchSettings{}, context::make_context_for("http://127.0.0.1:9/"),
                        [](platform::ApplicationSetup) {
                          return std::expected<std::unique_ptr<platform::Application>, std::string>(
                              std::unexpected("no display"));
                        });
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.error(), "no display");
}

TEST(ShellRun, ReadyCreatesMainWithTheBridgeSetUp) {
  Built built = build();
  built.native->during_run = [&] { built.native->exit(0); };
  Recorder recorder;
  built.app->run(recorder.handler());
  ASSERT_EQ(built.native->setups.size(), 1u);
  const platform::WindowSetup& setup = built.native->setups.front();
  EXPECT_EQ(setup.options.label, "main");
  ASSERT_GE(setup.webview.scripts.size(), 3u);
  EXPECT_FALSE(setup.webview.scripts[0].world.has_value());  // window.ipc, page world
  EXPECT_EQ(setup.webview.scripts[1].world, "weft-bridge");  // the relay
  for (std::size_t i = 2; i < setup.webview.scripts.size(); ++i) {
    EXPECT_FALSE(setup.webview.scripts[i].world.has_value());
  }
  EXPECT_EQ(setup.webview.message_handler, "ipc");
  EXPECT_EQ(setup.webview.message_world, "weft-bridge");
  ASSERT_EQ(setup.webview.schemes.size(), 2u);
  EXPECT_EQ(setup.webview.schemes[0].name, "ipc");
  EXPECT_EQ(setup.webview.schemes[1].name, "weft");
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"ready", "exit"}));
}

// Closing the window: which listeners keep it, and what follows when none does.
TEST(ShellLifecycle, CloseRequests) {
  struct Case {
    const char* name;
    std::optional<bridge::EventTarget> listener;  // a page listener for close-requested
    bool keeps_window;
  };
  using Kind = bridge::EventTarget::Kind;
  const Case cases[] = {
      {"no listener", std::nullopt, false},
      {"listener on main as window", bridge::EventTarget{Kind::window, "main"}, true},
      {"listener on main as webview window", bridge::EventTarget{Kind::webview_window, "main"},
       true},
      {"listener on another window", bridge::EventTarget{Kind::window, "other"}, false},
      {"listener for any target", bridge::EventTarget{Kind::any, ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built built = build();
    FakeNative& native = *built.native;
    int destroys = -1;
    native.during_run = [&] {
      if (c.listener) {
        built.app->events().listen("main", "weft:close-requested", *c.listener, 1);
      }
      native.report(WindowEvent::Kind::close_requested);
      destroys = native.window().destroys;
      if (destroys > 0) native.report(WindowEvent::Kind::destroyed);
    };
    Recorder recorder;
    const int code = built.app->run(recorder.handler());
    EXPECT_EQ(destroys, c.keeps_window ? 0 : 1);
    if (c.keeps_window) {
      EXPECT_EQ(code, -1) << "the loop must keep running";
      EXPECT_EQ(recorder.seen, (std::vector<std::string>{"ready", "close", "exit"}));
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(recorder.seen, (std::vector<std::string>{"ready", "close", "destroyed",
                                                         "exit-requested", "exit"}));
      EXPECT_EQ(built.app->find_window("main"), nullptr);
    }
  }
}

TEST(ShellLifecycle, PreventedExitRequestKeepsTheLoopRunning) {
  Built built = build();
  built.native->during_run = [&] {
    built.native->report(WindowEvent::Kind::close_requested);
    built.native->report(WindowEvent::Kind::destroyed);
  };
  Recorder recorder;
  recorder.answer_exit = Decision::prevent;
  EXPECT_EQ(built.app->run(recorder.handler()), -1);
}

TEST(ShellLifecycle, QuitRaisesNoCloseDestroyedOrExitRequested) {
  Built built = build();
  built.native->during_run = [&] {
    // Even a page that keeps the window does not stop quitting.
    built.app->events().listen("main", "weft:close-requested",
                               bridge::EventTarget{bridge::EventTarget::Kind::window, "main"}, 1);
    built.native->terminate();
  };
  Recorder recorder;
  EXPECT_EQ(built.app->run(recorder.handler()), 0);
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"ready", "exit"}));
  EXPECT_TRUE(built.app->windows().empty()) << "tables are emptied at loop end";
}

TEST(ShellLifecycleDeathTest, WindowCreationFailureIsFatal) {
  EXPECT_DEATH(
      {
        Built built = build("the window could not be made");
        built.app->run(ignore_run_event);
      },
      "Failed to setup app: the window could not be made");
}

}  // namespace
}  // namespace tolvi::shell
