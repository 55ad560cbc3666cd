/*
 * Checks encoded PNG and ICO bytes against their own headers before a decoder sees them, and turns
 * encoded or raw RGBA input into images. inspect_image picks a parser by the leading bytes; the
 * parser returns an EncodedImage holding one picture, its size and its own copy of the bytes,
 * which decode_image hands to the decoder. Of an ICO, just the best entry goes on. Sizes from
 * headers, from the decoder and from RGBA callers pass through check_image_size. Failures travel
 * back as error text, and no state is kept between calls.
 */
#include "platform/image_decoding.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace tolvi::platform {
namespace {

using Data = std::span<const std::uint8_t>;

constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 4> ico_signature = {0, 0, 1, 0};  // reserved 0, type 1 (icon)

constexpr std::size_t png_header_bytes = 8 + 8 + 13;  // signature, IHDR length and type, IHDR data
constexpr std::size_t ico_header_bytes = 6;
constexpr std::size_t ico_entry_bytes = 16;
constexpr std::size_t bmp_info_min_bytes = 40;  // BITMAPINFOHEADER

// No bounds check here or in le16 and le32: callers make sure the bytes exist. Each byte is
// widened before its shift, since a plain uint8_t would promote to a signed int and a high byte
// shifted by 24 would reach its sign bit.
std::uint32_t be32(Data data, std::size_t at) {
  return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
         std::uint32_t{data[at + 2]} << 8 | std::uint32_t{data[at + 3]};
}
std::uint16_t le16(Data data, std::size_t at) {
  return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
}
std::uint32_t le32(Data data, std::size_t at) {
  return std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 |
         std::uint32_t{data[at + 2]} << 16 | std::uint32_t{data[at + 3]} << 24;
}

template <std::size_t N>
bool starts_with(Data data, const std::array<std::uint8_t, N>& prefix) {
  return data.size() >= N && std::equal(prefix.begin(), prefix.end(), data.begin());
}

std::string size_text(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The IHDR chunk, which a PNG file must start with.
std::expected<PngHeader, std::string> png_header(Data data, std::string_view what) {
  // Covers the fixed offsets read below and also bytes 24 and 25, which ico_entry reads after this
  // succeeds. The signature itself has been matched by the callers.
  if (data.size() < png_header_bytes) return std::unexpected("truncated " + std::string(what));
  if (be32(data, 8) != 13 || !std::equal(data.begin() + 12, data.begin() + 16, "IHDR")) {
    return std::unexpected("invalid " + std::string(what) + ": it does not start with IHDR");
  }
  const PngHeader header{be32(data, 16), be32(data, 20)};
  // PNG sizes are 31-bit numbers.
  if (header.width > 0x7FFFFFFF || header.height > 0x7FFFFFFF) {
    return std::unexpected("invalid " + std::string(what) + ": size out of range");
  }
  if (auto fits = check_image_size(header.width, header.height); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  // Every chunk is there up to IEND: a decoder fed a file that stops early may otherwise
  // hand back an image whose last rows were never written.
  for (std::size_t at = 8;;) {
    // A chunk takes 12 bytes besides its data: length, type and CRC. `at` never passes the end, so
    // the subtraction cannot wrap, and this test has to come before the one that subtracts 12
    // more.
    if (data.size() - at < 12) return std::unexpected("truncated " + std::string(what));
    const std::uint32_t length = be32(data, at);
    if (length > 0x7FFFFFFF || data.size() - at - 12 < length) {
      return std::unexpected("truncated " + std::string(what));
    }
    if (std::equal(data.begin() + std::ptrdiff_t(at + 4), data.begin() + std::ptrdiff_t(at + 8),
                   "IEND")) {
      return header;
    }
    // After the signature at 0 to 7, IHDR starts at 8 with 13 bytes of data, so the next chunk is
    // at 8 + 12 + 13 = 33. The step is at least 12, so the loop ends even on empty chunks.
    at += 12 + std::size_t{length};
  }
}

std::expected<EncodedImage, std::string> inspect_png(Data data) {
  auto header = png_header(data, "PNG image");
  if (!header) return std::unexpected(std::move(header.error()));
  return EncodedImage{ImageFormat::png, header->width, header->height,
                      std::vector<std::uint8_t>(data.begin(), data.end())};
}

// One ICO entry as its own header describes it.
struct IcoEntry {
  // Counted from the start of the whole ICO, not from the directory.
  std::size_t offset = 0;
  std::size_t length = 0;
  bool png = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bits = 0;
};

// The caller has checked that the directory holds `index`. The size comes from the image data; the
// width and height bytes in the directory are not consulted.
std::expected<IcoEntry, std::string> ico_entry(Data data, std::size_t index) {
  const std::size_t at = ico_header_bytes + index * ico_entry_bytes;
  IcoEntry entry;
  entry.length = le32(data, at + 8);
  entry.offset = le32(data, at + 12);
  // Comparing with what is left after the offset avoids adding two file-supplied numbers, whose
  // sum could wrap where size_t has 32 bits.
  if (entry.offset > data.size() || entry.length > data.size() - entry.offset) {
    return std::unexpected("truncated ICO image");
  }
  const Data image = data.subspan(entry.offset, entry.length);
  if (starts_with(image, png_signature)) {
    auto header = png_header(image, "PNG image in the ICO image");
    if (!header) return std::unexpected(std::move(header.error()));
    entry.png = true;
    entry.width = header->width;
    entry.height = header->height;
    // Bit depth times channels of the PNG's colour type, for ranking only.
    entry.bits = std::uint32_t{image[24]} * (image[25] == 6 ? 4 : image[25] == 2 ? 3 : 1);
    return entry;
  }
  // A BMP without its file header: BITMAPINFOHEADER, whose height counts the colour image
  // and the transparency mask below it.
  if (image.size() < bmp_info_min_bytes) return std::unexpected("truncated ICO image");
  if (le32(image, 0) < bmp_info_min_bytes) {
    return std::unexpected("invalid ICO image: unknown bitmap header");
  }
  const auto width = static_cast<std::int32_t>(le32(image, 4));
  const auto height = static_cast<std::int32_t>(le32(image, 8));
  if (width <= 0 || height == 0) return std::unexpected("invalid ICO image: empty bitmap");
  entry.width = static_cast<std::uint32_t>(width);
  // A height of 64 means a 32-row icon. A negative height marks rows stored top down, so its
  // magnitude counts; widening first matters because the lowest 32-bit value has no positive
  // counterpart. A height of 1 halves to 0 and is refused by the size check below.
  entry.height = static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(height)) / 2);
  entry.bits = le16(image, 14);
  if (auto fits = check_image_size(entry.width, entry.height); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  // The whole bitmap must be there (header, palette, colour rows, transparency mask rows):
  // a decoder may otherwise fill the missing rows with nothing and say it succeeded.
  const std::uint32_t compression = le32(image, 16);
  const std::uint32_t bits = entry.bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return std::unexpected("invalid ICO image: " + std::to_string(bits) + " bits per pixel");
  }
  // 0 is uncompressed and 3 is uncompressed with channel masks; the size sum below holds for these
  // layouts only.
  if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) {
    return std::unexpected(std::string("invalid ICO image: compressed bitmap"));
  }
  const std::uint64_t used_colours = le32(image, 32);
  std::uint64_t needed = le32(image, 0);
  // A colour count of 0 means the full palette, so 4 bits give 16 entries of 4 bytes, 64 in all.
  if (bits <= 8) needed += (used_colours != 0 ? used_colours : std::uint64_t{1} << bits) * 4;
  // The masks follow a 40-byte header as extra data; longer headers have room for them inside.
  if (compression == 3 && le32(image, 0) == bmp_info_min_bytes) needed += 12;  // channel masks
  const auto row_bytes = [](std::uint64_t width, std::uint64_t bits_per_pixel) {
    // Rows are padded to 4 bytes: 33 pixels at 1 bit give (33 + 31) / 32 * 4 = 8.
    return (width * bits_per_pixel + 31) / 32 * 4;
  };
  // A 16x16 icon at 4 bits needs 40 + 64 + (8 + 4) * 16 = 296 bytes. The 64-bit sum keeps large
  // header values from wrapping.
  needed += (row_bytes(entry.width, bits) + row_bytes(entry.width, 1)) * entry.height;
  if (image.size() < needed) return std::unexpected("truncated ICO image");
  return entry;
}

std::expected<EncodedImage, std::string> inspect_ico(Data data) {
  if (data.size() < ico_header_bytes) return std::unexpected("truncated ICO image");
  const std::size_t count = le16(data, 4);
  if (count == 0) return std::unexpected("invalid ICO image: it holds no image");
  if (data.size() < ico_header_bytes + count * ico_entry_bytes) {
    return std::unexpected("truncated ICO image");
  }
  std::optional<IcoEntry> best;
  std::size_t best_index = 0;
  for (std::size_t i = 0; i < count; ++i) {
    auto entry = ico_entry(data, i);
    // One bad entry rejects the whole file, even if a better one was already found.
    if (!entry) return std::unexpected(std::move(entry.error()));
    const auto pixels = [](const IcoEntry& e) { return std::uint64_t{e.width} * e.height; };
    // More pixels win, then more bits; on a full tie the earlier entry stays.
    if (!best || pixels(*entry) > pixels(*best) ||
        (pixels(*entry) == pixels(*best) && entry->bits > best->bits)) {
      best = *entry;
      best_index = i;
    }
  }
  const Data image = data.subspan(best->offset, best->length);
  if (best->png) {
    return EncodedImage{ImageFormat::png, best->width, best->height,
                        std::vector<std::uint8_t>(image.begin(), image.end())};
  }
  // The chosen bitmap as an ICO of its own: header, its directory entry with the size its
  // bitmap header gives (0 standing for 256 and more) and pointing right behind it, its data.
  std::vector<std::uint8_t> single;
  single.reserve(ico_header_bytes + ico_entry_bytes + image.size());
  single.insert(single.end(), {0, 0, 1, 0, 1, 0});
  const auto side = [](std::uint32_t pixels) {
    return static_cast<std::uint8_t>(pixels >= 256 ? 0 : pixels);
  };
  single.insert(single.end(), {side(best->width), side(best->height)});
  // Ten bytes from offset 2 of the old entry: colour count, reserved byte, planes, bit count and
  // data length. The length stays right because the same bytes are appended; the old offset is
  // left out and replaced by 22.
  const Data entry = data.subspan(ico_header_bytes + best_index * ico_entry_bytes + 2, 10);
  single.insert(single.end(), entry.begin(), entry.end());
  constexpr std::uint32_t offset = ico_header_bytes + ico_entry_bytes;
  single.insert(single.end(), {std::uint8_t{offset}, 0, 0, 0});
  single.insert(single.end(), image.begin(), image.end());
  return EncodedImage{ImageFormat::ico, best->width, best->height, std::move(single)};
}

}  // namespace

// Takes 64-bit sides so that callers can check before narrowing. A side equal to the limit passes.
std::expected<void, std::string> check_image_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) {
    return std::unexpected("image of " + size_text(width, height) + " pixels has no pixels");
  }
  if (width > max_image_side || height > max_image_side) {
    return std::unexpected("image of " + size_text(width, height) +
                           " pixels exceeds the limit of " +
                           size_text(max_image_side, max_image_side) + " pixels");
  }
  return {};
}

std::expected<EncodedImage, std::string> inspect_image(Data data) {
  // Comes first, so oversized input is refused before it is walked or copied.
  if (data.size() > max_encoded_image_bytes) {
    return std::unexpected("encoded image of " + std::to_string(data.size()) +
                           " bytes exceeds the limit of " +
                           std::to_string(max_encoded_image_bytes) + " bytes");
  }
  if (starts_with(data, png_signature)) return inspect_png(data);
  if (starts_with(data, ico_signature)) return inspect_ico(data);
  return std::unexpected("unsupported image format");
}

std::expected<support::Image, std::string> decode_image(ImageDecoder& decoder, Data data) {
  auto encoded = inspect_image(data);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  auto image = decoder.decode(*encoded);
  if (!image) return image;
  // The header's size was checked before decoding; this checks the size the decoder really
  // produced.
  if (auto fits = check_image_size(image->width(), image->height()); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  return image;
}

std::expected<support::Image, std::string> image_from_rgba(std::uint64_t width,
                                                           std::uint64_t height,
                                                           std::vector<std::uint8_t> rgba) {
  // Must precede the casts: a width of 2^32 + 16 would narrow to 16 and look harmless.
  if (auto fits = check_image_size(width, height); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  return support::Image::from_rgba(static_cast<std::uint32_t>(width),
                                   static_cast<std::uint32_t>(height), std::move(rgba));
}

}  // namespace tolvi::platform
