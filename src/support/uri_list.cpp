#include "support/uri_list.hpp"

#include "support/text.hpp"

namespace tolvi::support {
namespace {

// The decoded path of one "file:" URI, or "" when it does not name a local file.
std::string path_of_file_uri(std::string_view uri) {
  if (!istarts_with(uri, "file:")) return {};
  std::string_view rest = uri.substr(5);
  if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) {
    rest = rest.substr(0, cut);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !iequals(host, "localhost")) return {};
    rest = rest.substr(slash);
  }
  if (!rest.starts_with('/')) return {};
  std::string path = percent_decode(rest);
  // A NUL cannot be part of a file name; such a URI names nothing.
  if (path.find('\0') != std::string::npos) return {};
  return path;
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  while (!uri_list.empty()) {
    const auto end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    uri_list = end == std::string_view::npos ? std::string_view{} : uri_list.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0')) {
      line.remove_suffix(1);
    }
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (std::string path = path_of_file_uri(line); !path.empty()) {
      paths.push_back(std::move(path));
    }
  }
  return paths;
}

}  // namespace tolvi::support
