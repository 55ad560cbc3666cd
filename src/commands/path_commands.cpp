#include "commands/path_commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "bridge/args.hpp"
#include "bridge/host.hpp"
#include "commands/command_table.hpp"
#include "context/context.hpp"
#include "group_scripts.hpp"
#include "support/names.hpp"
#include "support/script.hpp"

namespace tolvi::commands {

namespace path {

namespace {

// Splits on "/" and drops empty and "." segments, resolving ".." against what came before.
std::vector<std::string_view> normalized_segments(std::string_view path, bool absolute) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(pos, end - pos);
    pos = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!absolute) {
        out.push_back(segment);
      }
      continue;
    }
    out.push_back(segment);
  }
  return out;
}

std::string join_segments(const std::vector<std::string_view>& segments) {
  std::string out;
  for (auto segment : segments) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

std::string_view strip_trailing_separators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::string body = join_segments(normalized_segments(path, absolute));
  if (body.empty() && !absolute) body = ".";
  if (!body.empty() && trailing) body += '/';
  return absolute ? "/" + body : body;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string resolved;
  bool absolute = false;
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    absolute = it->front() == '/';
  }
  if (!absolute) {
    resolved = resolved.empty() ? std::string(cwd) : std::string(cwd) + "/" + resolved;
    absolute = !cwd.empty() && cwd.front() == '/';
  }
  std::string body = join_segments(normalized_segments(resolved, absolute));
  if (absolute) return "/" + body;
  return body.empty() ? "." : body;
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  std::string_view trimmed = strip_trailing_separators(path);
  std::size_t slash = trimmed.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view parent = strip_trailing_separators(trimmed.substr(0, slash));
  if (parent.empty() || parent == "/") return absolute ? "/" : ".";
  return std::string(parent);
}

std::string basename(std::string_view path, std::string_view ext) {
  std::string_view trimmed = strip_trailing_separators(path);
  if (trimmed == "/") return "";
  std::size_t slash = trimmed.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) {
    name.remove_suffix(ext.size());
  }
  return std::string(name);
}

std::string extname(std::string_view path) {
  const std::string name = basename(path);
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

namespace {

// In the order of their numbers, from 1.
constexpr auto kBaseDirectoryNames = std::to_array<support::Named<BaseDirectory>>({
    {"Audio", BaseDirectory::audio},
    {"Cache", BaseDirectory::cache},
    {"Config", BaseDirectory::config},
    {"Data", BaseDirectory::data},
    {"LocalData", BaseDirectory::local_data},
    {"Document", BaseDirectory::document},
    {"Download", BaseDirectory::download},
    {"Picture", BaseDirectory::picture},
    {"Public", BaseDirectory::public_share},
    {"Video", BaseDirectory::video},
    {"Resource", BaseDirectory::resource},
    {"Temp", BaseDirectory::temp},
    {"AppConfig", BaseDirectory::app_config},
    {"AppData", BaseDirectory::app_data},
    {"AppLocalData", BaseDirectory::app_local_data},
    {"AppCache", BaseDirectory::app_cache},
    {"AppLog", BaseDirectory::app_log},
    {"Desktop", BaseDirectory::desktop},
    {"Executable", BaseDirectory::executable},
    {"Font", BaseDirectory::font},
    {"Home", BaseDirectory::home},
    {"Runtime", BaseDirectory::runtime},
    {"Template", BaseDirectory::template_dir},
});

using Result = std::expected<std::string, std::string>;

// An absolute path from the environment; relative values are ignored as the XDG base
// directory rules ask.
std::optional<std::string> absolute_env(const DirectoryEnvironment& env, std::string_view name) {
  if (!env.getenv) return std::nullopt;
  auto value = env.getenv(name);
  if (value && is_absolute(*value)) return resolve({*value}, "/");
  return std::nullopt;
}

Result home(const DirectoryEnvironment& env) {
  if (auto value = absolute_env(env, "HOME")) return *value;
  return std::unexpected(std::string("could not determine the home directory"));
}

// $VAR when absolute, else $HOME/<fallback>.
Result xdg_base(const DirectoryEnvironment& env, std::string_view variable,
                std::string_view fallback) {
  if (auto value = absolute_env(env, variable)) return *value;
  auto home_dir = home(env);
  if (!home_dir) return home_dir;
  return join({*home_dir, std::string(fallback)});
}

// The value of `KEY="..."` in user-dirs.dirs, with a leading $HOME expanded.
std::optional<std::string> user_dirs_entry(const DirectoryEnvironment& env, std::string_view key,
                                           const std::string& home_dir) {
  std::istringstream lines(env.user_dirs);
  std::string line;
  while (std::getline(lines, line)) {
    std::string_view text = line;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (!text.starts_with(key) || text.substr(key.size()).rfind("=\"", 0) != 0) continue;
    text.remove_prefix(key.size() + 2);
    std::size_t close = text.find('"');
    if (close == std::string_view::npos) continue;
    std::string_view value = text.substr(0, close);
    if (value.starts_with("$HOME")) {
      std::string_view rest = value.substr(5);
      if (!rest.empty() && rest.front() != '/') continue;
      return resolve({home_dir + std::string(rest)}, "/");
    }
    if (is_absolute(value)) return resolve({std::string(value)}, "/");
  }
  return std::nullopt;
}

// A user directory: $XDG_<KEY>_DIR, then user-dirs.dirs, then $HOME/<fallback>.
Result user_dir(const DirectoryEnvironment& env, std::string_view key, std::string_view fallback) {
  if (auto value = absolute_env(env, key)) return *value;
  auto home_dir = home(env);
  if (!home_dir) return home_dir;
  if (auto value = user_dirs_entry(env, key, *home_dir)) return *value;
  return join({*home_dir, std::string(fallback)});
}

Result under(const Result& base, std::string_view child) {
  if (!base) return base;
  return join({*base, std::string(child)});
}

}  // namespace

std::string_view base_directory_name(BaseDirectory directory) {
  return support::name_of(kBaseDirectoryNames, directory);
}

std::optional<BaseDirectory> base_directory_from_name(std::string_view name) {
  return support::value_named(kBaseDirectoryNames, name);
}

std::optional<BaseDirectory> base_directory_from_number(long long number) {
  if (number < 1 || number > static_cast<long long>(kBaseDirectoryNames.size())) {
    return std::nullopt;
  }
  return static_cast<BaseDirectory>(number);
}

std::expected<std::string, std::string> base_directory_path(BaseDirectory directory,
                                                            const DirectoryEnvironment& env) {
  auto config = [&] { return xdg_base(env, "XDG_CONFIG_HOME", ".config"); };
  auto data = [&] { return xdg_base(env, "XDG_DATA_HOME", ".local/share"); };
  auto cache = [&] { return xdg_base(env, "XDG_CACHE_HOME", ".cache"); };
  switch (directory) {
    case BaseDirectory::audio:
      return user_dir(env, "XDG_MUSIC_DIR", "Music");
    case BaseDirectory::cache:
      return cache();
    case BaseDirectory::config:
      return config();
    case BaseDirectory::data:
    case BaseDirectory::local_data:
      return data();
    case BaseDirectory::document:
      return user_dir(env, "XDG_DOCUMENTS_DIR", "Documents");
    case BaseDirectory::download:
      return user_dir(env, "XDG_DOWNLOAD_DIR", "Downloads");
    case BaseDirectory::picture:
      return user_dir(env, "XDG_PICTURES_DIR", "Pictures");
    case BaseDirectory::public_share:
      return user_dir(env, "XDG_PUBLICSHARE_DIR", "Public");
    case BaseDirectory::video:
      return user_dir(env, "XDG_VIDEOS_DIR", "Videos");
    case BaseDirectory::resource:
      if (!is_absolute(env.executable_path)) {
        return std::unexpected(std::string("could not determine the resource directory"));
      }
      return dirname(env.executable_path);
    case BaseDirectory::temp:
      if (auto value = absolute_env(env, "TMPDIR")) return *value;
      return std::string("/tmp");
    case BaseDirectory::app_config:
      return under(config(), env.identifier);
    case BaseDirectory::app_data:
    case BaseDirectory::app_local_data:
      return under(data(), env.identifier);
    case BaseDirectory::app_cache:
      return under(cache(), env.identifier);
    case BaseDirectory::app_log:
      return under(under(data(), env.identifier), "logs");
    case BaseDirectory::desktop:
      return user_dir(env, "XDG_DESKTOP_DIR", "Desktop");
    case BaseDirectory::executable:
      return xdg_base(env, "XDG_BIN_HOME", ".local/bin");
    case BaseDirectory::font:
      return under(data(), "fonts");
    case BaseDirectory::home:
      return home(env);
    case BaseDirectory::runtime:
      if (auto value = absolute_env(env, "XDG_RUNTIME_DIR")) return *value;
      return std::unexpected(std::string("could not determine the runtime directory"));
    case BaseDirectory::template_dir:
      return user_dir(env, "XDG_TEMPLATES_DIR", "Templates");
  }
  return std::unexpected(std::string("unknown base directory"));
}

DirectoryEnvironment process_directory_environment(std::string identifier) {
  DirectoryEnvironment env;
  env.getenv = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  env.identifier = std::move(identifier);
  if (auto config = xdg_base(env, "XDG_CONFIG_HOME", ".config")) {
    std::ifstream file(*config + "/user-dirs.dirs");
    std::ostringstream text;
    text << file.rdbuf();
    env.user_dirs = text.str();
  }
  std::array<char, 4096> buffer{};
  ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length > 0) env.executable_path.assign(buffer.data(), static_cast<std::size_t>(length));
  return env;
}

}  // namespace path

namespace {

using bridge::Args;
using bridge::InvokeReply;
using bridge::Json;

// `paths`: a list of texts.
struct PathList {
  std::vector<std::string> items;

  static std::expected<PathList, std::string> from_json(const Json& value) {
    if (!value.is_array()) return std::unexpected(bridge::invalid_type(value, "a sequence"));
    PathList list;
    for (const auto& item : value) {
      if (!item.is_string()) return std::unexpected(bridge::invalid_type(item, "a string"));
      list.items.push_back(item.get<std::string>());
    }
    return list;
  }
};

// `directory`: the base directory's number (1 to 23) or its name ("AppData").
struct DirectoryArg {
  path::BaseDirectory value;

  static std::expected<DirectoryArg, std::string> from_json(const Json& value) {
    std::optional<path::BaseDirectory> directory;
    if (value.is_number_integer()) {
      directory = path::base_directory_from_number(value.get<long long>());
    } else if (value.is_string()) {
      directory = path::base_directory_from_name(value.get_ref<const std::string&>());
    } else {
      return std::unexpected(bridge::invalid_type(value, "a base directory"));
    }
    if (!directory) {
      return std::unexpected("invalid value: " + bridge::describe_json(value) +
                             ", expected a base directory (1 to 23 or its name)");
    }
    return DirectoryArg{*directory};
  }
};

std::string current_directory() {
  std::array<char, 4096> buffer{};
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return buffer.data();
}

InvokeReply with_path(const Args& args, std::string (*function)(std::string_view)) {
  auto value = args.required<std::string>("path");
  if (!value) return bridge::err(std::move(value.error()));
  return bridge::ok(function(*value));
}

InvokeReply basename_command(const Args& args) {
  auto value = args.required<std::string>("path");
  if (!value) return bridge::err(std::move(value.error()));
  auto ext = args.optional<std::string>("ext");
  if (!ext) return bridge::err(std::move(ext.error()));
  return bridge::ok(path::basename(*value, ext->value_or("")));
}

InvokeReply dirname_command(const Args& args) { return with_path(args, path::dirname); }
InvokeReply extname_command(const Args& args) { return with_path(args, path::extname); }
InvokeReply normalize_command(const Args& args) { return with_path(args, path::normalize); }

InvokeReply is_absolute_command(const Args& args) {
  auto value = args.required<std::string>("path");
  if (!value) return bridge::err(std::move(value.error()));
  return bridge::ok(path::is_absolute(*value));
}

InvokeReply join_command(const Args& args) {
  auto paths = args.required<PathList>("paths");
  if (!paths) return bridge::err(std::move(paths.error()));
  return bridge::ok(path::join(paths->items));
}

InvokeReply resolve_command(const Args& args) {
  auto paths = args.required<PathList>("paths");
  if (!paths) return bridge::err(std::move(paths.error()));
  return bridge::ok(path::resolve(paths->items, current_directory()));
}

// `directory`, optional `path` joined onto it. The application's own directories are named
// by the context's bundle identifier.
InvokeReply resolve_directory_command(const Call& call) {
  const Args& args = call.args;
  auto directory = args.required<DirectoryArg>("directory");
  if (!directory) return bridge::err(std::move(directory.error()));
  auto relative = args.optional<std::string>("path");
  if (!relative) return bridge::err(std::move(relative.error()));
  auto base = path::base_directory_path(
      directory->value,
      path::process_directory_environment(call.host.context().config.identity.identifier));
  if (!base) return bridge::err(std::move(base.error()));
  if (!*relative || (*relative)->empty()) return bridge::ok(*base);
  return bridge::ok(path::join({*base, **relative}));
}

// Sorted by name.
constexpr SortedCommands kCommands{std::array{
    Command{"basename", args_only<basename_command>},
    Command{"dirname", args_only<dirname_command>},
    Command{"extname", args_only<extname_command>},
    Command{"is_absolute", args_only<is_absolute_command>},
    Command{"join", args_only<join_command>},
    Command{"normalize", args_only<normalize_command>},
    Command{"resolve", args_only<resolve_command>},
    Command{"resolve_directory", resolve_directory_command},
}};

}  // namespace

// The group's page script: `__WEFT__.plugins.path` with the platform's separators.
std::string_view path_group_script() {
  static const std::string script = support::render_template(
      std::string(scripts::path_group),
      {{"__TEMPLATE_sep__", support::script_expression(support::Json("/"))},
       {"__TEMPLATE_delimiter__", support::script_expression(support::Json(":"))}});
  return script;
}

std::unique_ptr<bridge::CommandGroup> make_path_commands(bridge::Host& host) {
  return std::make_unique<CommandTable>(host, "path", kCommands, path_group_script());
}

}  // namespace tolvi::commands
