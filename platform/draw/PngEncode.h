// Inside the drawing layer: a rendered image as a PNG file in memory,
// written with zlib directly. An image of greys only (the ECG sheets:
// black, grey and silver on white) is written with one byte a pixel, any
// other with three; rows unfiltered and compressed for speed, as a
// protocol's pictures are made on every answer (line art on white
// compresses well without a filter).
#pragma once
#include <cstdint>
#include <vector>

namespace plat::draw {

// pixels: rows of 32-bit words 0xXXRRGGBB (cairo's RGB24), stride bytes apart.
std::vector<std::uint8_t> encodePng(const std::uint8_t* pixels, int width, int height, int stride);

} // namespace plat::draw
