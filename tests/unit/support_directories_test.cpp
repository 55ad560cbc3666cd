// Private directories: every folder made is the owner's alone; what exists stays as it is.

#include "support/directories.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace tolvi::support {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

class PrivateDirectories : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "private-dirs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // Whatever the caller's umask, the folders must not come out wider than 0700; a umask
    // of 0 shows the mode that is asked for.
    old_umask = ::umask(0);
  }
  void TearDown() override {
    ::umask(old_umask);
    fs::remove_all(root);
  }

  fs::path root;
  mode_t old_umask = 0;
};

TEST_F(PrivateDirectories, MissingFoldersAreMadeWithMode0700AndExistingOnesKept) {
  fs::create_directory(root / "shared");
  fs::permissions(root / "shared", fs::perms(0755));
  const fs::path target = root / "shared" / "share" / "com.example.app";

  ASSERT_TRUE(create_private_directories(target.string()));
  EXPECT_EQ(mode_of(root / "shared"), 0755u);  // existed: left alone
  EXPECT_EQ(mode_of(root / "shared" / "share"), 0700u);
  EXPECT_EQ(mode_of(target), 0700u);

  // Again, with everything there: nothing to do, nothing changed.
  fs::permissions(target, fs::perms(0750));
  ASSERT_TRUE(create_private_directories(target.string() + "/"));
  EXPECT_EQ(mode_of(target), 0750u);
}

TEST_F(PrivateDirectories, FailuresNameTheFolder) {
  std::ofstream(root / "file") << "not a folder";
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {(root / "file" / "below").string(),
       "cannot create the directory " + (root / "file").string() + ": Not a directory"},
      {(root / "file").string(),
       "cannot create the directory " + (root / "file").string() + ": Not a directory"},
      {"relative/path", "not an absolute directory path: relative/path"},
  };
  for (const Case& c : cases) {
    auto made = create_private_directories(c.path);
    ASSERT_FALSE(made) << c.path;
    EXPECT_EQ(made.error(), c.error);
  }
}

}  // namespace
}  // namespace tolvi::support
