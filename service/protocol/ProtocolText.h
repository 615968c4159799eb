// Text helpers of the protocol layout shared by the sheet texts, the title
// block, the page fit and the text composer: character counts of UTF-8
// texts, the initials form of a name, the word wrapping of the printed
// lines, the rows of the measurement box and the conclusion lines chosen
// for printing.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

// Characters (not bytes) of a UTF-8 text.
std::size_t textLength(const std::string& s);
// The first character of a UTF-8 text ("" for an empty one).
std::string firstChar(const std::string& s);
// "И*** И И": the first letter of the first word and "***", then a blank
// and the first letter of the second and of the third word when present.
std::string Initials(const std::string& fullName);

// Word wrapping: the trimmed text cut after blanks into pieces whose width
// stays within limit; a first word wider than the limit gives an empty
// piece before it. A text that fits is one piece.
std::vector<std::string> WrapText(const std::string& text, int limit,
                                  const std::function<int(const std::string&)>& width);

// One row of the measurement box of a book sheet.
struct MeasurementRow {
  std::string caption, value, unit;
};
// The shown rows, each value the doctor's corrected one when above 0, else
// the computed one of Glob.tpr.
std::vector<MeasurementRow> MeasurementRows(const TPacientInfo& Pacient);

// The printed conclusion: the doctor's conclusion document as lines (style
// 0), or the computer conclusion DMain followed, when the comparison is
// printed, by DDin.
TDecisionLines ConclusionLines(bool doctor);
// The lines of the doctor's conclusion document of the current study: an
// RTF document paragraph by paragraph, any other text line by line
// (Windows-1251 when it is not UTF-8). RichTextError for broken RTF.
TDecisionLines DoctorConclusionLines(const TPacientInfo& Pacient);

} // namespace q12
