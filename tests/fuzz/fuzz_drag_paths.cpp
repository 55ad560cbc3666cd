// What a drag from another application and an app-scheme request URI turn into: the file
// paths of a "text/uri-list" and the asset path of a "weft:" URI.
//
// Properties:
// - every path taken from a URI list is absolute and holds no NUL;
// - a list of "file:" URIs made by percent-encoding paths gives back exactly those paths,
//   with or without the "localhost" host, CRLF line ends and comment lines;
// - a URI made from a path by percent-encoding gives back that path without one trailing
//   "/" ("index.html" for the empty path); a URI outside "weft://localhost" gives
//   "index.html".

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/app_scheme.hpp"
#include "bridge/drag.hpp"
#include "percent_encode.hpp"
#include "support/uri_list.hpp"

using namespace tolvi::bridge;

namespace {

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (true) {
    const auto end = text.find('\n');
    out.push_back(text.substr(0, end));
    if (end == text.npos) return out;
    text.remove_prefix(end + 1);
  }
}

void check_uri_list(std::string_view input) {
  const std::vector<std::string> paths = tolvi::support::paths_from_uri_list(input);
  if (paths.size() > lines(input).size()) std::abort();
  for (const std::string& path : paths) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) std::abort();
  }

  std::vector<std::string> expected;
  std::string list = "# dragged from a fuzzer\r\n";
  bool with_host = false;
  for (std::string_view line : lines(input)) {
    std::string path = "/";
    for (char c : line) {
      if (c != '\0') path += c;
    }
    list += with_host ? "file://localhost" : "file://";
    list += tolvi::fuzz::percent_encode(path, "/");
    list += "\r\n";
    with_host = !with_host;
    expected.push_back(std::move(path));
  }
  if (tolvi::support::paths_from_uri_list(list) != expected) std::abort();
}

void check_app_scheme(std::string_view input) {
  const std::string_view before_query = input.substr(0, input.find_first_of("?#"));
  if (!before_query.starts_with("weft://localhost") && app_scheme_path(input) != "index.html") {
    std::abort();
  }

  std::string expected(input);
  if (expected.empty()) {
    expected = "index.html";
  } else if (expected.ends_with('/')) {
    expected.pop_back();
  }
  if (app_scheme_path("weft://localhost/" + tolvi::fuzz::percent_encode(input, "/")) != expected)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_uri_list(input);
  check_app_scheme(input);
  return 0;
}
