#pragma once
// The forms a page may give an image in, wherever a command takes one:
//   a number                     the resource id of an image made earlier
//   a text                       the path of a PNG or ICO file
//   an array of byte values      an encoded PNG or ICO (a Uint8Array or ArrayBuffer in the
//                                payload arrives as such an array)
//   {rgba, width, height}        straight RGBA pixels, rgba an array of byte values
// and the byte arrays themselves. Decoding the forms is pure; turning one into pixels (see
// image_commands.hpp) needs the resource table and the backend's decoder.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>

#include "bridge/args.hpp"
#include "bridge/invoke.hpp"
#include "support/image.hpp"

namespace tolvi::commands {

// An array of byte values (integers 0 to 255).
struct ByteArray {
  bridge::Bytes bytes;
  static std::expected<ByteArray, std::string> from_json(const bridge::Json& value);
};

// Straight RGBA pixels with their size, not yet checked against each other.
struct RgbaPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bridge::Bytes rgba;
};

struct ImageArg {
  struct ResourceRef {
    std::uint32_t rid = 0;
  };
  struct Path {
    std::string path;
  };
  struct Encoded {
    bridge::Bytes bytes;
  };
  // What one of the other forms gave, or its refusal: never read from JSON, it stands in for
  // a form that was turned into pixels ahead of the command (ImageLoader).
  struct Loaded {
    std::shared_ptr<std::expected<support::Image, std::string>> image;
  };
  std::variant<ResourceRef, Path, Encoded, RgbaPixels, Loaded> source;

  static std::expected<ImageArg, std::string> from_json(const bridge::Json& value);
};

// The contents of an image file, refused (without reading it) when it is larger than the
// encoded-image limit. Errors read `failed to read <path>: <reason>`.
std::expected<bridge::Bytes, std::string> read_image_file(const std::string& path);

}  // namespace tolvi::commands
