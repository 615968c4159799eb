/*
 * Makes a stored study the current one and, on request, has the engine analyse it and keeps the
 * answer in the study's row. SelectPacient drives the work: it loads the study and an optional
 * comparison study into two records, sends the study list through engineResultOfList, saves the
 * outcome and then refreshes the form's views. Much of the data travels through globals such as
 * Base::StudyList, tpr, Din2, X6 and RR, so the order of the steps matters. Steps run inside
 * GuardStep, whose text names the one that failed. A static object lets the record code ask for
 * the form's mode without knowing the form.
 */
#include "service/intake/ECGWork.h"

#include <string>

#include "core/BaseLog.h"
#include "core/Glob.h"
#include "core/Glob_ra.h"
#include "core/Us_glob.h"
#include "core/unitMyException.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/Text.h"
#include "service/backend/Base.h"
#include "service/backend/katalog.h"
#include "service/intake/EngineCall.h"
#include "service/intake/Registration.h"
#include "service/protocol/CompileDecision.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"
#include "service/signal/ecgJSON.h"

namespace q12 {

namespace ECGWork {

std::unique_ptr<TFECGWork> FECGWork;

} // namespace ECGWork

namespace {

// The study record's way to the single work form.
class TWorkFormOfRecord final : public RecordHost::TWorkForm {
public:
  // Registers itself during static initialisation, so the record code finds the hook without a
  // call from start-up.
  TWorkFormOfRecord() { RecordHost::WorkForm = this; }
  // The pointer is tested first because this object exists before the form does; without a form
  // the answer is false, the 60-second lead.
  bool ThirtySecondMode() const override { return ECGWork::FECGWork && ECGWork::FECGWork->FECGWork == 7; }
};
const TWorkFormOfRecord workFormOfRecord;

// Whole seconds since t for the log lines, and t set anew.
std::string elapsed(plat::TDateTime& t) {
  // The clock is read once, so the end of this interval is also the start of the next and no time
  // is lost between two log lines.
  const plat::TDateTime now = plat::now();
  const float seconds = static_cast<float>((now - t) * 3600 * 24);
  t = now;
  return std::to_string(round(seconds)) + " сек.";
}

// The comparison study's measurement table and comparison record, read by
// its id.
void loadComparisonTables(plat::db::Database& db, std::int32_t id) {
  plat::db::Transaction tr(db, true);
  plat::db::Statement q(tr, "select tpr, din2 from study where id=:id");
  q.set("id", id);
  // Without a row for the id, tpr and Din2 keep what they held before.
  if (q.fetch()) {
    plat::readImage(q.row().asBytes(0), tpr2);
    plat::readImage(q.row().asBytes(1), Din2);
  }
  q.close();
  tr.commit();
}

// The cycle tables of the engine's result as stored in the study row:
// rows 1 and 2 of X6 (low 16 bits) and RR, row 3 zero.
void cycleTables(TX6& x6, TRR& rr) {
  // Both tables are cleared first, since the loops fill rows 1 and 2 alone; this is what leaves
  // row 3 zero.
  x6 = TX6{};
  rr = TRR{};
  for (long row = 1; row <= 2; ++row) {
    // X6 is copied from column 1 and RR from column 0, so column 0 of x6 stays zero. Narrowing to
    // 16 signed bits turns a cell of 40000 into -25536.
    for (long c = 1; c <= 300; ++c) x6[row][c] = static_cast<std::int16_t>(X6[row][c]);
    for (long c = 0; c <= 300; ++c) rr[row][c] = RR[row][c];
  }
}

// Codes 1 to 22 are answered from the table in memory without touching the database; other codes
// are looked up in diagn. An unknown code gives an empty name, which FillAddPacientInfo has to
// cope with.
std::string diagnosisName(plat::db::Database& db, int code) {
  if (code >= 1 && code <= 22) return tdi.texdia[code].str();
  plat::db::Transaction tr(db, true);
  plat::db::Statement q(tr, "select kd, name from diagn where kd=:kd");
  q.set("kd", code);
  const std::string name = q.fetch() ? q.row().asText(1) : std::string();
  q.close();
  tr.commit();
  return name;
}

// The form's text styles: 0 "Normal text" aqua, 1 yellow, 2 white bold, 3
// white (Courier New 10), 4 "s1forGrid" white, 5 "s2forGrid" yellow, 6
// "sLeadForGrid" white bold, 7 "sErrForGrid" red bold (Courier New 8), 8
// "ECGInfoErr" red bold (Courier New 10), 9 Arial 10 (links); the
// paragraph styles of the back-end's screen sheet.
plat::rt::StyleSheet workFormStyles() {
  const auto style = [](const char* font, double size, std::uint32_t color, bool bold = false) {
    plat::rt::TextStyle t;
    t.fontName = font;
    t.sizePt = size;
    t.color = color;
    t.bold = bold;
    return t;
  };
  constexpr std::uint32_t aqua = 0x00FFFF, yellow = 0xFFFF00, white = 0xFFFFFF, red = 0xFF0000;
  const char* const courier = "Courier New";
  // Starting from the screen sheet keeps its paragraph styles, as just the text list is replaced
  // below. A style's position in that list is the number that addParagraph and addText are given,
  // so an entry may not be moved or inserted without changing the callers.
  plat::rt::StyleSheet s = ScreenStyleSheet();
  s.text = {style(courier, 10, aqua),       style(courier, 10, yellow),   style(courier, 10, white, true),
            style(courier, 10, white),      style(courier, 8, white),     style(courier, 8, yellow),
            style(courier, 8, white, true), style(courier, 8, red, true), style(courier, 10, red, true),
            style("Arial", 10, 0x000000)};
  return s;
}

} // namespace

TFECGWork::TFECGWork() : RVStyle(workFormStyles()) {
  for (plat::rt::Document* view : {&rvAddPacientInfo, &rvECGInfo, &rvProtocol}) view->styles = RVStyle;
  // The handler captures this, so the form has to stay at the same address for as long as the
  // handler is bound.
  TabDecision.OnChange = [this] { TabDecisionChange(); };
}

void TFECGWork::TabDecisionChange() {
  const TPacientInfo& record = *Base::FBase->Analysis().Pacient();
  GuardStep("SelectPacient TabDecisionChange " + std::to_string(record.PacientNum()) +
                " TabIndex=" + std::to_string(TabDecision.TabIndex()),
            [&] { LayOutDecisionTab(*Base::FBase, rvProtocol, TabDecision.TabIndex()); });
}

namespace {

// The sound file of the catalogue's current study into the working folder.
void saveCurrentSound(TFBase& base, TFKatalog& katalog) {
  // The id comes from the catalogue, not from the record, and is read once so that the query and
  // the file name speak of the same study.
  const std::int32_t current = katalog.GetPacientNum();
  plat::db::Transaction tr(base.MainDatabase(), true);
  plat::db::Statement q(tr, "select wav from study where id=:id");
  q.set("id", current);
  const plat::db::Bytes wav = q.fetch() ? q.row().asBytes(0) : plat::db::Bytes();
  q.close();
  tr.commit();
  // A study with no row or no sound leaves no file. The name carries the time down to
  // milliseconds, so saving the same study again later does not replace the earlier file.
  if (!wav.empty())
    plat::writeFileAtomic(
        Path + "/data" + std::to_string(current) + "_" + plat::formatDateTime("yymmddhhnnsszzz", plat::now()) + ".wav",
        std::string(wav.begin(), wav.end()));
}

// The engine's result of the list of the patient's studies up to study n
// (its index nekg in the list); the log lines take the time since t.
std::vector<std::uint8_t> engineResultOfList(TFBase& base, const std::string& n, std::int32_t nekg,
                                             plat::TDateTime& t) {
  // The request may come back empty. That is not an error in this step; the next one turns it into
  // an exception, so it is reported under ProcessDLLHandle.
  std::optional<nlohmann::ordered_json> request = GuardStep("SelectPacient getECGListJson num=" + n, [&] {
    return getECGListJson(base.Analysis(), base.MainDatabase(), Base::StudyList, nekg, Base::Q12ff);
  });
  std::string folder;
  GuardStep("SelectPacient ProcessDLLHandle num=" + n, [&] {
    if (!request) throw TMyException(ErrorKind::Engine, "getECGListJson", "no engine request for study " + n);
    // The text and the folder are both copied out before the JSON tree is released, which frees
    // its memory before the engine starts.
    const std::string text = request->dump();
    folder = (*request)["CurrentDir"].get<std::string>();
    request.reset();
    BaseLog::SaveToLog(" SelectPacient getECGListJson " + n, elapsed(t));
    // Deleting the old result has to precede the run, or ReadEngineResult could take an earlier
    // answer for this one.
    RemoveEngineResult(folder);
    RunEngine(text);
    BaseLog::SaveToLog(" SelectPacient ProcessListECGMS " + n, elapsed(t));
  });
  return GuardStep("SelectPacient result.json num=" + n, [&] { return ReadEngineResult(folder); });
}

} // namespace

void TFECGWork::SelectPacient(std::int32_t num, bool Fselectfordin) {
  TFBase& base = *Base::FBase;
  TFKatalog& katalog = *katalog::FKatalog;
  TPacientInfo& record = *base.Analysis().Pacient();
  TPacientInfo& comparison = *base.Analysis().Pacient4Di();
  const std::string n = std::to_string(num);
  Config = 3;
  plat::TDateTime t = plat::now();

  if (num != -1) {
    const bool loaded = GuardStep("SelectPacient num<>-1 " + n, [&] {
      GuardStep("SelectPacient before LoadInfo " + n, [&] {
        // Runs before the record gets its new number and before LoadInfo, so it saves the sound of
        // the study the catalogue names at that moment.
        saveCurrentSound(base, katalog);
        record.SetPacientNum(static_cast<std::uint32_t>(num));
        Base::StudyID = num;
      });
      return katalog.LoadInfo(record, Base::StudyID, Base::Q12ff.get()) == 0;
    });
    // A nonzero answer from LoadInfo ends the call here, before the engine or any view is touched;
    // Base::StudyID and the record's number have already been set to num.
    if (!loaded) return;
  }

  const std::int32_t pred = base.PredECGID();
  const bool comparisonLoaded = GuardStep("SelectPacient PredECGID>0 " + std::to_string(pred), [&] {
    // Number 0 marks "no comparison study" and is set first, so a number from an earlier selection
    // cannot linger. A pred of 0 or less still answers true and the selection goes on; a failed
    // load answers false and ends it.
    comparison.SetPacientNum(0);
    if (pred <= 0) return true;
    comparison.SetPacientNum(static_cast<std::uint32_t>(pred));
    if (katalog.LoadInfo(comparison, pred, Base::Q12ff.get()) != 0) return false;
    base.LoadIsh(comparison, pred);
    loadComparisonTables(base.MainDatabase(), pred);
    return true;
  });
  if (!comparisonLoaded) return;
  // From here on a change of the tab lays out nothing.
  TabDecision.OnChange = nullptr;
  if (comparison.PacientNum() != 0) rez_pred = rez_din;

  GuardStep("SelectPacient DoctorDecision.Size<>0 " + std::to_string(record.FDoctorDecision.size()), [&] {
    // The doctor's tab can be chosen only when there is a doctor's decision, and it is then
    // preferred; otherwise tab 0 is selected.
    TabDecision.TabEnabled[1] = !record.FDoctorDecision.empty();
    TabDecision.SetTabIndex(TabDecision.TabEnabled[1] ? 1 : 0);
  });

  // With num -1 the record keeps the study it held, so the saves below go by the record's own
  // number and not by num.
  const std::int32_t studyNum = static_cast<std::int32_t>(record.PacientNum());
  GuardStep("SelectPacient pFibDatasetXML " + n, [&] {
    const std::int32_t nekg = GuardStep("SelectPacient getindex num=" + n, [&] {
      std::int32_t at = base.GetIndex(num);
      // A study not yet listed is appended to both lists, which must stay equally long because
      // they share an index. With four studies listed, the new one gets index 4.
      if (at == -1) {
        Base::StudyList.push_back(num);
        Base::DateStudyList.push_back(plat::now());
        at = static_cast<std::int32_t>(Base::StudyList.size()) - 1;
      }
      // Length in samples at 250 per second: a 10 s recording gives 2500.
      tm0 = record.LenghtECGSec * 250;
      return at;
    });
    // Without analysis the six line lists are emptied, so no conclusion of an earlier study
    // remains. The return leaves this lambda alone; the caption and the views are still refreshed
    // below.
    if (!Fselectfordin) {
      for (TDecisionLines* l : {&base.Analysis().DMain, &base.Analysis().DRecom, &base.Analysis().DDin,
                                &base.Analysis().DBaseDin, &base.Analysis().DTakt, &base.Analysis().DTaktAfter})
        l->clear();
      return;
    }
    const std::vector<std::uint8_t> result = engineResultOfList(base, n, nekg, t);
    // Has to come before the two saves, which read the globals ish.Q, zu, X6, RR and Cikl.
    GuardStep("SelectPacient LoadDecisionFromJSON num=" + n, [&] { base.Analysis().LoadDecisionFromJSON(result); });

    // This call's own results: the engine's conclusion and tables of the
    // selected study (the last of the request) go into its row.
    GuardStep("SelectPacient FBase.Vyru_DB.Pacient4DI.PacientNum>0 " + std::to_string(comparison.PacientNum()), [&] {
      record.SetComment(ish.Q.str());
      record.FZaklu = zu;
      BaseLog::SaveToLog(" SelectPacient zu " + n, elapsed(t));
      record.SaveProcessing(base.MainDatabase(), studyNum);
      BaseLog::SaveToLog(" SelectPacient saveProcessing " + n, elapsed(t));
    });
    // A separate step after SaveProcessing: if it fails, the processing fields already written
    // stay in the row.
    GuardStep("SelectPacient savex6 num=" + n, [&] {
      TX6 x6;
      TRR rr;
      cycleTables(x6, rr);
      BaseLog::SaveToLog("SelectPacient Savex6", "update ExecSQL x6 " + std::to_string(studyNum));
      base.SaveX6_(studyNum, x6, rr, static_cast<std::uint8_t>(Cikl[1]), static_cast<std::uint8_t>(Cikl[2]));
      BaseLog::SaveToLog("SelectPacient Savex6", "update Commit x6 " + std::to_string(studyNum));
    });
  });

  GuardStep("SelectPacient AddToDTakt " + n, [&] {
    GuardStep("SelectPacient AddToDTakt before filladdpacientinfo " + n,
              [&] { Caption = "Редактирование ЭКГ № " + std::to_string(record.PacientNum()); });
    GuardStep("SelectPacient AddToDTakt filladdpacientinfo " + n, [&] { FillAddPacientInfo(); });
    GuardStep("SelectPacient AddToDTakt  fillecginfo " + n, [&] {
      rvECGInfo.clear();
      CompileDecision::ComposeInto(rvECGInfo,
                                   [](TProtocolDocument& view) { CompileDecision::FillECGInfo(view, false, false); });
    });
    GuardStep("SelectPacient AddToDTakt after fillecginfo " + n, [&] {
      // Restarts the clock, so the log line below times this step and not the layout before it.
      t = plat::now();
      // For the value 6 the parameter lines just composed are cleared again along with the
      // conclusion page. Any other value enables tab 3 and leaves tab 2 as it was.
      if (record.OtvKol == 6) {
        TabDecision.TabEnabled[2] = TabDecision.TabEnabled[3] = false;
        rvECGInfo.clear();
        rvProtocol.clear();
      } else {
        TabDecision.TabEnabled[3] = true;
      }
      BaseLog::SaveToLog(" SelectPacient OtvKol " + n, elapsed(t));
    });
  });
}

void TFECGWork::FillAddPacientInfo() {
  TFBase& base = *Base::FBase;
  const TPacientInfo& r = *base.Analysis().Pacient();
  rvAddPacientInfo.clear();
  const auto entry = [&](const std::string& label, const std::string& value) {
    rvAddPacientInfo.addParagraph(label, 0, 0);
    rvAddPacientInfo.addText(value, 1);
  };
  const int c = r.Constitution();
  // A constitution outside 0 to 2 is shown as entry 0, which keeps the index within the checked
  // range.
  entry("Конституция: ", std::string(konst[c >= 0 && c <= 2 ? c : 0]));

  const int kd1 = r.DiagnosCode1(), kd2 = r.DiagnosCode2(), days = r.DaysAfterInfarct();
  // The day count follows codes 7 and 12 alone, and only when positive. Each diagnosis is tested
  // by its own code, so with codes 7 and 12 and 14 days both names get " (14 дней)".
  const auto withDays = [&](std::string s, int code) {
    if ((code == 7 || code == 12) && days > 0) s += " (" + std::to_string(days) + " дней)";
    return s;
  };
  std::string s;
  // Without a first diagnosis the second is not looked at.
  if (kd1 <= 0) {
    s = " обследование";
  } else {
    s = withDays(diagnosisName(base.MainDatabase(), kd1), kd1);
    if (kd2 > 0) {
      const std::string second = diagnosisName(base.MainDatabase(), kd2);
      // The comma is put only between two names that are not blank, so an unknown code leaves no
      // stray separator.
      if (!plat::trimSpaces(second).empty() && !plat::trimSpaces(s).empty()) s += ", ";
      s = withDays(s + second, kd2);
    }
  }
  // Catches codes for which no name was found, so the entry is never blank.
  if (plat::trimSpaces(s).empty()) s = "обследование";
  entry("Диагноз    : ", s);

  const plat::DateTimeParts at = plat::decodeDateTime(r.InputDate());
  const plat::DateTimeParts born = plat::decodeDateTime(r.Birthday());
  int age = at.year - born.year;
  // Age counts completed years at the study date, not today. Born 20 May 1980 and recorded 19 May
  // 2020, the patient is 40 - 1 = 39; a day later, 40.
  if (at.month < born.month || (at.month == born.month && at.day < born.day)) --age;
  entry("Возраст    : ", std::to_string(age));
  if (!r.Doctor().empty()) entry("Направил: ", r.Doctor());
  if (!r.CitoComment.empty()) entry("Комментарий: ", r.CitoComment);
  if (!r.WorkPlace.str().empty()) entry("Место работы: ", r.WorkPlace.str());
}

} // namespace q12
