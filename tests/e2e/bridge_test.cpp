// The page bridge in the real engine: invoke over both carriers, the dispatcher's refusals,
// the command scheme's transport failures, the invoke key, frames, the bridge object's
// protection, and pages of a remote origin.

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bridge/init_scripts.hpp"
#include "harness.hpp"

namespace tolvi::e2e {
namespace {

class BridgeTest : public ShellTest {
 protected:
  void launch_driver() {
    launch("driver.html");
    report("loaded");
  }

  // Runs `__WEFT__.invoke(cmd, <args>)` in the page; {"ok", "value" | "error"}.
  Json invoke(const std::string& cmd, const std::string& args_js = "{}") {
    return run_in_page("return await window.__WEFT__.invoke(" + Json(cmd).dump() + ", " + args_js +
                       ");");
  }
};

struct InvokeCase {
  std::string cmd;
  std::string args_js;
  bool ok;
  Json expected;  // the resolved value, or the rejection value
};

// Every reply form the dispatcher gives a page of the application's own origin. The raw
// byte payload shows the carrier: over the command scheme it stays bytes.
const std::vector<InvokeCase> own_origin_cases = {
    {"plugin:app|version", "{}", true, "0.1.0"},
    {"plugin:app|name", "{}", true, "Tolvi PRO"},
    {"plugin:app|identifier", "{}", true, "com.quenvar.tolvipro.desktop"},
    {"plugin:app|weft_version", "{}", true, "0.1.0"},
    {"plugin:app|bundle_type", "{}", true, nullptr},
    {"plugin:app|supports_multiple_windows", "{}", true, true},
    {"plugin:window|close", "{}", false, "Command plugin:window|close not allowed by ACL"},
    {"plugin:window|destroy", "{}", false, "Command plugin:window|destroy not allowed by ACL"},
    {"plugin:test_missing|call", "{}", false, "plugin test_missing not found"},
    {"plugin:test_stream|missing", "{}", false, "Command missing not found"},
    {"plugin:webview|internal_toggle_devtools", "{}", false,
     "Command internal_toggle_devtools not found"},
    {"my_command", "{}", false, "Command my_command not found"},
    {"plugin:event|listen", "{}", false, "command listen missing required key event"},
    {"plugin:event|listen", "new Uint8Array([1, 2, 3])", false,
     "command listen expected a value for key event but the IPC call used a bytes payload"},
};

// A script expression that makes a JSON payload (an object expression) too long for a posted
// message, so that the call takes the command scheme; the commands ignore the extra member.
std::string over_the_posted_limit(const std::string& args_js) {
  return "Object.assign(" + args_js + ", { pad: 'x'.repeat(" +
         std::to_string(bridge::posted_json_limit + 1) + ") })";
}

// Each call as the page makes it (short JSON: a posted message) and again with a payload
// that takes the command scheme: the same replies and refusals either way. (Which carrier a
// call takes is the send function's rule, checked in commands_page_scripts_test; the engine
// keeps no record of scheme requests that a page could read.)
TEST_F(BridgeTest, InvokeRepliesAndRefusalsAreTheSameOnEitherCarrier) {
  launch_driver();
  for (const InvokeCase& c : own_origin_cases) {
    for (const bool scheme : {false, true}) {
      SCOPED_TRACE(c.cmd + " " + c.args_js + (scheme ? " over the command scheme" : ""));
      const bool bytes = c.args_js.starts_with("new Uint8Array");
      const std::string args = scheme && !bytes ? over_the_posted_limit(c.args_js) : c.args_js;
      Json result = invoke(c.cmd, args);
      EXPECT_EQ(result["ok"], c.ok) << result.dump();
      EXPECT_EQ(result[c.ok ? "value" : "error"], c.expected) << result.dump();
    }
  }
}

// The same table with every call made in one task, so that the posted ones go as one batch
// message and are answered together: each call still settles with its own reply, and the
// posted ones in the order they were made.
TEST_F(BridgeTest, InvokeRepliesAndRefusalsAreTheSameBatched) {
  launch_driver();
  std::string calls;
  for (const InvokeCase& c : own_origin_cases) {
    calls += "  window.__WEFT__.invoke(" + Json(c.cmd).dump() + ", " + c.args_js + "),\n";
  }
  Json result = run_in_page("const order = [];\nconst calls = [\n" + calls + R"(];
    const settled = await Promise.all(calls.map((call, i) => call.then(
        (value) => { order.push(i); return { ok: true, value: value ?? null }; },
        (error) => { order.push(i); return { ok: false, error }; })));
    return { settled, order };
  )");
  ASSERT_EQ(result["ok"], true) << result.dump();
  const Json& settled = result["value"]["settled"];
  ASSERT_EQ(settled.size(), own_origin_cases.size());
  std::vector<std::size_t> posted_order;
  for (const Json& index : result["value"]["order"]) {
    const InvokeCase& c = own_origin_cases[index.get<std::size_t>()];
    if (!c.args_js.starts_with("new Uint8Array")) posted_order.push_back(index.get<std::size_t>());
  }
  EXPECT_TRUE(std::is_sorted(posted_order.begin(), posted_order.end())) << result.dump();
  for (std::size_t i = 0; i < own_origin_cases.size(); ++i) {
    const InvokeCase& c = own_origin_cases[i];
    SCOPED_TRACE(c.cmd + " " + c.args_js);
    EXPECT_EQ(settled[i]["ok"], c.ok) << settled[i].dump();
    EXPECT_EQ(settled[i][c.ok ? "value" : "error"], c.expected) << settled[i].dump();
  }
}

// A call the native side answers later, made in the same task as others, holds none of them
// back: they settle while it waits, and it settles when the native side lets it go.
TEST_F(BridgeTest, ACallAnsweredLaterDoesNotHoldBackThoseMadeWithIt) {
  launch_driver();
  Json result = run_in_page(R"(
    const invoke = window.__WEFT__.invoke;
    const order = [];
    const held = [invoke('plugin:test_stream|hold'), invoke('plugin:test_stream|hold')];
    held.forEach((call, i) => call.then(() => order.push('held ' + i)));
    const version = await invoke('plugin:app|version');
    order.push('version');
    // A second batch while the first still has calls out.
    const name = await Promise.all([invoke('plugin:app|name'), invoke('plugin:test_stream|hold')
        .then((value) => { order.push('held 2'); return value; })].slice(0, 1));
    order.push('name');
    const released = await invoke('plugin:test_stream|release');
    return { version, name, released, held: await Promise.all(held), order };
  )");
  ASSERT_EQ(result["ok"], true) << result.dump();
  const Json& value = result["value"];
  EXPECT_EQ(value["version"], "0.1.0");
  EXPECT_EQ(value["name"], Json::array({"Tolvi PRO"}));
  EXPECT_EQ(value["released"], 3);
  EXPECT_EQ(value["held"], Json::array({"released", "released"}));
  const Json& order = value["order"];
  ASSERT_GE(order.size(), 4u) << value.dump();
  EXPECT_EQ(order[0], "version");
  EXPECT_EQ(order[1], "name");
}

// Raw-bytes replies reach the page as an ArrayBuffer on either carrier, a long one fetched
// over the command scheme after a posted call; request headers reach the command.
TEST_F(BridgeTest, RawBytesAndHeadersAreTheSameOnEitherCarrier) {
  launch_driver();
  Json result = run_in_page(R"(
    const invoke = window.__WEFT__.invoke;
    const pad = 'x'.repeat()" +
                            std::to_string(bridge::posted_json_limit + 1) +
                            R"();
    const image = (side) => invoke('plugin:image|new', {
      rgba: Array.from({ length: side * side * 4 }, (_, i) => i % 251), width: side, height: side });
    const shown = (value) => value instanceof ArrayBuffer
        ? { buffer: value.byteLength, intact: new Uint8Array(value).every((b, i) => b === i % 251) }
        : value;
    const out = {};
    for (const [name, side] of [['small', 2], ['parked', 64]]) {
      const rid = await image(side);
      out[name] = {
        posted: shown(await invoke('plugin:image|rgba', { rid })),
        scheme: shown(await invoke('plugin:image|rgba', { rid, pad })),
      };
    }
    const headers = { headers: { 'X-Extra': 'kept', 'x-second': '2' } };
    out.headers = {
      posted: await invoke('plugin:test_stream|headers', {}, headers),
      scheme: await invoke('plugin:test_stream|headers', { pad }, headers),
    };
    return out;
  )");
  ASSERT_EQ(result["ok"], true) << result.dump();
  const Json expected = Json::parse(R"({
    "small": {"posted": {"buffer": 16, "intact": true}, "scheme": {"buffer": 16, "intact": true}},
    "parked": {"posted": {"buffer": 16384, "intact": true},
               "scheme": {"buffer": 16384, "intact": true}},
    "headers": {"posted": {"x-extra": "kept", "x-second": "2"},
                "scheme": {"x-extra": "kept", "x-second": "2"}}})");
  EXPECT_EQ(result["value"], expected) << result.dump(2);
}

TEST_F(BridgeTest, CommandSchemeTransportFailures) {
  launch_driver();
  struct Case {
    std::string name;
    std::string method;
    Json headers;
    int status;
    std::string body;
  };
  const Json good = {{"Content-Type", "application/json"},
                     {"Weft-Invoke-Key", "not-the-key"},
                     {"Weft-Callback", "1"},
                     {"Weft-Error", "2"}};
  auto with = [&](const std::string& name, const Json& value) {
    Json headers = good;
    if (value.is_null()) {
      headers.erase(name);
    } else {
      headers[name] = value;
    }
    return headers;
  };
  const std::vector<Case> cases = {
      {"no invoke key", "POST", with("Weft-Invoke-Key", nullptr), 500,
       "missing Weft-Invoke-Key header"},
      {"no callback", "POST", with("Weft-Callback", nullptr), 500, "missing Weft-Callback header"},
      {"callback -1", "POST", with("Weft-Callback", "-1"), 500,
       "Weft-Callback header value must be a numeric string"},
      {"callback 2^32", "POST", with("Weft-Callback", "4294967296"), 500,
       "Weft-Callback header value must be a numeric string"},
      {"callback 7a", "POST", with("Weft-Callback", "7a"), 500,
       "Weft-Callback header value must be a numeric string"},
      {"no error callback", "POST", with("Weft-Error", nullptr), 500, "missing Weft-Error header"},
      {"error callback x", "POST", with("Weft-Error", "x"), 500,
       "Weft-Error header value must be a numeric string"},
      // A media type the bridge does not read ("content type text/xml is not
      // implemented") is only found once the key has been checked: see
      // WrongInvokeKeyGetsNoReplyAndOneStderrLine.
      {"PUT", "PUT", good, 405, "only POST and OPTIONS are allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json result =
        run_in_page(R"(
      const response = await fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'),
                                   { method: )" +
                    Json(c.method).dump() + ", headers: " + c.headers.dump() + R"(, body: '{}' });
      return {
        status: response.status,
        type: response.headers.get('Content-Type'),
        kind: response.headers.get('Weft-Response'),
        body: await response.text(),
      };
    )");
    ASSERT_EQ(result["ok"], true) << result.dump();
    const Json& value = result["value"];
    EXPECT_EQ(value["status"], c.status);
    EXPECT_EQ(value["body"], c.body);
    EXPECT_EQ(value["type"], "text/plain");
    EXPECT_EQ(value["kind"], nullptr) << "transport failures carry no response kind";
  }
}

TEST_F(BridgeTest, WrongInvokeKeyGetsNoReplyAndOneStderrLine) {
  launch_driver();
  const std::string wrong_key = "e2e-wrong-invoke-key";
  Json sent = run_in_page(R"(
    window.wrongKeyCall = 'pending';
    fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Weft-Invoke-Key': ')" +
                          wrong_key + R"(',
                 'Weft-Callback': '1', 'Weft-Error': '2' },
      body: '{}',
    }).then(() => { window.wrongKeyCall = 'answered'; },
            () => { window.wrongKeyCall = 'failed'; });
    // Neither is a body of a type the bridge does not read looked at without the key.
    window.wrongKeyXmlCall = 'pending';
    fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), {
      method: 'POST',
      headers: { 'Content-Type': 'text/xml', 'Weft-Invoke-Key': ')" +
                          wrong_key + R"(',
                 'Weft-Callback': '1', 'Weft-Error': '2' },
      body: '<x/>',
    }).then(() => { window.wrongKeyXmlCall = 'answered'; },
            () => { window.wrongKeyXmlCall = 'failed'; });
    return true;
  )");
  ASSERT_EQ(sent["ok"], true) << sent.dump();
  // One line for each of the two requests.
  ASSERT_TRUE(eventually([&] {
    const std::string err = shell->stderr_text();
    const std::size_t first = err.find("invoke key");
    return first != std::string::npos && err.find("invoke key", first + 1) != std::string::npos;
  })) << diagnostics();
  // A later request with the right key is answered; the wrong one still is not.
  Json after = run_in_page(R"(
    const version = await window.__WEFT__.invoke('plugin:app|version');
    return { version: version, wrongKeyCall: window.wrongKeyCall,
             wrongKeyXmlCall: window.wrongKeyXmlCall };
  )");
  EXPECT_EQ(after["value"]["version"], "0.1.0") << after.dump();
  // Ended at once with a bare network error, as a blocked request is: the engine lets go of
  // the request and its body, and the page learns nothing about the key.
  EXPECT_EQ(after["value"]["wrongKeyCall"], "failed") << after.dump();
  EXPECT_EQ(after["value"]["wrongKeyXmlCall"], "failed") << after.dump();
  const std::string err = shell->stderr_text();
  EXPECT_EQ(err.find(wrong_key), std::string::npos) << "the wrong key was printed: " << err;
}

TEST_F(BridgeTest, PageWhoseCspBlocksTheSchemeGetsRepliesThroughPostedMessages) {
  server.route("/", [](const ServerRequest&) {
    ServerResponse response;
    response.body = read_page("bridge_csp.html");
    response.headers = {{"Content-Security-Policy",
                         "default-src 'self'; script-src 'self' 'unsafe-inline'; "
                         "connect-src 'self'"}};
    return response;
  });
  launch("bridge_csp.html");
  Json csp = report("csp");
  const Json expected = Json::array({
      {{"ok", true}, {"value", "0.1.0"}},
      {{"ok", true}, {"value", "Tolvi PRO"}},
      {{"ok", false}, {"error", "Command plugin:window|close not allowed by ACL"}},
      {{"ok", false}, {"error", "Command my_command not found"}},
      // Raw bytes travel as an array of numbers on this carrier, so the body is JSON.
      {{"ok", false}, {"error", "command listen missing required key event"}},
  });
  EXPECT_EQ(csp["results"], expected) << csp.dump(2);
  // Parked channel data fetched over this carrier: the JSON text, and raw bytes as an array
  // of numbers.
  EXPECT_EQ(csp["channelMessages"], Json::parse(R"([
      {"reply": {"parked": 1}, "type": "string", "length": 19998, "letters": true},
      {"reply": {"parked": 1}, "isArray": true, "length": 2000, "intact": true}])"))
      << csp.dump(2);
}

TEST_F(BridgeTest, ChildFramesHaveNoBridge) {
  launch_driver();
  for (const std::string& origin : {server.app_origin(), server.remote_origin()}) {
    SCOPED_TRACE(origin);
    Json added = run_in_page(R"(
      const frame = document.createElement('iframe');
      frame.src = )" + Json(origin + "/bridge_child.html").dump() +
                             R"(;
      document.body.appendChild(frame);
      return true;
    )");
    ASSERT_EQ(added["ok"], true) << added.dump();
    Json child = report("child");
    EXPECT_EQ(child["origin"], origin);
    EXPECT_EQ(child["bridge"], "undefined");
    EXPECT_EQ(child["ipc"], "undefined");
    EXPECT_EQ(child["handler"], "undefined");
  }
}

TEST_F(BridgeTest, BridgeMembersCannotBeReplacedOrDeleted) {
  launch_driver();
  Json result = run_in_page(R"(
    const bridge = window.__WEFT__;
    const invoke = bridge.invoke;
    const ipc = window.ipc;
    const members = ['invoke', 'transformCallback', 'unregisterCallback', 'runCallback',
                     'callbacks', 'convertFileSrc'];
    const outcome = { redefined: [] };
    for (const name of members) {
      try { bridge[name] = () => 'replaced'; } catch (e) {}
      try { delete bridge[name]; } catch (e) {}
      try {
        Object.defineProperty(bridge, name, { value: 'replaced' });
        outcome.redefined.push(name);
      } catch (e) {}
    }
    try { window.__WEFT__ = {}; } catch (e) {}
    try { delete window.__WEFT__; } catch (e) {}
    try { window.ipc = {}; } catch (e) {}
    try { delete window.ipc; } catch (e) {}
    try { window.ipc.postMessage = () => {}; } catch (e) {}
    outcome.sameBridge = window.__WEFT__ === bridge;
    outcome.sameInvoke = bridge.invoke === invoke;
    outcome.sameIpc = window.ipc === ipc;
    outcome.ipcFrozen = Object.isFrozen(window.ipc);
    outcome.enumerable = members.filter((name) => Object.keys(bridge).includes(name));
    outcome.version = await bridge.invoke('plugin:app|version');
    return outcome;
  )");
  ASSERT_EQ(result["ok"], true) << result.dump();
  const Json& outcome = result["value"];
  EXPECT_EQ(outcome["redefined"], Json::array());
  EXPECT_EQ(outcome["sameBridge"], true);
  EXPECT_EQ(outcome["sameInvoke"], true);
  EXPECT_EQ(outcome["sameIpc"], true);
  EXPECT_EQ(outcome["ipcFrozen"], true);
  EXPECT_EQ(outcome["enumerable"], Json::array());
  EXPECT_EQ(outcome["version"], "0.1.0");
}

TEST_F(BridgeTest, RemoteOriginIsRefusedEveryCommand) {
  launch_driver();
  run_in_page("location.href = " + Json(server.remote_origin() + "/bridge_remote.html").dump() +
              "; return true;");
  Json remote = report("remote");
  EXPECT_EQ(remote["origin"], server.remote_origin());
  for (const auto& [cmd, result] : remote["results"].items()) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["error"], "Command " + cmd + " not allowed by ACL");
  }
  EXPECT_EQ(remote["results"].size(), 5u);
}

// Requests queue in the page only while `__WEFT__.ipc` is missing; with this program's
// "brownfield" pattern the bundle defines it at document start, before any page script can
// call invoke, so no page can reach that queue. What a page can do is put many calls in
// flight at once:
TEST_F(BridgeTest, CallsMadeTogetherAreAllAnsweredEachWithItsOwnReply) {
  launch_driver();
  // Many calls in flight at once: every promise settles, each with the reply to its own
  // request (the even ones succeed, the odd ones are refused).
  Json result = run_in_page(R"(
    const calls = [];
    for (let i = 0; i < 64; i++) {
      calls.push(e2e.invoke(i % 2 ? 'plugin:window|close' : 'plugin:app|version'));
    }
    return await Promise.all(calls);
  )");
  ASSERT_EQ(result["ok"], true) << result.dump();
  ASSERT_EQ(result["value"].size(), 64u);
  for (std::size_t i = 0; i < 64; ++i) {
    const Json& call = result["value"][i];
    if (i % 2) {
      EXPECT_EQ(call["error"], "Command plugin:window|close not allowed by ACL") << i;
    } else {
      EXPECT_EQ(call["value"], "0.1.0") << i;
    }
  }
}

// Peak resident set size of a process (VmHWM), in KiB.
// A field of /proc/<pid>/status in KiB ("VmHWM": the peak resident size, "VmRSS": now).
std::uint64_t status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size()));
  }
  return 0;
}

std::uint64_t peak_rss_kib(pid_t pid) { return status_kib(pid, "VmHWM"); }

// A frame without the invoke key sends a body far over the bound: it is ended at once, before
// anything in it is read, and the UI process holds at most the engine's part of it. Parsed,
// this body (a JSON array of 48 million zeros) takes gigabytes. The hosted page's own request
// over the bound is refused with its text, after at most the bound was read.
TEST_F(BridgeTest, OversizedBodyFromACrossOriginFrameIsRefusedWithBoundedMemory) {
  constexpr int body_mib = 96;
  launch_driver();
  const std::uint64_t before = peak_rss_kib(shell->pid());
  ASSERT_GT(before, 0u) << "no VmHWM for the shell process";
  Json added = run_in_page(
      R"(
    const frame = document.createElement('iframe');
    frame.src = )" +
      Json(server.remote_origin() + "/bridge_oversized.html?mib=" + std::to_string(body_mib))
          .dump() +
      R"(;
    document.body.appendChild(frame);
    return true;
  )");
  ASSERT_EQ(added["ok"], true) << added.dump();
  Json answer = report("oversized");
  EXPECT_EQ(answer["origin"], server.remote_origin());
  EXPECT_EQ(answer["length"], body_mib * 1024 * 1024);
  EXPECT_TRUE(answer.contains("error")) << answer.dump();
  EXPECT_FALSE(answer.contains("status")) << answer.dump();
  const Json own = invoke("plugin:window|title", "new Uint8Array(65 * 1024 * 1024)");
  EXPECT_EQ(own["ok"], false) << own.dump();
  EXPECT_EQ(own["error"], "request body larger than 64 MiB") << own.dump();

  // The engine hands the body to the UI process whole; on top of that the shell reads at
  // most the bound before refusing. A generous ceiling for both and the engine's own
  // copies, far below what parsing the body would take.
  const std::uint64_t growth_mib = (peak_rss_kib(shell->pid()) - before) / 1024;
  RecordProperty("ui_process_peak_growth_mib", std::to_string(growth_mib));
  std::cout << "UI process peak RSS grew by " << growth_mib << " MiB\n";
  EXPECT_LT(growth_mib, 640u) << "peak RSS of the UI process grew by " << growth_mib << " MiB";

  // The shell still answers.
  Json version = invoke("plugin:app|version");
  EXPECT_EQ(version["value"], "0.1.0") << version.dump();
}

// A Content-Security-Policy that leaves the ipc: scheme out of connect-src, so that the
// bridge of the page it is served with falls back to posted messages.
constexpr const char* posted_only_csp =
    "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; connect-src 'self'";

const Json set_title_refused = {{"ok", false},
                                {"error", "Command plugin:window|set_title not allowed by ACL"}};

struct NavigatingCase {
  const char* name;
  bool redirect;  // through a remote address that redirects, or straight to the app
  bool posted;    // the remote page's bridge uses posted messages, or the command scheme
};

class NavigatingRemotePageTest : public BridgeTest,
                                 public ::testing::WithParamInterface<NavigatingCase> {};

// A remote page that holds the bridge (and so the invoke key) starts a navigation to the
// hosted app, which the server holds back for 3 s; meanwhile the engine already reports the
// target's URI while the remote document still runs and asks to set the window title. None
// of it is granted, and the hosted page that arrives finds its title untouched.
TEST_P(NavigatingRemotePageTest, GetsNothingWhileItsNavigationToTheAppIsUnderWay) {
  using namespace std::chrono_literals;
  const NavigatingCase& c = GetParam();
  const std::string landing = server.app_origin() + "/landing";
  server.route("/landing", [](const ServerRequest&) {
    ServerResponse response;
    response.hold = 3s;
    response.body = read_page("driver.html");
    return response;
  });
  server.route("/redirect", [landing](const ServerRequest&) {
    ServerResponse response;
    response.hold = 3s;
    response.status = 302;
    response.headers = {{"Location", landing}};
    return response;
  });
  server.route("/navigating", [posted = c.posted](const ServerRequest&) {
    ServerResponse response;
    response.body = read_page("bridge_navigating.html");
    if (posted) response.headers = {{"Content-Security-Policy", posted_only_csp}};
    return response;
  });
  launch_driver();
  const Json title = invoke("plugin:window|title");
  ASSERT_EQ(title["ok"], true) << title.dump();

  const std::string target = c.redirect ? server.remote_origin() + "/redirect" : landing;
  run_in_page("location.href = " + Json(server.remote_origin() + "/navigating?to=").dump() +
              " + encodeURIComponent(" + Json(target).dump() + "); return true;");
  report("loaded");  // the hosted page, once the held answer came

  const std::vector<Json> attempts = server.reports("attempt");
  EXPECT_FALSE(attempts.empty()) << "the remote page made no attempt while it waited";
  for (const Json& attempt : attempts) EXPECT_EQ(attempt["reply"], set_title_refused);
  const Json after = invoke("plugin:window|title");
  EXPECT_EQ(after["ok"], true) << after.dump();
  EXPECT_EQ(after["value"], title["value"]);
}

INSTANTIATE_TEST_SUITE_P(Carriers, NavigatingRemotePageTest,
                         ::testing::Values(NavigatingCase{"redirect_posted", true, true},
                                           NavigatingCase{"redirect_scheme", true, false},
                                           NavigatingCase{"plain_posted", false, true},
                                           NavigatingCase{"plain_scheme", false, false}),
                         [](const ::testing::TestParamInfo<NavigatingCase>& info) {
                           return info.param.name;
                         });

// history.pushState and fragment changes move document.URL without a new document: the
// hosted app's calls keep working on both carriers.
TEST_F(BridgeTest, SameDocumentNavigationsKeepTheHostedPagesCalls) {
  for (const bool posted : {true, false}) {
    SCOPED_TRACE(posted ? "posted messages only" : "the carrier of choice");
    server.route("/routed", [posted](const ServerRequest&) {
      ServerResponse response;
      response.body = read_page("driver.html");
      if (posted) response.headers = {{"Content-Security-Policy", posted_only_csp}};
      return response;
    });
    if (!shell) launch_driver();
    run_in_page("location.href = '/routed'; return true;");
    report("loaded");
    const Json result = run_in_page(R"(
      history.pushState(null, '', '/elsewhere/view?tab=2');
      const afterPush = await e2e.invoke('plugin:app|version');
      location.hash = '#section';
      await new Promise((resolve) => setTimeout(resolve, 0));
      const afterFragment = await e2e.invoke('plugin:app|version');
      return { url: location.pathname + location.search + location.hash, afterPush, afterFragment };
    )");
    ASSERT_EQ(result["ok"], true) << result.dump();
    EXPECT_EQ(result["value"]["url"], "/elsewhere/view?tab=2#section");
    const Json version = {{"ok", true}, {"value", "0.1.0"}};
    EXPECT_EQ(result["value"]["afterPush"], version);
    EXPECT_EQ(result["value"]["afterFragment"], version);
  }
}

// A frame of another origin inside the hosted page has learned the invoke key and the id of
// data parked for the hosted page. Its fetch of that data is refused, and the data stays for
// the page it was parked for.
TEST_F(BridgeTest, AFrameHoldingTheKeyCannotTakeDataParkedForTheHostedPage) {
  launch_driver();
  const Json parked = invoke("plugin:test_stream|park");
  ASSERT_EQ(parked["ok"], true) << parked.dump();
  const Json& id = parked["value"]["id"];
  const Json& key = parked["value"]["key"];
  ASSERT_TRUE(key.is_string() && !key.get<std::string>().empty()) << parked.dump();
  const Json added = run_in_page(
      "const frame = document.createElement('iframe');"
      "frame.src = " +
      Json(server.remote_origin() + "/bridge_foreign_fetch.html?id=").dump() +
      " + encodeURIComponent(" + Json(std::to_string(id.get<std::uint32_t>())).dump() +
      ") + '&key=' + encodeURIComponent(" + key.dump() +
      ");"
      "document.body.appendChild(frame);"
      "return true;");
  ASSERT_EQ(added["ok"], true) << added.dump();
  const Json answer = report("foreign-fetch");
  EXPECT_EQ(answer["origin"], server.remote_origin());
  EXPECT_EQ(answer["response"], "error") << answer.dump();
  EXPECT_EQ(answer["body"], "\"data not found\"") << answer.dump();

  const Json own = run_in_page(
      "return await window.__WEFT__.invoke('plugin:__weft_channel__|fetch', null, "
      "{headers: {'Weft-Channel-Id': " +
      Json(std::to_string(id.get<std::uint32_t>())).dump() + "}});");
  EXPECT_EQ(own["ok"], true) << own.dump();
  EXPECT_EQ(own["value"], "parked for the page") << own.dump();
}

// A remote page replaces the built-ins that the bridge's scripts use, then makes the engine
// run the document-start scripts again in its global (document.open(); document.close()).
// The second run stops before it calls any of them, so no replacement ever sees the invoke
// key, and no second relay element is offered to the page.
TEST_F(BridgeTest, ScriptsRunAgainInOneGlobalCallNothingThePageReplaced) {
  launch_driver();
  run_in_page("location.href = " + Json(server.remote_origin() + "/bridge_rerun.html").dump() +
              "; return true;");
  const Json rerun = report("rerun");
  EXPECT_EQ(rerun["origin"], server.remote_origin());
  EXPECT_EQ(rerun["calls"], Json::array()) << rerun.dump();
  EXPECT_EQ(rerun["offers"], Json::array()) << rerun.dump();
  EXPECT_EQ(rerun["sameIpc"], true) << rerun.dump();
  EXPECT_EQ(rerun["bridge"], "object") << rerun.dump();
}

// The invoke key of the document the driver page runs in: test_stream|park answers with the
// key its request carried.
std::string document_key(const Json& parked) {
  EXPECT_EQ(parked["ok"], true) << parked.dump();
  return parked["value"].value("key", std::string());
}

// A key taken from an app document is no good once that document is gone. A remote page
// that holds it posts a request with it, and a frame of the app's origin inside that page
// sends it over the command scheme (the frame's Origin is the app's): neither succeeds, and
// the window's title stays.
TEST_F(BridgeTest, AKeyFromAnEarlierAppDocumentIsRefusedInsideARemotePage) {
  launch_driver();
  const Json title = invoke("plugin:window|title");
  ASSERT_EQ(title["ok"], true) << title.dump();
  const std::string key = document_key(invoke("plugin:test_stream|park"));
  ASSERT_FALSE(key.empty());

  run_in_page("const key = " + Json(key).dump() + ";" +
              "const frame = " + Json(server.app_origin() + "/bridge_stolen_key.html?key=").dump() +
              " + encodeURIComponent(key);" + "location.href = " +
              Json(server.remote_origin() + "/bridge_stolen_key_host.html?key=").dump() +
              " + encodeURIComponent(key) + '&frame=' + encodeURIComponent(frame);" +
              "return true;");
  const Json top = report("stolen-key-top");
  EXPECT_EQ(top["origin"], server.remote_origin());
  EXPECT_FALSE(top["posted"].contains("ok")) << top.dump();
  const Json frame = report("stolen-key");
  EXPECT_EQ(frame["origin"], server.app_origin());
  EXPECT_EQ(frame["posted"], "no message channel") << frame.dump();
  EXPECT_NE(frame["scheme"].value("response", ""), "ok") << frame.dump();

  // Back in the app: the title is what it was.
  run_in_page("location.href = " + Json(server.app_address()).dump() + "; return true;");
  report("loaded");
  EXPECT_EQ(invoke("plugin:window|title")["value"], title["value"]);
}

// The same key from a document of the app's own origin, once the web view shows another one:
// refused, while the new document's own key works and is another.
TEST_F(BridgeTest, AKeyFromADocumentNavigatedAwayFromIsRefused) {
  launch_driver();
  const std::string old_key = document_key(invoke("plugin:test_stream|park"));
  ASSERT_FALSE(old_key.empty());
  const Json title = invoke("plugin:window|title");
  run_in_page("location.href = '/driver.html?next'; return true;");
  report("loaded");

  const Json stale = run_in_page(R"(
    try {
      const response = await fetch(
        'ipc://localhost/' + encodeURIComponent('plugin:window|set_title'), {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'Weft-Invoke-Key': )" +
                                 Json(old_key).dump() + R"(,
                     'Weft-Callback': '1', 'Weft-Error': '2' },
          body: JSON.stringify({ value: 'stale' }),
        });
      return { status: response.status, response: response.headers.get('Weft-Response') };
    } catch (error) {
      return { failed: String(error) };
    }
  )");
  ASSERT_EQ(stale["ok"], true) << stale.dump();
  EXPECT_TRUE(stale["value"].contains("failed")) << stale.dump();
  EXPECT_EQ(invoke("plugin:window|title")["value"], title["value"]);
  const std::string new_key = document_key(invoke("plugin:test_stream|park"));
  EXPECT_FALSE(new_key.empty());
  EXPECT_NE(new_key, old_key);
}

// Starts a new peak resident size for the process (VmHWM), as the kernel allows its owner.
void reset_peak_rss(pid_t pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// Input from a remote page or a sender without the key costs the UI process no more than
// holding it: a channel-data fetch's body is never parsed, a posted text too long in UTF-8 is
// refused before it reaches the UI process, and a request with a wrong key is ended at once,
// so that the engine lets go of its body. Each is sent several times; the hosted page is
// answered afterwards.
TEST_F(BridgeTest, RemoteAndKeylessInputCostsTheUiProcessNoMoreThanItsSize) {
  constexpr int rounds = 6;
  const std::string repeat = std::to_string(rounds);
  launch_driver();

  // A remote page: channel-data fetches with a 36 MiB body of empty objects (parsed, one
  // takes over a gigabyte), then posted texts of 22 Mi euro signs (66 MiB in UTF-8).
  run_in_page("location.href = " + Json(server.remote_origin() + "/driver.html").dump() +
              "; return true;");
  report("loaded");
  const auto peak_over_idle_mib = [&](std::uint64_t idle) {
    const std::uint64_t peak = peak_rss_kib(shell->pid());
    return peak > idle ? (peak - idle) / 1024 : 0;
  };
  reset_peak_rss(shell->pid());
  std::uint64_t idle = peak_rss_kib(shell->pid());
  const Json fetched = run_in_page(R"(
    const payload = { objects: new Array(12 * 1024 * 1024).fill({}) };
    const replies = [];
    for (let i = 0; i < )" + repeat + R"(; i++) {
      replies.push(await e2e.invoke('plugin:__weft_channel__|fetch', payload,
                                    { headers: { 'Weft-Channel-Id': '1' } }));
    }
    return replies;
  )",
                                   Seconds(120));
  ASSERT_EQ(fetched["ok"], true) << fetched.dump().substr(0, 400);
  for (const Json& reply : fetched["value"]) {
    EXPECT_EQ(reply, (Json{{"ok", false}, {"error", "data not found"}}));
  }
  const std::uint64_t fetch_peak_mib = peak_over_idle_mib(idle);
  std::cout << "remote channel-data fetches: UI process peak " << fetch_peak_mib
            << " MiB over idle\n";
  RecordProperty("remote_fetch_peak_over_idle_mib", std::to_string(fetch_peak_mib));
  // One request at a time: the engine's copy of a body and the one the shell reads.
  EXPECT_LT(fetch_peak_mib, 2u * 36u + 16u);

  reset_peak_rss(shell->pid());
  idle = peak_rss_kib(shell->pid());
  const Json posted = run_in_page(R"(
    const text = '\u20ac'.repeat(22 * 1024 * 1024);
    for (let i = 0; i < )" + repeat + R"(; i++) window.ipc.postMessage(text);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    return await e2e.invoke('plugin:app|version');
  )",
                                  Seconds(60));
  ASSERT_EQ(posted["ok"], true) << posted.dump();
  const std::uint64_t posted_peak_mib = peak_over_idle_mib(idle);
  std::cout << "remote posted texts: UI process peak " << posted_peak_mib << " MiB over idle\n";
  RecordProperty("remote_posted_peak_over_idle_mib", std::to_string(posted_peak_mib));
  // Refused in the page's own process: the UI process never holds one.
  EXPECT_LT(posted_peak_mib, 32u);

  // Back in the app, requests with a wrong key, each with a 32 MiB body, sent at once: every
  // one fails at once, and what they held is given back.
  run_in_page("location.href = " + Json(server.app_address()).dump() + "; return true;");
  report("loaded");
  const std::uint64_t resident_before = status_kib(shell->pid(), "VmRSS");
  const Json keyless = run_in_page(R"(
    const body = new Uint8Array(32 * 1024 * 1024);
    const outcomes = [];
    for (let i = 0; i < )" + repeat + R"(; i++) {
      outcomes.push(fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), {
        method: 'POST',
        headers: { 'Content-Type': 'application/octet-stream', 'Weft-Invoke-Key': 'wrong',
                   'Weft-Callback': '1', 'Weft-Error': '2' },
        body: body,
      }).then(() => 'answered', () => 'failed'));
    }
    const timeout = new Promise((resolve) => setTimeout(() => resolve('timed out'), 20000));
    return await Promise.race([Promise.all(outcomes), timeout]);
  )",
                                   Seconds(60));
  ASSERT_EQ(keyless["ok"], true) << keyless.dump();
  EXPECT_EQ(keyless["value"], Json(std::vector<std::string>(rounds, "failed")));
  std::uint64_t resident_after = 0;
  EXPECT_TRUE(eventually([&] {
    resident_after = status_kib(shell->pid(), "VmRSS");
    return resident_after < resident_before + 50 * 1024;
  })) << "the UI process kept "
      << (resident_after - resident_before) / 1024 << " MiB";
  std::cout << "keyless input: UI process resident " << resident_before / 1024 << " MiB before, "
            << resident_after / 1024 << " MiB after\n";
  EXPECT_EQ(invoke("plugin:app|version")["value"], "0.1.0");
}

}  // namespace
}  // namespace tolvi::e2e
