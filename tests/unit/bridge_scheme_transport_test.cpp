// The command scheme's request parser and reply builder.

#include "bridge/scheme_transport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tolvi::bridge {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Feeds hand-built requests to parse_scheme_request and compares the parsed fields, or the exact
// error text, with what is expected. The parser tests start from the request built here, which
// parses as it stands, and alter only the part under test, so a refusal can be traced to that
// alteration. The remaining tests check command_from_uri on bare URIs, and the response builders
// for status, headers and body. The expected strings are compared in full, so a change of wording
// in an error message fails here.
SchemeRequest valid_request() {
  SchemeRequest request;
  request.method = "POST";
  request.uri = "ipc://localhost/plugin%3Awindow%7Ctitle";
  request.headers = {{"Content-Type", "application/json"},
                     {"Weft-Invoke-Key", "the-key"},
                     {"Origin", "https://app.tolvi.pro"},
                     {"Weft-Callback", "11"},
                     {"Weft-Error", "22"}};
  const std::string body = R"({"value":"x"})";
  request.body.assign(body.begin(), body.end());
  return request;
}

// Matches the name exactly, case included, and replaces the value of the first match in place. A
// name spelled differently from valid_request is appended as a further header, leaving the old
// value in the request, so callers must use the same spelling.
void set_header(SchemeRequest& request, const std::string& name, std::string value) {
  for (auto& [key, existing] : request.headers) {
    if (key == name) {
      existing = std::move(value);
      return;
    }
  }
  request.headers.emplace_back(name, std::move(value));
}

// Erases each header with exactly this name, and does nothing when there is none.
void remove_header(SchemeRequest& request, const std::string& name) {
  std::erase_if(request.headers, [&](const auto& header) { return header.first == name; });
}

// Copies by iterator range, so a zero byte in the body would not cut the text short.
std::string body_text(const Bytes& body) { return std::string(body.begin(), body.end()); }

TEST(SchemeRequest, ParsesAValidRequest) {
  auto parsed = parse_scheme_request(valid_request());
  // The message after << is evaluated only when the assertion fails, so error() is not called on a
  // successful parse.
  ASSERT_TRUE(parsed) << parsed.error();
  // The URI path holds %3A and %7C, which decode to the colon and the bar.
  EXPECT_EQ(parsed->command, "plugin:window|title");
  EXPECT_EQ(parsed->invoke_key, "the-key");
  // The Origin header has no path; an https URL with an empty path serializes with a slash, hence
  // the trailing one here.
  EXPECT_EQ(parsed->page_url.href(), "https://app.tolvi.pro/");
  EXPECT_EQ(std::get<Json>(parsed->body), Json({{"value", "x"}}));
  EXPECT_EQ(parsed->headers.at("Weft-Callback"), "11");
}

// One way to spoil the valid request, with the complete error text it must lead to.
struct FailureCase {
  std::string name;
  std::function<void(SchemeRequest&)> change;
  std::string message;
};

// Cases with a single fault pin the message of each step; the last two carry two faults and pin
// which step reports first. In the malformed body case the text is a lone opening brace, so the
// error is placed at column 2, one past its only byte.
TEST(SchemeRequest, RefusesWithTheMessageOfTheFirstFailingStep) {
  const std::vector<FailureCase> cases = {
      {"unparsable content type", [](auto& r) { set_header(r, "Content-Type", "json"); },
       "unknown content type"},
      {"content type with a bad parameter",
       [](auto& r) { set_header(r, "Content-Type", "application/json; charset"); },
       "unknown content type"},
      {"other media type", [](auto& r) { set_header(r, "Content-Type", "text/plain"); },
       "content type text/plain is not implemented"},
      {"missing invoke key", [](auto& r) { remove_header(r, "Weft-Invoke-Key"); },
       "missing Weft-Invoke-Key header"},
      {"invoke key not text", [](auto& r) { set_header(r, "Weft-Invoke-Key", "k\x01"); },
       "Weft-Invoke-Key header value must be a string"},
      {"missing origin", [](auto& r) { remove_header(r, "Origin"); }, "missing Origin header"},
      {"origin not text", [](auto& r) { set_header(r, "Origin", "https://\xC3\xA9.test"); },
       "Origin header value must be a string"},
      {"opaque origin", [](auto& r) { set_header(r, "Origin", "null"); },
       "Origin header is not a valid URL"},
      {"relative origin", [](auto& r) { set_header(r, "Origin", "/page"); },
       "Origin header is not a valid URL"},
      {"missing callback", [](auto& r) { remove_header(r, "Weft-Callback"); },
       "missing Weft-Callback header"},
      {"callback not text", [](auto& r) { set_header(r, "Weft-Callback", "1\x7F"); },
       "Weft-Callback header value must be a string"},
      {"missing error callback", [](auto& r) { remove_header(r, "Weft-Error"); },
       "missing Weft-Error header"},
      {"error callback not numeric", [](auto& r) { set_header(r, "Weft-Error", "x"); },
       "Weft-Error header value must be a numeric string"},
      {"malformed json body", [](auto& r) { r.body = {'{'}; },
       "parse error at line 1, column 2: syntax error while parsing object key "
       "- unexpected end "
       "of input; expected string literal"},
      // Steps run in order: the invoke key is checked before the origin.
      {"key and origin missing",
       [](auto& r) {
         remove_header(r, "Weft-Invoke-Key");
         remove_header(r, "Origin");
       },
       "missing Weft-Invoke-Key header"},
      // The media type is checked for being implemented only after every
      // header.
      {"other media type and missing callback",
       [](auto& r) {
         // On its own this content type would be refused as not implemented, as text/plain is
         // above, so getting the callback message instead shows which check comes first.
         set_header(r, "Content-Type", "text/html");
         remove_header(r, "Weft-Callback");
       },
       "missing Weft-Callback header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that one case's change cannot leak into the next.
    SchemeRequest request = valid_request();
    c.change(request);
    auto parsed = parse_scheme_request(request);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.message);
  }
}

// The accepted range ends at 4294967295, the largest 32-bit unsigned value, and one more is
// refused. The twenty-digit case is also too large for 64 bits, so a parser that wrapped around
// would be caught. Leading zeros and one plus sign are allowed; spaces, a hex prefix, trailing
// letters and a lone plus are not.
TEST(SchemeRequest, CallbackHeaderIsADecimalU32WithOptionalPlus) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"+7", true},   {"7", true},           {"0", true},
      {"007", true},  {"4294967295", true},  {"-1", false},
      {"", false},    {"4294967296", false}, {"7a", false},
      {"++7", false}, {" 7", false},         {"7 ", false},
      {"0x7", false}, {"+", false},          {"99999999999999999999", false},
  };
  for (const auto& [text, accepted] : cases) {
    SCOPED_TRACE(text);
    SchemeRequest request = valid_request();
    set_header(request, "Weft-Callback", text);
    auto parsed = parse_scheme_request(request);
    if (accepted) {
      EXPECT_TRUE(parsed) << parsed.error();
    } else {
      // Ends the test at the first wrongly accepted text, before error() is read from a result
      // that holds no error.
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), "Weft-Callback header value must be a numeric string");
    }
  }
}

TEST(SchemeRequest, HeaderNamesAreCaseInsensitive) {
  SchemeRequest request = valid_request();
  for (auto& [name, value] : request.headers) {
    // std::tolower is undefined for negative values other than EOF, and char may be signed, so
    // each character goes through unsigned char first.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  auto parsed = parse_scheme_request(request);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->invoke_key, "the-key");
  // Holding Json shows that the lower-case content-type name was found too: without a content type
  // the body would have stayed raw bytes.
  EXPECT_TRUE(std::holds_alternative<Json>(parsed->body));
}

// Only a JSON content type gets the body parsed; an octet-stream, absent or non-text one leaves
// the bytes as they are. The body "{x" is not valid JSON and yet is accepted as raw bytes, which
// shows that no parser touched it.
TEST(SchemeRequest, BodyFollowsTheContentType) {
  struct Case {
    std::string name;
    std::optional<std::string> content_type;  // nullopt: header absent
    std::string body;
    // Body is a variant, so comparing it checks the kind held as well as the value: the raw bytes
    // of "{}" do not equal an empty JSON object.
    Body expected;
  };
  const std::vector<Case> cases = {
      {"json", "application/json", "[1,2]", Json::array({1, 2})},
      {"empty json is an empty object", "application/json", "", Json::object()},
      {"json with parameters", "Application/JSON; charset=utf-8", "true", Json(true)},
      {"raw bytes", "application/octet-stream", "{x", Bytes{'{', 'x'}},
      {"empty raw bytes", "application/octet-stream", "", Bytes{}},
      {"no content type is raw", std::nullopt, "{}", Bytes{'{', '}'}},
      {"content type that is not text is raw", "application/json\x80", "{}", Bytes{'{', '}'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchemeRequest request = valid_request();
    if (c.content_type) {
      set_header(request, "Content-Type", *c.content_type);
    } else {
      remove_header(request, "Content-Type");
    }
    // Replaces the body of the valid request even when the case's text is empty, which the two
    // empty cases depend on.
    request.body.assign(c.body.begin(), c.body.end());
    auto parsed = parse_scheme_request(request);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->body, c.expected);
  }
}

// The text is also malformed, since none of the 100000 brackets is closed. Getting the depth
// message rather than a syntax error shows that the nesting bound of 128 is what refuses it.
TEST(SchemeRequest, DeeplyNestedJsonIsRefusedNotRecursedInto) {
  SchemeRequest request = valid_request();
  const std::string deep(100000, '[');
  request.body.assign(deep.begin(), deep.end());
  auto parsed = parse_scheme_request(request);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "arguments nested deeper than 128 levels");
}

// Decoding does not fail: a byte that is not UTF-8 (%FF) and a sequence cut short (%E2%82) each
// become one U+FFFD, the bytes EF BF BD, while broken escapes such as %zz and %4 stay as written.
// The query and fragment are not part of the name, and a URI without a path gives an empty one.
TEST(SchemeRequest, CommandNameComesFromThePercentDecodedPath) {
  // The literal for the bad byte is split in two because a hex escape takes in as many hex digits
  // as follow, and the b of "byte" is one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ipc://localhost/plugin%3Awindow%7Ctitle", "plugin:window|title"},
      {"ipc://localhost/plugin:window|title", "plugin:window|title"},
      {"ipc://localhost/hello?x=1#f", "hello"},
      {"ipc://localhost/a%2Fb", "a/b"},
      {"ipc://localhost/%E2%82%AC", "\xE2\x82\xAC"},
      {"ipc://localhost/bad%FFbyte",
       "bad\xEF\xBF\xBD"
       "byte"},
      {"ipc://localhost/cut%E2%82", "cut\xEF\xBF\xBD"},
      {"ipc://localhost/%zz%4", "%zz%4"},
      {"ipc://localhost/", ""},
      {"ipc://localhost", ""},
  };
  for (const auto& [uri, command] : cases) {
    EXPECT_EQ(command_from_uri(uri), command) << uri;
  }
}

// header() gives a pointer that is null for an absent header, so presence is asserted before the
// value is read. A failed ASSERT returns from this helper only; the calling test goes on.
void expect_cors(const SchemeResponse& response) {
  ASSERT_NE(response.header("Access-Control-Allow-Origin"), nullptr);
  EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), "*");
  ASSERT_NE(response.header("Access-Control-Expose-Headers"), nullptr);
  EXPECT_EQ(*response.header("Access-Control-Expose-Headers"), "Weft-Response");
}

// A command that fails still answers with status 200: the page must read Weft-Response to tell
// "ok" from "error". The error text travels as a JSON string, which is why its expected body
// includes the quotes.
TEST(SchemeReply, OutcomesAreStatus200AndToldApartByTheResponseKind) {
  struct Case {
    InvokeReply reply;
    std::string kind;
    std::string content_type;
    std::string body;
  };
  const std::vector<Case> cases = {
      {OkJson{R"({"a":1})"}, "ok", "application/json", R"({"a":1})"},
      {OkBytes{{1, 2, 255}}, "ok", "application/octet-stream", "\x01\x02\xFF"},
      {err("Command plugin:window|close not allowed by ACL"), "error", "application/json",
       R"("Command plugin:window|close not allowed by ACL")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const SchemeResponse response = scheme_reply(c.reply);
    EXPECT_EQ(response.status, 200);
    ASSERT_NE(response.header("Weft-Response"), nullptr);
    EXPECT_EQ(*response.header("Weft-Response"), c.kind);
    ASSERT_NE(response.header("content-type"), nullptr);
    EXPECT_EQ(*response.header("content-type"), c.content_type);
    EXPECT_EQ(body_text(response.body), c.body);
    expect_cors(response);
  }
}

// A failure of the transport itself has status 500, a plain text body and no Weft-Response header,
// unlike a command's own error, which has status 200 and the kind "error".
TEST(SchemeReply, FailuresPreflightAndWrongMethodsCarryTheCorsHeaders) {
  const SchemeResponse failure = scheme_failure("missing Origin header");
  EXPECT_EQ(failure.status, 500);
  EXPECT_EQ(*failure.header("Content-Type"), "text/plain");
  EXPECT_EQ(failure.header("Weft-Response"), nullptr);
  EXPECT_EQ(body_text(failure.body), "missing Origin header");
  expect_cors(failure);

  const SchemeResponse preflight = scheme_preflight();
  EXPECT_EQ(preflight.status, 200);
  EXPECT_EQ(*preflight.header("Access-Control-Allow-Headers"), "*");
  EXPECT_TRUE(preflight.body.empty());
  expect_cors(preflight);

  const SchemeResponse refused = scheme_method_not_allowed();
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(*refused.header("Content-Type"), "text/plain");
  EXPECT_EQ(body_text(refused.body), "only POST and OPTIONS are allowed");
  expect_cors(refused);
}

}  // namespace
}  // namespace tolvi::bridge
