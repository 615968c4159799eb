// The catalogue signal file reader: DATA.bin of one measurement of a
// patient catalogue into the 12-lead grid (leads I, II, III, aVR, aVL, aVF,
// V1..V6).
//
// Files of 1, 2, 6 and 12 channels carry a channel table (unit
// tele_qxw_work); any other count has its samples from byte 90 (an
// eight-channel file of leads I, II and V1..V6 with one-letter names).
// Single- and two-channel recordings of range 1 get their gain corrections;
// an eight-channel recording gets III, aVR, aVL and aVF computed. Other
// channel counts give an empty grid.
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "service/intake/DataBin.h"

#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/Round.h"
#include "service/intake/tele_qxw_work.h"

namespace q12 {

namespace {

constexpr long kGridSamples = 60000;
constexpr std::size_t kEightChannelStart = 90;
// The most bytes a layout reads: the longest channel table (12 channels of
// 255-character names) and the grid's frames of 12 channels.
constexpr std::size_t kReadBytes = 2 + 12 * (1 + 255 + 9) + static_cast<std::size_t>(kGridSamples) * 12 * 2;

std::int16_t nearest(double v) {
  const double lo = std::numeric_limits<std::int16_t>::min(), hi = std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(plat::roundHalfEvenD(std::clamp(v, lo, hi)));
}

} // namespace

void LoadDATABin(const std::string& FileName, tarr& grid) {
  // Outside input: a regular file under its own name, and no more of it than is decoded.
  const std::string image = plat::InputFile(plat::resolveCase(FileName)).read(0, kReadBytes);
  if (image.size() < 2) throw std::runtime_error(FileName + ": the file holds no channel count");
  std::uint16_t C;
  std::memcpy(&C, image.data(), 2);
  const bool withTable = C == 1 || C == 2 || C == 6 || C == 12;
  std::size_t start = kEightChannelStart;
  TChanelConfig last;
  if (withTable) {
    const TChannelTable table = ReadChannelTable(image);
    start = table.end;
    last = table.channels.back();
  }

  plat::zeroFill(grid);
  if (!withTable && C != 8) return;
  const long frames =
      image.size() > start ? std::min<long>(static_cast<long>((image.size() - start) / (2u * C)), kGridSamples) : 0;
  const auto value = [&](long k, std::size_t c) {
    std::int16_t v;
    std::memcpy(&v, image.data() + start + (static_cast<std::size_t>(k - 1) * C + c) * 2, 2);
    return v;
  };

  if (C == 8) {
    static constexpr long kSlots[] = {1, 2, 7, 8, 9, 10, 11, 12};
    for (long k = 1; k <= frames; ++k) {
      for (std::size_t c = 0; c < 8; ++c) grid[kSlots[c]][k] = value(k, c);
      const double I = grid[1][k], II = grid[2][k];
      grid[3][k] = nearest(II - I);
      grid[4][k] = nearest(-(I + II) / 2);
      grid[5][k] = nearest(I - II / 2);
      grid[6][k] = nearest(II - I / 2);
    }
    return;
  }
  const bool oneScaled = C == 1 && (last.Name == "V5" || last.Name == "11") && last.Range == 1;
  const bool twoScaled = C == 2 && last.Range == 1;
  for (long k = 1; k <= frames; ++k)
    for (std::size_t c = 0; c < C; ++c) {
      const double v = value(k, c);
      double stored = v;
      if (oneScaled) stored = v * 0.85;
      if (twoScaled) stored = c == 0 ? v * 1.25 : v * 0.75;
      grid[static_cast<long>(c) + 1][k] = nearest(stored);
    }
}

} // namespace q12
