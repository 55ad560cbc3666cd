#pragma once
// The application's own folders for website data: the path group's AppLocalData and
// AppCache base directories (the bundle identifier under $XDG_DATA_HOME and
// $XDG_CACHE_HOME), made on demand with mode 0700.

#include <expected>
#include <string>

#include "commands/path_commands.hpp"
#include "platform/website_data.hpp"

namespace tolvi::shell {

// Resolves both folders in `env` and creates whatever is missing of them. The error says
// which folder could not be determined or made.
std::expected<platform::WebsiteDataDirectories, std::string> website_data_directories(
    const commands::path::DirectoryEnvironment& env);

}  // namespace tolvi::shell
