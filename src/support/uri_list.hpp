#pragma once
// The local file paths a "text/uri-list" names (what a drag of files carries).

#include <string>
#include <string_view>
#include <vector>

namespace tolvi::support {

// One URI per line (CRLF or LF), "#" lines are comments. Only "file:" URIs with an empty or
// "localhost" host count; their paths are percent-decoded. Anything else is left out.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace tolvi::support
