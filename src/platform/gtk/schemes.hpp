#pragma once
// Custom URL schemes on a WebKit web context: registering a scheme once (secure and
// CORS-enabled), reading a request and finishing it. Each request goes to the requesting web
// view's handler for its scheme (NativeWebView).

#include <cstddef>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/scheme.hpp"

namespace tolvi::platform::gtk {

// Registers `name` on `web_context` unless it already is: secure, so that an https page may
// call it without a mixed-content block, and CORS-enabled. Main thread.
void register_scheme(WebKitWebContext* web_context, const std::string& name);

// The request's method, URI, headers and whole body; a body longer than `max_body` is not
// kept (SchemeRequest::body_too_large).
SchemeRequest read_scheme_request(WebKitURISchemeRequest* request, std::size_t max_body);

// Main thread only. The content type travels in the headers: WebKit ignores a separately
// set content type once headers are set.
void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& response);

}  // namespace tolvi::platform::gtk
