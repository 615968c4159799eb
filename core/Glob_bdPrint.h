// The print and caption routines of unit Glob_bd: print constants and
// enumerations of the protocol layout, printer resolution and millimetre
// conversions, the version text of the running program and the captions of
// test registration modes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Build.h"
#include "platform/Checked.h"

namespace Q12_NS {

inline constexpr std::int32_t DefaultDPI = 600;
inline constexpr double DefaultPhysicalPageHeightMm = 297.0;
inline constexpr double DefaultPhysicalPageWidthMm = 210.0;
inline constexpr std::int32_t MaxIntervals = 100;
inline constexpr std::int32_t LenIntervals = 25;

enum TShowCSS_RR : std::uint8_t { sNone, sRR, sCSS, sAll };
enum TECGGraphMode : std::uint8_t { gmFull, gmHalfLeft, gmHalfRight };
enum TShowMeter : std::uint8_t { smNone1, smAmplitude, smLength };
enum TGender : std::uint8_t { fgAny, fgMale, fgFemale };
enum TScale : std::uint8_t { hs6_25, hs12_5, hs25, hs50, hs100 };
enum TScanning : std::uint8_t { vs4, vs2, vs1, vs05, vs025 };

inline constexpr plat::Arr<std::string_view, 1, 6> TestECGCaptions{{"На вдохе (выдохе)", "По Нэбу", "Высокие грудные",
                                                                    "Правые грудные", "Гипервентиляционная проба",
                                                                    "Ортостатическая проба"}};

inline constexpr plat::Arr<std::string_view, 6, 26> ModeTestECGCaptions{{"На вдохе",
                                                                         "По Нэбу",
                                                                         "Высокие грудные",
                                                                         "Правые грудные",
                                                                         "До гипервентиляционной пробы",  // 6..10
                                                                         "До ортостатической пробы",
                                                                         "",
                                                                         "На выдохе",
                                                                         "Гипервентиляционная проба",  // 11..14
                                                                         "После гипервентиляционной пробы",
                                                                         "Ортостатическая проба",
                                                                         "После ортостатической пробы",  // 15..17
                                                                         "",
                                                                         "",
                                                                         "Отведения V7-V9",
                                                                         "Отведения V1-V6",
                                                                         "Длительное 30 сек.",
                                                                         "Длительное 60 сек.",  // 18..23
                                                                         "После физ.нагрузки",
                                                                         "На 2 ребра ниже",
                                                                         "После восстановления"}};  // 24..26

// The version block of a program file: file version major.minor.release.build
// and its debug flag.
struct FileVersion {
  std::uint16_t major = 0, minor = 0, release = 0, build = 0;
  bool debug = false;
};

// The version block built into this program: the Q12_FILE_VERSION setting of
// the build ("major.minor.release.build"); none when the setting is empty.
std::optional<FileVersion> ProgramVersionBlock();

// major "." (release x 65,536 + build) " от " date [" DV"], the date being the
// program file's modification date in the short date format; "12 от " date
// without a version block. FileError when the program file cannot be found.
std::string GetAppVersion(const std::string& programFile, const std::optional<FileVersion>& block);
// The same for the running program.
std::string GetAppVersion();
// The version banner of the running program, as the server sets
// SoftVersionStr at start-up: the product name, GetAppVersion() and the
// current year.
std::string MakeSoftVersionStr();

// What the current printer reports; no printer installed when there is none.
struct PrinterInfo {
  std::int32_t xdpi = 0, ydpi = 0;
  std::int32_t physicalHeightPx = 0;  // physical page height in device pixels
};
void SetCurrentPrinter(const std::optional<PrinterInfo>& printer);

// Printer resolution; 600 when it reports 0 or no printer is installed.
std::int32_t GetXDPI();
std::int32_t GetYDPI();
std::int32_t MeasureUnitsToPixelsH(double mm);
std::int32_t MeasureUnitsToPixelsV(double mm);
double PixelsToMeasureUnitsV(std::uint32_t pixels);
// Physical page height in mm; 297 when no printer is installed.
double GetPhysicalPageHeight();

// Index into ModeTestECGCaptions of an ECG type value; 0 for no caption.
std::int32_t getModeCaptionByMode(std::int32_t mode);

}  // namespace Q12_NS
