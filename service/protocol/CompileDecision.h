// Unit CompileDecision: the parts of the printed protocol appended to the
// protocol document (caption line, patient block, measurement line,
// conclusion, comparison and tactics lines, ECG sheets, test ECG pictures)
// and the page fit that predicts the room they need and sets the values
// that steer the ECG sheets and the signature spacing.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/Glob_bdPrint.h"
#include "service/protocol/ProtocolDocument.h"
#include "service/record/PacientInfo.h"

namespace q12::CompileDecision {

// Channel sets of the left and right column (both empty: the default split).
struct LeadMasks {
  std::set<int> left, right;
};

// Composer -----------------------------------------------------------------
void Addcaption2RV(TProtocolDocument& RV);
void AddText2RV(TProtocolDocument& RV, const TPacientInfo& Pacient, bool ForPrint, bool FromNewPage, bool ForAlbum,
                bool NotPrintDecision, bool _FlagDoctorDecision);
void FillECGInfo(TProtocolDocument& RV, bool ForPrint, bool ForAlbum);
// The main conclusion; mirrored as HTML lines into ls when ls is given and
// not empty on entry; fl clears the document first.
void AddDecisionMain(TProtocolDocument& RV, std::vector<std::string>* ls, bool fl);
void AddDecisionDinam(TProtocolDocument& RV, bool fl);
void AddDecisionBaseDinam(TProtocolDocument& RV);
void AddDecisionRecom(TProtocolDocument& RV);
void AddTaktika(TProtocolDocument& RV, std::vector<std::string>* ls);
// The conclusion views' text colours of ecg.ini (Base::ECGOptions): style 0
// DecisionBasicColor, styles 1 and 5 DecisionDetail1Color, styles 2, 3, 4
// and 6 DecisionDetail2Color (the styles the sheet has of them).
void setTextStyleColors(plat::rt::StyleSheet& styles);
// The HTML line of a conclusion line (tactics colours when tactics is set).
std::string HtmlLine(const std::string& text, int style, bool tactics);
// The screen table of amplitudes and Q durations (F0 0: Glob::tpr, else
// Glob::tpr2): 7 rows x 22 columns, a heading row ("Отв.", the names of
// P+, P-, Q, "Длит Q", R^, R", S, ST, T+, T-; text style 4, paragraph 5),
// then leads I..AVF in columns 0..10 and V1..V6 in columns 11..21 of rows
// 1..6 (the lead name in text style 6 and paragraph 6, the values that are
// not 0 in style 5 and paragraph 6, Q duration in ms with 1 decimal, the
// others with 2); borders in the colour of text style 0, the table in the
// document's background colour. Then, when the electrical position is
// known, the line "Э.позиц:" with it and the transition zone.
void AddTable2RVScreen(TProtocolDocument& RV, const TPacientInfo& Pacient, std::uint8_t F0, bool ForAlbum,
                       bool Poverka);
// Composes into a conclusion view: compose receives a protocol document
// holding the view (its items and style sheet) and the view receives back
// what compose left.
template <class F>
void ComposeInto(plat::rt::Document& view, F&& compose) {
  TProtocolDocument d;
  d.doc = std::move(view);
  compose(d);
  view = std::move(d.doc);
}
// ECG sheets of the masks: as many sheets as the leads need. Empty masks
// take the record's layout; a record of one to four leads per column (not
// the three-group device) prints the lead codes of its first four channels
// in one column.
void AddECG2RV(TProtocolDocument& RV, const TPacientInfo& Pacient, LeadMasks LeadsMask, double Speed,
               std::uint8_t Scale, TShowCSS_RR ShowCSS_RR, bool ShowFIO, bool FromEndECG, bool ForAlbum, bool IsFilter);
void AddTestECG2RV(TProtocolDocument& RV, const TPacientInfo& Pacient, bool ShowFIO, bool ForAlbum, int ProtTest,
                   std::uint8_t Scale);
// Strips per lead of a whole recording printed in strips.
int WholeRecordStrips(int lengthSec, bool portrait, double speed);

// Page fit -----------------------------------------------------------------
bool CheckHeight(TPacientInfo& Pacient, const LeadMasks& LeadsMask, std::uint8_t _Scale, bool _FlagDoctorDecision,
                 int Speed);
std::int32_t GetTextHeight(const TPacientInfo& Pacient, bool _FlagDoctorDecision);
std::int32_t GetTextCount(bool _FlagDoctorDecision);
std::int32_t GetInfoCount(const TPacientInfo& Pacient);

} // namespace q12::CompileDecision
