#pragma once
// Directories that only their owner may enter.

#include <expected>
#include <string>

namespace tolvi::support {

// Creates the absolute directory `path` and every missing directory above it, each with
// mode 0700 (as the XDG base directory rules ask for the folders they name). Directories
// that exist already are left as they are. The error names the directory that could not
// be made and why.
std::expected<void, std::string> create_private_directories(const std::string& path);

}  // namespace tolvi::support
