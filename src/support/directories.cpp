/*
 * Makes a directory path one level at a time, trying mkdir at each level and looking closer only
 * when it fails. An error part way leaves the levels already made in place.
 */
#include "support/directories.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tolvi::support {
namespace {

std::string failure(const std::string& directory, int error) {
  return "cannot create the directory " + directory + ": " + std::strerror(error);
}

}  // namespace

std::expected<void, std::string> create_private_directories(const std::string& path) {
  if (path.empty() || path.front() != '/') {
    return std::unexpected("not an absolute directory path: " + path);
  }
  // Each prefix that ends a component, from the top down, then the path itself.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string directory = path.substr(0, end);
    // Skips the root, doubled slashes and a trailing slash: "/a//b" makes "/a", passes over "/a/",
    // then makes "/a//b".
    if (!directory.empty() && directory.back() != '/') {
      if (::mkdir(directory.c_str(), 0700) != 0) {
        const int error = errno;
        struct stat info {};
        if (error != EEXIST) return std::unexpected(failure(directory, error));
        // stat follows symbolic links, so a link to a directory is accepted.
        if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
          return std::unexpected(failure(directory, ENOTDIR));
        }
      }
    }
    if (end == std::string::npos) break;
  }
  return {};
}

}  // namespace tolvi::support
