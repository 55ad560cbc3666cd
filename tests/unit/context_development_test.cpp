// The context of a development build beside the release build's: what the window loads, the
// application's own address (and so which pages the grant covers), the identifier its data
// folders and single-instance name come from, and the window title.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/context.hpp"

namespace tolvi::context {
namespace {

support::Url url(std::string_view text) { return support::Url::parse(text).value(); }

struct Build {
  const char* name;
  Context context;
  std::string loads;        // the main window's address
  std::string own_address;  // app_address
  std::string identifier;
  std::string title;
  bool development;
};

std::vector<Build> builds() {
  std::vector<Build> list;
  list.push_back({"release", make_context(), "https://app.tolvi.pro/", "https://app.tolvi.pro/",
                  "com.quenvar.tolvipro.desktop", "Tolvi PRO", false});
  list.push_back({"development", make_development_context("http://localhost:5173/"),
                  "http://localhost:5173/", "http://localhost:5173/",
                  "com.quenvar.tolvipro.desktop.dev", "Tolvi PRO (development build)", true});
  return list;
}

TEST(DevelopmentContext, WhatEachBuildLoadsAndIsKnownBy) {
  for (const Build& build : builds()) {
    SCOPED_TRACE(build.name);
    const Config& config = build.context.config;
    EXPECT_EQ(is_development_build(build.context), build.development);
    ASSERT_EQ(config.app.windows.size(), 1u);
    const WindowConfig& main = config.app.windows.front();
    ASSERT_NE(main.url.external_url(), nullptr);
    EXPECT_EQ(main.url.external_url()->href(), build.loads);
    EXPECT_EQ(main.title, build.title);
    EXPECT_EQ(app_address(config).href(), build.own_address);
    EXPECT_EQ(config.identity.identifier, build.identifier);
    EXPECT_EQ(config.build.dev_url.has_value(), build.development);
    // The frontend location is the hosted address in both.
    ASSERT_NE(config.build.frontend_address(), nullptr);
    EXPECT_EQ(config.build.frontend_address()->href(), "https://app.tolvi.pro/");
    // Everything else of the identity stays.
    EXPECT_EQ(config.identity.product_name, "Tolvi PRO");
    EXPECT_EQ(build.context.package_info.name, "Tolvi PRO");
    // The web view's devtools field stays absent: the build's default decides.
    EXPECT_FALSE(main.devtools.has_value());
  }
}

// The grant follows the application's own address: a development build's pages are local
// and the hosted application is one remote site among others; a release build the reverse.
TEST(DevelopmentContext, TheOwnOriginIsTheDevelopmentAddressOnlyInADevelopmentBuild) {
  struct Case {
    const char* page;
    bool local_in_release;
    bool local_in_development;
  };
  const Case cases[] = {
      {"http://localhost:5173/", false, true},
      {"http://localhost:5173/settings/profile?tab=2#top", false, true},
      {"http://localhost:5174/", false, false},
      {"https://localhost:5173/", false, false},
      {"https://app.tolvi.pro/", true, false},
      {"https://app.tolvi.pro/reports", true, false},
  };
  const Context release = make_context();
  const Context development = make_development_context("http://localhost:5173/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(release.access_control->classify_origin(url(c.page)).local, c.local_in_release);
    EXPECT_EQ(development.access_control->classify_origin(url(c.page)).local,
              c.local_in_development);
  }
}

}  // namespace
}  // namespace tolvi::context
