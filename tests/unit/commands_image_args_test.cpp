// The image argument forms and the byte arrays, as the page sends them, and image files.

#include "commands/image_args.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/image_decoding.hpp"

namespace tolvi::commands {
namespace {

using bridge::Bytes;
using bridge::Json;

// Checks how a JSON argument becomes an ImageArg, and how image files are read. The JSON type
// picks the form: a number is a resource id, a string a path, an array the bytes of an encoded
// image, and an object raw pixels with their size, such as 2 by 1 pixels with 4 bytes each, 8 in
// all. Values that fit no form are refused with a message that bridge::Args then prefixes with the
// argument and command names. The file tests cover a complete read and the refusals for a missing
// path, a directory and an oversized file.
TEST(ImageArg, EachFormDecodes) {
  {
    auto arg = ImageArg::from_json(Json(7));
    ASSERT_TRUE(arg.has_value());
    EXPECT_EQ(std::get<ImageArg::ResourceRef>(arg->source).rid, 7u);
  }
  {
    auto arg = ImageArg::from_json(Json("/tmp/icon.png"));
    ASSERT_TRUE(arg.has_value());
    EXPECT_EQ(std::get<ImageArg::Path>(arg->source).path, "/tmp/icon.png");
  }
  {
    auto arg = ImageArg::from_json(Json::array({137, 80, 78, 71}));
    ASSERT_TRUE(arg.has_value());
    EXPECT_EQ(std::get<ImageArg::Encoded>(arg->source).bytes, (Bytes{137, 80, 78, 71}));
  }
  {
    auto arg = ImageArg::from_json(
        Json::parse(R"({"rgba": [1, 2, 3, 4, 5, 6, 7, 8], "width": 2, "height": 1})"));
    ASSERT_TRUE(arg.has_value());
    const auto& pixels = std::get<RgbaPixels>(arg->source);
    EXPECT_EQ(pixels.width, 2u);
    EXPECT_EQ(pixels.height, 1u);
    EXPECT_EQ(pixels.rgba, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  }
}

// Array elements are checked one by one against the range of a byte, so 256 and -1 are refused
// rather than wrapped. The object cases use the four bytes of a single pixel, which leaves the
// missing or wrong field as the only fault.
TEST(ImageArg, Refusals) {
  const std::string expected_image =
      ", expected an image (a resource id, a path, an array of bytes or {rgba, width, height})";
  struct Case {
    std::string json;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"true", "invalid type: boolean `true`" + expected_image},
      {"null", "invalid type: null" + expected_image},
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"1.5", "invalid type: floating point `1.5`, expected u32"},
      {"[1, 256]", "invalid value: integer `256`, expected u8"},
      {"[1, -1]", "invalid value: integer `-1`, expected u8"},
      {"[1, \"2\"]", "invalid type: string \"2\", expected u8"},
      {R"({"width": 1, "height": 1})", "missing field `rgba`"},
      {R"({"rgba": [0, 0, 0, 0], "height": 1})", "missing field `width`"},
      {R"({"rgba": [0, 0, 0, 0], "width": 1})", "missing field `height`"},
      {R"({"rgba": "AAAA", "width": 1, "height": 1})",
       "invalid type: string \"AAAA\", expected a sequence"},
      {R"({"rgba": [0, 0, 0, 0], "width": -1, "height": 1})",
       "invalid value: integer `-1`, expected u32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto arg = ImageArg::from_json(Json::parse(c.json));
    ASSERT_FALSE(arg.has_value());
    EXPECT_EQ(arg.error(), c.error);
  }
}

TEST(ImageArg, ThroughArgsNamesTheArgument) {
  const bridge::Body body = Json::parse(R"({"icon": false})");
  const bridge::Args args("set_icon", body);
  EXPECT_EQ(args.required<ImageArg>("icon").error(),
            "invalid args `icon` for command `set_icon`: invalid type: boolean `false`, expected "
            "an image (a resource id, a path, an array of bytes or {rgba, width, height})");
  // null is "no image" for an optional argument.
  const bridge::Body none = Json::parse(R"({"icon": null})");
  auto optional = bridge::Args("set_icon", none).optional<ImageArg>("icon");
  // Two layers are checked: the outer one says that parsing succeeded, the inner one that there is
  // no image.
  ASSERT_TRUE(optional.has_value());
  EXPECT_FALSE(optional->has_value());
}

// Gives each test a path of its own, built from the test's name. The file is not created here, so
// a test that wants one must write it.
class ImageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path = ::testing::TempDir() + "image_args_test_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  // The result is ignored, because a test may have left no file to remove.
  void TearDown() override { std::remove(path.c_str()); }
  std::string path;
};

TEST_F(ImageFile, IsReadWhole) {
  Bytes content(100000);
  // The conversion keeps the low 8 bits. As 7 is odd, the pattern runs through all 256 byte values
  // before it repeats, so zero bytes and line endings are covered.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = std::uint8_t(i * 7);
  // The stream is a temporary that is closed at the end of this statement, so the data is in the
  // file before it is read back.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
  auto read = read_image_file(path);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, content);
}

TEST_F(ImageFile, RefusalsNameThePathOrTheLimit) {
  // Nothing has been written yet, so the path does not exist at this point; this check must stay
  // ahead of the block that creates the file.
  EXPECT_EQ(read_image_file(path).error(),
            "failed to read " + path + ": No such file or directory (os error 2)");
  EXPECT_EQ(read_image_file(::testing::TempDir()).error(),
            "failed to read " + ::testing::TempDir() + ": not a regular file");
  {
    // The inner scope closes the file, so that its full size is in place before the read below.
    std::ofstream file(path, std::ios::binary);
    // Seeking to offset 67108864 and writing one byte there makes a file of 67108865 bytes without
    // writing 64 MiB of data.
    file.seekp(std::streamoff(platform::max_encoded_image_bytes));
    file.put('\0');  // one byte over the limit, the rest a hole
  }
  EXPECT_EQ(read_image_file(path).error(),
            "encoded image of 67108865 bytes exceeds the limit of 67108864 bytes");
}

}  // namespace
}  // namespace tolvi::commands
