#include "support/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvi::support {
namespace {

using nlohmann::json;

json load_json(const std::string& name) {
  const std::string path = std::string(TOLVI_WPT_DIR) + "/" + name;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return json::array();
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return json::parse(text);
}

// A case of the shared data that is known to fail, with the reason. The test fails when an
// unlisted case fails and when a listed case starts to pass.
struct KnownFailure {
  std::string input;
  std::optional<std::string> base;
  const char* reason;
};

using CaseKey = std::pair<std::string, std::optional<std::string>>;

const std::vector<KnownFailure> kUrlTestDataKnownFailures = {};

// libidn2's UTS #46 mapping table predates Unicode 15.1: these code points are disallowed
// there but mapped or ignored by the current table.
constexpr const char* kIdn2OldTable = "libidn2's UTS #46 table predates Unicode 15.1";

const std::vector<KnownFailure> kToAsciiKnownFailures = {
    {"look\u180Eout.net", std::nullopt, kIdn2OldTable},
    {"look\u206Bout.net", std::nullopt, kIdn2OldTable},
    {"\u04C0.com", std::nullopt, kIdn2OldTable},
    {"\u2183.com", std::nullopt, kIdn2OldTable},
    {"\U0002F868.com", std::nullopt, kIdn2OldTable},
};

std::set<CaseKey> keys_of(const std::vector<KnownFailure>& list) {
  std::set<CaseKey> keys;
  for (const auto& entry : list) keys.emplace(entry.input, entry.base);
  return keys;
}

std::string describe(const CaseKey& key) {
  std::string text = "input " + json(key.first).dump();
  if (key.second) text += " base " + json(*key.second).dump();
  return text;
}

// Compares one parsed URL against the expected members of a data object; returns the
// mismatches as text (empty when all match).
std::string compare_url(const Url& url, const json& expected) {
  std::ostringstream mismatches;
  const std::pair<const char*, std::string> actual[] = {
      {"href", url.href()},         {"protocol", url.protocol()}, {"username", url.username()},
      {"password", url.password()}, {"host", url.host()},         {"hostname", url.hostname()},
      {"port", url.port()},         {"pathname", url.pathname()}, {"search", url.search()},
      {"hash", url.hash()},         {"origin", url.origin()},
  };
  for (const auto& [member, value] : actual) {
    if (!expected.contains(member)) continue;  // "origin" is absent for some cases
    const std::string want = expected[member].get<std::string>();
    if (value != want) {
      mismatches << " " << member << ": got " << json(value).dump() << " want " << json(want).dump()
                 << ";";
    }
  }
  return mismatches.str();
}

// Cases that failed, each with what went wrong (a case may appear twice in the data).
using Failures = std::vector<std::pair<CaseKey, std::string>>;

void check_known_failures(const char* data, int total, const Failures& failed,
                          const std::vector<KnownFailure>& known) {
  const std::set<CaseKey> known_keys = keys_of(known);
  std::set<CaseKey> failed_keys;
  for (const auto& [key, message] : failed) {
    failed_keys.insert(key);
    if (!known_keys.contains(key)) ADD_FAILURE() << data << ": " << describe(key) << ":" << message;
  }
  for (const auto& key : known_keys) {
    if (!failed_keys.contains(key)) {
      ADD_FAILURE() << data << ": listed as a known failure but passes: " << describe(key);
    }
  }
  const int passed = total - static_cast<int>(failed.size());
  std::cout << data << ": " << passed << " of " << total << " cases pass\n";
  testing::Test::RecordProperty(std::string(data) + "_passed", passed);
  testing::Test::RecordProperty(std::string(data) + "_total", total);
}

// Every case of the web-platform-tests URL parsing data.
TEST(UrlTestData, EveryCaseMatches) {
  const json data = load_json("urltestdata.json");
  int total = 0;
  Failures failed;
  for (const json& test : data) {
    if (!test.is_object()) continue;  // comments
    ++total;
    CaseKey key{test["input"].get<std::string>(), std::nullopt};
    if (test.contains("base") && !test["base"].is_null()) key.second = test["base"];

    std::optional<std::expected<Url, UrlError>> base;
    if (key.second) base = Url::parse(*key.second);
    const bool base_failed = base && !base->has_value();
    const auto url = base_failed
                         ? std::expected<Url, UrlError>(std::unexpected(UrlError{"invalid base"}))
                         : Url::parse(key.first, base ? &**base : nullptr);

    const bool want_failure = test.value("failure", false);
    if (want_failure) {
      if (url) failed.emplace_back(key, " parsed as " + url->href() + ", want failure");
      continue;
    }
    if (!url) {
      failed.emplace_back(key, " failed to parse");
      continue;
    }
    std::string mismatches = compare_url(*url, test);
    // Serializing and parsing again must give the same URL, component by component.
    const auto again = Url::parse(url->href());
    if (!again) {
      mismatches += " href does not parse again;";
    } else {
      const std::string drift = compare_url(*again, test);
      if (!drift.empty()) mismatches += " parsed again:" + drift;
    }
    if (!mismatches.empty()) failed.emplace_back(key, mismatches);
  }
  EXPECT_GT(total, 800);
  check_known_failures("urltestdata", total, failed, kUrlTestDataKnownFailures);
}

// Every case of the web-platform-tests host-to-ASCII data, both through the URL parser (as a
// host of an https URL) and through domain_to_ascii directly.
TEST(ToAsciiData, EveryCaseMatches) {
  const json data = load_json("toascii.json");
  int total = 0;
  Failures failed;
  for (const json& test : data) {
    if (!test.is_object()) continue;
    ++total;
    const std::string input = test["input"].get<std::string>();
    const std::optional<std::string> output =
        test["output"].is_null() ? std::nullopt
                                 : std::optional<std::string>(test["output"].get<std::string>());
    std::string message;

    const auto url = Url::parse("https://" + input + "/x");
    if (!output) {
      if (url) message += " URL parsed as " + url->href() + ", want failure;";
    } else if (!url) {
      message += " URL failed to parse;";
    } else {
      if (url->host() != *output) message += " host " + json(url->host()).dump() + ";";
      if (url->hostname() != *output) message += " hostname " + json(url->hostname()).dump() + ";";
      if (url->pathname() != "/x") message += " pathname " + json(url->pathname()).dump() + ";";
      if (url->href() != "https://" + *output + "/x") message += " href " + url->href() + ";";
    }

    const auto ascii = domain_to_ascii(input, false);
    if (ascii.has_value() != output.has_value() || (ascii && *ascii != *output)) {
      message += " domain_to_ascii gave " + (ascii ? json(*ascii).dump() : "failure") + ";";
    }
    if (!message.empty()) failed.emplace_back(CaseKey{input, std::nullopt}, message);
  }
  EXPECT_GT(total, 80);
  check_known_failures("toascii", total, failed, kToAsciiKnownFailures);
}

// Labels that take the less travelled paths through libidn2: hyphens and lengths that it
// would refuse, symbols that only its IDNA2008 rules refuse, and the checks that must still
// refuse (bidi, joiners, STD3 rules when strict).
TEST(DomainToAscii, LabelsLibidn2WouldJudgeDifferently) {
  struct Case {
    const char* input;
    bool be_strict;
    const char* output;  // nullptr: failure
  };
  const Case cases[] = {
      {"XY--\u00FC", false, "xn--xy---3ra"},
      {"-\u00DF-", false, "xn-----gia"},
      {"ab--\u00FC\u2665", false, "xn--ab---3ra6758c"},
      {"\u00DFaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false,
       "xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-zrf"},
      {"\u2665.xn--zca.\u00E9", false, "xn--g6h.xn--zca.xn--9ca"},
      {"a\u3002b\uFF0E\u00E9", false, "a.b.xn--9ca"},
      {"\uFF0D\u00E9", false, "xn----bga"},  // fullwidth hyphen-minus maps to '-'
      {"\u00C9\uFF38\uFF41\uFF4D\uFF50\uFF4C\uFF45\uFF0E\uFF43\uFF4F\uFF4D", false,
       "xn--xample-9ua.com"},
      {"\u00DF\u2611", false, "xn--zca851q"},  // deviation character next to a symbol
      {"\u03C2\u2665", false, "xn--3xa848o"},
      {"-\u0301", false, "xn----xbb"},  // a combining mark may follow a hyphen
      {"a-\u0301b", false, "xn--a-b-ldc"},
      {"\u0301", false, nullptr},  // ... but may not start a label
      {"\u2135", false, "xn--4db"},
      {"\u2135a", false, nullptr},       // maps to a right-to-left letter: bidi applies
      {"-\u064A", false, nullptr},       // bidi: a right-to-left label starts with '-'
      {"\u064A-", false, nullptr},       // bidi: ... or ends with it
      {"\u2665\u064A", false, nullptr},  // bidi: starts with a neutral
      {"a\u200D", false, nullptr},       // joiner without context
      {"xn--a.\u00E9", false, nullptr},  // invalid Punycode next to a Unicode label
      {"\u00AD", false, nullptr},        // maps to nothing
      {"\u00E9 x", false, nullptr},      // forbidden code points next to Unicode ones
      {"\u00E9<x", false, nullptr},
      {"\u00E9<\u0338", false, "xn--9ca672o"},  // '<' and U+0338 compose to U+226E
      {"a_b.com", false, "a_b.com"},
      {"a_b.com", true, nullptr},  // STD3 rules
      {"a\uFF3Fb.com", true, nullptr},
      {"-a.com", true, nullptr},  // hyphen rules
      {"ab--c.com", true, nullptr},
      {"-\u00DF.com", true, nullptr},
      {"xn--a.com", true, nullptr},  // Punycode is checked when strict
      {"xn--zca.com", true, "xn--zca.com"},
      {"Example.COM.", true, "example.com."},
      {"\u00DF.de", true, "xn--zca.de"},
      {"a..b", true, nullptr},  // DNS length rules
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto ascii = domain_to_ascii(c.input, c.be_strict);
    if (c.output == nullptr) {
      EXPECT_FALSE(ascii.has_value()) << *ascii;
    } else {
      ASSERT_TRUE(ascii.has_value());
      EXPECT_EQ(*ascii, c.output);
    }
  }
}

// The address forms this program itself parses: the hosted app, the loopback test server, the
// app scheme and the command scheme.
TEST(UrlComponents, AddressesUsedByTheProgram) {
  struct Case {
    const char* input;
    const char* href;
    const char* host;
    const char* pathname;
    const char* search;
    const char* hash;
    const char* origin;
  };
  const Case cases[] = {
      {"https://app.tolvi.pro/a?b#c", "https://app.tolvi.pro/a?b#c", "app.tolvi.pro", "/a", "?b",
       "#c", "https://app.tolvi.pro"},
      {"https://APP.tolvi.pro:443", "https://app.tolvi.pro/", "app.tolvi.pro", "/", "", "",
       "https://app.tolvi.pro"},
      {"http://127.0.0.1:8123/x", "http://127.0.0.1:8123/x", "127.0.0.1:8123", "/x", "", "",
       "http://127.0.0.1:8123"},
      {"weft://localhost/index.html", "weft://localhost/index.html", "localhost", "/index.html", "",
       "", "null"},
      {"ipc://localhost/plugin%3Aapp%7Cname", "ipc://localhost/plugin%3Aapp%7Cname", "localhost",
       "/plugin%3Aapp%7Cname", "", "", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->pathname(), c.pathname);
    EXPECT_EQ(url->search(), c.search);
    EXPECT_EQ(url->hash(), c.hash);
    EXPECT_EQ(url->origin(), c.origin);
  }
}

TEST(UrlComponents, RawComponentsDistinguishEmptyFromAbsent) {
  const auto with = Url::parse("https://u:p@example.com:8443/p?#");
  ASSERT_TRUE(with.has_value());
  EXPECT_EQ(with->scheme(), "https");
  EXPECT_EQ(with->username(), "u");
  EXPECT_EQ(with->password(), "p");
  EXPECT_EQ(with->host_text(), "example.com");
  EXPECT_EQ(with->domain(), "example.com");
  EXPECT_EQ(with->host_kind(), Url::HostKind::domain);
  EXPECT_EQ(with->port_number(), 8443);
  EXPECT_EQ(with->query(), "");
  EXPECT_EQ(with->fragment(), "");
  EXPECT_EQ(with->search(), "");
  EXPECT_EQ(with->hash(), "");

  const auto without = Url::parse("mailto:someone@example.com");
  ASSERT_TRUE(without.has_value());
  EXPECT_EQ(without->host_kind(), Url::HostKind::none);
  EXPECT_EQ(without->host_text(), std::nullopt);
  EXPECT_EQ(without->query(), std::nullopt);
  EXPECT_EQ(without->fragment(), std::nullopt);
  EXPECT_EQ(without->port_or_default(), std::nullopt);
  EXPECT_TRUE(without->has_opaque_path());
  EXPECT_FALSE(without->is_special());

  const auto ip = Url::parse("http://[::1]/");
  ASSERT_TRUE(ip.has_value());
  EXPECT_EQ(ip->host_kind(), Url::HostKind::ipv6);
  EXPECT_EQ(ip->domain(), std::nullopt);
  EXPECT_EQ(ip->port_or_default(), 80);
}

TEST(UrlOrigin, SerializesTupleAndOpaqueOrigins) {
  struct Case {
    const char* input;
    const char* origin;
    bool opaque;
  };
  const Case cases[] = {
      {"https://user:pw@example.com:443/x", "https://example.com", false},
      {"http://example.com:8080/", "http://example.com:8080", false},
      {"ws://[::1]:81/", "ws://[::1]:81", false},
      {"ftp://example.com/", "ftp://example.com", false},
      {"file:///etc/hosts", "null", true},
      {"weft://localhost/index.html", "null", true},
      {"data:text/plain,x", "null", true},
      {"blob:https://example.com:443/uuid", "https://example.com", false},
      {"blob:ftp://example.com/uuid", "null", true},
      {"blob:not a url", "null", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->origin(), c.origin);
    EXPECT_EQ(url->origin_is_opaque(), c.opaque);
  }
}

TEST(UrlIsRelativeTo, ComparesSchemeHostAndEffectivePort) {
  struct Case {
    const char* url;
    const char* base;
    bool expected;
  };
  const Case cases[] = {
      {"https://app.tolvi.pro/a/b", "https://app.tolvi.pro/", true},
      {"https://app.tolvi.pro:443/a", "https://app.tolvi.pro/", true},   // default port
      {"https://app.tolvi.pro/", "https://app.tolvi.pro:443/x", true},   // default port
      {"https://app.tolvi.pro:8443/", "https://app.tolvi.pro/", false},  // other port
      {"http://app.tolvi.pro/", "https://app.tolvi.pro/", false},        // other scheme
      {"https://evil.tolvi.pro/", "https://app.tolvi.pro/", false},      // other host
      {"https://app.tolvi.pro.evil/", "https://app.tolvi.pro/", false},
      {"https://u:p@app.tolvi.pro/", "https://app.tolvi.pro/", true},  // credentials ignored
      {"weft://localhost/x", "weft://localhost/", true},
      {"weft://localhost:1/x", "weft://localhost/", false},  // no default port for weft
      {"http://127.0.0.1:8123/x", "http://127.0.0.1:8123/", true},
      {"http://0x7f.1:8123/x", "http://127.0.0.1:8123/", true},  // same IPv4 address
      {"about:blank", "about:blank", false},                     // base has an opaque path
      {"foo:/x", "foo:/", true},                                 // both without a host
      {"foo://h/x", "foo:/", false},                             // host vs none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " vs " + c.base);
    const auto url = Url::parse(c.url);
    const auto base = Url::parse(c.base);
    ASSERT_TRUE(url.has_value());
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(url->is_relative_to(*base), c.expected);
  }
}

TEST(UrlParse, FailureIsAValue) {
  for (const char* input : {"", "no scheme", "http://", "https://exa mple.com/", "http://[::1/",
                            "http://host:99999/", "http://1.2.3.256/", "https://%C3%A9%00x/"}) {
    SCOPED_TRACE(input);
    const auto url = Url::parse(input);
    ASSERT_FALSE(url.has_value());
    EXPECT_FALSE(url.error().message.empty());
  }
}

}  // namespace
}  // namespace tolvi::support
