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

#include "platform/RichText.h"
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

// The printed conclusion: the doctor's conclusion document as lines, or
// the computer conclusion DMain followed, when the comparison is printed,
// by DDin.
TDecisionLines ConclusionLines(bool doctor);
// The doctor's conclusion document of the study as the conclusion store
// keeps it, laid out on the print style sheet: one paragraph per item of
// a decision item stream (read as LoadXMLFromStreamToRVEdit reads
// it) or per paragraph of an HTML or RTF edition, each in text style 0
// (regular), 1 (bold), 2 (bold italic) or 3 (italic) and paragraph style 0
// (left), 1 (centred), 3 (justified) or 4 (right). Any other text gives a
// paragraph per line (Windows-1251 when it is not UTF-8). The parser's
// error for an item stream that is not well-formed, RichTextError for
// broken RTF.
plat::rt::Document DoctorConclusion(const TPacientInfo& Pacient);
// Its paragraphs as lines: the text and the text style.
TDecisionLines DoctorConclusionLines(const TPacientInfo& Pacient);

} // namespace q12
