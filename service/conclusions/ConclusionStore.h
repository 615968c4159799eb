// Steps shared by the stores of expert conclusions (the ECG conclusion
// requests and the Holter conclusion package).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/RichText.h"
#include "service/backend/DecisionItems.h"

namespace q12 {

class TFBase;
class TFECGWork;

namespace ConclusionStore {

enum class ConclusionKind { ItemStream, RichText, Rtf, Html, PlainText };

// A conclusion text of a request: its kind, codes and the text left once
// the digits (and for item streams and rich text the marker) are removed.
// TMyException when a character that should be a code digit is none.
struct ConclusionText {
  ConclusionKind kind = ConclusionKind::PlainText;
  int Consulting = 0;
  int DocDiagnose = 0;
  std::string body;
};
ConclusionText classify(std::string_view text);

// The name before the first "GUID" and the text after it.
std::pair<std::string, std::string> splitExpertName(std::string_view expertName);

// A plain-text conclusion laid out as paragraphs: the optional line behind
// the "9" CR LF marker (text style N - 2), the body lines (style 1), the
// expert's line "Врач: " + name (style 2, paragraph style 4) and an empty
// paragraph.
void layOutPlainText(plat::rt::Document& rv, std::string_view text, std::string_view expert);
// The conclusion document of the text: the HTML bytes as they are, else
// the item stream of the text laid out in base.rvProtocol(). TMyException
// (nothing is made) for a conclusion without text, one that holds a
// character no XML document can hold (a control character other than tab
// and line ends, U+FFFE, U+FFFF), an item stream that would not read
// back with the same items, and a document whose Base64 is longer than the
// history's reader takes of one text.
Bytes documentOf(TFBase& base, const ConclusionText& c, std::string_view expert, bool saveRtf);
// TMyException when the text holds a character no XML document can hold;
// `where` names the text in the message ("имени эксперта").
void checkCharacters(std::string_view where, std::string_view text);

struct ExpertIds {
  std::int64_t consultantId = 0;
  std::int64_t doctorId = 0;
};
// Consultant and doctor ids of the expert's name (upper-cased Latin), made
// when missing; a new consultant is logged with the prefix.
ExpertIds expertIds(TFBase& base, const std::string& name, std::string_view source, std::string_view logPrefix);

struct StoredDecision {
  Bytes decision;
  std::int32_t patientId = 0;
  std::string parusFileName;
};
// TMyException "Исследование № <id> не найдено" when the study does not exist.
StoredDecision readDecision(TFBase& base, std::int32_t studyId);

// What the answers tell of a study's expert conclusion, from the study
// joined with its consultant.
struct StudyExpert {
  std::int64_t consulting = 0;  // the expert's tactics code
  Bytes decision;               // the stored conclusion (empty: none)
  std::string expertId;
  std::string consultantName;
  std::string guid;
  std::int64_t regNum = 0;
};
// nullopt when the study or its consultant is missing.
std::optional<StudyExpert> studyExpert(TFBase& base, std::int32_t studyId);

// The stored value with the new edition appended: a history grows by one
// item; a legacy document becomes edition 1 of a new history and the new
// conclusion edition 2; nothing stored gives a new history with edition 1.
// TMyException when the history would not read back with the new edition
// whole.
Bytes appendEdition(const Bytes& stored, bool tolerant, const DecisionHistory::NewEdition& e, std::int32_t* newEdition);

// studystatistic.zakltime := now.
void setZaklTime(TFBase& base, std::int32_t studyId);
// DataPath/Objects/<patient>/Measurements/<TimeID>/
std::string measurementFolder(TFBase& base, std::int32_t patientId, std::int32_t studyId);
// LOGs/<sub> in the grandparent folder of the program folder.
std::filesystem::path logFolder(const char* sub);

// Whether the study's Decision is null (false for a study that is not there).
bool decisionIsNull(TFBase& base, std::int32_t studyId);

// The work form that opens a study for an answer (ECGWork::FECGWork, made
// when the program's start-up has not made it).
TFECGWork& workForm();

} // namespace ConclusionStore

} // namespace q12
