/*
 * Builds the program's version text and converts between millimetres and printer pixels. The
 * version path reads the build's version block, adds the program file's date and ends in the
 * banner. The conversions go through one mutex-guarded printer record, falling back to fixed
 * defaults when it is missing or reports zero resolution.
 */
#include "core/Glob_bdPrint.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/stat.h>

#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/Round.h"

namespace Q12_NS {

std::optional<FileVersion> ProgramVersionBlock() {
#ifdef Q12_FILE_VERSION
  unsigned a = 0, b = 0, c = 0, d = 0;
  // All four numbers must be read: "1.2.3" yields three, so the result is no block.
  if (std::sscanf(Q12_FILE_VERSION, "%u.%u.%u.%u", &a, &b, &c, &d) == 4) {
#ifdef NDEBUG
    const bool debug = false;
#else
    const bool debug = true;
#endif
    return FileVersion{static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(c),
                       static_cast<std::uint16_t>(d), debug};
  }
#endif
  return std::nullopt;
}

std::string GetAppVersion(const std::string& programFile, const std::optional<FileVersion>& block) {
  struct stat st {};
  if (::stat(programFile.c_str(), &st) != 0)
    throw plat::FileError("Cannot open file \"" + programFile + "\". " + std::strerror(errno));
  const std::string date = plat::dateToStr(plat::fromUnixLocal(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
  if (!block) return "12 от " + date;
  // Release fills the upper 16 bits and build the lower: release 2, build 5 gives 2 x 65536 + 5 =
  // 131077.
  const std::uint32_t ls = (static_cast<std::uint32_t>(block->release) << 16) | block->build;
  std::string s = std::to_string(block->major) + "." + std::to_string(ls) + " от " + date;
  if (block->debug) s += " DV";
  return s;
}

std::string GetAppVersion() { return GetAppVersion(plat::exePath(), ProgramVersionBlock()); }

std::string MakeSoftVersionStr() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return "Velunor-12 " + GetAppVersion() + " (c) " + std::to_string(1900 + local.tm_year);
}

namespace {
std::mutex printerMutex;
std::optional<PrinterInfo> currentPrinter;  // guarded by printerMutex

// Returns a copy taken under the lock, so callers can use it after the mutex is released.
std::optional<PrinterInfo> printer() {
  std::lock_guard<std::mutex> g(printerMutex);
  return currentPrinter;
}
} // namespace

void SetCurrentPrinter(const std::optional<PrinterInfo>& p) {
  std::lock_guard<std::mutex> g(printerMutex);
  currentPrinter = p;
}

std::int32_t GetXDPI() {
  const auto p = printer();
  return p && p->xdpi != 0 ? p->xdpi : DefaultDPI;
}

std::int32_t GetYDPI() {
  const auto p = printer();
  return p && p->ydpi != 0 ? p->ydpi : DefaultDPI;
}

// At 600 dpi, 10 mm is 600 x 10 / 25.4 = 236.2, rounded to 236 pixels.
std::int32_t MeasureUnitsToPixelsH(double mm) { return plat::roundHalfEven(GetXDPI() * mm / 25.4); }
std::int32_t MeasureUnitsToPixelsV(double mm) { return plat::roundHalfEven(GetYDPI() * mm / 25.4); }
double PixelsToMeasureUnitsV(std::uint32_t pixels) { return pixels * 25.4 / GetYDPI(); }

// Uses the vertical resolution: 7016 pixels at 600 dpi come to about 297 mm.
double GetPhysicalPageHeight() {
  const auto p = printer();
  if (!p) return DefaultPhysicalPageHeightMm;
  return PixelsToMeasureUnitsV(static_cast<std::uint32_t>(p->physicalHeightPx));
}

// Mode 3 gives 13, the caption "На выдохе". The caption table starts at index 6, so callers must
// test for 0 before indexing.
std::int32_t getModeCaptionByMode(std::int32_t mode) {
  switch (mode) {
    case 1: return 22;
    case 2: return 6;
    case 3: return 13;
    case 4: return 7;
    case 5: return 8;
    case 6: return 9;
    case 7: return 10;
    case 8: return 14;
    case 9: return 15;
    case 10: return 11;
    case 11: return 16;
    case 12: return 17;
    case 16: return 20;
    case 17: return 21;
    case 21: return 23;
    case 24:
    case 25:
    case 26: return mode;
    default: return 0;
  }
}

} // namespace Q12_NS
