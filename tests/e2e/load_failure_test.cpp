// A window whose page cannot be loaded: for a network reason it shows its own connection
// page, for any other reason its general page, and from either it gets the hosted page by
// itself once the server answers (or when the user presses Retry); a certificate that fails
// its checks brings its own page, which never lets the hosted page through. None of these
// pages can reach the bridge, and the web engine's own error page never shows.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "harness.hpp"

namespace tolvi::e2e {
namespace {

namespace fs = std::filesystem;

class LoadFailureTest : public ShellTest {
 protected:
  static std::function<bool(const Json&)> kind_is(std::string kind) {
    return [kind](const Json& probe) { return probe.value("kind", "") == kind; };
  }

  // Waits for the window's failure page of `kind` and checks that the bridge stays closed to
  // it and that its text says `says`.
  Json expect_failure_page(const std::string& kind, const std::vector<std::string>& says) {
    auto probe = wait_probe(probes_seen, kind_is(kind));
    if (!probe) {
      ADD_FAILURE() << "no " << kind << " page\n" << diagnostics() << shell->stdout_text();
      return Json();
    }
    // The granted command goes unanswered: neither transport lets the page through.
    EXPECT_EQ((*probe)["outcome"], "no answer") << probe->dump();
    for (const std::string& text : says) {
      EXPECT_NE((*probe)["text"].get<std::string>().find(text), std::string::npos) << text << "\n"
                                                                                   << probe->dump();
    }
    return *probe;
  }

  // Presses the failure page's button.
  void press_button(const Json& probe) {
    ASSERT_TRUE(probe["button"].is_object()) << probe.dump();
    const x11::Geometry frame = x11::geometry(main_window());
    const int view_top = frame.y + frame.height - probe["viewHeight"].get<int>();
    x11::click(frame.x + static_cast<int>(probe["button"]["x"].get<double>()),
               view_top + static_cast<int>(probe["button"]["y"].get<double>()));
  }

  // After the hosted page has come: everything works as after a normal start.
  void expect_working_bridge() {
    Json result = run_in_page(R"(
      const version = await window.__WEFT__.invoke('plugin:app|version');
      const heard = new Promise((resolve) => {
        e2e.listen('e2e-back', { kind: 'Any' }, (event) => resolve(event.payload));
      });
      await new Promise((resolve) => setTimeout(resolve, 0));
      await window.__WEFT__.invoke('plugin:event|emit', { event: 'e2e-back', payload: 'here' });
      return { version, heard: await heard };
    )");
    EXPECT_EQ(result["value"]["version"], "0.1.0") << result.dump();
    EXPECT_EQ(result["value"]["heard"], "here") << result.dump();
    auto page = wait_probe(probes_seen, kind_is("page"));
    ASSERT_TRUE(page) << diagnostics();
    EXPECT_EQ((*page)["outcome"], "answered \"0.1.0\"") << page->dump();
  }

  const std::map<std::string, std::string> probe_env = {{"WEFT_E2E_PROBE_BRIDGE", "1"}};
  std::size_t probes_seen = 0;
};

TEST_F(LoadFailureTest, ConnectionPageAppearsAndTheHostedPageComesByItselfOnceTheServerIsUp) {
  server.set_listening(false);
  launch("driver.html", probe_env);
  expect_failure_page("connection",
                      {"Can't reach 127.0.0.1", "The server at 127.0.0.1 refused the connection.",
                       "Tolvi PRO", "Retry"});
  EXPECT_TRUE(server.request_log().empty());

  server.set_listening(true);
  report("loaded");
  expect_working_bridge();
}

TEST_F(LoadFailureTest, RetryButtonLoadsTheHostedPage) {
  server.set_listening(false);
  // Nothing retries by itself here, so only the button can bring the page.
  launch("driver.html", probe_env, {"--retry-only-on-request"});
  Json page = expect_failure_page("connection", {"refused the connection"});

  // Pressed while the server is still down: the same page again.
  press_button(page);
  page = expect_failure_page("connection", {"refused the connection"});

  server.set_listening(true);
  press_button(page);
  report("loaded");
  expect_working_bridge();
}

// The connection page replaces the hosted document: what that document kept goes with it, so
// its close listener, which nothing can answer any more, does not keep the window.
TEST_F(LoadFailureTest, ConnectionPageEndsTheHostedPagesCloseVeto) {
  launch("driver.html", probe_env, {"--retry-only-on-request"});
  report("loaded");
  // The page reloads itself on the R key, so that it does so only once the server is down.
  ASSERT_EQ(run_in_page(R"(
    await e2e.listen('weft:close-requested', { kind: 'Window', label: 'main' },
                     () => e2e.reportSync('close-requested'));
    addEventListener('keydown', (event) => { if (event.key === 'r') location.reload(); });
    return true;
  )")["ok"],
            true)
      << diagnostics();

  server.set_listening(false);
  x11::key(main_window(), "r");
  expect_failure_page("connection", {"refused the connection"});

  x11::key(main_window(), "ctrl+w");
  auto status = shell->wait_exit();
  ASSERT_TRUE(status) << "the window stayed open\n" << diagnostics();
  EXPECT_TRUE(status->exited) << *status;
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(server.reports("close-requested").empty()) << "the gone page heard the request";
}

TEST_F(LoadFailureTest, UntrustedCertificateIsNeverPassedAndItsPageNamesHostAndProblem) {
  // A server for the hosted address whose certificate nothing on this computer trusts.
  const fs::path folder = data_home() + "-tls";
  fs::create_directories(folder);
  const std::string certificate = (folder / "certificate.pem").string();
  const std::string key = (folder / "key.pem").string();
  CommandResult made =
      run_command({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                   "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                   key, "-out", certificate});
  ASSERT_TRUE(made.status.exited && made.status.code == 0) << made.err;
  TestServer secure(TlsFiles{certificate, key});
  secure.set_start_page("driver.html");

  start_shell(secure.app_address(), probe_env);
  Json page = expect_failure_page("certificate", {"Can't connect securely to 127.0.0.1",
                                                  "The certificate is not trusted.", "Retry"});
  EXPECT_EQ(page["text"].get<std::string>().find("Reload"), std::string::npos);

  // Retry checks the certificate again, and it fails again.
  press_button(page);
  expect_failure_page("certificate", {"The certificate is not trusted."});

  // The hosted page never ran: not one request got through to the server.
  EXPECT_TRUE(secure.request_log().empty()) << Json(secure.request_log()).dump();
  EXPECT_TRUE(secure.all_reports_text().empty()) << secure.all_reports_text();
  EXPECT_TRUE(shell->running());
}

// Servers that answer the hosted address wrongly, each in its own way, until they answer
// properly.
struct WrongAnswer {
  const char* name;
  ServerResponse answer;
  // What the window's page says (its kind, and words it contains).
  std::string kind;
  std::vector<std::string> says;
};

void PrintTo(const WrongAnswer& answer, std::ostream* out) { *out << answer.name; }

class WrongAnswerTest : public LoadFailureTest,
                        public ::testing::WithParamInterface<WrongAnswer> {};

TEST_P(WrongAnswerTest, ShowsTheWindowsOwnPageAndTheHostedPageComesByItselfOnceItIsRight) {
  const WrongAnswer& wrong = GetParam();
  auto answering_wrongly = std::make_shared<std::atomic<bool>>(true);
  server.route("/", [answering_wrongly, wrong](const ServerRequest&) {
    if (*answering_wrongly) return wrong.answer;
    ServerResponse right;
    right.body = read_page("driver.html");
    return right;
  });
  launch("driver.html", probe_env);

  // The first page the window shows is its own, never the engine's error page.
  auto first = wait_probe(probes_seen, [](const Json&) { return true; });
  ASSERT_TRUE(first) << "no page at all\n" << diagnostics() << shell->stdout_text();
  ASSERT_NE((*first)["kind"], "page") << "the engine's error page\n" << first->dump();
  EXPECT_EQ((*first)["kind"], wrong.kind) << first->dump();
  EXPECT_EQ((*first)["outcome"], "no answer") << first->dump();
  for (const std::string& text : wrong.says) {
    EXPECT_NE((*first)["text"].get<std::string>().find(text), std::string::npos) << text << "\n"
                                                                                 << first->dump();
  }
  EXPECT_TRUE((*first)["button"].is_object()) << first->dump();

  *answering_wrongly = false;
  report("loaded");
  expect_working_bridge();
}

ServerResponse raw(std::string bytes) {
  ServerResponse answer;
  answer.raw = std::move(bytes);
  return answer;
}

// Sends the browser back to where it came from, without end.
ServerResponse redirect_to_itself() {
  ServerResponse answer;
  answer.status = 302;
  answer.headers = {{"Location", "/"}};
  return answer;
}

INSTANTIATE_TEST_SUITE_P(
    LoadFailure, WrongAnswerTest,
    ::testing::Values(
        WrongAnswer{"RedirectLoop",
                    redirect_to_itself(),
                    "load",
                    {"Tolvi PRO could not load 127.0.0.1",
                     "Load cannot follow more than 20 redirections", "Retry"}},
        WrongAnswer{
            "NotHttp",
            raw("SSH-2.0-OpenSSH_9.2p1\r\nThis server speaks something else.\r\n\r\n"),
            "load",
            {"Tolvi PRO could not load 127.0.0.1", "Could not parse HTTP response", "Retry"}},
        // A connection closed before any answer is the network's failure: the connection page.
        WrongAnswer{"EmptyReply",
                    raw(""),
                    "connection",
                    {"Can't reach 127.0.0.1", "The connection to 127.0.0.1 failed.", "Retry"}},
        WrongAnswer{
            "ClosedMidHeaders",
            raw("HTTP/1.1 200 OK\r\nContent-Type: text/ht"),
            "load",
            {"Tolvi PRO could not load 127.0.0.1", "Could not parse HTTP response", "Retry"}}),
    [](const ::testing::TestParamInfo<WrongAnswer>& info) { return info.param.name; });

}  // namespace
}  // namespace tolvi::e2e
