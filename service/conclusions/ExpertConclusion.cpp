// Storing an expert's conclusion as a new edition of the study's decision
// history (SetDiagnosys, SetDiagnosys1) and answering the stored conclusion
// (GetDiagnosys).
//
// The conclusion text of a request says what it holds by a three-letter
// marker near its start, with the tactics code Consulting and the diagnosis
// class DocDiagnose as single digits in front of it:
//   "xml" at position 2 or 3    a decision item stream
//   "rvf" at position 2 or 3    a rich-text document (RTF here)
//   "rtf" at position 3, 4, 5   an RTF document
//   "htm" at position 2, 3, 4   an HTML document, stored as it is
//   otherwise                   plain text lines
#include "service/conclusions/ExpertConclusion.h"

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/BaseLog.h"
#include "core/Glob_bd.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Xml.h"
#include "service/backend/Base.h"
#include "service/backend/ListDocument.h"
#include "service/conclusions/ConclusionStore.h"
#include "service/conclusions/ParusAnswer.h"
#include "service/conclusions/ParusExchange.h"
#include "service/intake/AnalysisLoad.h"
#include "service/intake/ECGWork.h"
#include "service/intake/MeasurementFolder.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace fs = std::filesystem;
using plat::xml::X;

namespace ConclusionStore {

std::pair<std::string, std::string> splitExpertName(std::string_view expertName) {
  const std::size_t g = expertName.find("GUID");
  if (g == std::string_view::npos) return {std::string(expertName), std::string()};
  return {std::string(expertName.substr(0, g)), std::string(expertName.substr(g + 4))};
}

namespace {

int digitAt(std::string_view text, std::size_t i) {
  const char c = i < text.size() ? text[i] : '\0';
  if (c < '0' || c > '9')
    throw TMyException(ErrorKind::BadInput, "SetDiagnosys", "'" + std::string(1, c) + "' is not a valid integer value");
  return c - '0';
}

// 1-based position of the first occurrence, 0 when none.
std::size_t firstAt(std::string_view text, std::string_view marker) {
  const std::size_t p = text.find(marker);
  return p == std::string_view::npos ? 0 : p + 1;
}

} // namespace

ConclusionText classify(std::string_view text) {
  ConclusionText c;
  const std::size_t xml = firstAt(text, "xml"), rvf = firstAt(text, "rvf"), rtf = firstAt(text, "rtf"),
                    htm = firstAt(text, "htm");
  auto markerKind = [&](ConclusionKind kind, std::size_t pos) {
    c.kind = kind;
    if (pos == 3) {
      c.DocDiagnose = digitAt(text, 0);
      c.Consulting = digitAt(text, 1);
    } else {
      c.Consulting = digitAt(text, 0);
    }
    c.body = std::string(text.substr(pos + 2));  // the digits and the marker removed
  };
  auto headerKind = [&](ConclusionKind kind, std::size_t pos, std::size_t bare) {
    c.kind = kind;
    const std::size_t digits = pos - bare;
    if (digits == 2) {
      c.DocDiagnose = digitAt(text, 0);
      c.Consulting = digitAt(text, 1);
    } else if (digits == 1) {
      c.Consulting = digitAt(text, 0);
    } else {
      c.Consulting = 1;
    }
    c.body = std::string(text.substr(digits));
  };
  if (xml == 2 || xml == 3) markerKind(ConclusionKind::ItemStream, xml);
  else if (rvf == 2 || rvf == 3) markerKind(ConclusionKind::RichText, rvf);
  else if (rtf >= 3 && rtf <= 5) headerKind(ConclusionKind::Rtf, rtf, 3);
  else if (htm >= 2 && htm <= 4) headerKind(ConclusionKind::Html, htm, 2);
  else {
    c.kind = ConclusionKind::PlainText;
    c.Consulting = 1;
    c.body = std::string(text);
  }
  return c;
}

namespace {

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t nl = text.find('\n', from);
    std::string_view line = text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (nl == std::string_view::npos) {
      if (!line.empty()) out.emplace_back(line);
      break;
    }
    out.emplace_back(line);
    from = nl + 1;
  }
  return out;
}

// A text made only of blanks and line breaks (or nothing).
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The first character of the text that no XML document can hold, with the
// 1-based number of its line; nullopt when there is none.
struct BadChar {
  std::uint32_t cp = 0;
  std::size_t line = 1;
};
std::optional<BadChar> firstBadChar(std::string_view text, std::size_t line = 1) {
  for (std::size_t i = 0; i < text.size();) {
    const std::uint32_t cp = plat::nextCodePoint(text, i);
    if (!plat::xml::isXmlChar(cp)) return BadChar{cp, line};
    if (cp == '\n') ++line;
  }
  return std::nullopt;
}

std::string codePoint(std::uint32_t cp) {
  if (cp > 0x10FFFF) return "(не UTF-8)";
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
  return hex;
}

[[noreturn]] void refuseChar(std::string_view what, const BadChar& bad) {
  throw TMyException(ErrorKind::BadInput, "SetDiagnosys",
                     "В " + std::string(what) + " недопустимый символ " + codePoint(bad.cp) + " (строка " +
                         std::to_string(bad.line) + "): такое заключение не читалось бы, оно не сохранено");
}

// The conclusion document's text as the store keeps it: some text, unless
// the document carries a protocol of its own (a PDF, RTF or JSON side
// value; otherwise a conclusion of none is no conclusion), and only
// characters that the item stream and the replies, XML documents all, can
// hold.
void checkText(const plat::rt::Document& rv, const TDecisionSideFields& side = {}) {
  std::size_t line = 0;
  bool text = false;
  for (const plat::rt::Item& it : rv.items) {
    if (it.newPara || line == 0) ++line;
    if (it.kind != plat::rt::ItemKind::Text) continue;
    if (const auto bad = firstBadChar(it.text, line)) refuseChar("заключении", *bad);
    text = text || !blank(it.text);
  }
  const bool protocol = !side.pdfContent.empty() || !side.rtfContent.empty() || !side.jsonContent.empty();
  if (!text && !protocol)
    throw TMyException(ErrorKind::BadInput, "SetDiagnosys", "Заключение без текста не сохраняется");
}

// The document's Base64 is one text of the history, which its readers take
// up to their limit only.
void checkFitsHistory(const Bytes& doc) {
  const std::size_t data = plat::base64Encode(doc, 76).size();
  if (data > plat::xml::kMaxTextLength)
    throw TMyException(ErrorKind::BadInput, "SetDiagnosys",
                       "Заключение слишком велико: " + std::to_string(doc.size()) +
                           " байт, в истории заключений оно заняло бы " + std::to_string(data) +
                           " знаков, а читается не более " + std::to_string(plat::xml::kMaxTextLength) +
                           "; оно не сохранено");
}

// The item stream read back as its readers read it: the same items, or the
// store refuses it (nothing of it would read back as it was meant).
void checkReadsBack(TFBase& base, const plat::rt::Document& rv, const Bytes& doc) {
  const TDecisionSideFields side = base.Side();
  plat::rt::Document back;
  try {
    base.LoadXMLFromStream(back, doc);
  } catch (const std::exception& e) {
    base.Side() = side;
    throw TMyException(ErrorKind::BadInput, "SetDiagnosys",
                       std::string("Заключение не читается после записи, оно не сохранено: ") + e.what());
  }
  base.Side() = side;
  bool same = back.items.size() == rv.items.size();
  for (std::size_t i = 0; same && i < rv.items.size(); ++i) {
    const plat::rt::Item& a = rv.items[i];
    same = back.items[i].text == (a.kind == plat::rt::ItemKind::Text ? a.text : std::string());
  }
  if (!same)
    throw TMyException(ErrorKind::BadInput, "SetDiagnosys",
                       "Заключение не читается после записи таким, каким оно пришло; оно не сохранено");
}

} // namespace

void checkCharacters(std::string_view where, std::string_view text) {
  if (const auto bad = firstBadChar(text)) refuseChar(where, *bad);
}

void layOutPlainText(plat::rt::Document& rv, std::string_view text, std::string_view expert) {
  std::string_view body = text;
  const std::size_t marker = text.find("9\r\n");
  if (marker != std::string_view::npos) {
    body = text.substr(0, marker);
    std::string_view tail = text.substr(marker + 3);
    const std::size_t nl = tail.find("\r\n");
    const std::string number(tail.substr(0, nl));
    const auto n = plat::tryStrToInt(number);
    if (!n) throw TMyException(ErrorKind::BadInput, "SetDiagnosys", "'" + number + "' is not a valid integer value");
    std::string_view line = nl == std::string_view::npos ? std::string_view() : tail.substr(nl + 2);
    if (line.size() >= 2) line.remove_suffix(2);
    else line = {};
    rv.addParagraph(line, *n - 2, 0);
  }
  for (const std::string& l : lines(body)) rv.addParagraph(l, 1, 0);
  rv.addParagraph("Врач: " + std::string(expert), 2, 4);
  rv.addParagraph("", 0, 0);
}

Bytes documentOf(TFBase& base, const ConclusionText& c, std::string_view expert, bool saveRtf) {
  const std::string bytes = plat::toCp1251(c.body);
  const Bytes raw(bytes.begin(), bytes.end());
  base.rvProtocol().clear();
  switch (c.kind) {
    case ConclusionKind::Html: {
      // Kept as it came; its text is what the readers take of it.
      if (const auto bad = firstBadChar(c.body)) refuseChar("заключении", *bad);
      plat::rt::Document page;
      plat::rt::readHtml(ConclusionDocument::htmlText(raw), page);
      checkText(page);
      checkFitsHistory(raw);
      return raw;
    }
    case ConclusionKind::ItemStream: base.LoadXMLFromStream(base.rvProtocol(), raw); break;
    case ConclusionKind::RichText:
    // Rich-text documents travel as RTF; anything else is an item stream.
      if (plat::rt::looksLikeRtf(bytes)) plat::rt::readRtf(bytes, base.rvProtocol());
      else base.LoadXMLFromStream(base.rvProtocol(), raw);
      break;
    case ConclusionKind::Rtf: plat::rt::readRtf(bytes, base.rvProtocol()); break;
    case ConclusionKind::PlainText:
      // Without text only the expert's line would stand there.
      if (blank(c.body))
        throw TMyException(ErrorKind::BadInput, "SetDiagnosys", "Заключение без текста не сохраняется");
      layOutPlainText(base.rvProtocol(), c.body, expert);
      break;
  }
  checkText(base.rvProtocol(), base.Side());
  Bytes doc;
  base.SaveXMLToStream(base.rvProtocol(), saveRtf, doc);
  checkReadsBack(base, base.rvProtocol(), doc);
  checkFitsHistory(doc);
  return doc;
}

namespace {

std::int64_t lookupId(TFBase& base, const char* procedure, const std::string& name) {
  plat::db::Transaction tr(base.MainDatabase());
  plat::db::Statement st(tr, std::string("select out_id from ") + procedure + "(:name)");
  st.set("name", name);
  const std::int64_t id = st.fetch() ? st.row().asInt(0) : 0;
  st.close();
  tr.commit();
  return id;
}

} // namespace

ExpertIds expertIds(TFBase& base, const std::string& name, std::string_view source, std::string_view logPrefix) {
  ExpertIds ids;
  const std::string upper = plat::upperAscii(name);
  const std::int32_t maxConsId = base.getMaxConsultantID();
  ids.consultantId = lookupId(base, "GET_Consultant_ID", upper);
  if (ids.consultantId > maxConsId)
    BaseLog::SaveToLog(source,
                       std::string(logPrefix) + "Consultant_ID=" + std::to_string(ids.consultantId) + " " + upper);
  ids.doctorId = lookupId(base, "GET_Doctor_ID", upper);
  return ids;
}

StoredDecision readDecision(TFBase& base, std::int32_t studyId) {
  StoredDecision d;
  plat::db::Transaction tr(base.MainDatabase(), true);
  plat::db::Statement st(tr, "select Decision, pacient_id, ParusXMLFileName from study where id=:id");
  st.set("id", studyId);
  if (!st.fetch())
    throw TMyException(ErrorKind::NotFound, "SetDiagnosys",
                       "Исследование № " + std::to_string(studyId) + " не найдено");
  d.decision = st.row().asBytes(0);
  d.patientId = static_cast<std::int32_t>(st.row().asInt(1));
  d.parusFileName = st.row().asText(2);
  st.close();
  tr.commit();
  return d;
}

std::optional<StudyExpert> studyExpert(TFBase& base, std::int32_t studyId) {
  plat::db::Transaction tr(base.MainDatabase(), true);
  plat::db::Statement st(tr,
                         "select s.consulting, s.Decision, s.ExpertID, c.name, s.studyguid, s.regnum from study s "
                         "join consultant c on c.id = s.consultant_id where s.id=:id");
  st.set("id", studyId);
  std::optional<StudyExpert> e;
  if (st.fetch()) {
    const plat::db::Row& r = st.row();
    e = StudyExpert{r.asInt(0), r.asBytes(1), r.asText(2), r.asText(3), r.asText(4), r.asInt(5)};
  }
  st.close();
  tr.commit();
  return e;
}

Bytes appendEdition(const Bytes& stored, bool tolerant, const DecisionHistory::NewEdition& e,
                    std::int32_t* newEdition) {
  plat::xml::Doc history;
  std::int32_t previous = 0;
  if (DecisionHistory::isHistory(stored)) {
    history = tolerant ? DecisionHistory::readTolerant(stored) : DecisionHistory::read(stored);
    previous = DecisionHistory::edition(history.get());
  } else {
    history = DecisionHistory::create();
    if (!stored.empty()) {
      // A conclusion stored before histories existed stays as the first
      // edition; its expert and time are unknown.
      DecisionHistory::NewEdition legacy;
      legacy.date = e.date;
      legacy.document = stored;
      DecisionHistory::append(history.get(), 1, legacy);
      previous = 1;
    }
  }
  const std::int32_t n = previous + 1;
  DecisionHistory::append(history.get(), n, e);
  if (newEdition) *newEdition = n;
  Bytes bytes = SystemXml::save(history.get());
  // Every edition the store keeps reads back whole: the new one as it was
  // made, its expert as named.
  std::optional<DecisionHistory::Current> back;
  std::string why;
  try {
    back = DecisionHistory::current(bytes);
  } catch (const std::exception& ex) {
    why = ex.what();
  }
  if (!back || back->number != n || back->document != e.document || back->expert != e.expert)
    throw TMyException(ErrorKind::BadInput, "SetDiagnosys",
                       "История заключений не читалась бы с новым заключением, оно не сохранено" +
                           (why.empty() ? std::string() : ": " + why));
  return bytes;
}

void setZaklTime(TFBase& base, std::int32_t studyId) {
  plat::db::Transaction tr(base.MainDatabase());
  plat::db::Statement st(tr, "update studystatistic set zakltime=:now where study_id=:id");
  st.setDays("now", plat::now());
  st.set("id", studyId);
  st.execute();
  tr.commit();
}

std::string measurementFolder(TFBase& base, std::int32_t patientId, std::int32_t studyId) {
  return plat::includeTrailingSep(DataPath) + "Objects/" + std::to_string(patientId) + "/Measurements/" +
         base.ConvertID(std::to_string(studyId)) + "/";
}

fs::path logFolder(const char* sub) {
  const std::string program = plat::excludeTrailingSep(plat::programFolder());
  return fs::path(program).parent_path().parent_path() / "LOGs" / sub;
}

bool decisionIsNull(TFBase& base, std::int32_t studyId) {
  plat::db::Transaction tr(base.MainDatabase(), true);
  plat::db::Statement st(tr, "select decision from study where id=:id");
  st.set("id", studyId);
  const bool isNull = st.fetch() && st.row().isNull(0);
  st.close();
  tr.commit();
  return isNull;
}

TFECGWork& workForm() {
  if (!ECGWork::FECGWork) ECGWork::FECGWork = std::make_unique<TFECGWork>();
  return *ECGWork::FECGWork;
}

} // namespace ConclusionStore

using namespace ConclusionStore;

namespace {

// The signer of a new edition: the expert's doctor id and name, the time
// now, the client's signature and the document's own sign and certificate.
void signEdition(DecisionHistory::NewEdition& e, const ExpertIds& ids, const std::string& name,
                 std::string_view signature, const TDecisionSideFields& side) {
  e.expertId = ids.doctorId;
  e.expert = name;
  e.date = plat::now();
  e.signature = std::string(signature);
  e.sign = side.xmlSignature;
  e.cert = side.xmlCert;
}

// Decodes a Base64 side value into a file of the measurement folder; the
// name is taken as a bare file name. The folder stays inside the data tree:
// one that is (or lies below) a link leading out of it is refused.
void writeSideFile(const std::string& folder, const std::string& name, const std::string& base64) {
  const std::string bare = plat::extractFileName(plat::nativePath(name));
  if (bare.empty() || bare == "." || bare == "..")
    throw TMyException(ErrorKind::BadInput, "SetDiagnosys", "No file name: '" + name + "'");
  const Bytes bytes = plat::base64Decode(base64);
  plat::writeFileInside(plat::nativePath(DataPath), FolderFile(folder, bare),
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void updateStudy(TFBase& base, std::int32_t id, const char* source, const char* sql,
                 const std::function<void(plat::db::Statement&)>& bind) {
  const std::string sid = std::to_string(id);
  plat::db::Transaction tr(base.MainDatabase());
  plat::db::Statement st(tr, sql);
  st.set("id", id);
  bind(st);
  BaseLog::SaveToLog(source, "update ExecSQL Decision " + sid);
  st.execute();
  tr.commit();
  BaseLog::SaveToLog(source, "update Commit Decision " + sid);
}

// The card number of the patient row; "" without one.
std::string patientCard(plat::db::Database& db, std::int32_t patientId);

} // namespace

void SetDiagnosys(TFBase& base, std::int32_t MeasurementID, std::string_view Diagnosys, std::string_view ExpertName,
                  std::string_view ExpertSignature) {
  TDecisionSideFields& Side = base.Side();
  Side.clear();
  const std::string name = splitExpertName(ExpertName).first;
  checkCharacters("имени эксперта", name);
  checkCharacters("подписи эксперта", ExpertSignature);
  const StoredDecision stored = readDecision(base, MeasurementID);
  if (DecisionHistory::isHistory(stored.decision)) DecisionHistory::read(stored.decision);  // must parse
  const ConclusionText c = classify(Diagnosys);
  DecisionHistory::NewEdition e;
  e.document = documentOf(base, c, name, true);
  if (e.document.empty()) return;
  const ExpertIds ids = expertIds(base, name, "SetDiagnosys", DecisionHistory::isHistory(stored.decision) ? "2 " : "");
  signEdition(e, ids, name, ExpertSignature, Side);
  const Bytes history = appendEdition(stored.decision, false, e, nullptr);
  updateStudy(base, MeasurementID, "SetDiagnosys",
              "update study set Decision=:decision, Consulting=:consulting, DocDiagnose=:docdiagnose, "
              "consultant_id=:consultant where id=:id",
              [&](plat::db::Statement& st) {
                st.set("decision", history);
                st.set("consulting", c.Consulting);
                st.set("docdiagnose", c.DocDiagnose);
                st.set("consultant", ids.consultantId);
              });
  if (!Side.expertPerson_id.empty()) base.saveDoctorPerson_id(MeasurementID, Side.expertPerson_id);
  setZaklTime(base, MeasurementID);
}

void SetDiagnosys1(TFBase& base, std::int32_t MeasurementID, std::string_view Diagnosys, std::string& ExpertName,
                   std::string_view ExpertSignature, std::string_view ExpertID) {
  const plat::TDateTime started = plat::now();
  const std::string sid = std::to_string(MeasurementID);
  const bool saveLog = Base::ServerSettings.saveLog;
  if (saveLog) {
    const fs::path folder = logFolder("Diagnosys");
    fs::create_directories(folder);
    plat::writeFileAtomic(folder / (sid + ".xml"), plat::toCp1251(Diagnosys));
  }
  TDecisionSideFields& Side = base.Side();
  Side.clear();
  const auto [name, expertGuid] = splitExpertName(ExpertName);
  // The GUID goes into the PARUS answer, the id into the study's state and
  // every answer that names the expert.
  checkCharacters("имени эксперта", ExpertName);
  checkCharacters("подписи эксперта", ExpertSignature);
  checkCharacters("идентификаторе эксперта", ExpertID);
  BaseLog::SaveToLog(" SetDiagnosys1 start " + sid,
                     std::to_string(std::lround((plat::now() - started) * 86400.0)) + " сек.");

  const StoredDecision stored = readDecision(base, MeasurementID);
  const ConclusionText c = classify(Diagnosys);
  const std::string folder = measurementFolder(base, stored.patientId, MeasurementID);
  // The protocol goes into the PARUS answer when there is one, so the
  // document keeps no RTF copy then.
  const bool parusXml = !stored.parusFileName.empty() && fs::path(stored.parusFileName).extension() == ".xml" &&
                        fs::exists(folder + stored.parusFileName);

  DecisionHistory::NewEdition e;
  e.document = documentOf(base, c, name, !parusXml);
  // The document's doctor's values: read now, stored once the edition is
  // sure to be kept.
  TPacientInfo& p = *base.Analysis().Pacient();
  bool doctorValues = false;
  if (c.kind == ConclusionKind::ItemStream) {
    const std::string body = plat::toCp1251(c.body);
    p.getDoctorValues(Bytes(body.begin(), body.end()));
    doctorValues = p.DoctorValues.CSS.get() > 0;
  }

  Bytes history;
  ExpertIds ids;
  if (!e.document.empty()) {
    const bool existing = DecisionHistory::isHistory(stored.decision);
    ids = expertIds(base, name, "SetDiagnosys1", existing ? "2 " : "");
    signEdition(e, ids, name, ExpertSignature, Side);
    history = appendEdition(stored.decision, true, e, nullptr);
  }
  if (doctorValues) p.SaveDoctorValues(base.MainDatabase(), MeasurementID);
  if (!e.document.empty()) {
    if (saveLog)
      plat::writeFileAtomic(logFolder("Diagnosys") / ("Decision" + sid + ".xml"),
                            std::string_view(reinterpret_cast<const char*>(history.data()), history.size()));
    updateStudy(base, MeasurementID, "SetDiagnosys1",
                "update study set Decision=:decision, Consulting=:consulting, DocDiagnose=:docdiagnose, "
                "state=5, state_data=:expert, state_timestamp=:now, expertid=:expert, consultant_id=:consultant "
                "where id=:id",
                [&](plat::db::Statement& st) {
                  st.set("decision", history);
                  st.set("consulting", c.Consulting);
                  st.set("docdiagnose", c.DocDiagnose);
                  st.set("expert", ExpertID);
                  st.setDays("now", plat::now());
                  st.set("consultant", ids.consultantId);
                });
    if (!Side.expertPerson_id.empty()) base.saveDoctorPerson_id(MeasurementID, Side.expertPerson_id);
    if (saveLog) {
      const StoredDecision back = readDecision(base, MeasurementID);
      BaseLog::SaveToLog("SetDiagnosys1", "select Decision proverka MeasurementID=" + sid +
                                              " size=" + std::to_string(back.decision.size()));
    }
  }

  const StoredDecision now = readDecision(base, MeasurementID);
  const std::string folderNow = measurementFolder(base, now.patientId, MeasurementID);
  if (!Side.pdfFileName.empty() && !Side.pdfContent.empty())
    writeSideFile(folderNow, Side.pdfFileName, Side.pdfContent);
  const std::string extNow = fs::path(now.parusFileName).extension().string();
  if (extNow == ".json" && !Side.jsonFileName.empty() && !Side.jsonContent.empty())
    writeSideFile(folderNow, "result" + Side.jsonFileName, Side.jsonContent);
  if (!now.parusFileName.empty() && extNow == ".xml") {
    const std::string file = FolderFile(folderNow, now.parusFileName);
    try {
      // The answer is read and rewritten only inside the data tree.
      plat::folderInside(plat::nativePath(DataPath), folderNow, false);
      ChangeParusXMLFile(base, file, history, MeasurementID, expertGuid);
    } catch (const std::exception& ex) {
      throw TMyException("ChangeParusXMLFile " + file + " MeasurementID " + sid + " ExpertGUID " + expertGuid,
                         ex.what());
    }
    if (fs::exists(file))
      ParusExchange::copyToParusFolder(file, "ChangeParusXMLFile FileCopy " + file + " in " +
                                                 Base::ServerSettings.ParusFolder + "/" + now.parusFileName);
    const std::string misSource = "ChangeParusXMLFile MIS.fdb " + file;
    if (ParusExchange::misConnected(base) && fs::exists(file)) {
      try {
        plat::xml::ParseResult p = plat::xml::parseFile(file);
        if (!p.doc) throw TMyException(ErrorKind::BadInput, "ChangeParusXMLFile", p.error);
        std::string code;
        for (xmlNode* ch = xmlDocGetRootElement(p.doc.get())->children; ch; ch = ch->next)
          if (ch->type == XML_ELEMENT_NODE && plat::xml::upperName(ch) == "CODE") code = plat::xml::textOf(ch);
        ParusExchange::insertMainRow(base, MeasurementID, code, name, file,
                                     patientCard(base.MainDatabase(), now.patientId));
      } catch (const std::exception& ex) {
        throw TMyException(misSource, ex.what());
      }
    } else {
      BaseLog::SaveToLog(misSource, "File not exists!");
    }
  }
  setZaklTime(base, MeasurementID);
}

namespace {

std::string patientCard(plat::db::Database& db, std::int32_t patientId) {
  plat::db::Transaction tr(db, true);
  plat::db::Statement st(tr, "select card from pacient where id=:id");
  st.set("id", patientId);
  const std::string card = st.fetch() ? st.row().asText(0) : std::string();
  st.close();
  tr.commit();
  return card;
}

} // namespace

std::string GetDiagnosys(TFBase& base, std::int32_t MeasurementID) {
  TDecisionSideFields& Side = base.Side();
  const std::string sid = std::to_string(MeasurementID);
  base.sdiagnNotHTML().clear();
  base.SetPredECGID(0);
  base.SetBaseECGID(0);
  // The computer conclusion and the parameters of the answer come from a
  // fresh analysis of the study among its own patient's studies (never
  // with a list an earlier request left).
  base.GetListID(base.GetPacID(MeasurementID));
  workForm().SelectPacient(MeasurementID, true);
  // SelectPacient puts the study into the list when it opens it. One it
  // cannot open (a Holter recording, a study without its patient) leaves
  // the analysis object as an earlier request left it: its answer carries
  // no computer conclusion and no parameters rather than another study's.
  const bool analysed = base.GetIndex(MeasurementID) != -1;
  const std::string personId = base.getDoctorPerson_id(MeasurementID);
  const std::optional<ConclusionStore::StudyExpert> found = ConclusionStore::studyExpert(base, MeasurementID);
  if (!found) throw TMyException(ErrorKind::NotFound, "GetDiagnosys", "Исследование № " + sid + " не найдено");
  const std::int64_t consulting = found->consulting, regnum = found->regNum;
  const std::string &expertId = found->expertId, &consultantName = found->consultantName, &guid = found->guid;
  const Bytes& decision = found->decision;
  const std::int32_t patientId = base.GetPacID(MeasurementID);
  const std::int32_t examNumber = base.getExaminationNumber(MeasurementID);

  TPacientInfo& p = *base.Analysis().Pacient();
  std::int32_t edition = 0;
  std::string text;
  if (!decision.empty()) {
    edition = DecisionHistory::edition(DecisionHistory::read(decision).get());
    p.SetPacientNum(static_cast<std::uint32_t>(MeasurementID));
    p.LoadDoctorDecision(base.MainDatabase());
    plat::rt::Document rv1;
    try {
      const TDecisionSideFields keep = Side;
      base.loadConclusionDocument(rv1, p.FDoctorDecision);
      Side = keep;
    } catch (const std::exception& ex) {
      throw TMyException("getDiagnosys LoadXMLFromStream", ex.what());
    }
    // A line per paragraph (an HTML or RTF paragraph may hold several runs).
    if (!rv1.items.empty()) text = plat::rt::toText(rv1, "\r\n") + "\r\n";
  } else if (analysed) {
    for (const auto& line : base.Analysis().DMain) text += line.Text + "\r\n";
  }
  std::vector<std::string> html, plain;
  if (analysed) GetECGInfo(tpr, html, plain);
  std::string parameters;
  for (const auto& l : plain) parameters += l + "\r\n";

  plat::xml::Doc d(xmlNewDoc(X("1.0")));
  xmlNode* root = xmlNewNode(nullptr, X("ROOT"));
  xmlDocSetRootElement(d.get(), root);
  auto add = [&](const char* n, const std::string& v) { return plat::xml::addTextChild(root, n, v); };
  auto utf8Base64 = [](const std::string& s) {
    return s.empty() ? std::string(" ") : plat::base64Encode(Bytes(s.begin(), s.end()));
  };
  add("TaktCode", std::to_string(consulting));
  add("ExpertID", expertId);
  add("ConsultantName", consultantName);
  if (!personId.empty()) add("ExpertPerson_id", personId);
  add("StudyGUID", guid);
  add("RegNum", std::to_string(regnum));
  add("PatientID", std::to_string(patientId));
  add("ExamNumber", std::to_string(examNumber));
  add("DecEdition", std::to_string(edition));
  add("DiagnoseUTF8Text", utf8Base64(text));
  add("DiagnoseParametersUTF8Text", utf8Base64(parameters));
  xmlNode* rv = add("ResultRV", plat::base64Encode(decision, 76));
  xmlNs* dt = xmlNewNs(rv, X("urn:schemas-microsoft-com:datatypes"), X("dt"));
  xmlNewNsProp(rv, dt, X("dt"), X("bin.base64"));
  p.clearDoctorValues();
  p.LoadDoctorValues(base.MainDatabase(), MeasurementID);
  if (p.DoctorValues.CSS.get() > 0) p.addChildDoctorValues(root);

  xmlBufferPtr buf = xmlBufferCreate();
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL);
  xmlSaveDoc(save, d.get());
  xmlSaveClose(save);
  std::string out = "<?xml version=\"1.0\" encoding=\"" + std::string(kReplyEncoding) + "\"?>\n";
  out.append(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}

} // namespace q12
