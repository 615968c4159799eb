// The title block of the book protocols: the lines of the title template
// with their placeholders filled from the study, the test strips that fit
// beside them and, in book protocol 1, the main measurements and the
// conclusion; book protocol 2 draws its title as one landscape picture.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/draw/Metafile.h"
#include "service/protocol/ProtocolDocument.h"
#include "service/protocol/maketDescr.h"
#include "service/record/PacientInfo.h"

namespace q12 {

void AddTitul2RV(TProtocolDocument& RV, TPacientInfo& Pacient, bool PrintFiltered, bool _FlagDoctorDecision,
                 bool _NotPrintDecision);
// Book protocol 1 (and 0): fills the three cells of the title table.
void UpdateTitleTable(TProtocolDocument& RV, plat::rt::Table& tbl, TPacientInfo& Pacient, bool Filtered,
                      bool _FlagDoctorDecision, bool _NotPrintDecision);
// Book protocol 2: the title page as one landscape picture, as high as
// what it holds; false when it holds nothing (no template line printed,
// no test strip).
bool MakeEMFTitul(plat::draw::Metafile& emf_file, TPacientInfo& Pacient, bool Filtered, bool _FlagDoctorDecision,
                  bool _NotPrintDecision);

// A template line with its placeholders replaced (first occurrence of each
// tag); add tells whether the line is printed.
std::string ReplaceTitleTags(const std::string& text, const TPacientInfo& Pacient, bool& add);
// The three measurement lines of book protocol 1.
std::vector<std::string> TitleMeasurementLines(const TPacientInfo& Pacient);
// The template of the program folder (maket.xml).
std::string MaketFile();
// The logo file of the settings (Base::ECGOptions.LogoFile: PNG, JPEG, BMP)
// as a picture of its pixels at 96 per inch, as a rich-text view shows a
// bitmap; CompileDecision::logoBMPWidth := its width in pixels (0 first).
// Null when the setting is blank or names no file; plat::FileError when the
// file is no picture.
std::shared_ptr<plat::draw::Metafile> getLogoFileBMP();

} // namespace q12
