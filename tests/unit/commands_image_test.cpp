// The image group over a fake host with the headless backend's decoder: each command, each
// form of image argument as load_image resolves it, and the refusals.

#include "commands/image_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "context/catalogue.hpp"
#include "context/grant.hpp"
#include "fake_host.hpp"
#include "image_decoder.hpp"
#include "image_fixtures.hpp"

namespace tolvi::commands {
namespace {

using bridge::Json;
namespace img = testing::images;

// Drives the image command group through a fake host with two windows, "main" and "other", and
// checks each reply as text. A command goes through run, which waits for the answer; rid turns a
// successful reply into a resource id, and pixels reads an image back through the "rgba" command,
// so images made by one command are checked through others. The tests share the fixture's host,
// group and decoder, and the decoder records how often and on which thread it ran.
struct ImageGroup : ::testing::Test {
  ImageGroup() {
    host.add_window("main");
    host.add_window("other");
  }
  std::optional<bridge::InvokeReply> run(std::string_view command, bridge::Body body,
                                         std::string webview = "main") {
    return testing::run_command_until_answered(host, *group, command, std::move(body),
                                               std::move(webview));
  }
  std::string describe(std::string_view command, bridge::Body body) {
    return testing::describe(run(command, std::move(body)));
  }
  // The rid a command answered with.
  bridge::ResourceId rid(std::string_view command, bridge::Body body) {
    // EXPECT is used rather than ASSERT, because gtest's ASSERT macros return void and cannot
    // stand in a function that returns a value. On a refusal the test fails but goes on with id 0.
    auto reply = run(command, std::move(body));
    auto* json = reply ? std::get_if<bridge::OkJson>(&*reply) : nullptr;
    EXPECT_NE(json, nullptr) << testing::describe(reply);
    return json ? Json::parse(json->json).get<bridge::ResourceId>() : 0;
  }
  bridge::Bytes pixels(bridge::ResourceId id) {
    auto reply = run("rgba", Json{{"rid", id}});
    auto* bytes = reply ? std::get_if<bridge::OkBytes>(&*reply) : nullptr;
    EXPECT_NE(bytes, nullptr) << testing::describe(reply);
    return bytes ? bytes->bytes : bridge::Bytes{};
  }

  testing::FakeHost host;
  // Refers into host, and the group below is built from host, so host must stay declared first:
  // members are made in this order and destroyed in reverse, the group before its host.
  platform::headless::StoredImageDecoder& decoder = host.app.images;
  std::unique_ptr<bridge::CommandGroup> group = make_image_commands(host);
};

TEST_F(ImageGroup, ImagesFromPixelsAndEncodedBytesReadBack) {
  // Six pixels of four bytes each, 24 bytes, the length that "new" demands for 3x2.
  const img::Bytes rgba = img::pattern(3, 2, 0x40);
  const img::Bytes png = img::png(3, 2, img::Color::rgba, rgba);

  const auto made = rid("new", Json{{"rgba", rgba}, {"width", 3}, {"height", 2}});
  // The same encoded bytes travel twice: here as a JSON array of numbers inside an object, and on
  // the next line as a raw bytes body with no JSON around it.
  const auto from_array = rid("from_bytes", Json{{"bytes", png}});
  const auto from_raw = rid("from_bytes", bridge::Bytes(png));
  for (auto id : {made, from_array, from_raw}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(pixels(id), rgba);
    EXPECT_EQ(describe("size", Json{{"rid", id}}), R"(ok {"width":3,"height":2})");
  }
  // Every image has its own id, in the calling page's table only.
  EXPECT_NE(made, from_array);
  EXPECT_EQ(host.resources("main")->size(), 3u);
  // The id is live in the table of "main", yet asked for from "other" it is refused like an id
  // that was never given out.
  EXPECT_EQ(testing::describe(run("size", Json{{"rid", made}}, "other")),
            R"(err "resource id )" + std::to_string(made) + R"( is invalid")");
}

TEST_F(ImageGroup, FromPathDecodesTheFile) {
  const std::string path = ::testing::TempDir() + "commands_image_test.ico";
  const img::Bytes large = img::pattern(24, 24);
  // The file holds a 16x16 and a 24x24 picture with different pixels; reading back the 24x24
  // pattern shows that the larger one was chosen.
  const img::Bytes ico = img::ico({{16, 16, 32, img::bmp32(16, 16, img::pattern(16, 16))},
                                   {24, 24, 32, img::bmp32(24, 24, large)}});
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before the command reads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(ico.data()), std::streamsize(ico.size()));
  const auto id = rid("from_path", Json{{"path", path}});
  EXPECT_EQ(pixels(id), large);
  std::remove(path.c_str());
  EXPECT_EQ(describe("from_path", Json{{"path", path}}),
            "err \"failed to read " + path + ": No such file or directory (os error 2)\"");
}

// A path that names no regular file is refused before it is opened: opening a named pipe
// would wait for a writer. Refusals quote a short prefix of the path.
TEST_F(ImageGroup, FromPathRefusesWhatIsNoRegularFileWithoutOpeningIt) {
  const std::string pipe = ::testing::TempDir() + "commands_image_test.fifo";
  // A pipe left over from an interrupted run would make mkfifo fail, since it does not replace an
  // existing name.
  std::remove(pipe.c_str());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // 1,048,576 letters after the slash. The refusal shows 64 characters of it, the slash and 63
  // letters, then "...".
  const std::string long_path = "/" + std::string(1 << 20, 'p');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {pipe, "failed to read " + pipe + ": not a regular file"},
      {::testing::TempDir(), "failed to read " + ::testing::TempDir() + ": not a regular file"},
      {long_path,
       "failed to read /" + std::string(63, 'p') + "...: File name too long (os error 36)"},
  };
  for (const auto& [path, refusal] : cases) {
    // The trace is cut as well, so that a failure does not print a path of a megabyte.
    SCOPED_TRACE(path.substr(0, 80));
    EXPECT_EQ(describe("from_path", Json{{"path", path}}), "err " + Json(refusal).dump());
  }
  std::remove(pipe.c_str());
  EXPECT_EQ(decoder.decoded, 0);
}

// Files are read and images decoded on the group's worker thread, not on the thread the
// command came on (the main loop's); the image goes into the table of the page that asked,
// and not into a later page's.
TEST_F(ImageGroup, DecodingRunsOffTheMainThread) {
  const img::Bytes png = img::png(2, 2, img::Color::rgba, img::pattern(2, 2));
  const std::string path = ::testing::TempDir() + "commands_image_test_worker.png";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  // Both forms of from_bytes and the file form; the first two share a command name, so the trace
  // adds the index of the body's alternative to tell them apart.
  const std::vector<std::pair<std::string, bridge::Body>> calls = {
      {"from_bytes", Json{{"bytes", png}}},
      {"from_bytes", bridge::Bytes(png.begin(), png.end())},
      {"from_path", Json{{"path", path}}},
  };
  for (const auto& [command, body] : calls) {
    SCOPED_TRACE(command + " " + std::to_string(body.index()));
    // Preset to this thread's id, so that the check below fails both when decoding ran here and
    // when the decoder did not run at all.
    decoder.decoded_on = std::this_thread::get_id();
    const auto id = rid(command, body);
    EXPECT_NE(decoder.decoded_on.load(), std::this_thread::get_id());
    EXPECT_EQ(pixels(id), img::pattern(2, 2));
  }
  std::remove(path.c_str());

  // The page goes while its image decodes: the image is not put into the next page's table.
  bridge::InvokeRequest request;
  request.command = "plugin:image|from_bytes";
  request.body = Json{{"bytes", png}};
  request.webview_label = "main";
  std::optional<bridge::InvokeReply> reply;
  // Started directly instead of through the fixture's run, which would wait for the answer: the
  // page has to change while the request is still open. The callback writes to the local reply, so
  // the loop must be run until it is set before the test ends.
  group->run("from_bytes", std::move(request), [&](bridge::InvokeReply r) { reply = r; });
  host.find_webview("main")->commit("http://127.0.0.1:8080/");  // "main" shows a new document
  host.loop().run_until([&] { return reply.has_value(); });
  EXPECT_EQ(testing::describe(reply), R"(err "webview not found")");
}

TEST_F(ImageGroup, Refusals) {
  // Made from plain pixels, so it does not count as a decode. It is read again at the end to show
  // that the refusals left existing images alone.
  const auto thing = rid("new", Json{{"rgba", img::pattern(1, 1)}, {"width", 1}, {"height", 1}});
  struct Case {
    std::string command;
    bridge::Body body;
    std::string reply;
  };
  // One pixel takes 4 bytes, so 3 are refused. The 9000x1 image has no pixel data at all, yet the
  // reply names the size limit: dimensions are checked before the length. In from_bytes the
  // 30000x30000 picture is refused without the decoder being run, and 300 is refused because a
  // byte ends at 255.
  const std::vector<Case> cases = {
      {"new", Json{{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       R"(err "RGBA data of 3 bytes does not fit 1x1 pixels, which take 4 bytes")"},
      {"new", Json{{"rgba", Json::array()}, {"width", 9000}, {"height", 1}},
       R"(err "image of 9000x1 pixels exceeds the limit of 8192x8192 pixels")"},
      {"new", Json{{"width", 1}, {"height", 1}}, R"(err "command new missing required key rgba")"},
      {"new", Json{{"rgba", "AAAA"}, {"width", 1}, {"height", 1}},
       R"(err "invalid args `rgba` for command `new`: invalid type: string \"AAAA\", expected a sequence")"},
      {"new", bridge::Bytes{1, 2, 3, 4},
       R"(err "command new expected a value for key rgba but the IPC call used a bytes payload")"},
      {"from_bytes", Json{{"bytes", {71, 73, 70, 56}}}, R"(err "unsupported image format")"},
      {"from_bytes", bridge::Bytes{}, R"(err "unsupported image format")"},
      {"from_bytes", Json{{"bytes", img::png_head(30000, 30000)}},
       R"(err "image of 30000x30000 pixels exceeds the limit of 8192x8192 pixels")"},
      {"from_bytes", Json{{"bytes", {1, 300}}},
       R"(err "invalid args `bytes` for command `from_bytes`: invalid value: integer `300`, expected u8")"},
      {"from_path", Json::object(), R"(err "command from_path missing required key path")"},
      {"rgba", Json{{"rid", 4000000000u}}, R"(err "resource id 4000000000 is invalid")"},
      {"size", Json::object(), R"(err "command size missing required key rid")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + std::to_string(c.body.index()));
    EXPECT_EQ(describe(c.command, c.body), c.reply);
  }
  EXPECT_EQ(decoder.decoded, 0);  // nothing above reached the decoder
  EXPECT_EQ(describe("size", Json{{"rid", thing}}), R"(ok {"width":1,"height":1})");
}

// What every group that takes an image argument gets from load_image.
TEST_F(ImageGroup, LoadImageResolvesEveryForm) {
  const img::Bytes rgba = img::pattern(2, 2);
  const auto id = rid("new", Json{{"rgba", rgba}, {"width", 2}, {"height", 2}});
  struct Case {
    std::string json;
    std::string error;  // empty: the 2 × 2 pattern
  };
  // The first entry is a resource id, then come encoded bytes and a pixel object, all giving the
  // same picture. The 16 bytes of the 2x2 pattern do not fit 1x2, which takes 2 x 4 = 8.
  const std::vector<Case> cases = {
      {std::to_string(id), ""},
      {Json(img::png(2, 2, img::Color::rgba, rgba)).dump(), ""},
      {Json{{"rgba", rgba}, {"width", 2}, {"height", 2}}.dump(), ""},
      {Json{{"rgba", rgba}, {"width", 1}, {"height", 2}}.dump(),
       "RGBA data of 16 bytes does not fit 1x2 pixels, which take 8 bytes"},
      {"4000000000", "resource id 4000000000 is invalid"},
      {"\"/nonexistent/icon.png\"",
       "failed to read /nonexistent/icon.png: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Two steps: from_json only recognises the form of the argument, and load_image resolves it.
    // Even the entries that end in an error pass the first step, so their messages come from the
    // second.
    auto arg = ImageArg::from_json(Json::parse(c.json));
    ASSERT_TRUE(arg.has_value()) << arg.error();
    // The label says whose resource table a numeric argument is looked up in; the id above was
    // made by "main".
    auto image = load_image(host, "main", *arg);
    if (c.error.empty()) {
      ASSERT_TRUE(image.has_value()) << image.error();
      EXPECT_EQ(img::Bytes(image->rgba().begin(), image->rgba().end()), rgba);
    } else {
      ASSERT_FALSE(image.has_value());
      EXPECT_EQ(image.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace tolvi::commands
