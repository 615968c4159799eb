/*
 * Turns rows of 32-bit pixels into a PNG in memory. A first pass over the pixels chooses grey or
 * RGB, a second lays out the scanlines, and zlib packs them into a single data chunk between the
 * header and end chunks. The top byte of each pixel is ignored, so the result has no transparency.
 */
#include "platform/draw/PngEncode.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace plat::draw {

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // High byte first, as PNG stores its numbers: 600 becomes 0, 0, 2, 88.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A chunk: length, type, data, CRC of type and data.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  // An index rather than a pointer, because the inserts below may reallocate the buffer. It lies
  // after the length, which the CRC leaves out.
  const std::size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + from, static_cast<uInt>(out.size() - from))));
}

} // namespace

std::vector<std::uint8_t> encodePng(const std::uint8_t* pixels, int width, int height, int stride) {
  auto word = [&](int x, int y) {
    std::uint32_t v;
    // Copied as a native word, so the shifts find the same channels on either byte order.
    std::memcpy(&v, pixels + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4, 4);
    return v;
  };
  // One pixel with unequal channels settles on RGB and ends both loops.
  bool grey = true;
  for (int y = 0; y < height && grey; ++y)
    for (int x = 0; x < width && grey; ++x) {
      const std::uint32_t v = word(x, y);
      grey = ((v >> 16) & 0xFF) == ((v >> 8) & 0xFF) && ((v >> 8) & 0xFF) == (v & 0xFF);
    }
  // The scanlines, each with its filter byte 0 (none).
  const std::size_t bpp = grey ? 1 : 3, row = 1 + bpp * static_cast<std::size_t>(width);
  // A 100 by 50 image takes 101 * 50 = 5050 bytes in grey and 301 * 50 = 15050 in RGB.
  std::vector<std::uint8_t> raw(row * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::uint8_t* r = raw.data() + row * static_cast<std::size_t>(y);
    *r++ = 0;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = word(x, y);
      if (grey) {
        *r++ = static_cast<std::uint8_t>(v);
      } else {
        *r++ = static_cast<std::uint8_t>(v >> 16);
        *r++ = static_cast<std::uint8_t>(v >> 8);
        *r++ = static_cast<std::uint8_t>(v);
      }
    }
  }
  // The upper bound for the compressed data; compress2 replaces it with the real size, to which
  // the buffer is then cut.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> idat(size);
  if (compress2(idat.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 3) != Z_OK)
    throw std::runtime_error("Cannot make the PNG image: compression failed");
  idat.resize(size);
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, static_cast<std::uint32_t>(width));
  put32(ihdr, static_cast<std::uint32_t>(height));
  ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(grey ? 0 : 2), 0, 0, 0});  // 8 bits, grey or RGB
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", idat);
  chunk(out, "IEND", {});
  return out;
}

} // namespace plat::draw
