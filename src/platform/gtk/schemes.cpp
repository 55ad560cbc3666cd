#include "platform/gtk/schemes.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "platform/gtk/gobject.hpp"
#include "platform/gtk/webview.hpp"

namespace tolvi::platform::gtk {
namespace {

constexpr const char* registered_key = "tolvi-registered-schemes";

// Reads the stream to its end, or stops as soon as it holds more than `max` bytes
// (nullopt): a body over the bound is never held whole. What is read is kept in pieces of
// the size read and joined once at the end (a body that came in one read is not copied
// again), so the body is held about once while it is read, where a vector grown by doubling
// would hold it up to three times over.
std::optional<std::vector<std::uint8_t>> read_body(GInputStream* stream, std::size_t max) {
  std::vector<std::vector<std::uint8_t>> pieces;
  std::size_t total = 0;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    gsize read = 0;
    if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &read, nullptr, nullptr)) break;
    if (read > max - total) return std::nullopt;
    total += read;
    pieces.emplace_back(chunk, chunk + read);
    if (read < sizeof chunk) break;
  }
  if (pieces.size() == 1) return std::move(pieces.front());
  std::vector<std::uint8_t> body;
  body.reserve(total);
  for (auto& piece : pieces) {
    body.insert(body.end(), piece.begin(), piece.end());
    std::vector<std::uint8_t>().swap(piece);
  }
  return body;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* widget = webkit_uri_scheme_request_get_web_view(request);
  NativeWebView* view = widget ? NativeWebView::from_widget(widget) : nullptr;
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  if (!view || !scheme || !view->serve_scheme(scheme, request)) {
    const std::string text = "failed to acquire webview reference";
    finish_scheme_request(request, SchemeResponse{.status = 500,
                                                  .headers = {{"Content-Type", "text/plain"},
                                                              {"Access-Control-Allow-Origin", "*"}},
                                                  .body = {text.begin(), text.end()}});
  }
}

}  // namespace

void register_scheme(WebKitWebContext* web_context, const std::string& name) {
  auto* registered =
      static_cast<std::set<std::string>*>(g_object_get_data(G_OBJECT(web_context), registered_key));
  if (!registered) {
    registered = new std::set<std::string>;
    g_object_set_data_full(G_OBJECT(web_context), registered_key, registered,
                           [](gpointer data) { delete static_cast<std::set<std::string>*>(data); });
  }
  if (!registered->insert(name).second) return;
  webkit_web_context_register_uri_scheme(web_context, name.c_str(), &serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

SchemeRequest read_scheme_request(WebKitURISchemeRequest* request, std::size_t max_body) {
  SchemeRequest out;
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) out.method = method;
  if (const char* uri = webkit_uri_scheme_request_get_uri(request)) out.uri = uri;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer list) {
          static_cast<HeaderList*>(list)->emplace_back(name, value);
        },
        &out.headers);
  }
  auto body = adopt(webkit_uri_scheme_request_get_http_body(request));
  // Read only when the handler asks: a request it refuses on its head never has its body
  // held by the shell.
  if (body) {
    out.read_body = [body = std::shared_ptr<GInputStream>(std::move(body)), max_body] {
      return read_body(body.get(), max_body);
    };
  }
  return out;
}

void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& reply) {
  Bytes bytes(g_bytes_new(reply.body.data(), reply.body.size()));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(reply.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(reply.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : reply.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace tolvi::platform::gtk
