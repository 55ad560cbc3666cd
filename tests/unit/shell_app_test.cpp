// The shell's build and run steps and the window lifecycle, on the headless backend: group
// order, menu installation, window creation at ready, close requests (kept by a page
// listener on the window or not), the exit after the last window and quit.

#include "shell/app.hpp"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_harness.hpp"

namespace tolvi::shell {
namespace {
struct Kept {};
}  // namespace
}  // namespace tolvi::shell

template <>
struct tolvi::bridge::ResourceType<tolvi::shell::Kept> {
  static constexpr std::string_view name = "Kept";
};

namespace tolvi::shell {
namespace {

using platform::WindowEvent;
using testing::Recorder;
using testing::Shell;

// Every command of the compiled-in catalogue, over every group: its group serves it exactly
// when the grant allows it to the page. The one exception is answered command-not-found on
// purpose, so that the inspector stays closed.
TEST(ShellBuild, EachGroupServesExactlyItsGrantedCommands) {
  const std::set<std::string> granted_but_not_served = {"plugin:webview|internal_toggle_devtools"};
  Shell shell;
  const context::AccessControl& access = *shell.app->context().access_control;
  std::size_t granted_seen = 0;
  for (const auto& [key, manifest] : access.catalogue().groups()) {
    if (!key.starts_with("core:")) continue;
    const std::string group_name = key.substr(5);
    const bridge::CommandGroup* group = nullptr;
    for (const auto& candidate : shell.app->dispatcher().groups()) {
      if (candidate->name() == group_name) group = candidate.get();
    }
    ASSERT_NE(group, nullptr) << key;
    for (const auto& [identifier, permission] : manifest.permissions) {
      for (const std::string& command : permission.commands_allowed) {
        const std::string full = "plugin:" + group_name + "|" + command;
        const bool granted = access.allowed().contains(full);
        granted_seen += granted;
        const bool served = granted && !granted_but_not_served.contains(full);
        EXPECT_EQ(group->has(command), served) << full;
        if (!served) continue;
        // Names match exactly: no case folding, no trimming.
        std::string upper = command;
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        EXPECT_FALSE(group->has(upper)) << full;
        EXPECT_FALSE(group->has(command + " ")) << full;
      }
    }
    EXPECT_FALSE(group->has("")) << key;
  }
  EXPECT_EQ(granted_seen, access.allowed().size()) << "a granted command outside the catalogue";
}

TEST(ShellBuild, RegistersGroupsInOrderAndInstallsTheDefaultMenu) {
  Shell shell;
  std::vector<std::string_view> names;
  for (const auto& group : shell.app->dispatcher().groups()) names.push_back(group->name());
  EXPECT_EQ(names,
            (std::vector<std::string_view>{"path", "event", "window", "webview", "app", "resources",
                                           "image", "menu", "tray", "extra", "__weft_channel__"}));
  ASSERT_EQ(shell.native->menus.size(), 1u);
  const auto& menu = shell.native->menus.front();
  EXPECT_EQ(menu, shell.app->app_menu());
  ASSERT_EQ(menu->children().size(), 6u);
  const auto& app_submenu = *menu->children()[0];
  EXPECT_EQ(app_submenu.text(), "Tolvi PRO");
  // Item titles use the running application's name, the About metadata the package's.
  EXPECT_EQ(app_submenu.children()[0]->text(), "About tolvi-headless");
  ASSERT_TRUE(app_submenu.children()[0]->about().has_value());
  EXPECT_EQ(app_submenu.children()[0]->about()->name, "Tolvi PRO");
  EXPECT_EQ(shell.native->windows_created, 0) << "no window exists before ready";
  // The application is named after the product and gets the default icon.
  EXPECT_EQ(shell.native->setup().name, "Tolvi PRO");
  EXPECT_EQ(shell.native->setup().default_icon.width(), 32u);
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
  Shell shell;
  Recorder recorder;
  shell.native->then([&] {
    auto* window = shell.native->window("main");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->options.label, "main");
    EXPECT_EQ(window->options.title, "Tolvi PRO");
    EXPECT_EQ(window->options.width, 1440);
    EXPECT_EQ(window->options.height, 900);
    EXPECT_EQ(window->options.min_width, 1100);
    EXPECT_EQ(window->options.min_height, 720);
    EXPECT_EQ(window->icon.width(), 32u);
    const platform::WebViewSetup& setup = window->page().setup();
    EXPECT_EQ(setup.options.url, "http://127.0.0.1:9/");
    ASSERT_EQ(setup.scripts.size(), 2u);
    EXPECT_FALSE(setup.scripts[0].world.has_value());  // window.ipc and the bridge, page world
    EXPECT_EQ(setup.scripts[1].world, "weft-bridge");  // the relay
    EXPECT_EQ(setup.message_handler, "ipc");
    EXPECT_EQ(setup.message_world, "weft-bridge");
    ASSERT_EQ(setup.schemes.size(), 2u);
    EXPECT_EQ(setup.schemes[0].name, "ipc");
    EXPECT_EQ(setup.schemes[1].name, "weft");
    shell.native->exit(0);
  });
  EXPECT_EQ(shell.app->run(recorder.handler()), 0);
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
    Shell shell;
    shell.native->then([&] {
      if (c.listener) {
        shell.app->events().listen("main", "weft:close-requested", *c.listener, 1);
      }
      // The close button: the backend only reports it, the shell decides.
      shell.native->window("main")->request_close();
    });
    Recorder recorder;
    const int code = shell.app->run(recorder.handler());
    if (c.keeps_window) {
      EXPECT_EQ(code, -1) << "the loop must keep running";
      EXPECT_EQ(recorder.seen, (std::vector<std::string>{"ready", "close", "exit"}));
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(recorder.seen, (std::vector<std::string>{"ready", "close", "destroyed",
                                                         "exit-requested", "exit"}));
      EXPECT_EQ(shell.app->find_window("main"), nullptr);
    }
  }
}

TEST(ShellLifecycle, PreventedExitRequestKeepsTheLoopRunning) {
  Shell shell;
  shell.native->then([&] { shell.native->window("main")->request_close(); });
  Recorder recorder;
  recorder.answer_exit = Decision::prevent;
  EXPECT_EQ(shell.app->run(recorder.handler()), -1);
  EXPECT_EQ(recorder.seen,
            (std::vector<std::string>{"ready", "close", "destroyed", "exit-requested", "exit"}));
}

TEST(ShellLifecycle, QuitRaisesNoCloseDestroyedOrExitRequested) {
  Shell shell;
  shell.native->then([&] {
    // Even a page that keeps the window does not stop quitting.
    shell.app->events().listen("main", "weft:close-requested",
                               bridge::EventTarget{bridge::EventTarget::Kind::window, "main"}, 1);
    shell.native->terminate();
  });
  Recorder recorder;
  EXPECT_EQ(shell.app->run(recorder.handler()), 0);
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"ready", "exit"}));
  EXPECT_TRUE(shell.app->windows().empty()) << "tables are emptied at loop end";
}

// What a page kept (listener records, the close veto among them, resources) goes when its
// web view commits a new document, and stays across same-document navigations.
TEST(ShellLifecycle, ANewDocumentDropsWhatThePageKept) {
  struct Case {
    const char* name;
    std::function<void(platform::headless::Page&)> navigate;
    bool kept;
  };
  const Case cases[] = {
      {"a new document", [](auto& page) { page.commit("http://127.0.0.1:9/next.html"); }, false},
      {"a reload", [](auto& page) { page.commit(page.uri()); }, false},
      {"history.pushState", [](auto& page) { page.navigate_within("http://127.0.0.1:9/b"); }, true},
      {"a fragment", [](auto& page) { page.navigate_within("http://127.0.0.1:9/#part"); }, true},
  };
  using Kind = bridge::EventTarget::Kind;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shell shell;
    bool delivered = false;
    std::size_t resources = 0;
    shell.native->then([&] {
      auto* window = shell.native->window("main");
      auto& page = window->page();
      page.commit(std::string(testing::shell_address));
      auto& events = shell.app->events();
      events.listen("main", "weft:close-requested", {Kind::window, "main"}, 1);
      events.listen("main", "tick", {Kind::any, ""}, 2);
      shell.app->resources("main")->add(std::make_shared<Kept>());
      c.navigate(page);
      resources = shell.app->resources("main")->size();
      page.scripts.clear();
      events.emit("tick", 7);
      shell.native->main_loop().run_pending();
      delivered = !page.scripts.empty();
      window->request_close();
    });
    Recorder recorder;
    const int code = shell.app->run(recorder.handler());
    EXPECT_EQ(delivered, c.kept);
    EXPECT_EQ(resources, c.kept ? 1u : 0u);
    EXPECT_EQ(code, c.kept ? -1 : 0) << "the close veto " << (c.kept ? "stays" : "goes");
  }
}

// A page that is not the application's own cannot take the window to the app scheme, whose
// documents count as local; the application's pages and every other target are left alone.
TEST(ShellNavigation, OnlyTheApplicationsOwnPagesGoToTheAppScheme) {
  struct Case {
    const char* name;
    std::string committed;
    std::string target;
    bool allowed;
  };
  const std::string app(testing::shell_address);
  const std::vector<Case> cases = {
      {"the hosted page", app, "weft://localhost/index.html", true},
      {"an asset page", "weft://localhost/", "weft://localhost/other.html", true},
      {"a page reached by a link", "http://127.0.0.2:9/", "weft://localhost/index.html", false},
      {"a remote page, upper-case scheme", "https://example.com/", "WEFT://localhost/", false},
      {"the failure page", "about:blank", "weft://localhost/", false},
      {"a remote page going elsewhere", "http://127.0.0.2:9/", app + "next.html", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shell shell;
    testing::with_page(shell, [&](platform::headless::Page& page) {
      page.commit(c.committed);
      EXPECT_EQ(page.navigate(c.target), c.allowed);
      EXPECT_EQ(page.uri(), c.allowed ? c.target : c.committed);
    });
  }
}

TEST(ShellLifecycleDeathTest, WindowCreationFailureIsFatal) {
  EXPECT_DEATH(
      {
        testing::ShellOptions options;
        options.creation_error = "the window could not be made";
        Shell shell(std::move(options));
        shell.app->run(ignore_run_event);
      },
      "Failed to setup app: the window could not be made");
}

}  // namespace
}  // namespace tolvi::shell
