#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/path_commands.hpp"
#include "context/context.hpp"
#include "fake_host.hpp"

namespace tolvi::commands::path {
namespace {

struct OneArg {
  std::string input;
  std::string expected;
};

TEST(PathFunctions, Normalize) {
  const std::vector<OneArg> cases = {
      {"", "."},
      {".", "."},
      {"./", "./"},
      {"/", "/"},
      {"//", "/"},
      {"a//b/./c", "a/b/c"},
      {"a/b/../c", "a/c"},
      {"a/b/", "a/b/"},
      {"a/..", "."},
      {"a/../", "./"},
      {"a/../../b", "../b"},
      {"../../a", "../../a"},
      {"/../a", "/a"},
      {"/a/b/../../..", "/"},
      {"/a/./b/.", "/a/b"},
      {"..", ".."},
      {"...", "..."},
      {"a/.../b", "a/.../b"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize(c.input), c.expected) << c.input;
}

TEST(PathFunctions, Dirname) {
  const std::vector<OneArg> cases = {
      {"", "."},           {"a", "."},   {"a/", "."},    {"/", "/"},         {"//", "/"},
      {"/a", "/"},         {"//a", "/"}, {"/a/b", "/a"}, {"/a/b/", "/a"},    {"a//b", "a"},
      {"a/b//c//", "a/b"}, {"./a", "."}, {"../a", ".."}, {"/a/b.txt", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(dirname(c.input), c.expected) << c.input;
}

TEST(PathFunctions, Basename) {
  struct Case {
    std::string path, ext, expected;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"/", "", ""},
      {"a", "", "a"},
      {"/a/b.txt", "", "b.txt"},
      {"/a/b/", "", "b"},
      {"a//", "", "a"},
      {"/a/b.txt", ".txt", "b"},
      {"/a/b.txt", "txt", "b."},
      {"/a/b.txt", ".md", "b.txt"},
      {"/a/.txt", ".txt", ".txt"},  // never strips the whole name
      {"/a/b.txt/", ".txt", "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(basename(c.path, c.ext), c.expected) << c.path << " ext " << c.ext;
  }
}

TEST(PathFunctions, Extname) {
  const std::vector<OneArg> cases = {
      {"", ""},         {"a", ""},     {"a.txt", "txt"}, {"/x/a.tar.gz", "gz"}, {"a.", ""},
      {".profile", ""}, {".a.b", "b"}, {"/x.d/a", ""},   {"/x/a.txt/", "txt"},  {"..", ""},
      {".", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extname(c.input), c.expected) << c.input;
}

TEST(PathFunctions, IsAbsolute) {
  EXPECT_TRUE(is_absolute("/"));
  EXPECT_TRUE(is_absolute("/a/../b"));
  EXPECT_FALSE(is_absolute(""));
  EXPECT_FALSE(is_absolute("a/b"));
  EXPECT_FALSE(is_absolute("./a"));
  EXPECT_FALSE(is_absolute("~/a"));
}

TEST(PathFunctions, JoinAndResolve) {
  struct Case {
    std::vector<std::string> parts;
    std::string joined, resolved;  // resolved against cwd "/home/u/work"
  };
  const std::vector<Case> cases = {
      {{}, ".", "/home/u/work"},
      {{"", ""}, ".", "/home/u/work"},
      {{"a", "b"}, "a/b", "/home/u/work/a/b"},
      {{"a", "", "b/"}, "a/b/", "/home/u/work/a/b"},
      {{"/a", "b", "../c"}, "/a/c", "/a/c"},
      {{"a", "/b", "c"}, "a/b/c", "/b/c"},
      {{"/a", "/b"}, "/a/b", "/b"},
      {{"..", "x"}, "../x", "/home/u/x"},
      {{"../../../../.."}, "../../../../..", "/"},
      {{"/"}, "/", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join(c.parts), c.joined) << ::testing::PrintToString(c.parts);
    EXPECT_EQ(resolve(c.parts, "/home/u/work"), c.resolved) << ::testing::PrintToString(c.parts);
  }
}

TEST(BaseDirectories, NamesAndNumbersRoundTrip) {
  const std::vector<std::string> names = {
      "Audio",      "Cache",   "Config",       "Data",     "LocalData", "Document",
      "Download",   "Picture", "Public",       "Video",    "Resource",  "Temp",
      "AppConfig",  "AppData", "AppLocalData", "AppCache", "AppLog",    "Desktop",
      "Executable", "Font",    "Home",         "Runtime",  "Template"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto by_number = base_directory_from_number(static_cast<long long>(i + 1));
    ASSERT_TRUE(by_number.has_value()) << i + 1;
    EXPECT_EQ(base_directory_name(*by_number), names[i]);
    EXPECT_EQ(base_directory_from_name(names[i]), by_number);
  }
  EXPECT_FALSE(base_directory_from_number(0));
  EXPECT_FALSE(base_directory_from_number(24));
  EXPECT_FALSE(base_directory_from_number(-1));
  EXPECT_FALSE(base_directory_from_name("appdata"));
  EXPECT_FALSE(base_directory_from_name(""));
}

DirectoryEnvironment environment(std::map<std::string, std::string> vars,
                                 std::string user_dirs = {}) {
  DirectoryEnvironment env;
  env.getenv = [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  env.user_dirs = std::move(user_dirs);
  env.executable_path = "/opt/tolvi/bin/tolvi-pro";
  env.identifier = "com.quenvar.tolvipro.desktop";
  return env;
}

std::string path_of(BaseDirectory dir, const DirectoryEnvironment& env) {
  auto result = base_directory_path(dir, env);
  return result ? *result : "error: " + result.error();
}

TEST(BaseDirectories, DefaultsUnderHome) {
  const auto env = environment({{"HOME", "/home/u"}});
  const std::string app = "com.quenvar.tolvipro.desktop";
  const std::vector<std::pair<BaseDirectory, std::string>> cases = {
      {BaseDirectory::audio, "/home/u/Music"},
      {BaseDirectory::cache, "/home/u/.cache"},
      {BaseDirectory::config, "/home/u/.config"},
      {BaseDirectory::data, "/home/u/.local/share"},
      {BaseDirectory::local_data, "/home/u/.local/share"},
      {BaseDirectory::document, "/home/u/Documents"},
      {BaseDirectory::download, "/home/u/Downloads"},
      {BaseDirectory::picture, "/home/u/Pictures"},
      {BaseDirectory::public_share, "/home/u/Public"},
      {BaseDirectory::video, "/home/u/Videos"},
      {BaseDirectory::resource, "/opt/tolvi/bin"},
      {BaseDirectory::temp, "/tmp"},
      {BaseDirectory::app_config, "/home/u/.config/" + app},
      {BaseDirectory::app_data, "/home/u/.local/share/" + app},
      {BaseDirectory::app_local_data, "/home/u/.local/share/" + app},
      {BaseDirectory::app_cache, "/home/u/.cache/" + app},
      {BaseDirectory::app_log, "/home/u/.local/share/" + app + "/logs"},
      {BaseDirectory::desktop, "/home/u/Desktop"},
      {BaseDirectory::executable, "/home/u/.local/bin"},
      {BaseDirectory::font, "/home/u/.local/share/fonts"},
      {BaseDirectory::home, "/home/u"},
      {BaseDirectory::runtime, "error: could not determine the runtime directory"},
      {BaseDirectory::template_dir, "/home/u/Templates"},
  };
  for (const auto& [dir, expected] : cases) {
    EXPECT_EQ(path_of(dir, env), expected) << base_directory_name(dir);
  }
}

TEST(BaseDirectories, EnvironmentAndUserDirsTakePrecedence) {
  const auto env =
      environment({{"HOME", "/home/u/"},
                   {"XDG_CONFIG_HOME", "/cfg"},
                   {"XDG_DATA_HOME", "/data/"},
                   {"XDG_CACHE_HOME", "relative/cache"},  // relative values are ignored
                   {"XDG_RUNTIME_DIR", "/run/user/1000"},
                   {"TMPDIR", "/var/tmp"},
                   {"XDG_MUSIC_DIR", "/media/music"}},
                  "# written by xdg-user-dirs-update\n"
                  "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n"
                  "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                  "XDG_DESKTOP_DIR=\"$HOME\"\n"
                  "XDG_VIDEOS_DIR=\"/srv/videos/\"\n"
                  "XDG_PICTURES_DIR=\"$HOMEX/Bilder\"\n");
  const std::vector<std::pair<BaseDirectory, std::string>> cases = {
      {BaseDirectory::home, "/home/u"},
      {BaseDirectory::app_config, "/cfg/com.quenvar.tolvipro.desktop"},
      {BaseDirectory::font, "/data/fonts"},
      {BaseDirectory::cache, "/home/u/.cache"},
      {BaseDirectory::runtime, "/run/user/1000"},
      {BaseDirectory::temp, "/var/tmp"},
      {BaseDirectory::audio, "/media/music"},
      {BaseDirectory::download, "/home/u/Téléchargements"},
      {BaseDirectory::desktop, "/home/u"},
      {BaseDirectory::video, "/srv/videos"},
      {BaseDirectory::picture, "/home/u/Pictures"},  // "$HOMEX" is not "$HOME"
  };
  for (const auto& [dir, expected] : cases) {
    EXPECT_EQ(path_of(dir, env), expected) << base_directory_name(dir);
  }
}

TEST(BaseDirectories, WithoutHomeOnlyIndependentDirectoriesResolve) {
  const auto env = environment({{"XDG_CONFIG_HOME", "/cfg"}});
  EXPECT_EQ(path_of(BaseDirectory::home, env), "error: could not determine the home directory");
  EXPECT_EQ(path_of(BaseDirectory::download, env), "error: could not determine the home directory");
  EXPECT_EQ(path_of(BaseDirectory::app_cache, env),
            "error: could not determine the home directory");
  EXPECT_EQ(path_of(BaseDirectory::app_config, env), "/cfg/com.quenvar.tolvipro.desktop");
  EXPECT_EQ(path_of(BaseDirectory::temp, env), "/tmp");
}

// The command group: argument names, their decoding and the reply forms.
TEST(PathCommands, ArgumentsAndReplies) {
  ::setenv("HOME", "/home/tester", 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_MUSIC_DIR");
  const context::Context ctx = context::make_context_for("http://127.0.0.1:8080/");
  testing::FakeHost host{&ctx};
  auto group = make_path_commands(host);
  EXPECT_EQ(group->name(), "path");
  EXPECT_FALSE(group->page_script().empty());
  using bridge::Json;
  struct Case {
    std::string command;
    Json body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"basename", {{"path", "/a/b.txt"}}, R"(ok "b.txt")"},
      {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, R"(ok "b")"},
      {"basename", {{"path", "/a/b.txt"}, {"ext", nullptr}}, R"(ok "b.txt")"},
      {"dirname", {{"path", "/a/b.txt"}}, R"(ok "/a")"},
      {"extname", {{"path", "/a/b.txt"}}, R"(ok "txt")"},
      {"is_absolute", {{"path", "a"}}, "ok false"},
      {"normalize", {{"path", "/a//b/../c/"}}, R"(ok "/a/c/")"},
      {"join", {{"paths", {"a", "b", "../c"}}}, R"(ok "a/c")"},
      {"join", {{"paths", Json::array()}}, R"(ok ".")"},
      {"resolve", {{"paths", {"/x", "y"}}}, R"(ok "/x/y")"},
      {"resolve_directory", {{"directory", 21}}, R"(ok "/home/tester")"},
      {"resolve_directory",
       {{"directory", "AppData"}, {"path", "cache/x.json"}},
       R"(ok "/home/tester/.local/share/com.quenvar.tolvipro.desktop/cache/x.json")"},
      {"resolve_directory", {{"directory", 1}, {"path", ""}}, R"(ok "/home/tester/Music")"},
      {"basename", Json::object(), R"(err "command basename missing required key path")"},
      {"join",
       {{"paths", "a/b"}},
       "err \"invalid args `paths` for command `join`: invalid type: string \\\"a/b\\\", "
       "expected a sequence\""},
      {"resolve",
       {{"paths", {"a", 1}}},
       "err \"invalid args `paths` for command `resolve`: invalid type: integer `1`, expected a "
       "string\""},
      {"resolve_directory",
       {{"directory", 24}},
       "err \"invalid args `directory` for command `resolve_directory`: invalid value: integer "
       "`24`, expected a base directory (1 to 23 or its name)\""},
      {"resolve_directory",
       {{"directory", "appData"}},
       "err \"invalid args `directory` for command `resolve_directory`: invalid value: string "
       "\\\"appData\\\", expected a base directory (1 to 23 or its name)\""},
      {"resolve_directory", Json::object(),
       R"(err "command resolve_directory missing required key directory")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::describe(testing::run_command(host, *group, c.command, c.body)), c.expected)
        << c.command << " " << c.body.dump();
  }
}

// The application's own directories are named by the bundle identifier of the context.
TEST(PathCommands, AppDirectoriesFollowTheContextsIdentifier) {
  ::setenv("HOME", "/home/tester", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  context::Context ctx = context::make_context_for("http://127.0.0.1:8080/");
  ctx.config.identity.identifier = "org.example.other";
  testing::FakeHost host{&ctx};
  auto group = make_path_commands(host);
  EXPECT_EQ(testing::describe(testing::run_command(host, *group, "resolve_directory",
                                                   bridge::Json{{"directory", "AppConfig"}})),
            R"(ok "/home/tester/.config/org.example.other")");
}

}  // namespace
}  // namespace tolvi::commands::path
