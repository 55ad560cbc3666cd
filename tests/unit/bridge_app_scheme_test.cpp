// The app scheme: which asset path a request URI names, the lookup order over the
// compiled-in assets, the replies, and the window origin a start URL gives.

#include "bridge/app_scheme.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "context/settings.hpp"

namespace tolvi::bridge {
namespace {

// The expected paths fit one order of steps: remove the scheme and host prefix, cut at the first
// `?` or `#`, drop one trailing slash, decode percent escapes, use index.html if nothing is left,
// then drop one leading slash. Thus a path of two slashes becomes one slash and then an empty
// string, while `/%2F` decodes to two slashes and keeps one. The prefix is compared as plain text,
// which is why `localhostile/x` gives `ile/x`.
TEST(AppSchemePath, FollowsTheRequestPathSteps) {
  struct Case {
    std::string_view uri;
    std::string path;
  };
  const Case cases[] = {
      {"weft://localhost", "index.html"},
      {"weft://localhost/", "index.html"},
      {"weft://localhost//", ""},
      {"weft://localhost/index.html", "index.html"},
      {"weft://localhost/a/b/", "a/b"},
      {"weft://localhost/a/b//", "a/b/"},
      {"weft://localhost/app.js", "app.js"},
      {"weft://localhost/with%20space/%C3%BC.css", "with space/\xC3\xBC.css"},
      {"weft://localhost/%2F", "/"},
      {"weft://localhost/a%3Fb", "a?b"},
      {"weft://localhost/page?x=1", "page"},
      {"weft://localhost/page#top", "page"},
      {"weft://localhost/page/#a?b", "page"},
      {"weft://localhost?x=/y", "index.html"},
      {"weft://other/page", "index.html"},
      {"https://localhost/page", "index.html"},
      {"", "index.html"},
      {"weft://localhostile/x", "ile/x"},
  };
  // The URI is printed on a mismatch, because the table rows have no names.
  for (const auto& c : cases) {
    EXPECT_EQ(app_scheme_path(c.uri), c.path) << c.uri;
  }
}

std::string body_text(const SchemeResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

// A failed lookup is answered with status 500 and a plain text body that names the decoded path
// without its query. The reply still carries the window origin given as third argument, so the
// page may read it, and has no content policy.
TEST(AppScheme, EmptyAssetSetAnswers500NamingTheLookedUpPath) {
  // The rows rely on this set holding no index.html, since that is the last name every lookup
  // tries.
  const context::Assets assets = context::make_assets();
  struct Case {
    std::string_view uri;
    std::string body;
  };
  const Case cases[] = {
      {"weft://localhost/", "asset not found: index.html"},
      {"weft://localhost", "asset not found: index.html"},
      {"weft://localhost/deeper/path.js?v=2", "asset not found: deeper/path.js"},
      {"weft://localhost/%3Cb%3E", "asset not found: <b>"},
  };
  for (const auto& c : cases) {
    const SchemeResponse response = serve_app_scheme(assets, c.uri, "https://app.tolvi.pro");
    EXPECT_EQ(response.status, 500) << c.uri;
    EXPECT_EQ(body_text(response), c.body) << c.uri;
    // header() gives a null pointer for an absent header. ASSERT leaves the test there, before the
    // next line would dereference it.
    ASSERT_NE(response.header("Content-Type"), nullptr);
    EXPECT_EQ(*response.header("Content-Type"), "text/plain");
    ASSERT_NE(response.header("Access-Control-Allow-Origin"), nullptr);
    EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), "https://app.tolvi.pro");
    EXPECT_EQ(response.header("Content-Security-Policy"), nullptr);
  }
}

// Each row lacks the asset that won the row before, while lower-ranked ones up to the third row
// remain as rivals. A changed order would therefore serve a different body.
TEST(AppScheme, LooksUpPathThenHtmlThenIndexThenRootIndex) {
  // One-byte bodies tell which asset was served. Static storage keeps the arrays alive for the
  // rest of the run, so an asset may refer to them.
  static const std::array<std::uint8_t, 1> one{'1'}, two{'2'}, three{'3'}, root{'R'};
  auto assets_with = [&](std::map<std::string, context::Asset, std::less<>> files) {
    return context::Assets(std::move(files));
  };
  const context::Asset plain{"text/plain", one, {}};
  // Only this asset has an entry in its third member; the last check of the test looks for that
  // text in the policy header.
  const context::Asset html{"text/html", two, {"'sha256-abc'"}};
  const context::Asset index{"text/html", three, {}};
  const context::Asset root_index{"text/html", root, {}};
  struct Case {
    const char* name;
    context::Assets assets;
    std::string uri;
    std::string body;
    std::string content_type;
  };
  // The first row also asks with a trailing slash, which is dropped before the lookup, so `docs/`
  // still finds `docs`.
  const Case cases[] = {
      {"the path itself first",
       assets_with({{"docs", plain}, {"docs.html", html}, {"docs/index.html", index}}),
       "weft://localhost/docs/", "1", "text/plain"},
      {"then the path with .html",
       assets_with({{"docs.html", html}, {"docs/index.html", index}, {"index.html", root_index}}),
       "weft://localhost/docs", "2", "text/html"},
      {"then the folder's index.html",
       assets_with({{"docs/index.html", index}, {"index.html", root_index}}),
       "weft://localhost/docs", "3", "text/html"},
      {"last the root index.html", assets_with({{"index.html", root_index}}),
       "weft://localhost/missing/page", "R", "text/html"},
  };
  for (const auto& c : cases) {
    // The text "null" is what window_origin() gives for an opaque origin, and it must come back
    // unchanged in the header.
    const SchemeResponse response = serve_app_scheme(c.assets, c.uri, "null");
    EXPECT_EQ(response.status, 200) << c.name;
    EXPECT_EQ(body_text(response), c.body) << c.name;
    ASSERT_NE(response.header("Content-Type"), nullptr) << c.name;
    EXPECT_EQ(*response.header("Content-Type"), c.content_type) << c.name;
    ASSERT_NE(response.header("Access-Control-Allow-Origin"), nullptr) << c.name;
    EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), "null") << c.name;
  }

  // The asset is found through the .html step, so the policy must belong to the asset that was
  // served and not to the name in the request.
  const SchemeResponse with_policy =
      serve_app_scheme(assets_with({{"docs.html", html}}), "weft://localhost/docs", "null");
  ASSERT_NE(with_policy.header("Content-Security-Policy"), nullptr);
  EXPECT_NE(with_policy.header("Content-Security-Policy")->find("'sha256-abc'"), std::string::npos);
}

// Path, query, fragment and user info are dropped, and so is port 443 on https because it is the
// default; 8443 stays. The data, about, file and app scheme URLs have no origin to give, so they
// yield "null".
TEST(WindowOrigin, IsSchemeHostAndExplicitPortOrNull) {
  struct Case {
    std::string_view url;
    std::string origin;
  };
  const Case cases[] = {
      {"https://app.tolvi.pro/", "https://app.tolvi.pro"},
      {"https://app.tolvi.pro/deep/page?q=1#f", "https://app.tolvi.pro"},
      {"https://app.tolvi.pro:443/", "https://app.tolvi.pro"},
      {"https://app.tolvi.pro:8443/", "https://app.tolvi.pro:8443"},
      {"http://127.0.0.1:41234/index.html", "http://127.0.0.1:41234"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"https://user:pw@example.com/", "https://example.com"},
      {"data:text/html,<p>hi</p>", "null"},
      {"about:blank", "null"},
      {"weft://localhost/index.html", "null"},
      {"file:///tmp/index.html", "null"},
  };
  for (const auto& c : cases) {
    const auto url = support::Url::parse(c.url);
    // Even the rows expecting "null" must parse, which shows that the answer comes from
    // window_origin() and not from a bad URL.
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(window_origin(*url), c.origin) << c.url;
  }
}

}  // namespace
}  // namespace tolvi::bridge
