// Replay of metafiles into cairo: pages of a PDF document and PNG images.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/draw/Metafile.h"

namespace plat::draw {

// Writes one PDF page per metafile, each page as large as its metafile at
// the metafile's resolution (pixels x 72 / inch points). The file is
// written under a temporary name beside the target and renamed over it
// when complete, so a failure leaves no partial file. plat::FileError
// when the file cannot be written.
void savePdf(const std::vector<const Metafile*>& pages, const std::filesystem::path& file);
// Writes the metafile as a PNG image at dpi pixels per inch on a white
// background. plat::FileError when the file cannot be written.
void savePng(const Metafile& mf, const std::filesystem::path& file, double dpi);
// The same PNG image in memory.
std::vector<std::uint8_t> pngBytes(const Metafile& mf, double dpi);
// The points of a polyline without those that lie within tolerance pixels
// of the line through the points kept around them: the first and the last
// point stay, and every point left out lies within tolerance of the segment
// between the kept points before and after it. The replays draw polylines
// this way.
std::vector<Point> simplifiedPolyline(const std::vector<Point>& points, double tolerance);

} // namespace plat::draw
