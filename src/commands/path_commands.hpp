#pragma once
// The path command group: POSIX path manipulation and the well-known base directories
// (XDG user directories, with the application's own directories under its identifier).
// The path functions are pure; the group only decodes arguments and calls them.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_group.hpp"

namespace tolvi::bridge {
class Host;
}

namespace tolvi::commands {

namespace path {

inline constexpr std::string_view separator = "/";
inline constexpr std::string_view delimiter = ":";

// Collapses repeated separators and resolves "." and ".." segments. Keeps one trailing
// separator if the input had one; "" becomes ".", and ".." segments that climb above a
// relative start are kept ("a/../../b" is "../b"), above the root dropped ("/../a" is "/a").
std::string normalize(std::string_view path);

// Joins the non-empty parts with "/" and normalizes the result ("." when all are empty).
std::string join(const std::vector<std::string>& parts);

// Resolves the parts right to left until one is absolute, starting from `cwd` when none
// is; the result is normalized, absolute and has no trailing separator (except "/").
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);

// The path without its last segment: "/a/b/" is "/a", "a" is ".", "/" is "/".
std::string dirname(std::string_view path);

// The last segment, trailing separators ignored ("/a/b/" is "b", "/" is ""). A non-empty
// `ext` that ends the segment, and is not the whole segment, is removed.
std::string basename(std::string_view path, std::string_view ext = {});

// The extension of the last segment without its dot: "a/b.tar.gz" is "gz"; "" when the
// segment has no dot, ends with a dot, or only starts with one (".profile").
std::string extname(std::string_view path);

bool is_absolute(std::string_view path);

// The base directories, numbered as the page sends them (1 = Audio ... 23 = Template).
enum class BaseDirectory {
  audio = 1,
  cache,
  config,
  data,
  local_data,
  document,
  download,
  picture,
  public_share,
  video,
  resource,
  temp,
  app_config,
  app_data,
  app_local_data,
  app_cache,
  app_log,
  desktop,
  executable,
  font,
  home,
  runtime,
  template_dir,
};

// "Audio", "AppLocalData", ... (the names a page may send instead of the number).
std::string_view base_directory_name(BaseDirectory directory);
std::optional<BaseDirectory> base_directory_from_name(std::string_view name);
std::optional<BaseDirectory> base_directory_from_number(long long number);

// What the base directories are computed from.
struct DirectoryEnvironment {
  // Environment variable lookup (nullopt when unset).
  std::function<std::optional<std::string>(std::string_view)> getenv;
  // Contents of $XDG_CONFIG_HOME/user-dirs.dirs, or "" when there is none.
  std::string user_dirs;
  // Absolute path of the running executable.
  std::string executable_path;
  // Bundle identifier naming the application's own directories.
  std::string identifier;
};

// The directory's absolute path, or the reason it cannot be determined.
std::expected<std::string, std::string> base_directory_path(BaseDirectory directory,
                                                            const DirectoryEnvironment& env);

// The environment of this process (environment variables, user-dirs.dirs, /proc/self/exe).
DirectoryEnvironment process_directory_environment(std::string identifier);

}  // namespace path

std::unique_ptr<bridge::CommandGroup> make_path_commands(bridge::Host& host);

// `__WEFT__.plugins.path` {sep, delimiter}: the group's page script.
std::string_view path_group_script();

}  // namespace tolvi::commands
