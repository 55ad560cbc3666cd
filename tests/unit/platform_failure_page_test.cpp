// The pages shown in place of the hosted application: what they say, in which colours, and
// that nothing from the failing address can change the markup.

#include "platform/failure_page.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvi::platform {
namespace {

FailurePage connection(ConnectionProblem problem, std::string host = "app.example.com") {
  return {.kind = FailurePage::Kind::connection,
          .address = "https://" + host + "/",
          .host = host,
          .connection = problem};
}

// The host is fixed, so the certificate cases differ in their problem flags alone.
FailurePage certificate(CertificateProblems problems) {
  return {.kind = FailurePage::Kind::certificate,
          .address = "https://app.example.com/",
          .host = "app.example.com",
          .certificate = problems};
}

// Covers how the texts are chosen. Being offline gives a heading without the host, and an empty
// host turns into "the server" or "the page". Several certificate flags give one sentence each,
// while no flag at all still gives one, that the certificate could not be checked. A load failure
// lists no problems: its reason is not among these texts but is rendered as a separate line, which
// the next test checks.
TEST(FailureTexts, SayWhatFailedInPlainWords) {
  struct Case {
    FailurePage page;
    std::string heading;
    std::vector<std::string> problems;
    std::string button;
  };
  const std::vector<Case> cases = {
      {connection(ConnectionProblem::offline),
       "No network connection",
       {"This computer is not connected to a network."},
       "Retry"},
      {connection(ConnectionProblem::host_not_found),
       "Can't reach app.example.com",
       {"The address app.example.com could not be found."},
       "Retry"},
      {connection(ConnectionProblem::refused),
       "Can't reach app.example.com",
       {"The server at app.example.com refused the connection."},
       "Retry"},
      {connection(ConnectionProblem::timed_out),
       "Can't reach app.example.com",
       {"The server at app.example.com did not answer in time."},
       "Retry"},
      {connection(ConnectionProblem::failed, ""),
       "Can't reach the server",
       {"The connection to the server failed."},
       "Retry"},
      {certificate({.untrusted = true}),
       "Can't connect securely to app.example.com",
       {"The certificate is not trusted."},
       "Retry"},
      {certificate({.untrusted = true, .wrong_host = true, .expired = true}),
       "Can't connect securely to app.example.com",
       {"The certificate is not trusted.", "The certificate is made out for a different address.",
        "The certificate has expired."},
       "Retry"},
      {certificate({.not_yet_valid = true, .revoked = true, .insecure = true}),
       "Can't connect securely to app.example.com",
       {"The certificate is not valid yet.", "The certificate has been revoked.",
        "The certificate uses a method that is no longer safe."},
       "Retry"},
      {certificate({.handshake = true}),
       "Can't connect securely to app.example.com",
       {"A secure connection could not be set up."},
       "Retry"},
      {certificate({}),
       "Can't connect securely to app.example.com",
       {"The certificate could not be checked."},
       "Retry"},
      {FailurePage{.kind = FailurePage::Kind::load,
                   .address = "https://app.example.com/",
                   .host = "app.example.com",
                   .reason = "Could not parse HTTP response"},
       "Tolvi PRO could not load app.example.com",
       {},
       "Retry"},
      {FailurePage{.kind = FailurePage::Kind::load, .address = "data:,"},
       "Tolvi PRO could not load the page",
       {},
       "Retry"},
      {FailurePage{.kind = FailurePage::Kind::crash, .address = "https://app.example.com/"},
       "The page stopped working",
       {"It closed unexpectedly several times in a short while, so Tolvi PRO stopped reloading "
        "it."},
       "Reload"},
  };
  for (const Case& c : cases) {
    // Several cases share a heading, so the trace narrows a failure down to a group of cases and
    // not always to one.
    SCOPED_TRACE(c.heading);
    const FailureTexts texts = failure_texts(c.page, "Tolvi PRO");
    EXPECT_EQ(texts.heading, c.heading);
    // Comparing whole vectors fixes the order and number of the sentences as well: untrusted,
    // wrong host and expired must come out in that order.
    EXPECT_EQ(texts.problems, c.problems);
    EXPECT_EQ(texts.button, c.button);
    // The hint's wording is left free here, but it must contain the product name passed to
    // failure_texts.
    EXPECT_NE(texts.hint.find("Tolvi PRO"), std::string::npos) << texts.hint;
  }
}

// Renders three pages: a connection failure with an icon on a dark background, a certificate
// failure with neither icon nor colour given, and a load failure with a reason.
TEST(FailurePage, RendersTheWindowColoursTheProductAndTheRetryAddress) {
  const PageStyle style{.product_name = "Tolvi PRO",
                        .background = {4, 5, 6},
                        .icon_uri = "data:image/png;base64,AAAA"};
  // Colour parts are written as two hex digits each, so {4, 5, 6} must become #040506. The
  // apostrophe of "Can't" is expected as &#39; because the texts are escaped too.
  const std::string html = render_failure_page(connection(ConnectionProblem::refused), style);
  for (const std::string expected :
       {"background: #040506;", "color: #e8eaed;", "<title>Tolvi PRO</title>",
        "<p class=\"product\">Tolvi PRO</p>", "<h1>Can&#39;t reach app.example.com</h1>",
        "<li>The server at app.example.com refused the connection.</li>",
        "data-address=\"https://app.example.com/\"", ">Retry</button>", "data-kind=\"connection\"",
        "<img class=\"icon\" alt=\"\" src=\"data:image/png;base64,AAAA\">",
        // The icon's edge and glow, in light colours on the dark background.
        "drop-shadow(0 0 1px #9aa0a6)", "drop-shadow(0 0 14px #e8eaed40)",
        "content=\"default-src 'none';"}) {
    EXPECT_NE(html.find(expected), std::string::npos) << expected;
  }
  // This works as a check for unfilled markers because no value passed in here contains braces
  // itself.
  EXPECT_EQ(html.find("{{"), std::string::npos) << "a marker was left in the page";

  // Without an icon address the page must have no img element at all, and the empty background
  // must come out as white with dark text.
  const std::string plain = render_failure_page(
      certificate({.untrusted = true}), PageStyle{.product_name = "Tolvi PRO", .background = {}});
  EXPECT_EQ(plain.find("<img"), std::string::npos);
  EXPECT_NE(plain.find("background: #ffffff;"), std::string::npos);
  EXPECT_NE(plain.find("color: #1f2328;"), std::string::npos);
  EXPECT_NE(plain.find("data-kind=\"certificate\""), std::string::npos);
  // The detail line belongs to a failure with a reason; this page has none, so the element must be
  // missing and not just empty.
  EXPECT_EQ(plain.find("class=\"detail\""), std::string::npos);

  // The general page: the engine's reason, escaped, in a line of its own.
  const std::string general =
      render_failure_page(FailurePage{.kind = FailurePage::Kind::load,
                                      .address = "https://app.example.com/",
                                      .host = "app.example.com",
                                      .reason = "Load cannot follow more than 20 <redirections>"},
                          style);
  for (const std::string expected :
       {"data-kind=\"load\"", "<h1>Tolvi PRO could not load app.example.com</h1>",
        "<p class=\"detail\">Load cannot follow more than 20 &lt;redirections&gt;</p>",
        ">Retry</button>"}) {
    EXPECT_NE(general.find(expected), std::string::npos) << expected;
  }
}

// The answer depends on the kind alone: a connection page retries by itself whichever
// ConnectionProblem it reports.
TEST(FailurePage, OnlyConnectionAndGeneralPagesRetryByThemselves) {
  EXPECT_TRUE(retries_by_itself(FailurePage::Kind::connection));
  EXPECT_TRUE(retries_by_itself(FailurePage::Kind::load));
  EXPECT_FALSE(retries_by_itself(FailurePage::Kind::certificate));
  EXPECT_FALSE(retries_by_itself(FailurePage::Kind::crash));
}

// Uses two sorts of hostile input: HTML markup, which must be escaped, and the template's own
// {{...}} markers, which must come through as plain text.
TEST(FailurePage, NothingFromTheFailingAddressOrTheNameBecomesMarkup) {
  FailurePage page = connection(ConnectionProblem::refused, "<b>{{kind}}</b>");
  // Replaces the address that connection() built from the host. The quote and bracket at its start
  // would end the data-address attribute and its tag if they were written unescaped.
  page.address = "https://x/\"><script>alert(1)</script>{{icon}}";
  const std::string html =
      render_failure_page(page, PageStyle{.product_name = "A & <B>", .background = {}});
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  // The marker must survive as typed. If inserted values were searched for markers again, {{kind}}
  // inside the host would turn into "connection".
  EXPECT_NE(html.find("&lt;b&gt;{{kind}}&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(html.find("data-address=\"https://x/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"
                      "{{icon}}\""),
            std::string::npos);
  // The ampersand is escaped once: "A & <B>" gives "A &amp; &lt;B&gt;", and escaping the result
  // again would turn &lt; into &amp;lt;.
  EXPECT_NE(html.find("<title>A &amp; &lt;B&gt;</title>"), std::string::npos);
}

// Light text is expected on the two dark backgrounds and dark text on the two light ones. The blue
// and the yellow show that the choice also holds for colours that are not near black or white.
TEST(FailurePage, TextContrastsWithTheBackground) {
  struct Case {
    Rgb background;
    Rgb text;
  };
  const Case cases[] = {
      {{4, 5, 6}, {0xe8, 0xea, 0xed}},
      {{0x1e, 0x3a, 0x8a}, {0xe8, 0xea, 0xed}},  // dark blue
      {{255, 255, 255}, {0x1f, 0x23, 0x28}},
      {{0xff, 0xe0, 0x66}, {0x1f, 0x23, 0x28}},  // light yellow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(css_colour(c.background));
    const Palette palette = palette_for(c.background);
    EXPECT_EQ(palette.text, c.text);
    // The button is filled with the text colour, so it stands out from the background as the text
    // does.
    EXPECT_EQ(palette.button, c.text);
    // Asks just for a different colour: a label in the button's own colour could not be seen.
    EXPECT_NE(palette.button_text, palette.button);
  }
}

}  // namespace
}  // namespace tolvi::platform
