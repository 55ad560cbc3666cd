/*
 * Resolves the data folder, then the cache folder, and stores each path only once its directory
 * has been made. The first failure ends the loop, so the caller gets both folders or an error,
 * though a data folder already made stays on disk.
 */
#include "shell/website_data.hpp"

#include "support/directories.hpp"

namespace tolvi::shell {

std::expected<platform::WebsiteDataDirectories, std::string> website_data_directories(
    const commands::path::DirectoryEnvironment& env) {
  using commands::path::BaseDirectory;
  platform::WebsiteDataDirectories directories;
  for (auto [which, out] : {std::pair{BaseDirectory::app_local_data, &directories.data},
                            std::pair{BaseDirectory::app_cache, &directories.cache}}) {
    auto path = commands::path::base_directory_path(which, env);
    if (!path) return std::unexpected(std::move(path.error()));
    if (auto made = support::create_private_directories(*path); !made) {
      return std::unexpected(std::move(made.error()));
    }
    *out = std::move(*path);
  }
  return directories;
}

}  // namespace tolvi::shell
