// The typed page library in the real window: a page imports the built ES module
// (page-lib/dist) and calls the app, window, web-view and path groups, listens for and emits
// events, and receives channel messages through it.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace tolvi::e2e {
namespace {

namespace fs = std::filesystem;

// Each test calls launch_page first and then page, whose scripts run inside the loaded page and
// hand their results back as JSON to compare.
class PageLibTest : public ShellTest {
 protected:
  // Serves the built library under /page-lib/ and opens the page that imports it.
  void launch_page(std::map<std::string, std::string> env = {}) {
    const fs::path dist = TOLVI_PAGE_LIB_DIST;
    // A fatal assertion only returns from this function, so tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(fs::exists(dist / "index.js"))
        << dist.string()
        << "/index.js is missing: the page library has not been built. It needs Node.js and "
           "npm: run `npm ci` in page-lib (tools/test.sh does), then configure and build "
           "again; the build runs `npm run build` there.";
    // Each script is read into memory and routed before the launch, so the page's imports find it.
    // The extension test skips files such as index.d.ts and index.js.map, and browsers refuse a
    // module that lacks a JavaScript content type.
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".js") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      ServerResponse response{200, "text/javascript; charset=utf-8", {}, text.str()};
      // The handler captures its own copy, because `response` ends with this loop pass. A file
      // dist/a/b.js is served as /page-lib/a/b.js.
      server.route("/page-lib/" + fs::relative(entry.path(), dist).generic_string(),
                   [response](const ServerRequest&) { return response; });
    }
    launch("page_lib.html", std::move(env));
    report("loaded");
  }

  // Runs `body` in the page and returns its value, failing the test on a rejection.
  Json page(const std::string& body) {
    Json result = run_in_page(body);
    // ASSERT_* needs a function returning void, so this check records the failure and the test
    // carries on with whatever value there is.
    EXPECT_EQ(result["ok"], true) << result.dump() << "\n" << body;
    return result["value"];
  }
};

TEST_F(PageLibTest, GroupWrappersAnswerFromTheShell) {
  ASSERT_NO_FATAL_FAILURE(launch_page({{"XDG_MUSIC_DIR", "/e2e/music"}}));
  // The old title is read before setTitle, so `titles` shows both sides of the change, and the
  // check mark tests text outside ASCII. The calls expected to fail go through e2e.settle, which
  // turns each outcome into a value; a plain rejection would fail page itself.
  Json value = page(R"(
    const { app, path } = lib;
    const win = lib.getCurrentWindow();
    const webview = lib.getCurrentWebview();
    const before = await win.title();
    await win.setTitle('Page library ✓');
    return {
      app: [await app.getName(), await app.getVersion(), await app.getIdentifier(),
            await app.getBundleType(), await app.getWeftVersion(),
            await app.supportsMultipleWindows()],
      window: {
        label: win.label,
        innerSize: await win.innerSize(),
        titles: [before, await win.title()],
        theme: await win.theme(),
        flags: [await win.isVisible(), await win.isResizable(), await win.isMaximized()],
        scale: await win.scaleFactor(),
        all: (await lib.getAllWindows()).map((w) => w.label),
        monitor: (await win.currentMonitor()).workArea !== undefined,
        cursor: Object.keys(await lib.cursorPosition()),
      },
      webview: {
        label: webview.label,
        size: await webview.size(),
        x: (await webview.position()).x,
        all: (await lib.getAllWebviews()).map((w) => [w.windowLabel, w.label]),
      },
      path: [await path.join('a', '', 'b/'), await path.basename('/x/b.txt', '.txt'),
             await path.extname('a.tar.gz'), await path.normalize('/../a//b/./c/..'),
             await path.isAbsolute('rel'), await path.dirname('/a/b/'), await path.audioDir(),
             path.sep(), path.delimiter()],
      refusals: [
        await e2e.settle(lib.invoke('plugin:window|set_title', {})),
        await e2e.settle(new lib.Window('other').innerSize()),
        await e2e.settle(lib.invoke('plugin:window|close')),
      ],
    };
  )");
  EXPECT_EQ(value["app"], Json::parse(R"(["Tolvi PRO", "0.1.0", "com.quenvar.tolvipro.desktop",
                                          null, "0.1.0", true])"));
  // The cursor's place and the monitor's work area are not fixed values, so only the key names and
  // the presence of the field are compared.
  EXPECT_EQ(value["window"], Json::parse(R"({
    "label": "main", "innerSize": {"width": 1440, "height": 900},
    "titles": ["Tolvi PRO", "Page library ✓"], "theme": "light",
    "flags": [true, true, false], "scale": 1, "all": ["main"], "monitor": true,
    "cursor": ["x", "y"]})"));
  EXPECT_EQ(value["webview"], Json::parse(R"({
    "label": "main", "size": {"width": 1440, "height": 900}, "x": 0,
    "all": [["main", "main"]]})"));
  // In order: join skips the empty part and keeps the final slash, extname gives the last
  // extension without its dot, and normalize drops `..` at the root, the doubled slash, `.` and
  // the pair `c/..`. dirname ignores the trailing slash, and audioDir answers from the
  // XDG_MUSIC_DIR set at launch.
  EXPECT_EQ(value["path"], Json::parse(R"(["a/b/", "b", "gz", "/a/b", false, "/a",
                                           "/e2e/music", "/", ":"])"));
  // Three separate causes: a missing argument, a label that no window has, and a command the
  // permissions do not allow.
  EXPECT_EQ(value["refusals"], Json::parse(R"([
    {"ok": false, "error": "command set_title missing required key value"},
    {"ok": false, "error": "window not found"},
    {"ok": false, "error": "Command plugin:window|close not allowed by ACL"}])"));
}

TEST_F(PageLibTest, EventsReachListenersByTargetAndStopOnUnlisten) {
  ASSERT_NO_FATAL_FAILURE(launch_page());
  // Four listeners share one event name and tag what they receive. Each phase empties `seen`,
  // emits, flushes and takes the result; sorting keeps the order among listeners out of the
  // comparison.
  Json value = page(R"(
    const seen = [];
    const phase = async (emitting) => {
      seen.length = 0;
      await emitting();
      await pageLib.flush();
      return seen.splice(0).sort();
    };
    await lib.listen('page-lib-e', (e) => seen.push('any:' + e.payload));
    const stopWindow = await lib.getCurrentWindow().listen('page-lib-e',
                                                           (e) => seen.push('window:' + e.payload));
    await lib.listen('page-lib-e', (e) => seen.push('app:' + e.payload), { target: { kind: 'App' } });
    await lib.once('page-lib-e', (e) => seen.push('once:' + e.payload));
    const phases = [
      await phase(() => lib.emit('page-lib-e', 1)),
      await phase(() => lib.emitTo({ kind: 'App' }, 'page-lib-e', 2)),
      await phase(() => lib.emitTo('main', 'page-lib-e', 3)),
    ];
    await stopWindow();
    phases.push(await phase(() => lib.emitTo({ kind: 'Window', label: 'main' }, 'page-lib-e', 4)));
    return phases;
  )");
  // An untargeted emit reaches all four listeners. The App target reaches only `any` and `app`,
  // and the label 'main' reaches `any` and `window`. `once` listens as broadly as `any`, so its
  // absence from the second row shows it was removed; the last row shows the same for `window`.
  EXPECT_EQ(value, Json::parse(R"([
    ["any:1", "app:1", "once:1", "window:1"],
    ["any:2", "app:2"],
    ["any:3", "window:3"],
    ["any:4"]])"));
}

TEST_F(PageLibTest, ResizeArrivesAsATypedWindowEvent) {
  ASSERT_NO_FATAL_FAILURE(launch_page());
  // The listener is in place before the resize, and the array hangs on `window` so that later page
  // calls can still read it.
  page(R"(
    window.resized = [];
    await lib.getCurrentWindow().onResized((event) => resized.push(event.payload));
    return true;
  )");
  x11::WindowId window = main_window();
  ASSERT_NE(window, 0u);
  x11::resize(window, 1300, 1000);
  // The last resize event matches the size the window reports afterwards.
  EXPECT_TRUE(eventually([&] {
    // With no event yet, `last` is null and cannot equal a size. The width check rules out a match
    // on some size other than the requested one. This body runs again on each try, and a rejection
    // in any of them fails the test.
    Json state = page(R"(
      await pageLib.flush();
      return { last: resized[resized.length - 1] ?? null,
               now: await lib.getCurrentWindow().innerSize() };
    )");
    return state["last"] == state["now"] && state["now"]["width"] == 1300;
  })) << diagnostics();
}

TEST_F(PageLibTest, ChannelsDeliverInOrderIncludingParkedMessages) {
  ASSERT_NO_FATAL_FAILURE(launch_page());
  // JSON messages of n bytes are strings of n - 2 letters; 8192 bytes and more are parked
  // by the shell and fetched by the page, so they arrive after later inline ones.
  const std::vector<int> json_sizes = {9000, 10, 20000, 12, 8192, 8191, 3};
  // The sizes are pasted in as a JavaScript array literal. Adding 2 to each length counts the JSON
  // quotes again, so a string of 8998 letters reports 9000.
  Json json = page("const r = await pageLib.stream('json', " + Json(json_sizes).dump() + R"();
    return { ...r, received: r.received.map((m) => m.length + 2) };
  )");
  // 9000, 20000 and 8192 are parked, while 8191 stays just below the limit. Receiving the sizes in
  // sending order shows that inline messages waited for earlier parked ones.
  EXPECT_EQ(json["reply"], Json::parse(R"({"parked": 3})"));
  EXPECT_EQ(json["received"], Json(json_sizes));
  EXPECT_EQ(json["ended"], true);
  EXPECT_EQ(json["callbackKept"], false);

  // Raw bytes: 1024 and more are parked; all arrive as ArrayBuffers with their content.
  const std::vector<int> byte_sizes = {2000, 5, 1024, 1023};
  // Byte i must equal i % 251, so shifted or damaged content is noticed. A bad message yields its
  // string form instead of a length, which makes the size comparison below fail.
  Json bytes = page("const r = await pageLib.stream('bytes', " + Json(byte_sizes).dump() + R"();
    return { ...r, received: r.received.map((m) => m instanceof ArrayBuffer &&
        new Uint8Array(m).every((b, i) => b === i % 251) ? m.byteLength : String(m)) };
  )");
  // 2000 and 1024 are parked; 5 and 1023 travel inline.
  EXPECT_EQ(bytes["reply"], Json::parse(R"({"parked": 2})"));
  EXPECT_EQ(bytes["received"], Json(byte_sizes));
  EXPECT_EQ(bytes["ended"], true);

  // An application-level listener's channel ends when it is removed, and its page callback
  // goes with the end.
  Json app = page(R"(
    const callbacks = window.__WEFT__.callbacks;
    const before = new Set(callbacks.keys());
    const remove = await lib.app.onAppEvent('page-lib-app', () => {});
    const added = [...callbacks.keys()].filter((id) => !before.has(id));
    await remove();
    await pageLib.flush();
    return [added.length, added.filter((id) => callbacks.has(id)).length];
  )");
  // Only ids absent before the call are counted: one callback was added, and none of the added
  // ones remains after removal.
  EXPECT_EQ(app, Json::parse("[1, 0]"));
}

}  // namespace
}  // namespace tolvi::e2e
