// The injected page scripts, the bridge's and the command groups': how they are rendered,
// that each one parses, and (in node, against a small fake of the page's globals) what they
// set up.

#include "bridge/init_scripts.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channels.hpp"
#include "bridge/invoke.hpp"
#include "commands/event_commands.hpp"
#include "commands/path_commands.hpp"
#include "commands/webview_commands.hpp"
#include "commands/window_commands.hpp"
#include "group_scripts.hpp"
#include "page_scripts.hpp"
#include "support/json.hpp"
#include "support/script.hpp"

namespace tolvi::bridge {
namespace {

using commands::event_group_script;
using commands::path_group_script;
using commands::webview_group_script;
using commands::window_group_script;
using support::Json;
using support::script_expression;

std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t found = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++found;
  }
  return found;
}

bool has_leftover_placeholder(std::string_view script) {
  return script.find("__TEMPLATE_") != std::string_view::npos ||
         script.find("__RAW_") != std::string_view::npos;
}

std::vector<std::string_view> all_group_scripts() {
  return {path_group_script(), event_group_script(), window_group_script(), webview_group_script()};
}

// ---------------------------------------------------------------------------------------
// Rendering

TEST(InvokeInitializationScript, FillsEveryPlaceholderAndHoldsTheKeyOnlyInItsExpression) {
  // Keys drawn from the whole Z85 alphabet, punctuation included.
  const std::array<std::string_view, 4> keys = {"0123456789abcdefghij", "klmnopqrstuvwxyzABCD",
                                                "EFGHIJKLMNOPQRSTUVWX", "YZ.-:+=^!/*?&<>()[]{"};
  for (std::string_view key : keys) {
    SCOPED_TRACE(key);
    const std::string script = render_invoke_initialization_script(key);
    for (std::string_view placeholder :
         {"__TEMPLATE_invoke_key__", "__RAW_process_ipc_message_fn__"}) {
      EXPECT_EQ(count(script, placeholder), 0u) << placeholder;
    }
    EXPECT_EQ(count(script, scripts::process_ipc_message), 1u);
    // Once as the key, once as the key's JSON text, quoted here so that no page function is
    // ever handed the key to quote it.
    EXPECT_EQ(count(script, key), 2u);
    EXPECT_EQ(count(script, script_expression(Json(key))), 1u);
    EXPECT_EQ(count(script, script_expression(Json(support::to_json_text(Json(key))))), 1u);
  }
}

TEST(InvokeInitializationScript, TemplateHoldsEachPlaceholderOnce) {
  for (std::string_view placeholder :
       {"__TEMPLATE_invoke_key__", "__RAW_process_ipc_message_fn__"}) {
    EXPECT_EQ(count(scripts::invoke_initialization, placeholder), 1u) << placeholder;
  }
}

struct OptionsCase {
  std::string name;
  PageScriptOptions options;
};

std::vector<OptionsCase> options_cases() {
  PageScriptOptions main_window;
  main_window.window_label = "main";
  main_window.webview_label = "main";
  main_window.group_scripts = all_group_scripts();

  PageScriptOptions other = main_window;
  other.window_label = "it's \\ \"odd\" __TEMPLATE_x";
  other.webview_label = "</script>";
  other.freeze_prototype = true;
  other.pattern = "error";
  other.group_scripts = {path_group_script(), {}, webview_group_script()};

  return {{"main window", main_window}, {"other settings", other}};
}

// The page world gets one script per document: a guard that ends a second run in the same
// global before anything else, then window.ipc, then the bridge scripts in their order.
TEST(MainWorldScript, RunsEveryPartOnceBehindTheGuard) {
  const std::string_view key = "0123456789abcdefghij";
  for (const OptionsCase& test : options_cases()) {
    SCOPED_TRACE(test.name);
    const std::string script = main_world_script(key, test.options);
    EXPECT_EQ(script.find("__RAW_scripts__"), std::string::npos);
    const std::size_t guard = script.find("if (!('ipc' in window)) {");
    ASSERT_NE(guard, std::string::npos);
    std::size_t at = guard;
    std::vector<std::string> parts = {std::string(ipc_main_world_script())};
    for (std::string& part :
         initialization_scripts(render_invoke_initialization_script(key), test.options)) {
      parts.push_back(std::move(part));
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::size_t found = script.find(parts[i], at);
      EXPECT_NE(found, std::string::npos) << "part " << i;
      if (found != std::string::npos) at = found + parts[i].size();
    }
    // Nothing but the block's end after the last part.
    EXPECT_EQ(script.find_first_not_of(" \n}", at), std::string::npos);
  }
}

TEST(InitializationScripts, AreInjectedInOrderWithEveryValueFilledIn) {
  const std::string invoke = render_invoke_initialization_script("0123456789abcdefghij");
  for (const OptionsCase& test : options_cases()) {
    SCOPED_TRACE(test.name);
    const PageScriptOptions& options = test.options;
    const std::vector<std::string> scripts = initialization_scripts(invoke, options);

    std::size_t groups = 0;
    for (std::string_view group : options.group_scripts) groups += group.empty() ? 0 : 1;
    ASSERT_EQ(scripts.size(), 4 + groups);
    EXPECT_EQ(scripts[0], scripts::presence);
    EXPECT_EQ(scripts[1], invoke);

    const std::string& identity = scripts[2];
    EXPECT_NE(identity.find(script_expression(Json(options.window_label))), std::string::npos);
    EXPECT_NE(identity.find(script_expression(Json(options.webview_label))), std::string::npos);

    const std::string& bundle = scripts[3];
    EXPECT_EQ(count(bundle, "Object.freeze(Object.prototype)"), options.freeze_prototype ? 1u : 0u);
    EXPECT_EQ(count(bundle, script_expression(Json{{"pattern", options.pattern}})), 1u);
    // The parts of the bundle in their order.
    const std::size_t pattern_at = bundle.find("'pattern'");
    const std::size_t dispatch_at = bundle.find("'ipc'");
    const std::size_t core_at = bundle.find("transformCallback");
    const std::size_t delivery_at = bundle.find("__internal_unstable_listeners_function_id__");
    EXPECT_LT(pattern_at, dispatch_at);
    EXPECT_LT(dispatch_at, core_at);
    EXPECT_LT(core_at, delivery_at);
    EXPECT_NE(delivery_at, std::string::npos);

    std::size_t next = 4;
    for (std::string_view group : options.group_scripts) {
      if (group.empty()) continue;
      EXPECT_EQ(scripts[next++], "(function () { " + std::string(group) + " })();");
    }

    // Labels are page-visible values; only the templates' own placeholders must be gone.
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      if (i == 2) continue;
      EXPECT_FALSE(has_leftover_placeholder(scripts[i])) << "script " << i;
    }
  }
}

TEST(GroupScripts, HaveTheirValuesFilledIn) {
  for (std::string_view script : all_group_scripts()) {
    EXPECT_FALSE(has_leftover_placeholder(script)) << script;
  }
  EXPECT_NE(path_group_script().find("JSON.parse('\"/\"')"), std::string_view::npos);
  EXPECT_NE(path_group_script().find("JSON.parse('\":\"')"), std::string_view::npos);
  EXPECT_EQ(count(event_group_script(), commands::scripts::unregister_listener), 1u);
}

struct Registration {
  std::string event;
  Json target;
  std::uint32_t handler;
  std::uint32_t id;
};

// The first event has two listeners; the names are chosen to trip up a registry with a
// prototype or a careless escape.
std::vector<Registration> registrations() {
  return {
      {"weft:window-resized", {{"kind", "Window"}, {"label", "main"}}, 555, 0},
      {"weft:window-resized", {{"kind", "Any"}}, 556, 1},
      {"__proto__", {{"kind", "AnyLabel"}, {"label", "it's"}}, 557, 2},
      {"toString", {{"kind", "App"}}, 558, 4294967295u},
      {"it's \\ \"odd\"", {{"kind", "Webview"}, {"label", "main"}}, 4294967295u, 3},
      // Event names and labels may hold the template's own placeholder names.
      {"x__TEMPLATE_id__", {{"kind", "AnyLabel"}, {"label", "__TEMPLATE_event__"}}, 559, 5},
      {"__TEMPLATE_target__", {{"kind", "App"}}, 560, 6},
  };
}

TEST(ListenerRegistrationScript, WritesEveryValueAsAScriptExpression) {
  for (const Registration& r : registrations()) {
    const std::string script = listener_registration_script(r.event, r.target, r.handler, r.id);
    SCOPED_TRACE(r.event);
    // The values themselves may spell a placeholder's name; the template's own are gone.
    std::string template_text = script;
    for (const std::string& value :
         {script_expression(Json(r.event)), script_expression(r.target)}) {
      for (std::size_t at; (at = template_text.find(value)) != std::string::npos;) {
        template_text.erase(at, value.size());
      }
    }
    EXPECT_FALSE(has_leftover_placeholder(template_text));
    EXPECT_EQ(count(script, script_expression(Json(r.event))), 1u);
    EXPECT_EQ(count(script, script_expression(r.target)), 1u);
    EXPECT_EQ(count(script, script_expression(Json(r.handler))), 1u);
    EXPECT_EQ(count(script, script_expression(Json(r.id))), 1u);
  }
}

// ---------------------------------------------------------------------------------------
// Checks in node

std::string find_node() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / "node";
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

struct RunResult {
  int status = -1;
  std::string output;  // stdout and stderr
};

RunResult run(const std::string& command) {
  RunResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer;
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    result.output.append(buffer.data(), n);
  }
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class PageScriptsInNode : public ::testing::Test {
 protected:
  static constexpr std::string_view key = "Kq.-:+=^!/*?&<>()[]{";

  static void SetUpTestSuite() {
    node_ = find_node();
    if (node_.empty()) return;
    char pattern[] = "/tmp/tolvi-page-scripts-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;

    const PageScriptOptions options = options_cases().front().options;
    Json data;
    data["key"] = key;
    data["initialization"] =
        initialization_scripts(render_invoke_initialization_script(key), options);
    data["window_label"] = options.window_label;
    data["webview_label"] = options.webview_label;
    data["process_ipc_message"] = scripts::process_ipc_message;
    data["ipc_main_world"] = ipc_main_world_script();
    data["ipc_isolated_world"] = ipc_isolated_world_script();
    data["max_request_body"] = max_request_body;
    data["posted_json_limit"] = posted_json_limit;
    data["channel_fetch_command"] = channel_fetch_command;
    data["core"] = scripts::core;
    data["window_group"] = "(function () { " + std::string(window_group_script()) + " })();";
    data["registrations"] = Json::array();
    for (const Registration& r : registrations()) {
      data["registrations"].push_back(
          {{"event", r.event},
           {"target", r.target},
           {"handler", r.handler},
           {"id", r.id},
           {"script", listener_registration_script(r.event, r.target, r.handler, r.id)}});
    }
    std::ofstream(dir_ / "scripts.json") << support::to_json_text(data);
  }

  static void TearDownTestSuite() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  void SetUp() override {
    if (node_.empty()) {
      GTEST_SKIP() << "node is not installed on this machine; the syntax and behaviour checks "
                      "of the page scripts run the scripts in node";
    }
    ASSERT_FALSE(dir_.empty()) << "could not create a temporary directory";
  }

  // Runs `node --check` over the text; returns node's complaint, empty when it parses.
  static std::string syntax_error(const std::string& name, std::string_view script) {
    const std::filesystem::path file = dir_ / (name + ".js");
    std::ofstream(file) << script;
    const RunResult result = run(shell_quote(node_) + " --check " + shell_quote(file));
    return result.status == 0 ? std::string() : result.output;
  }

  static inline std::string node_;
  static inline std::filesystem::path dir_;
};

TEST_F(PageScriptsInNode, EveryRenderedScriptParses) {
  std::vector<std::pair<std::string, std::string>> rendered = {
      {"ipc_main_world", std::string(ipc_main_world_script())},
      {"ipc_isolated_world", std::string(ipc_isolated_world_script())},
      {"main_world", main_world_script(key, options_cases().front().options)},
  };
  const std::string invoke = render_invoke_initialization_script(key);
  for (const OptionsCase& test : options_cases()) {
    const std::vector<std::string> scripts = initialization_scripts(invoke, test.options);
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      rendered.emplace_back(test.name + " " + std::to_string(i), scripts[i]);
    }
  }
  for (const Registration& r : registrations()) {
    rendered.emplace_back("registration " + std::to_string(r.id),
                          listener_registration_script(r.event, r.target, r.handler, r.id));
  }
  for (std::size_t i = 0; i < rendered.size(); ++i) {
    const auto& [name, script] = rendered[i];
    EXPECT_EQ(syntax_error("script" + std::to_string(i), script), "") << name;
  }
}

class PageScriptBehaviour : public PageScriptsInNode,
                            public ::testing::WithParamInterface<std::string_view> {};

TEST_P(PageScriptBehaviour, Scenario) {
  const std::filesystem::path harness =
      std::filesystem::path(TOLVI_SOURCE_DIR) / "tests/unit/commands_page_scripts_harness.js";
  // A broken script can spin in promise callbacks forever, where no timer of the harness
  // fires; `timeout` turns such a hang into a failure.
  const RunResult result =
      run("timeout 120 " + shell_quote(node_) + " " + shell_quote(harness) + " " +
          shell_quote(dir_ / "scripts.json") + " " + std::string(GetParam()));
  ASSERT_EQ(result.status, 0) << result.output;
  const Json report = Json::parse(result.output, nullptr, false);
  ASSERT_TRUE(report.is_object() && report.contains("failures")) << result.output;
  for (const Json& failure : report["failures"]) {
    ADD_FAILURE() << failure.get<std::string>();
  }
}

// Scenario names of the harness: members (bridge object and globals), scheme (command
// scheme requests and replies), choice (which carrier a call takes), replies (the answer
// forms of posted calls), fallback (posted messages after a scheme failure),
// encoding (payload encoding), callbacks (callback table and file sources), queue
// (requests before `ipc` exists), events (listener registry and delivery), drag (drag
// regions), hooks (page hooks installed after setup never see the invoke key, over
// either carrier and with the carrier of choice), isolated (the isolated world's relay to the
// native handler).
INSTANTIATE_TEST_SUITE_P(Harness, PageScriptBehaviour,
                         ::testing::Values("members", "scheme", "choice", "replies", "fallback",
                                           "encoding", "callbacks", "queue", "events", "drag",
                                           "hooks", "isolated"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tolvi::bridge
