#pragma once
// Finishing a custom-scheme request with a status, headers and a body: the one way both
// of the shell's schemes ("ipc" and the app scheme) answer WebKit.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace tolvi::platform::gtk {

// Main thread only. The content type travels in `headers`: WebKit ignores a separately
// set content type once headers are set.
void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::vector<std::pair<std::string, std::string>>& headers,
                           std::span<const std::uint8_t> body);

}  // namespace tolvi::platform::gtk
