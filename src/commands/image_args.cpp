/*
 * Turns a page's JSON into one of the image forms, and separately reads image files into memory;
 * no pixels are decoded here. ImageArg::from_json picks the form from the JSON type alone and does
 * not look at the file, the resource or the pixel count behind it. The array and object forms both
 * get their bytes through ByteArray::from_json. Failures travel back as text in std::expected.
 */
#include "commands/image_args.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/image_decoding.hpp"

namespace tolvi::commands {
namespace {

using bridge::Json;

constexpr std::string_view image_expectation =
    "an image (a resource id, a path, an array of bytes or {rgba, width, height})";

// Decodes one member of an object. An absent member is refused here, as in "missing field
// `width`"; one that is present but null goes to the decoder.
template <class T>
std::expected<T, std::string> field(const Json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::unexpected("missing field `" + std::string(name) + "`");
  return bridge::ArgDecoder<T>::decode(*it);
}

// For ENOENT this gives "No such file or directory (os error 2)".
std::string os_error(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// Closes the descriptor on every path out.
struct FileDescriptor {
  // -1 means nothing is open. It is also what a failed open returns, so the destructor then has
  // nothing to close.
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<ByteArray, std::string> ByteArray::from_json(const Json& value) {
  if (!value.is_array()) return std::unexpected(bridge::invalid_type(value, "a sequence"));
  ByteArray out;
  out.bytes.reserve(value.size());
  for (const Json& element : value) {
    // One bad element, such as 256, refuses the whole array.
    auto byte = bridge::ArgDecoder<std::uint8_t>::decode(element);
    if (!byte) return std::unexpected(std::move(byte.error()));
    out.bytes.push_back(*byte);
  }
  return out;
}

std::expected<ImageArg, std::string> ImageArg::from_json(const Json& value) {
  // A number can only be a resource id, so one that does not fit 32 unsigned bits is refused here
  // and no other form is tried.
  if (value.is_number()) {
    auto rid = bridge::ArgDecoder<std::uint32_t>::decode(value);
    if (!rid) return std::unexpected(std::move(rid.error()));
    return ImageArg{ResourceRef{*rid}};
  }
  if (value.is_string()) return ImageArg{Path{value.get<std::string>()}};
  if (value.is_array()) {
    auto bytes = ByteArray::from_json(value);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return ImageArg{Encoded{std::move(bytes->bytes)}};
  }
  if (value.is_object()) {
    // Checked in the order rgba, width, height: an empty object is refused for `rgba`.
    auto rgba = field<ByteArray>(value, "rgba");
    if (!rgba) return std::unexpected(std::move(rgba.error()));
    auto width = field<std::uint32_t>(value, "width");
    if (!width) return std::unexpected(std::move(width.error()));
    auto height = field<std::uint32_t>(value, "height");
    if (!height) return std::unexpected(std::move(height.error()));
    return ImageArg{RgbaPixels{*width, *height, std::move(rgba->bytes)}};
  }
  return std::unexpected(bridge::invalid_type(value, image_expectation));
}

std::expected<bridge::Bytes, std::string> read_image_file(const std::string& path) {
  const auto failed = [&path](const std::string& why) {
    return std::unexpected("failed to read " + bridge::quoted_prefix(path) + ": " + why);
  };
  // Only a regular file is read. The type is checked before opening, since opening a named
  // pipe waits for a writer, and the open itself never waits: the path may change between
  // the two, so the opened file is checked again.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return failed(os_error(errno));
  if (!S_ISREG(status.st_mode)) return failed("not a regular file");
  // O_CLOEXEC keeps the descriptor out of programs the process starts, and O_NOCTTY keeps a
  // terminal at this path from becoming the controlling one.
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return failed(os_error(errno));
  if (::fstat(file.fd, &status) != 0) return failed(os_error(errno));
  if (!S_ISREG(status.st_mode)) return failed("not a regular file");
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > platform::max_encoded_image_bytes) {
    return std::unexpected("encoded image of " + std::to_string(size) +
                           " bytes exceeds the limit of " +
                           std::to_string(platform::max_encoded_image_bytes) + " bytes");
  }
  // Read up to one byte past the limit: a file that grew meanwhile is still caught.
  bridge::Bytes bytes(static_cast<std::size_t>(size) + 1);
  // The spare byte lets the end of the file show: a 10-byte file gets an 11-byte buffer, the first
  // read may fill 10, and the next has room for one and returns 0.
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(os_error(errno));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    // A full buffer means the file holds more than it reported. The buffer doubles, 11 to 22 bytes
    // for instance, but stops at one byte over the limit, where the loop ends and the length shows
    // the excess.
    if (filled == bytes.size() && filled <= platform::max_encoded_image_bytes) {
      bytes.resize(std::min(bytes.size() * 2, platform::max_encoded_image_bytes + 1));
    }
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace tolvi::commands
