// What the window keeps across runs: cookies that are meant to last, local storage and
// IndexedDB, all in the application's own data and cache folders.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"

namespace tolvi::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* identifier = "com.quenvar.tolvipro.desktop";

class WebsiteDataTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // A home of its own too, so that anything written outside the XDG folders shows.
    home = data_home() + "-home";
    fs::create_directories(home);
    server.route("/set-cookies", [](const ServerRequest&) {
      ServerResponse response;
      response.content_type = "text/plain";
      response.headers = {{"Set-Cookie", "lasting=kept; Max-Age=86400; Path=/"},
                          {"Set-Cookie", "session=gone; Path=/"}};
      return response;
    });
    server.route("/cookies", [](const ServerRequest& request) {
      ServerResponse response;
      response.content_type = "text/plain";
      auto cookie = request.headers.find("cookie");
      response.body = cookie == request.headers.end() ? "" : cookie->second;
      return response;
    });
  }

  // One run of the shell: the page does `script`, then the user quits with Ctrl+Q.
  Json run_once(const std::string& script) {
    launch("driver.html", {{"HOME", home}});
    report("loaded");
    Json result = run_in_page(script);
    x11::key(main_window(), "ctrl+q");
    auto status = shell->wait_exit();
    EXPECT_TRUE(status && status->exited && status->code == 0) << diagnostics();
    // The engine's network process writes what is pending once the application has gone.
    EXPECT_TRUE(shell->wait_group_gone()) << "the web engine's helpers did not end";
    return result;
  }

  static unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
  }

  std::string home;
};

TEST_F(WebsiteDataTest, LastingCookiesAndStorageSurviveARestartSessionCookiesDoNot) {
  Json first = run_once(R"(
    await fetch('/set-cookies');
    localStorage.setItem('note', 'kept');
    const db = await new Promise((resolve, reject) => {
      const open = indexedDB.open('notes', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('notes');
      open.onsuccess = () => resolve(open.result);
      open.onerror = () => reject(open.error);
    });
    await new Promise((resolve, reject) => {
      const transaction = db.transaction('notes', 'readwrite');
      transaction.objectStore('notes').put('kept', 'note');
      transaction.oncomplete = resolve;
      transaction.onerror = () => reject(transaction.error);
    });
    return (await fetch('/cookies')).text();
  )");
  ASSERT_EQ(first["ok"], true) << first.dump();
  ASSERT_EQ(first["value"], "lasting=kept; session=gone") << first.dump();

  Json second = run_once(R"(
    const db = await new Promise((resolve, reject) => {
      const open = indexedDB.open('notes', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('notes');
      open.onsuccess = () => resolve(open.result);
      open.onerror = () => reject(open.error);
    });
    const stored = await new Promise((resolve, reject) => {
      const get = db.transaction('notes').objectStore('notes').get('note');
      get.onsuccess = () => resolve(get.result === undefined ? null : get.result);
      get.onerror = () => reject(get.error);
    });
    return { cookies: await (await fetch('/cookies')).text(),
             localStorage: localStorage.getItem('note'), indexedDB: stored };
  )");
  ASSERT_EQ(second["ok"], true) << second.dump();
  EXPECT_EQ(second["value"]["cookies"], "lasting=kept") << second.dump();
  EXPECT_EQ(second["value"]["localStorage"], "kept") << second.dump();
  EXPECT_EQ(second["value"]["indexedDB"], "kept") << second.dump();
}

TEST_F(WebsiteDataTest, DataLivesInTheApplicationsOwnFoldersMadePrivate) {
  run_once("await fetch('/set-cookies'); localStorage.setItem('note', 'kept'); return true;");

  const fs::path data = fs::path(data_home()) / identifier;
  const fs::path cache = fs::path(cache_home()) / identifier;
  for (const fs::path& folder : {fs::path(data_home()), data, fs::path(cache_home()), cache}) {
    SCOPED_TRACE(folder.string());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(mode_of(folder), 0700u);
  }
  EXPECT_TRUE(fs::is_regular_file(data / "cookies.sqlite"));
  EXPECT_FALSE(fs::is_empty(cache)) << "nothing in the cache folder";

  // Website data only inside the application's own folders; nothing named after the
  // executable anywhere, and nothing under the home folder at all. (The XDG cache folder
  // also holds what the graphics driver, the web engine's sandbox and GLib keep there.)
  const std::vector<std::string> website_data = {"cookies.sqlite", "localstorage", "storage",
                                                 "WebKitCache",    "CacheStorage", "indexeddb"};
  std::vector<std::string> misplaced;
  for (const std::string& root : {data_home(), cache_home(), home}) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string path = entry.path().string();
      const std::string name = entry.path().filename().string();
      const bool ours =
          path.starts_with(data.string() + "/") || path.starts_with(cache.string() + "/");
      const bool named_after_executable = name.find("tolvi_test_shell") != std::string::npos;
      const bool data_outside =
          !ours && std::find(website_data.begin(), website_data.end(), name) != website_data.end();
      if (named_after_executable || data_outside || root == home) misplaced.push_back(path);
    }
  }
  EXPECT_TRUE(misplaced.empty()) << "misplaced: " << Json(misplaced).dump();
}

}  // namespace
}  // namespace tolvi::e2e
