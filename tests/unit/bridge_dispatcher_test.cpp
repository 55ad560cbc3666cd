// The dispatcher behind both carriers: invoke key, authorization and gate, routing, and
// the one-reply rule; plus both carriers end to end over a fake host.

#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <tuple>

#include "bridge/channels.hpp"
#include "bridge/message_transport.hpp"
#include "bridge/scheme_transport.hpp"
#include "context/context.hpp"
#include "fake_host.hpp"
#include "support/glob.hpp"

namespace tolvi::bridge {
namespace {

// Shares scheme, host and port with the URL the fixture's context is made for. The longer path,
// query and fragment show that they do not stop a page from counting as local.
constexpr std::string_view local_page = "http://127.0.0.1:8080/app/index.html?x#y";

// A group whose commands all run `behaviour`.
class TestGroup final : public CommandGroup {
 public:
  using Behaviour = std::function<void(std::string_view, InvokeRequest, Responder)>;
  TestGroup(std::string name, std::set<std::string, std::less<>> commands, Behaviour behaviour)
      : name_(std::move(name)), commands_(std::move(commands)), behaviour_(std::move(behaviour)) {}
  std::string_view name() const override { return name_; }
  // The match is exact, case included. The transparent comparator lets a string_view be looked up
  // without building a string.
  bool has(std::string_view command) const override { return commands_.contains(command); }
  // Hands over both the request and the responder, so the behaviour alone decides whether, when
  // and on which thread to answer.
  void run(std::string_view command, InvokeRequest request, Responder respond) override {
    behaviour_(command, std::move(request), std::move(respond));
  }

 private:
  std::string name_;
  std::set<std::string, std::less<>> commands_;
  Behaviour behaviour_;
};

// Declaration order matters: the host takes a pointer to the context and the dispatcher is built
// on the host, so each must be constructed after, and destroyed before, what it uses. Every test
// gets a fresh set.
struct DispatcherTest : ::testing::Test {
  context::Context ctx = context::make_context_for("http://127.0.0.1:8080/");
  // The host is given the address of `ctx`, not a copy, which lets a test replace the access
  // control after the dispatcher has been built.
  testing::FakeHost host{&ctx};
  platform::headless::HeadlessWindow& window = host.add_window("main");
  Dispatcher dispatcher{host, "right-key"};

  DispatcherTest() {
    // Granted window commands stand in for the behaviours under test: "title" answers with
    // the command name and the calling web view, "inner_size" answers twice, "outer_size"
    // never, "theme" throws and "scale_factor" answers from another thread.
    dispatcher.add_group(std::make_unique<TestGroup>(
        "window",
        std::set<std::string, std::less<>>{"title", "inner_size", "outer_size", "theme",
                                           "scale_factor"},
        [this](std::string_view command, InvokeRequest request, Responder respond) {
          if (command == "inner_size") {
            // Only the first of the two answers may reach the caller; the second must be swallowed
            // without an error.
            respond(ok("first"));
            respond(ok("second"));
          } else if (command == "outer_size") {
            // Lets go of the responder without answering.
          } else if (command == "theme") {
            // The exception must not leave the dispatcher. Its text becomes the error reply.
            throw std::runtime_error("broken command");
          } else if (command == "scale_factor") {
            // The responder is captured by copy because this handler returns before the thread may
            // have run. Keeping the thread in `worker` lets the test and the destructor join it.
            worker = std::thread([respond] { respond(ok("from a worker")); });
          } else {
            respond(ok(std::string(command) + " for " + request.webview_label));
          }
        }));
    // The group deliberately knows one command. A granted name it lacks, such as
    // internal_toggle_devtools, then shows the "not found" reply instead of the access refusal.
    dispatcher.add_group(std::make_unique<TestGroup>(
        "webview", std::set<std::string, std::less<>>{"webview_size"},
        [](std::string_view, InvokeRequest, Responder respond) { respond(ok(1)); }));
    dispatcher.add_group(std::make_unique<ChannelCommands>(host));
  }
  // Destroying a joinable thread would end the whole process, so a test that leaves early on a
  // failed assertion still gets its worker joined here.
  ~DispatcherTest() override {
    if (worker.joinable()) worker.join();
  }

  // Builds a request that passes all the checks when its command is granted. Tests then change one
  // thing at a time, so a refusal has a single cause.
  InvokeRequest request(std::string command, std::string_view page = local_page,
                        std::string webview = "main") {
    InvokeRequest r;
    r.command = std::move(command);
    r.page_url = support::Url::parse(page).value();
    r.invoke_key = "right-key";
    r.webview_label = std::move(webview);
    // As a carrier resolves it: the window that holds the web view, none when it is gone.
    if (auto* view = host.find_webview(r.webview_label)) r.window_label = view->window_label();
    return r;
  }

  // Every reply of one dispatch, as describe() writes it.
  std::vector<std::string> dispatch(InvokeRequest r) {
    // The callback writes to this local vector, so the answer must come before dispatch() returns.
    // A command that replies from another thread, such as scale_factor, must not be sent through
    // this helper.
    std::vector<std::string> replies;
    dispatcher.dispatch(std::move(r), [&](InvokeReply reply) {
      replies.push_back(testing::describe(std::move(reply)));
    });
    return replies;
  }

  std::thread worker;
};

// Access is checked before the command is looked up. `hello` from the app's page gets as far as
// "not found", while the same name from a remote page is refused by access control and learns
// nothing about whether it exists.
TEST_F(DispatcherTest, RoutesAndRefusesWithTheExactTexts) {
  const std::string remote = "https://remote.example/";
  struct Case {
    std::string command;
    std::string page;
    std::string webview;
    std::string reply;
  };
  // `plugin:app|name` is granted but no such group was added, so its error names the group. Port
  // 8081 on the same host counts as remote.
  const std::vector<Case> cases = {
      {"plugin:window|title", std::string(local_page), "main", R"(ok "title for main")"},
      // Authorization sees the whole name as received.
      {"plugin:window|title|extra", std::string(local_page), "main",
       R"(err "Command plugin:window|title|extra not allowed by ACL")"},
      {"plugin:window|close", std::string(local_page), "main",
       R"(err "Command plugin:window|close not allowed by ACL")"},
      {"plugin:window|Title", std::string(local_page), "main",
       R"(err "Command plugin:window|Title not allowed by ACL")"},
      {"plugin:app|name", std::string(local_page), "main", R"(err "plugin app not found")"},
      {"plugin:webview|internal_toggle_devtools", std::string(local_page), "main",
       R"(err "Command internal_toggle_devtools not found")"},
      {"hello", std::string(local_page), "main", R"(err "Command hello not found")"},
      {"hello", remote, "main", R"(err "Command hello not allowed by ACL")"},
      {"plugin:window|title", remote, "main",
       R"(err "Command plugin:window|title not allowed by ACL")"},
      {"plugin:window|title", "http://127.0.0.1:8081/", "main",
       R"(err "Command plugin:window|title not allowed by ACL")"},
      // The channel-data fetch command passes the gate from any origin.
      {"plugin:__weft_channel__|fetch", remote, "main", R"(err "missing channel id header")"},
      // A web view that is gone has no window label: nothing is granted.
      {"plugin:window|title", std::string(local_page), "gone",
       R"(err "Command plugin:window|title not allowed by ACL")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.page);
    // Comparing the whole list checks the number of replies as well as the text.
    EXPECT_EQ(dispatch(request(c.command, c.page, c.webview)), std::vector<std::string>{c.reply});
  }
}

// The window exists and its page is local, so its label is the only reason left for the refusal.
TEST_F(DispatcherTest, OnlyTheWindowNamedMainIsGranted) {
  host.add_window("other");
  EXPECT_EQ(dispatch(request("plugin:window|title", local_page, "other")),
            std::vector<std::string>{R"(err "Command plugin:window|title not allowed by ACL")"});
}

// A wrong key is the one case that breaks the rule of one reply: the caller hears nothing, and the
// log line must contain neither the key sent nor the expected one.
TEST_F(DispatcherTest, WrongInvokeKeyGetsNoReplyAndOneLineWithoutKeys) {
  auto r = request("plugin:window|title");
  r.invoke_key = "wrong-key";
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(dispatch(std::move(r)).empty());
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(line.find("wrong invoke key"), std::string::npos);
  // Exactly one line break shows that the drop is logged once and on a single line.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_EQ(line.find("wrong-key"), std::string::npos);
  EXPECT_EQ(line.find("right-key"), std::string::npos);
}

// Three ways a command can misbehave each end in one reply: answering twice keeps the first
// answer, dropping the responder produces a made-up error, and throwing turns the exception's text
// into the error.
TEST_F(DispatcherTest, EveryDispatchedRequestGetsExactlyOneReply) {
  EXPECT_EQ(dispatch(request("plugin:window|inner_size")),
            std::vector<std::string>{R"(ok "first")"});
  EXPECT_EQ(dispatch(request("plugin:window|outer_size")),
            std::vector<std::string>{R"(err "command outer_size ended without a reply")"});
  EXPECT_EQ(dispatch(request("plugin:window|theme")),
            std::vector<std::string>{R"(err "broken command")"});
}

// The group runs to the first bar and the command to the second; what follows is dropped, so
// `a|b|c|d` gives a and b. Routing alone uses this split, as access control compares the full
// name. Empty parts are kept, and the prefix is case sensitive.
TEST(SplitPluginCommand, GroupAndCommand) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"plugin:window|title", "window", "title"},
      {"plugin:window", "window", ""},
      {"plugin:|x", "", "x"},
      {"plugin:a|b|c|d", "a", "b"},
      {"plugin:a|", "a", ""},
  };
  for (const auto& [name, group, command] : cases) {
    const auto split = split_plugin_command(name);
    // The split is empty for names without the prefix, so it must be checked before its members
    // are read.
    ASSERT_TRUE(split) << name;
    EXPECT_EQ(split->group, group);
    EXPECT_EQ(split->command, command);
  }
  EXPECT_FALSE(split_plugin_command("Plugin:window|title"));
  EXPECT_FALSE(split_plugin_command("window|title"));
}

// The document the web view "main" shows in these tests: the senders' own origin.
constexpr std::string_view app_document = "http://127.0.0.1:8080/";

// The command goes into the URI as given, so callers write the colon and bar as %3A and %7C. The
// origin must stay the third header, because CommandSchemeEndToEnd removes it by position.
SchemeRequest scheme_request(std::string command, std::string key = "right-key") {
  SchemeRequest r;
  r.method = "POST";
  r.uri = "ipc://localhost/" + command;
  r.headers = {{"content-type", "application/json"},
               {"weft-invoke-key", std::move(key)},
               {"origin", "http://127.0.0.1:8080"},
               {"weft-callback", "5"},
               {"weft-error", "6"}};
  return r;
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// All calls append to one vector, so the position of a response tells which request it belongs to.
// Status codes report faults of the carrier, while the Weft-Response header reports how the
// command went.
TEST_F(DispatcherTest, CommandSchemeEndToEnd) {
  std::vector<SchemeResponse> responses;
  auto collect = [&](SchemeResponse response) { responses.push_back(std::move(response)); };

  handle_scheme_request(dispatcher, "main", scheme_request("plugin%3Awindow%7Ctitle"), app_document,
                        collect);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].status, 200);
  EXPECT_EQ(*responses[0].header("Weft-Response"), "ok");
  EXPECT_EQ(text_of(responses[0].body), R"("title for main")");

  // A preflight request is answered before any command is looked up: `x` does not exist, yet the
  // status is 200 with all headers allowed.
  auto options = scheme_request("x");
  options.method = "OPTIONS";
  handle_scheme_request(dispatcher, "main", options, app_document, collect);
  auto put = scheme_request("x");
  put.method = "PUT";
  handle_scheme_request(dispatcher, "main", put, app_document, collect);
  // No web view has this label, so the request fails with 500 before its command matters.
  handle_scheme_request(dispatcher, "gone", scheme_request("x"), app_document, collect);
  auto no_origin = scheme_request("x");
  // Index 2 is the origin entry in the list scheme_request() builds.
  no_origin.headers.erase(no_origin.headers.begin() + 2);
  handle_scheme_request(dispatcher, "main", no_origin, app_document, collect);
  // Here the carrier has done its part, so a refusal by access control still has status 200; the
  // error shows in the Weft-Response header and the JSON body.
  handle_scheme_request(dispatcher, "main", scheme_request("plugin%3Awindow%7Cclose"), app_document,
                        collect);
  ASSERT_EQ(responses.size(), 6u);
  EXPECT_EQ(responses[1].status, 200);
  EXPECT_EQ(*responses[1].header("Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(responses[2].status, 405);
  EXPECT_EQ(responses[3].status, 500);
  EXPECT_EQ(text_of(responses[3].body), "failed to acquire webview reference");
  EXPECT_EQ(text_of(responses[4].body), "missing Origin header");
  EXPECT_EQ(responses[5].status, 200);
  EXPECT_EQ(*responses[5].header("Weft-Response"), "error");
  EXPECT_EQ(text_of(responses[5].body), R"("Command plugin:window|close not allowed by ACL")");

  // A wrong key: no response at all.
  ::testing::internal::CaptureStderr();
  handle_scheme_request(dispatcher, "main", scheme_request("plugin%3Awindow%7Ctitle", "bad"),
                        app_document, collect);
  ::testing::internal::GetCapturedStderr();
  // The count is unchanged, so the wrong key produced neither a success nor an error response.
  EXPECT_EQ(responses.size(), 6u);
}

// The carrier adds no hop of its own: a reply given on a worker goes from there straight to
// the platform's responder, which takes it to the main thread (one hop in all).
TEST_F(DispatcherTest, RepliesFromAnotherThreadGoStraightToTheResponder) {
  std::vector<SchemeResponse> responses;
  std::thread::id replied_on;
  handle_scheme_request(dispatcher, "main", scheme_request("plugin%3Awindow%7Cscale_factor"),
                        app_document, [&](SchemeResponse response) {
                          replied_on = std::this_thread::get_id();
                          responses.push_back(std::move(response));
                        });
  // The id has to be read before join(), since a joined thread object no longer has one.
  const std::thread::id worker_id = worker.get_id();
  // Joining also makes the worker's writes to `responses` and `replied_on` visible here, so
  // neither needs a lock.
  worker.join();
  EXPECT_EQ(host.loop().pending(), 0u) << "nothing was posted to the loop";
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(replied_on, worker_id);
  EXPECT_EQ(text_of(responses[0].body), R"("from a worker")");
}

// An answer is a JSON array of a callback id and a value. Id 5 from the envelope marks success and
// id 6 an error, which is how the page tells the two apart.
TEST_F(DispatcherTest, PostedMessageEndToEnd) {
  std::vector<std::string> answers;
  const auto respond = [&answers](std::string text) { answers.push_back(std::move(text)); };
  const auto envelope = [](std::string cmd, std::string key) {
    return Json{{"cmd", cmd},         {"callback", 5},
                {"error", 6},         {"payload", Json::object()},
                {"options", nullptr}, {"__WEFT_INVOKE_KEY__", key}}
        .dump();
  };
  // The same page is passed as sender and as committed document, so the origin check passes and
  // the outcome depends on command and key.
  const auto post = [&](const std::string& text) {
    handle_posted_message(dispatcher, host, "main", local_page, text, local_page, respond);
  };
  post(envelope("plugin:window|title", "right-key"));
  post(envelope("plugin:window|close", "right-key"));
  ::testing::internal::CaptureStderr();
  post(envelope("plugin:window|title", "bad"));
  ::testing::internal::GetCapturedStderr();
  // Three messages give two answers: the one with the bad key is dropped, as on the other carrier.
  EXPECT_EQ(answers,
            (std::vector<std::string>{R"([5,"title for main"])",
                                      R"([6,"Command plugin:window|close not allowed by ACL"])"}));
  // Answers go through the responder, so nothing may be run as a script in the page.
  EXPECT_TRUE(window.page().scripts.empty());
}

// Arguments nested as deep as the limit run on both carriers; one level deeper, both refuse
// the call with the same text, and the posted message is answered rather than left pending.
TEST_F(DispatcherTest, ArgumentsNestedTooDeepAreRefusedAlikeOnBothCarriers) {
  // The arguments' JSON text, `levels` deep counting the arguments object itself. Written
  // as text: a JSON value that deep would be copied and freed recursively by the test itself.
  const auto arguments_text = [](int levels) {
    // The object itself is one level, so 128 levels need 127 brackets inside it.
    const auto depth = static_cast<std::size_t>(levels - 1);
    return R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  struct Case {
    int levels;  // of the arguments object, itself one
    std::string scheme_body;
    std::string posted_reply;
  };
  const std::string refusal = "arguments nested deeper than 128 levels";
  // 128 is the last depth accepted and 129 the first refused; 5000 shows that far deeper input
  // ends in the same refusal. The scheme carrier sends the text bare, while a posted reply carries
  // it as a JSON string under the error id.
  const std::vector<Case> cases = {
      {128, R"("title for main")", R"([5,"title for main"])"},
      {129, refusal, "[6," + Json(refusal).dump() + "]"},
      {5000, refusal, "[6," + Json(refusal).dump() + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    const std::string body = arguments_text(c.levels);
    std::vector<SchemeResponse> responses;
    SchemeRequest request = scheme_request("plugin%3Awindow%7Ctitle");
    request.body.assign(body.begin(), body.end());
    handle_scheme_request(dispatcher, "main", request, app_document, [&](SchemeResponse response) {
      responses.push_back(std::move(response));
    });
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(text_of(responses[0].body), c.scheme_body);

    std::vector<std::string> answers;
    // The envelope adds a level of its own around the payload, and that level is not counted:
    // 128-level arguments still pass although the whole text is 129 deep. It is joined as text for
    // the same reason as the arguments.
    const std::string envelope = R"({"cmd":"plugin:window|title","callback":5,"error":6,)"
                                 R"("payload":)" +
                                 body + R"(,"__WEFT_INVOKE_KEY__":"right-key"})";
    handle_posted_message(dispatcher, host, "main", local_page, envelope, local_page,
                          [&answers](std::string text) { answers.push_back(std::move(text)); });
    EXPECT_EQ(answers, std::vector<std::string>{c.posted_reply});
  }
  EXPECT_TRUE(window.page().scripts.empty()) << "nothing went to the console";
}

// A posted message is judged by the document that sent it, which must be the web view's
// committed main-frame document by origin. Same-document navigations (pushState, fragment)
// change the document's URL without a commit and keep it local.
TEST_F(DispatcherTest, PostedMessageSenderMustHaveTheCommittedDocumentsOrigin) {
  // `document` is the page that sent the message and `committed` the one the web view holds.
  // `local` says whether the granted command then runs.
  struct Case {
    std::string name;
    std::string document;
    std::string committed;
    bool local;
  };
  const std::string app = "http://127.0.0.1:8080";
  const std::string remote = "https://remote.example";
  // Two conditions must hold together: sender and committed page share an origin, and that origin
  // is the app's. A remote page matching itself meets the first but not the second. An opaque
  // document fails even against an identical URL.
  const std::vector<Case> cases = {
      {"the committed document itself", app + "/app/index.html", app + "/app/index.html", true},
      {"after pushState to another path", app + "/elsewhere/x?y=1", app + "/app/index.html", true},
      {"after a fragment change", app + "/app/index.html#section", app + "/app/index.html", true},
      {"default port written out", "http://127.0.0.1:8080/", app + "/", true},
      {"remote page while a navigation to the app is pending", remote + "/page", app + "/", false},
      {"app page after a remote page committed", app + "/app/index.html", remote + "/", false},
      {"remote page that is committed", remote + "/page", remote + "/page", false},
      {"other port of the app's host", "http://127.0.0.1:8081/", app + "/", false},
      {"other scheme", "https://127.0.0.1:8080/", app + "/", false},
      {"nothing committed yet", app + "/", "", false},
      {"unparsable committed URL", app + "/", "not a url", false},
      {"about:blank (opaque)", "about:blank", "about:blank", false},
      {"data: document (opaque)", "data:text/html,x", "data:text/html,x", false},
      {"blob: document (opaque)", "blob:" + app + "/0f0e", "blob:" + app + "/0f0e", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json envelope = {{"cmd", "plugin:window|title"},
                           {"callback", 5},
                           {"error", 6},
                           {"payload", Json::object()},
                           {"__WEFT_INVOKE_KEY__", "right-key"}};
    std::vector<std::string> answers;
    handle_posted_message(dispatcher, host, "main", c.document, envelope.dump(), c.committed,
                          [&answers](std::string text) { answers.push_back(std::move(text)); });
    // The key is right in every row, so a mismatch is answered with an access refusal under the
    // error id and not dropped in silence.
    EXPECT_EQ(answers, std::vector<std::string>{
                           c.local ? R"([5,"title for main"])"
                                   : R"([6,"Command plugin:window|title not allowed by ACL"])"});
  }
}

// Port 443 equals no port on https, host case and user info do not count, and a custom scheme
// compares like others if it has a host. URLs without a host, or of the file scheme, do not even
// match themselves.
TEST(SameOrigin, ComparesSchemeHostAndPortAndNeverMatchesAnOpaqueOrigin) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"https://app.tolvi.pro/a", "https://app.tolvi.pro/b?c#d", true},
      {"https://app.tolvi.pro:443/", "https://app.tolvi.pro/", true},
      {"https://APP.tolvi.pro/", "https://app.tolvi.pro/", true},
      {"https://user:pw@app.tolvi.pro/", "https://app.tolvi.pro/", true},
      {"weft://localhost/index.html", "weft://localhost/other", true},
      {"https://app.tolvi.pro/", "http://app.tolvi.pro/", false},
      {"https://app.tolvi.pro/", "https://app.tolvi.pro:444/", false},
      {"https://app.tolvi.pro/", "https://x.app.tolvi.pro/", false},
      {"weft://localhost/", "weft://other/", false},
      {"about:blank", "about:blank", false},
      {"data:,x", "data:,x", false},
      {"file:///tmp/a", "file:///tmp/a", false},
      {"weft:/no-host", "weft:/no-host", false},
  };
  for (const auto& [a, b, same] : cases) {
    SCOPED_TRACE(a + " / " + b);
    const auto url_a = support::Url::parse(a).value();
    const auto url_b = support::Url::parse(b).value();
    EXPECT_EQ(same_origin(url_a, url_b), same);
    // Repeating the comparison with the arguments swapped guards against a check that treats its
    // two sides differently.
    EXPECT_EQ(same_origin(url_b, url_a), same);
  }
}

// The dispatcher's head checks come before the body is parsed: a request that is dropped
// or refused never gets to a parse failure of its body.
TEST_F(DispatcherTest, CommandSchemeChecksKeyAndOriginBeforeTheBody) {
  // Returning a list lets a dropped request show up as an empty result.
  const auto send = [&](SchemeRequest r) {
    std::vector<SchemeResponse> responses;
    handle_scheme_request(
        dispatcher, "main", std::move(r), app_document,
        [&](SchemeResponse response) { responses.push_back(std::move(response)); });
    return responses;
  };
  const auto with = [](SchemeRequest r, std::string origin, std::string type, std::string body) {
    // The pairs are bound by reference, so the new values land in the request and not in copies.
    for (auto& [name, value] : r.headers) {
      if (name == "origin") value = origin;
      if (name == "content-type") value = type;
    }
    r.body.assign(body.begin(), body.end());
    return r;
  };
  const std::string app = "http://127.0.0.1:8080";
  const std::string remote = "https://remote.example";
  const std::string broken = "{broken";
  struct Case {
    std::string name;
    SchemeRequest request;
    int status;  // 0: no response at all
    std::string body;
  };
  // Column 2 is the `b` right after the opening brace. The wording is the JSON parser's own, so a
  // parser that phrases its errors differently would fail this row.
  const std::string parse_failure =
      "parse error at line 1, column 2: syntax error while parsing object key - invalid "
      "literal; last read: '{b'; expected string literal";
  // Each broken body would give a parse or content type error if it were read. Getting another
  // answer therefore proves that the key or the access check came first. The granted local rows
  // show those body errors do appear once the checks pass.
  const std::vector<Case> cases = {
      {"wrong key, broken body",
       with(scheme_request("plugin%3Awindow%7Ctitle", "bad"), app, "application/json", broken), 0,
       ""},
      {"remote, broken body",
       with(scheme_request("plugin%3Awindow%7Ctitle"), remote, "application/json", broken), 200,
       R"("Command plugin:window|title not allowed by ACL")"},
      {"remote, unknown body type",
       with(scheme_request("plugin%3Awindow%7Ctitle"), remote, "text/xml", "<x/>"), 200,
       R"("Command plugin:window|title not allowed by ACL")"},
      {"local, ungranted command, broken body",
       with(scheme_request("plugin%3Awindow%7Cclose"), app, "application/json", broken), 200,
       R"("Command plugin:window|close not allowed by ACL")"},
      {"local, granted command, broken body",
       with(scheme_request("plugin%3Awindow%7Ctitle"), app, "application/json", broken), 500,
       parse_failure},
      // The channel-data fetch reads no body, so none is parsed: it is answered from its
      // headers alone.
      {"remote channel-data fetch, broken body",
       with(scheme_request("plugin%3A__weft_channel__%7Cfetch"), remote, "application/json",
            broken),
       200, R"("missing channel id header")"},
      {"local, granted command, unknown body type",
       with(scheme_request("plugin%3Awindow%7Ctitle"), app, "text/xml", "<x/>"), 500,
       "content type text/xml is not implemented"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    // Standard error is captured for every row but examined only for the dropped request, whose
    // log line is the sole sign that it arrived.
    const auto responses = send(c.request);
    const std::string stderr_text = ::testing::internal::GetCapturedStderr();
    if (c.status == 0) {
      EXPECT_TRUE(responses.empty());
      EXPECT_NE(stderr_text.find("wrong invoke key"), std::string::npos);
      // Skips the checks below, which need a first response to exist.
      continue;
    }
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, c.status);
    EXPECT_EQ(text_of(responses[0].body), c.body);
  }
}

// A body over the bound is refused before anything else is looked at, whether the carrier
// stopped reading it or handed it over whole.
TEST_F(DispatcherTest, CommandSchemeRefusesAnOversizedBodyAtOnce) {
  // This request also has a wrong key and no headers. Either would normally lead to another
  // outcome, so getting the size refusal shows that size is judged first.
  SchemeRequest flagged = scheme_request("plugin%3Awindow%7Ctitle", "bad");
  flagged.headers.clear();
  flagged.body_too_large = true;
  SchemeRequest whole = scheme_request("plugin%3Awindow%7Ctitle");
  // One byte over the bound, without the flag: the carrier has to notice the length by itself. Key
  // and headers are good here.
  whole.body.assign(max_request_body + 1, '[');
  SchemeRequest at_bound = scheme_request("plugin%3Awindow%7Ctitle");
  // Two quotes with spaces between them form one valid JSON string of exactly the allowed length,
  // so the bound itself is the only thing that could refuse it.
  at_bound.body.assign(max_request_body, ' ');
  at_bound.body.front() = '"';
  at_bound.body.back() = '"';

  std::vector<SchemeResponse> responses;
  const auto collect = [&](SchemeResponse response) { responses.push_back(std::move(response)); };
  handle_scheme_request(dispatcher, "main", std::move(flagged), app_document, collect);
  handle_scheme_request(dispatcher, "main", std::move(whole), app_document, collect);
  handle_scheme_request(dispatcher, "main", std::move(at_bound), app_document, collect);
  ASSERT_EQ(responses.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(responses[i].status, 500) << i;
    EXPECT_EQ(*responses[i].header("Content-Type"), "text/plain") << i;
    EXPECT_EQ(text_of(responses[i].body), "request body larger than 64 MiB") << i;
    // The header marks the outcome of a command, and no command was reached.
    EXPECT_EQ(responses[i].header("Weft-Response"), nullptr) << i;
  }
  // Exactly at the bound the body is read as usual.
  EXPECT_EQ(responses[2].status, 200);
  EXPECT_EQ(text_of(responses[2].body), R"("title for main")");
}

TEST_F(DispatcherTest, PostedMessageChecksKeyAndOriginBeforeTheBody) {
  const std::string remote = "https://remote.example/";
  // The options are malformed, which only a full read of the envelope finds.
  const auto envelope = [](std::string cmd, std::string key) {
    // The header `a` has the number 1 where text is required. The envelope is still well-formed
    // JSON, so its command, key and callback ids can be read before the fault comes to light.
    return Json{{"cmd", cmd},
                {"callback", 5},
                {"error", 6},
                {"payload", Json::object()},
                {"options", {{"headers", {{"a", 1}}}}},
                {"__WEFT_INVOKE_KEY__", key}}
        .dump();
  };
  struct Case {
    std::string name;
    std::string document;
    std::string envelope;
    std::vector<std::string> answers;
    std::vector<std::string> console;
  };
  // Once admitted, the call is answered with the fault.
  const std::string options_fault = R"([6,"invalid type: integer `1`, expected a string"])";
  // Refused senders get the access text, which shows that their options were not examined. The
  // remote channel-data fetch does pass the gate and so meets the fault, because its options are
  // read; on the other carrier the broken body of the same command is ignored.
  const std::vector<Case> cases = {
      {"wrong key", std::string(local_page), envelope("plugin:window|title", "bad"), {}, {}},
      {"remote sender",
       remote,
       envelope("plugin:window|title", "right-key"),
       {R"([6,"Command plugin:window|title not allowed by ACL"])"},
       {}},
      {"ungranted command",
       std::string(local_page),
       envelope("plugin:window|close", "right-key"),
       {R"([6,"Command plugin:window|close not allowed by ACL"])"},
       {}},
      {"granted command",
       std::string(local_page),
       envelope("plugin:window|title", "right-key"),
       {options_fault},
       {}},
      {"remote channel-data fetch",
       remote,
       envelope("plugin:__weft_channel__|fetch", "right-key"),
       {options_fault},
       {}},
  };
  auto& scripts = window.page().scripts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one page, so scripts left by an earlier row would count against this one.
    scripts.clear();
    std::vector<std::string> answers;
    ::testing::internal::CaptureStderr();
    // The document is both sender and committed page, which leaves its own origin, local or
    // remote, to decide.
    handle_posted_message(dispatcher, host, "main", c.document, c.envelope, c.document,
                          [&answers](std::string text) { answers.push_back(std::move(text)); });
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(scripts, c.console);
  }
}

TEST_F(DispatcherTest, PostedMessageRefusesAnOversizedEnvelopeAtOnce) {
  auto& scripts = window.page().scripts;
  int answers = 0;
  const auto respond = [&answers](std::string) { ++answers; };
  const std::string prefix =
      R"({"cmd":"plugin:window|title","callback":5,"error":6,"__WEFT_INVOKE_KEY__":"right-key","payload":")";
  // The text is filled with x up to two characters short of the bound, and the closing quote and
  // brace then take it exactly there. The assertion below guards that sum.
  std::string text = prefix;
  text.resize(max_request_body - 2, 'x');
  text += "\"}";
  ASSERT_EQ(text.size(), max_request_body);
  handle_posted_message(dispatcher, host, "main", local_page, text, local_page, respond);
  EXPECT_EQ(answers, 1) << "a text exactly at the bound is read";
  // The extra character goes inside the payload string, so the JSON stays valid and one character
  // too long is all that is wrong.
  text.insert(prefix.size(), "y");
  handle_posted_message(dispatcher, host, "main", local_page, text, local_page, respond);
  // The count stays at 1, so the oversized envelope gets no answer under either callback id. The
  // refusal shows up as a console error in the page instead.
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(scripts,
            std::vector<std::string>{R"(console.error("request body larger than 64 MiB"))"});
}

// Whatever the grant says, a remote sender reaches nothing but the channel-data fetch.
TEST_F(DispatcherTest, RemoteSenderReachesOnlyTheChannelGroupEvenWithARemoteGrant) {
  // This refers to the object `ctx.access_control` holds now. The assignment below may free that
  // object, so `access` must not be used after it.
  const auto& access = *ctx.access_control;
  // The existing table is copied and extended, since an AccessControl is shared as const and is
  // replaced as a whole.
  context::CommandTable allowed = access.allowed();
  allowed["plugin:window|title"].push_back({.origin = context::GrantEntry::Origin::remote,
                                            .remote_url_pattern = "https://remote.example/*",
                                            .windows = {support::Glob::compile("main").value()},
                                            .webviews = {support::Glob::compile("main").value()},
                                            .scope_id = std::nullopt});
  // The arguments are built from the old object before the assignment lets go of it. All but the
  // allowed table are carried over unchanged.
  ctx.access_control = std::make_shared<const context::AccessControl>(
      access.catalogue(), std::move(allowed), access.denied(), access.frontend_location(),
      access.application_manifest());
  InvokeRequest r = request("plugin:window|title", "https://remote.example/page");
  // Proves that access control now accepts the call. Without this, a mistake in the grant would
  // make the refusal below pass for the wrong reason.
  ASSERT_TRUE(ctx.access_control->authorize(r.command, "main", "main",
                                            ctx.access_control->classify_origin(r.page_url)))
      << "the grant itself would let it through";
  EXPECT_EQ(dispatch(std::move(r)),
            std::vector<std::string>{R"(err "Command plugin:window|title not allowed by ACL")"});
  // The missing header error comes from the fetch command itself, so this request got through the
  // gate that stopped the one before.
  EXPECT_EQ(dispatch(request("plugin:__weft_channel__|fetch", "https://remote.example/page")),
            std::vector<std::string>{R"(err "missing channel id header")"});
}

}  // namespace
}  // namespace tolvi::bridge
