#include "context/access_control.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/context.hpp"
#include "context/grant.hpp"

namespace tolvi::context {
namespace {

support::Url url(std::string_view text) {
  auto parsed = support::Url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(support::Url{});
}

class AuthorizationTest : public testing::Test {
 protected:
  const Context context = make_context();
  const AccessControl& access = *context.access_control;
};

TEST_F(AuthorizationTest, ClassifiesPageOrigins) {
  struct Case {
    const char* page;
    bool local;
  };
  const Case cases[] = {
      // The hosted application at any path, query or fragment.
      {"https://app.tolvi.pro/", true},
      {"https://app.tolvi.pro", true},
      {"https://app.tolvi.pro/projects/42/board?tab=files&x=1#card-7", true},
      {"https://app.tolvi.pro:443/explicit-default-port", true},
      {"https://APP.Tolvi.PRO/upper-case-host", true},
      {"https://user:secret@app.tolvi.pro/with-credentials", true},
      // Same host over http, another port, other hosts.
      {"http://app.tolvi.pro/", false},
      {"https://app.tolvi.pro:8443/", false},
      {"https://app.tolvi.pro:80/", false},
      {"wss://app.tolvi.pro/", false},
      {"https://tolvi.pro/", false},
      {"https://www.app.tolvi.pro/", false},
      {"https://app.tolvi.pro.example.com/", false},
      {"https://example.com/?next=https://app.tolvi.pro/", false},
      // IP hosts.
      {"https://127.0.0.1/", false},
      {"https://[::1]/", false},
      {"weft://127.0.0.1/", false},
      {"weft://[::1]/", false},
      // The shell's own asset origin.
      {"weft://localhost/", true},
      {"weft://localhost/index.html?x#y", true},
      {"weft://localhost.example/", false},
      {"weft://other/", false},
      // A port makes another origin than the asset origin's (found by fuzz_url_origin).
      {"weft://localhost:8080/", false},
      {"weft://localhost:0/index.html", false},
      {"http://localhost/", false},
      // Custom schemes the application did not register, and local documents.
      {"ipc://localhost/plugin%3Awindow%7Ctitle", false},
      {"myapp://app.tolvi.pro/", false},
      {"about:blank", false},
      {"data:text/html,hello", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const RequestOrigin origin = access.classify_origin(url(c.page));
    EXPECT_EQ(origin.local, c.local);
    if (c.local) {
      EXPECT_FALSE(origin.url.has_value());
    } else {
      ASSERT_TRUE(origin.url.has_value());
      EXPECT_EQ(origin.url->href(), url(c.page).href());
    }
  }
}

TEST_F(AuthorizationTest, RegisteredCustomSchemesAreLocal) {
  const std::vector<std::string> schemes = {"myapp"};
  EXPECT_TRUE(access.classify_origin(url("myapp://anything/"), schemes).local);
  EXPECT_FALSE(access.classify_origin(url("otherapp://anything/"), schemes).local);
}

// One request: page, labels and command; the outcome of the gate and, when dispatched, the
// number of grant entries that travel with it.
struct RequestCase {
  const char* page;
  const char* window;
  const char* webview;
  const char* command;
  bool dispatched;
  std::size_t entries;
};

constexpr const char* hosted = "https://app.tolvi.pro/dashboard?view=week#today";
TEST_F(AuthorizationTest, AuthorizesAndGatesRequests) {
  const RequestCase cases[] = {
      // Granted commands from the hosted application in window "main".
      {hosted, "main", "main", "plugin:window|set_title", true, 1},
      {hosted, "main", "main", "plugin:window|title", true, 2},
      {hosted, "main", "main", "plugin:app|weft_version", true, 2},
      {hosted, "main", "main", "plugin:menu|popup", true, 1},
      {hosted, "main", "other-view", "plugin:webview|webview_size", true, 2},
      {"weft://localhost/", "main", "main", "plugin:event|listen", true, 2},
      // Catalogued but not granted, or not catalogued at all.
      {hosted, "main", "main", "plugin:window|close", false, 0},
      {hosted, "main", "main", "plugin:window|set_size", false, 0},
      {hosted, "main", "main", "plugin:webview|create_webview_window", false, 0},
      {hosted, "main", "main", "plugin:app|app_hide", false, 0},
      {hosted, "main", "main", "plugin:dialog|open", false, 0},
      {hosted, "main", "main", "plugin:", false, 0},
      // Near misses of granted names.
      {hosted, "main", "main", "plugin:window|Title", false, 0},
      {hosted, "main", "main", "plugin:Window|title", false, 0},
      {hosted, "main", "main", "plugin:window|title ", false, 0},
      {hosted, "main", "main", "plugin:window|title\n", false, 0},
      {hosted, "main", "main", "plugin:window|title\t", false, 0},
      // Window labels other than "main" get nothing.
      {hosted, "Main", "Main", "plugin:window|title", false, 0},
      {hosted, "", "", "plugin:window|title", false, 0},
      {hosted, "main2", "main", "plugin:window|title", false, 0},
      {hosted, "main ", "main", "plugin:window|title", false, 0},
      {hosted, "mai", "main", "plugin:window|title", false, 0},
      // A local command without the "plugin:" prefix goes on to the application's own
      // dispatch, whatever the table holds (a differently cased or indented prefix is no
      // prefix; that dispatch serves no such command).
      {hosted, "main", "main", "my_command", true, 0},
      {hosted, "Main", "x", "my_command", true, 0},
      {hosted, "main", "main", "PLUGIN:window|title", true, 0},
      {hosted, "main", "main", " plugin:window|title", true, 0},
      // Remote pages are granted nothing.
      {"http://app.tolvi.pro/", "main", "main", "plugin:window|title", false, 0},
      {"https://app.tolvi.pro:8443/", "main", "main", "plugin:window|set_title", false, 0},
      {"https://example.com/", "main", "main", "plugin:app|version", false, 0},
      {"https://example.com/", "main", "main", "my_command", false, 0},
      {"https://127.0.0.1/", "main", "main", "plugin:window|title", false, 0},
      // The channel-data fetch command always passes the gate.
      {hosted, "main", "main", "plugin:__weft_channel__|fetch", true, 0},
      {"https://example.com/", "main", "main", "plugin:__weft_channel__|fetch", true, 0},
      {"http://app.tolvi.pro/", "other", "", "plugin:__weft_channel__|fetch", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " [" + c.window + "/" + c.webview + "] " + c.command);
    const RequestOrigin origin = access.classify_origin(url(c.page));
    const auto authorized = access.authorize(c.command, c.window, c.webview, origin);
    const auto result = access.check(c.command, c.window, c.webview, origin);
    EXPECT_EQ(result.has_value(), c.dispatched);
    if (result) {
      EXPECT_EQ(result->size(), c.entries);
      EXPECT_EQ(authorized.has_value(), c.entries > 0);
      if (authorized) {
        EXPECT_EQ(*authorized, *result);
      }
    } else {
      EXPECT_FALSE(authorized.has_value());
      EXPECT_EQ(result.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

TEST_F(AuthorizationTest, RefusalTextNamesTheCommandAsReceived) {
  const RequestOrigin local{.local = true, .url = std::nullopt};
  EXPECT_EQ(access.check("plugin:window|close", "main", "main", local).error(),
            "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(not_allowed_message("plugin:x|y"), "Command plugin:x|y not allowed by ACL");
}

TEST_F(AuthorizationTest, EntriesComeBackAsCopiesInTableOrder) {
  const RequestOrigin local{.local = true, .url = std::nullopt};
  const auto entries = access.authorize("plugin:window|title", "main", "main", local);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(*entries, access.allowed().at("plugin:window|title"));
  EXPECT_NE(&entries->front(), &access.allowed().at("plugin:window|title").front());
}

// Tables that this program's grant does not produce (denied commands, remote entries, web-view
// patterns, the application-manifest flag) still follow the authorization rules.
class GeneralAuthorizationTest : public testing::Test {
 protected:
  static AccessControl make(bool application_manifest) {
    const Catalogue catalogue = make_catalogue();
    ResolvedGrant local = resolve_grant(
        catalogue, Grant{.windows = {"main"},
                         .webviews = {"panel-*"},
                         .local = true,
                         .remote_urls = {},
                         .permissions = {"core:window:allow-close", "core:window:allow-hide"}});
    const ResolvedGrant remote = resolve_grant(
        catalogue, Grant{.windows = {"main"},
                         .webviews = {},
                         .local = false,
                         .remote_urls = {"https://partner.example/*"},
                         .permissions = {"core:window:allow-show", "core:window:deny-hide"}});
    local.allowed.insert(remote.allowed.begin(), remote.allowed.end());
    return AccessControl(make_catalogue(), std::move(local.allowed), remote.denied,
                         url("https://app.tolvi.pro/"), application_manifest);
  }
};

TEST_F(GeneralAuthorizationTest, AppliesDeniedEntriesRemotePatternsAndWebviewPatterns) {
  const AccessControl access = make(false);
  const RequestOrigin local{.local = true, .url = std::nullopt};
  const RequestOrigin partner = access.classify_origin(url("https://partner.example/page"));
  const RequestOrigin stranger = access.classify_origin(url("https://stranger.example/page"));
  ASSERT_FALSE(partner.local);

  // A web-view pattern match suffices even when the window label does not match.
  EXPECT_TRUE(access.authorize("plugin:window|close", "other", "panel-left", local));
  EXPECT_FALSE(access.authorize("plugin:window|close", "other", "sidebar", local));
  // Remote entries match only remote requests whose page matches their pattern.
  EXPECT_TRUE(access.authorize("plugin:window|show", "main", "main", partner));
  EXPECT_FALSE(access.authorize("plugin:window|show", "main", "main", stranger));
  EXPECT_FALSE(access.authorize("plugin:window|show", "main", "main", local));
  EXPECT_FALSE(access.authorize("plugin:window|close", "main", "main", partner));
  // A matching denied entry wins over the allowed table; a non-matching one does not.
  EXPECT_FALSE(access.authorize("plugin:window|hide", "main", "main", partner));
  EXPECT_TRUE(access.authorize("plugin:window|hide", "main", "main", local));
}

TEST_F(GeneralAuthorizationTest, ApplicationManifestMakesEveryRequestSubject) {
  const RequestOrigin local{.local = true, .url = std::nullopt};
  EXPECT_TRUE(make(false).check("my_command", "main", "main", local).has_value());
  const AccessControl strict = make(true);
  EXPECT_TRUE(strict.application_manifest());
  EXPECT_EQ(strict.check("my_command", "main", "main", local).error(),
            "Command my_command not allowed by ACL");
  EXPECT_TRUE(strict.check(channel_fetch_command, "main", "main", local).has_value());
}

}  // namespace
}  // namespace tolvi::context
