// The website data folders: the path group's AppLocalData and AppCache, made private.

#include "shell/website_data.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace tolvi::shell {
namespace {

namespace fs = std::filesystem;

// Checks where the website data folders are placed, that they are created for the owner alone, and
// which error comes back when that fails. environment() builds a directory environment from a
// plain map, so the process's real variables play no part. The fixture supplies a fresh temporary
// root that the paths in each case point into.
commands::path::DirectoryEnvironment environment(std::map<std::string, std::string> values) {
  commands::path::DirectoryEnvironment env;
  // Holds its own copy of the map, so the lookup stays valid after this function returns. A name
  // not in the map counts as unset.
  env.getenv = [values](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
  env.executable_path = "/usr/bin/tolvi-pro";
  env.identifier = "com.quenvar.tolvipro.desktop";
  return env;
}

// Gives 0 when the path cannot be read, which would pass a check for missing group bits, so
// callers check that the folder exists as well.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

class WebsiteDataDirectories : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "website-data-XXXXXX";
    // mkdtemp writes the chosen name over the X's in `pattern`, so it needs a writable buffer.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(WebsiteDataDirectories, FollowTheXdgFoldersOrTheHomeFolder) {
  struct Case {
    std::map<std::string, std::string> env;
    fs::path data;
    fs::path cache;
  };
  // The second case sets HOME too, which shows that the XDG variables win over it.
  const Case cases[] = {
      {{{"HOME", (root / "home").string()}},
       root / "home/.local/share/com.quenvar.tolvipro.desktop",
       root / "home/.cache/com.quenvar.tolvipro.desktop"},
      {{{"HOME", (root / "home").string()},
        {"XDG_DATA_HOME", (root / "xdg-data").string()},
        {"XDG_CACHE_HOME", (root / "xdg-cache").string()}},
       root / "xdg-data/com.quenvar.tolvipro.desktop",
       root / "xdg-cache/com.quenvar.tolvipro.desktop"},
  };
  for (const Case& c : cases) {
    auto directories = website_data_directories(environment(c.env));
    ASSERT_TRUE(directories) << directories.error();
    EXPECT_EQ(directories->data, c.data.string());
    EXPECT_EQ(directories->cache, c.cache.string());
    EXPECT_TRUE(fs::is_directory(c.data));
    EXPECT_TRUE(fs::is_directory(c.cache));
    // 077 selects the group and other bits: 0700 leaves 0, while 0755 would leave 055.
    EXPECT_EQ(mode_of(c.data) & 077, 0u) << c.data;
    EXPECT_EQ(mode_of(c.cache) & 077, 0u) << c.cache;
  }
}

TEST_F(WebsiteDataDirectories, FailWhenAFolderCannotBeFoundOrMade) {
  std::ofstream(root / "file") << "in the way";
  struct Case {
    std::map<std::string, std::string> env;
    std::string error;
  };
  // With no variables at all there is no home to fall back on. In the second case a regular file
  // stands where a folder is needed, and the error names that file, not the folder wanted below
  // it.
  const Case cases[] = {
      {{}, "could not determine the home directory"},
      {{{"XDG_DATA_HOME", (root / "file").string()}, {"HOME", root.string()}},
       "cannot create the directory " + (root / "file").string() + ": Not a directory"},
  };
  for (const Case& c : cases) {
    auto directories = website_data_directories(environment(c.env));
    ASSERT_FALSE(directories);
    EXPECT_EQ(directories.error(), c.error);
  }
}

}  // namespace
}  // namespace tolvi::shell
