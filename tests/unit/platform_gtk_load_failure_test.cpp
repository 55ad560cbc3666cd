// Which failed main-frame loads bring one of the window's own pages, and which page: every
// failure does but a cancelled load and one that the window's own policies stopped; network
// failures say what went wrong with the connection, the rest get the general page. No display
// needed.

#include "platform/gtk/load_failure.hpp"

#include <gtest/gtest.h>

#include <libsoup/soup.h>

#include <optional>
#include <string>

namespace tolvi::platform::gtk {
namespace {

struct Case {
  const char* name;
  GQuark domain;
  int code;
  bool shows_page;
  std::optional<ConnectionProblem> problem;  // nothing: the general page (when one is shown)
};

TEST(LoadFailure, EveryFailureButCancellationsAndPolicyDecisionsShowsAPage) {
  const Case cases[] = {
      {"cancelled (GIO)", G_IO_ERROR, G_IO_ERROR_CANCELLED, false, std::nullopt},
      {"cancelled (WebKit)", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false,
       std::nullopt},
      {"stopped by a policy decision", WEBKIT_POLICY_ERROR,
       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false, std::nullopt},
      {"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true, ConnectionProblem::refused},
      {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true, ConnectionProblem::timed_out},
      {"name not found", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true,
       ConnectionProblem::host_not_found},
      {"transport", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, true,
       ConnectionProblem::failed},
      {"too many redirects", SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, true,
       std::nullopt},
      {"not HTTP", SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING, true, std::nullopt},
      {"bad encoding", SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_ENCODING, true, std::nullopt},
      {"unknown scheme", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, true,
       std::nullopt},
      {"type cannot be shown", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, true,
       std::nullopt},
      {"restricted port", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GError* error = g_error_new_literal(c.domain, c.code, c.name);
    EXPECT_EQ(shows_failure_page(error), c.shows_page);
    if (c.shows_page) {
      EXPECT_EQ(connection_problem(error, true), c.problem);
    }
    g_error_free(error);
  }
}

TEST(LoadFailure, WithoutNetworkAFailureThatCouldMeanNoNetworkSaysSo) {
  GError* unresolved = g_error_new_literal(G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "");
  GError* refused = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "");
  EXPECT_EQ(connection_problem(unresolved, false), ConnectionProblem::offline);
  EXPECT_EQ(connection_problem(refused, false), ConnectionProblem::refused);
  g_error_free(unresolved);
  g_error_free(refused);
}

}  // namespace
}  // namespace tolvi::platform::gtk
