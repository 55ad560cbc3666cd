#pragma once
// Custom URL schemes a web view serves: what the shell hands the backend for each one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvi::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first header of that name (compared without regard to case), or nullptr.
const std::string* find_header(const HeaderList& headers, std::string_view name);

// One request to a custom URL scheme and its answer.
struct SchemeRequest {
  std::string method;
  std::string uri;
  HeaderList headers;
  std::vector<std::uint8_t> body;
  // The body was longer than WebViewSetup::max_request_body and was not read (`body` is
  // empty).
  bool body_too_large = false;
  // Set when the backend has left the body unread (`body` is empty): reads it, or nullopt
  // when it is longer than WebViewSetup::max_request_body (reading then stops at the bound).
  // A handler that never calls it never holds the body. Main thread, at most once.
  std::function<std::optional<std::vector<std::uint8_t>>()> read_body;

  const std::string* header(std::string_view name) const { return find_header(headers, name); }
};
struct SchemeResponse {
  int status = 200;
  HeaderList headers;  // the content type travels here too
  std::vector<std::uint8_t> body;

  const std::string* header(std::string_view name) const { return find_header(headers, name); }
};

// Called on the main thread. `respond` may be called from any thread, at most once; the
// backend finishes the request on the main thread (at once when called there, otherwise
// after one post to the event loop).
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest request, SchemeResponder respond)>;

// A scheme ("ipc", "weft") with its handler. The backend registers it as secure (an https
// page may use it without a mixed-content block) and CORS-enabled.
struct Scheme {
  std::string name;
  SchemeHandler handler;
};

}  // namespace tolvi::platform
