/*
 * Turns a POST on the command scheme into a dispatcher call and the outcome into an HTTP response.
 * handle_scheme_request drives it: parse_scheme_head reads the URI and headers, the dispatcher
 * admits or turns away that head, parse_scheme_body decodes the bytes by the content type the head
 * recorded, and scheme_reply encodes the outcome. Transport errors travel as text in std::expected
 * and become status 500, while a command's own error or a refused admission goes out through
 * scheme_reply. Nothing here is kept between requests.
 */
#include "bridge/scheme_transport.hpp"

#include <optional>

#include "bridge/channels.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/host.hpp"
#include "bridge/message_transport.hpp"
#include "bridge/text.hpp"

namespace tolvi::bridge {

namespace {

constexpr std::string_view json_type = "application/json";
constexpr std::string_view bytes_type = "application/octet-stream";

using platform::find_header;

// Accepts visible ASCII except the separators listed, so a token stops at a slash, semicolon,
// equals sign, quote or blank. media_type_essence relies on this to find where each piece ends.
bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Returns `pos` unchanged when no token starts there; callers test for that to refuse an empty
// name or value.
std::size_t token_end(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_token_char(text[pos])) ++pos;
  return pos;
}

// Media type grammar: type "/" subtype *( OWS ";" OWS [ name "=" ( token / quoted-string ) ] ).
// Returns the lower-cased essence ("type/subtype").
std::optional<std::string> media_type_essence(std::string_view value) {
  value = trim(value);
  std::size_t pos = token_end(value, 0);
  if (pos == 0 || pos >= value.size() || value[pos] != '/') return std::nullopt;
  const std::size_t subtype_start = pos + 1;
  pos = token_end(value, subtype_start);
  if (pos == subtype_start) return std::nullopt;
  // Parameters are checked below but left out of the essence: `Application/JSON; charset=utf-8`
  // gives `application/json`, with pos at 16, on the semicolon.
  const std::string essence = support::ascii_lowercase(value.substr(0, pos));
  while (true) {
    while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
    if (pos == value.size()) return essence;
    if (value[pos] != ';') return std::nullopt;
    ++pos;
    while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
    // Empty parameters are allowed, so `a/b;` and `a/b;;c=d` both pass; pos stays on the second
    // semicolon for the next turn to consume.
    if (pos == value.size() || value[pos] == ';') continue;
    const std::size_t name_end = token_end(value, pos);
    if (name_end == pos || name_end >= value.size() || value[name_end] != '=') return std::nullopt;
    pos = name_end + 1;
    if (pos < value.size() && value[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < value.size()) {
        // A backslash takes the next character with it, so an escaped quote does not close the
        // string. A backslash at the very end falls to the last branch, and the string is refused
        // as unclosed.
        if (value[pos] == '\\' && pos + 1 < value.size()) {
          pos += 2;
        } else if (value[pos] == '"') {
          ++pos;
          closed = true;
          break;
        } else {
          ++pos;
        }
      }
      if (!closed) return std::nullopt;
    } else {
      const std::size_t value_end = token_end(value, pos);
      if (value_end == pos) return std::nullopt;
      pos = value_end;
    }
  }
}

// A text-valued header that must be present.
std::expected<std::string_view, std::string> text_header(const SchemeRequest& request,
                                                         std::string_view name) {
  // The returned view points into the request's own header value, so it must not outlive the
  // request.
  const std::string* value = find_header(request.headers, name);
  if (!value) return std::unexpected("missing " + std::string(name) + " header");
  if (!is_header_text(*value)) {
    return std::unexpected(std::string(name) + " header value must be a string");
  }
  return std::string_view(*value);
}

// The callback-id headers are the message carrier's way to match a reply to its call; the
// scheme answers each request on its own, so they are checked and not kept.
std::expected<void, std::string> check_callback_id(const SchemeRequest& request,
                                                   std::string_view name) {
  auto text = text_header(request, name);
  if (!text) return std::unexpected(std::move(text.error()));
  // parse_u32 allows one leading plus: `+7` passes, while an empty value, `-1` and `4294967296`
  // are refused.
  if (!parse_u32(*text)) {
    return std::unexpected(std::string(name) + " header value must be a numeric string");
  }
  return {};
}

void add_cors_headers(SchemeResponse& response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  // A page of another origin can read only a few standard response headers unless others are
  // exposed, and it needs this one to tell Ok from Err.
  response.headers.emplace_back("Access-Control-Expose-Headers", std::string(response_kind_header));
}

SchemeResponse text_response(int status, std::string_view message) {
  SchemeResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain");
  add_cors_headers(response);
  response.body.assign(message.begin(), message.end());
  return response;
}

}  // namespace

std::string command_from_uri(std::string_view uri) {
  std::size_t pos = 0;
  if (const std::size_t colon = uri.find(':'); colon != uri.npos) {
    pos = colon + 1;
    // Skips the authority if there is one. Without `//` the path starts right after the colon, and
    // without a colon the whole text is the path.
    if (uri.substr(pos, 2) == "//") {
      pos += 2;
      while (pos < uri.size() && uri[pos] != '/' && uri[pos] != '?' && uri[pos] != '#') ++pos;
    }
  }
  std::string_view path = uri.substr(pos);
  path = path.substr(0, path.find_first_of("?#"));
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Repair has to follow decoding, because an escape such as `%FF` can itself produce invalid
  // UTF-8.
  return repair_utf8(percent_decode(path));
}

std::expected<SchemeHead, std::string> parse_scheme_head(const SchemeRequest& request) {
  SchemeHead head;
  InvokeRequest& invoke = head.request;
  invoke.command = command_from_uri(request.uri);

  // Raw bytes are the fallback when Content-Type is absent or is not header text. A text value
  // that does not parse is refused instead.
  head.content_type = bytes_type;
  head.content_type_as_sent = bytes_type;
  if (const std::string* value = find_header(request.headers, "Content-Type");
      value && is_header_text(*value)) {
    auto essence = media_type_essence(*value);
    if (!essence) return std::unexpected("unknown content type");
    head.content_type = std::move(*essence);
    head.content_type_as_sent = std::string(trim(*value));
  }

  auto key = text_header(request, invoke_key_header);
  if (!key) return std::unexpected(std::move(key.error()));
  invoke.invoke_key = std::string(*key);

  const std::string* origin = find_header(request.headers, "Origin");
  if (!origin) return std::unexpected("missing Origin header");
  if (!is_header_text(*origin)) return std::unexpected("Origin header value must be a string");
  auto page_url = support::Url::parse(*origin);
  if (!page_url) return std::unexpected("Origin header is not a valid URL");
  invoke.page_url = std::move(*page_url);

  for (const std::string_view name : {callback_header, error_callback_header}) {
    if (auto checked = check_callback_id(request, name); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }

  for (const auto& [name, value] : request.headers) invoke.headers.emplace(name, value);
  return head;
}

std::expected<Body, std::string> parse_scheme_body(const SchemeHead& head, Bytes body) {
  if (head.content_type == bytes_type) return Body(std::move(body));
  // The comparison uses the essence, so parameters such as a charset do not matter; the message
  // quotes the header as the page sent it.
  if (head.content_type != json_type) {
    return std::unexpected("content type " + head.content_type_as_sent + " is not implemented");
  }
  // Empty text is not valid JSON and would fail in parse_json, so a command without arguments is
  // handled first.
  if (body.empty()) return Body(Json::object());
  auto json = parse_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (!json) return std::unexpected(std::move(json.error()));
  return Body(std::move(*json));
}

std::expected<InvokeRequest, std::string> parse_scheme_request(const SchemeRequest& request) {
  auto head = parse_scheme_head(request);
  if (!head) return std::unexpected(std::move(head.error()));
  // The request is const, so its body is copied here. Unlike handle_scheme_request, no admission
  // check runs between the two steps.
  auto body = parse_scheme_body(*head, request.body);
  if (!body) return std::unexpected(std::move(body.error()));
  head->request.body = std::move(*body);
  return std::move(head->request);
}

SchemeResponse scheme_reply(const InvokeReply& reply) {
  // The status is not touched, even for an error, so the page must look at the response-kind
  // header rather than the status.
  SchemeResponse response;
  std::string_view kind = "ok";
  std::string_view type = json_type;
  if (const auto* json = std::get_if<OkJson>(&reply)) {
    response.body.assign(json->json.begin(), json->json.end());
  } else if (const auto* bytes = std::get_if<OkBytes>(&reply)) {
    type = bytes_type;
    response.body = bytes->bytes;
  } else {
    kind = "error";
    // The two tests above leave Err as the remaining case; std::get would throw for any other
    // alternative.
    const std::string text = support::to_json_text(std::get<Err>(reply).value);
    response.body.assign(text.begin(), text.end());
  }
  response.headers.emplace_back(std::string(response_kind_header), std::string(kind));
  response.headers.emplace_back("Content-Type", std::string(type));
  add_cors_headers(response);
  return response;
}

SchemeResponse scheme_failure(std::string message) { return text_response(500, message); }

SchemeResponse scheme_preflight() {
  SchemeResponse response;
  response.headers.emplace_back("Access-Control-Allow-Headers", "*");
  add_cors_headers(response);
  return response;
}

SchemeResponse scheme_method_not_allowed() {
  return text_response(405, "only POST and OPTIONS are allowed");
}

void handle_scheme_request(Dispatcher& dispatcher, std::string webview_label, SchemeRequest request,
                           std::string_view committed_url,
                           std::function<void(SchemeResponse)> reply) {
  if (request.method == "OPTIONS") return reply(scheme_preflight());
  if (request.method != "POST") return reply(scheme_method_not_allowed());
  // The platform's flag and the actual size are both checked, before any header is parsed.
  if (request.body_too_large || request.body.size() > max_request_body) {
    return reply(scheme_failure(std::string(body_too_large_message)));
  }
  const platform::WebView* view = dispatcher.host().find_webview(webview_label);
  if (!view) return reply(scheme_failure("failed to acquire webview reference"));
  auto head = parse_scheme_head(request);
  if (!head) return reply(scheme_failure(std::move(head.error())));
  head->request.webview_label = std::move(webview_label);
  head->request.window_label = view->window_label();
  // A committed URL that does not parse leaves the flag false, so the sender does not count as
  // local.
  const auto committed = support::Url::parse(committed_url);
  head->request.from_committed_document =
      committed && same_origin(head->request.page_url, *committed);

  // Admission judges the head alone, so both labels and the committed-document flag must be filled
  // in before this call.
  const Admission admission = dispatcher.admit(head->request);
  if (admission.kind == Admission::Kind::dropped) return;
  if (admission.kind == Admission::Kind::refused) {
    // A refusal is sent in the same form as a command's error, not as a 500, so the page handles
    // both alike.
    return reply(scheme_reply(err(admission.refusal)));
  }

  // For the channel fetch the request keeps the body parse_scheme_head left in it, and its content
  // type is not checked for support.
  if (head->request.command != channel_fetch_command) {
    if (request.read_body) {
      auto bytes = request.read_body();
      // Any failure to read is reported as a body that is too large.
      if (!bytes) return reply(scheme_failure(std::string(body_too_large_message)));
      request.body = std::move(*bytes);
    }
    auto body = parse_scheme_body(*head, std::move(request.body));
    if (!body) return reply(scheme_failure(std::move(body.error())));
    head->request.body = std::move(*body);
  }

  // The callback takes ownership of `reply`, since the command may answer after this function has
  // returned. Nothing below may use `reply` or the head's request.
  dispatcher.run(std::move(head->request),
                 [reply = std::move(reply)](InvokeReply outcome) { reply(scheme_reply(outcome)); });
}

}  // namespace tolvi::bridge
