// The back-end's study loading for analysis (LoadInfo, AnalysisLoad.h) and its small
// companions: the measurement summary lines of the current ECG, the list of
// a patient's earlier studies and the study under work.
#include <memory>
#include <string>

#include "core/Glob.h"
#include "core/Q12ECG.h"
#include "core/unitMyException.h"
#include "platform/FloatText.h"
#include "service/backend/Base.h"
#include "service/backend/ComparisonArchive.h"
#include "service/backend/StudyLoad.h"
#include "service/intake/AnalysisLoad.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

using StudyLoad::TRules;

// Returns 1 only when a positive StudyID has no card. It returns 0 after a full load and also when
// KatCreated is false, so 0 alone does not prove that Pacient was filled. A StudyID of zero or
// below clears the record instead of reading one.
std::int32_t LoadInfo(TFBase& base, TPacientInfo& Pacient, bool KatCreated, std::int32_t StudyID,
                      plat::db::Database& db, TQ12ECGObj* Q12ff, bool LoadDecision) {
  const std::string N = std::to_string(StudyID);
  // Each step runs under its own label ending in the study number, and the step's result is passed
  // back, which is how the card look-up below reports whether it found a row.
  const auto block = [&](const char* name, auto&& step) { return GuardStep(name + N, step); };
  return GuardStep("LoadInfo All " + N, [&]() -> std::int32_t {
    block("LoadInfo Start ", [] { Base::tmp_stream.clear(); });
    if (!KatCreated) return 0;
    // Set before the card is looked up, so the base keeps this number even when the load ends with
    // 1.
    base.SetPacientNum(StudyID);
    if (StudyID > 0) {
      const bool found = block("LoadInfo Dataset_1 ", [&] {
        const std::vector<plat::db::Row> card = StudyLoad::Rows(db, "select * from LoadDan(:id)", StudyID);
        if (card.empty()) return false;
        StudyLoad::TakeLegacyCard(card.front(), Pacient, TRules::Analysis);
        // The long lead flags are tested only after the card has been taken into Pacient.
        if (Pacient.LongLeadReg200 == 1) StudyLoad::ExportLongLeadFolder(db, StudyID, 3);
        if (Pacient.LongLeadReg200_12 == 1) StudyLoad::ExportLongLeadFolder(db, StudyID, 12);
        Pacient.FIsh = Pacient.FInfo;
        return true;
      });
      // The return inside the step leaves only that step, so the missing card has to end the load
      // here, before any later read.
      if (!found) return 1;
      block("LoadInfo Dataset_2 ", [&] { StudyLoad::TakeRegistrationStamp(db, StudyID, Pacient); });
      block("LoadInfo Dataset_3 ", [&] { StudyLoad::TakeLeadLayout(db, StudyID, Pacient, false); });
    } else {
      block("LoadInfo ClearInfo ", [&] { Pacient.ClearInfo(); });
      block("LoadInfo ClearKat ", [&] { Pacient.ClearKat(); });
    }
    // Runs for both branches, after the layout has been either read or cleared, and before the
    // signals are loaded.
    block("LoadInfo ekgtype ", [&] { StudyLoad::CopyLayoutToECG(Pacient); });
    if (StudyID > 0) {
      block("LoadInfo Dataset_4 ", [&] { StudyLoad::TakeCodes(db, StudyID, Pacient); });
      block("LoadInfo Dataset_5 ", [&] { StudyLoad::TakeMainECG(db, StudyID, Pacient, TRules::Analysis); });
      if (!Pacient.GroupeLoad())
        block("LoadInfo Dataset_6 ", [&] {
          // Declared ahead of the reference so that it outlives it. It is filled only when the
          // caller gave no Q12ff, and is freed when the step ends. All three loads below work
          // through the same record.
          std::unique_ptr<TQ12ECGObj> own;
          TQ12ECGObj& record = Q12ff ? *Q12ff : *(own = std::make_unique<TQ12ECGObj>());
          StudyLoad::TakeLongLead(db, StudyID, 30, record, Pacient.FLongECG_With_Out_Filter,
                                  Pacient.FLongECG_With_Filter);
          StudyLoad::TakeLongLead(db, StudyID, 60, record, Pacient.FLongECG60_With_Out_Filter,
                                  Pacient.FLongECG60_With_Filter);
          StudyLoad::TakeAdditional(db, StudyID, Pacient, record, TRules::Analysis);
        });
    }
    if (LoadDecision)
      block("LoadInfo LoadDoctorDecision ", [&] {
        // TakeDecision receives no study number, only Pacient, so the number must be set first.
        // The test keeps a negative id from wrapping: -1 cast directly would become 4294967295.
        Pacient.SetPacientNum(StudyID > 0 ? static_cast<std::uint32_t>(StudyID) : 0);
        StudyLoad::TakeDecision(db, Pacient);
      });
    block("LoadInfo final ", [] { Base::tmp_stream.clear(); });
    return 0;
  });
}

namespace {

// Left open on purpose of use: whoever appends it must also append the closing tag, as black does.
const std::string kFont = "<font style=\"letter-spacing: 0px;\" color=\"#000000\">";
std::string blue(const std::string& x) {
  return "<font style=\"letter-spacing: 0px;\" color=\"#0000a0\">" + x + "</font>";
}
std::string black(const std::string& x) { return kFont + x + "</font>"; }

} // namespace

// Fills both lists in step, the same lines with and without markup: one line when either diagnosis
// code is 21, otherwise two, the measurements and then the axis. Earlier contents are dropped.
void GetECGInfo(const Tpar& table, std::vector<std::string>& ll, std::vector<std::string>& llNotHTML) {
  ll.clear();
  llNotHTML.clear();
  const auto& whole = table.Tc[0];
  const auto rateText = [&](TcColumn column) { return plat::floatToStrFix(whole[column], 3, 0); };
  const auto timeText = [&](TcColumn column) { return plat::floatToStrFix(whole[column], 5, 3); };
  // A positive value shows the lowest and highest rate, such as 58-95, in place of the single
  // rate.
  const bool range = table.Tp0[Tp0Ritm] > 0;
  const std::string rate = rateText(TcChSS), low = rateText(TcMiChSS), high = rateText(TcMaChSS);
  const std::string hr = range ? low + "-" + high : rate;
  const std::string prefix =
      "<font style=\"letter-spacing: 0px;\" size=2 color=\"#000000\" face=\"times new roman\"><div>" + kFont;

  if (table.Tp0[Tp0Diagn] == 21 || table.Tp0[Tp0Diagn2] == 21) {
    // The prefix ends inside an open font, so the range closes it, adds its coloured pieces and
    // reopens it for the closing tag that follows.
    const std::string shown = range ? "</font>" + blue(low) + black("-") + blue(high) + kFont : rate;
    ll.push_back(prefix + "ЧСС= " + shown +
                 "</font><font style=\"letter-spacing: 0px;\" color=\"#0000a0\"> уд/мин</font>");
    llNotHTML.push_back("ЧСС= " + hr + " уд/мин");
    return;
  }

  std::string html =
      prefix + "ЧСС= </font>" + (range ? blue(low) + black("-") + blue(high) : blue(rate)) + black(" уд/мин ");
  std::string plain = "ЧСС= " + hr + " уд/мин ";
  // The P duration is nested here, so it is left out whenever PQ is not positive. PQ 0.16 with
  // limits 0.14 and 0.18 reads "PQ=0.160 - 0.140 - 0.180с ".
  if (whole[TcPQ] > 0) {
    html += black("PQ=") + blue(timeText(TcPQ));
    plain += "PQ=" + timeText(TcPQ);
    if (whole[TcPQmin] > 0) {
      html += black(" - ") + blue(timeText(TcPQmin)) + black(" - ") + blue(timeText(TcPQmax));
      plain += " - " + timeText(TcPQmin) + " - " + timeText(TcPQmax);
    }
    html += black("с ");
    plain += "с ";
    if (whole[TcPDur] > 0) {
      html += black("P=") + blue(timeText(TcPDur)) + black("с ");
      plain += "P=" + timeText(TcPDur) + "с ";
    }
  }
  html += black("QRS=") + blue(timeText(TcQRS)) + black("с ") + black("QT=") + blue(timeText(TcQT)) + kFont +
          "с </font></div>";
  plain += "QRS=" + timeText(TcQRS) + "с " + "QT=" + timeText(TcQT) + "с ";

  const std::int16_t axis = table.Tp0[Tp0Eos];
  std::string html2 = "<div>" + kFont + "Эл.ось </font>";
  std::string plain2 = "Эл.ось ";
  // The two tests overlap: 0 or less gives the angle alone, 1 to 7 the angle and the name, 8 the
  // name alone, and above 8 only the label. The second test also bounds the index into Elos.
  if (axis < 8) {
    const std::string angle = plat::floatToStrFix(whole[TcElO], 4, 0);
    html2 += blue(angle) + black("°-");
    plain2 += angle + "°-";
  }
  if (axis > 0 && axis <= 8) {
    html2 += blue(Elos[axis]);
    plain2 += Elos[axis];
  }
  html2 += "</font></div>";
  ll.push_back(html);
  ll.push_back(html2);
  llNotHTML.push_back(plain);
  llNotHTML.push_back(plain2);
}

void GetDiagnose(std::vector<std::string>& ll) { ll.clear(); }

// Both stores are emptied in either mode; switching on refills only pFIBDataSet1.
void SetDinMode(TFBase& base, bool Value) {
  Base::DynArch.clear();
  base.pFIBDataSet1().clear();
  if (!Value) return;
  // Analysis is asked for only once HasAnalysis confirms it; otherwise the look-up runs with study
  // 0.
  const std::int32_t study =
      base.HasAnalysis() ? static_cast<std::int32_t>(base.Analysis().Pacient()->PacientNum()) : 0;
  base.pFIBDataSet1() = StudyLoad::EarlierStudies(base.MainDatabase(), study);
}

} // namespace q12
