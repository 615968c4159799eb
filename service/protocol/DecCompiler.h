// Unit DecCompiler: the ECG sheet. One call of MakeEMF draws one sheet into
// a metafile in printer pixels: the header texts, the millimetre grid, the
// lead traces of one or two columns with their labels, the seconds scale,
// the 1-mV calibration pulse and, in the book protocols, the lead-II rhythm
// strip and (book protocol 2) the footer, measurement box and conclusion
// box. The time axis follows the recording's own sampling rate: a second of
// signal is Speed millimetres wide whatever the rate. getLeadHeights stacks
// the leads of a column (also used by the page fit).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Glob_bdPrint.h"
#include "platform/draw/Metafile.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace q12::DecCompiler {

enum ECGMode : std::uint8_t { ModeStandard = 0, ModeTest = 2, ModeFullRecord = 3 };

struct SheetArgs {
  double Speed = 25;        // paper speed, mm/s
  std::uint8_t Scale = 0;   // 0: 10 mm/mV, 1: 5 mm/mV, 2: 20 mm/mV
  TShowCSS_RR ShowCSS_RR = sNone;
  bool ShowFIO = true;
  bool FromEndECG = false;
  std::uint8_t Mode = ModeStandard;
  bool ForAlbum = false;
  bool TwoColumns = false;
  bool IsFilter = true;
};

// Millivolts per centimetre of a scale code.
double ScaleMvPerCm(std::uint8_t scale);

// Stacks the leads of one column: each lead's baseline offset from the grid
// top goes to LeadHeights (resized to the column), the result is the bottom
// of the last placed lead. In the standard protocol a lead (not the first)
// whose lowest point falls more than 100 pixels below gh is moved with the
// rest to ErrMaskArr. samplesPerSecond scales the comparison blocks (20 and
// 25 samples at 250 per second).
std::int32_t getLeadHeights(const std::vector<int>& MaskArr, std::int32_t startecg, std::int32_t ecg_len,
                            std::int32_t gh, const tarr& ecg, double ykoeff, double _VS, std::vector<int>& ErrMaskArr,
                            std::vector<std::int32_t>& LeadHeights, std::int32_t samplesPerSecond = 250);

// What the conclusion box of a book-2 sheet could not hold even in its
// smallest text: the lines that continue on a following page and whether
// the signature line follows them.
struct ConclusionRest {
  TDecisionLines lines;
  bool signature = false;
};

// Draws one sheet of the leads in CompileDecision::MaskA into emf (sized
// and given the printer's resolution here); sets CompileDecision::ErrMaskA.
ConclusionRest MakeEMF(plat::draw::Metafile& emf, const TPacientInfo& Pacient, const SheetArgs& a);

// Whether the header of a sheet drawn with these arguments takes two lines
// (the one-line header would run into the study number).
bool HeaderTakesTwoLines(const TPacientInfo& Pacient, const SheetArgs& a);

// Sheet texts ------------------------------------------------------------
// ", возр." + age, then ", пол: " + sex when Base printSex is set.
std::string getAgeString(const TPacientInfo& Pacient);
// Printed height of "5" in the font at the printer's resolution.
std::int32_t calcTextHeight(const std::string& textFontName, double textSize, bool bold);
// The patient's name, or its initials form when WithoutPerson is set.
std::string PersonName(const TPacientInfo& Pacient);
// Full years between birth and recording.
std::int32_t AgeAtRecording(const TPacientInfo& Pacient);
// The version banner of book sheets: the program's banner (SoftVersionStr,
// the product name, version and year, as the standard protocol's caption
// prints it) and the system's name.
std::string VersionBanner();

} // namespace q12::DecCompiler
