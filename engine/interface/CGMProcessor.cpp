// The engine object: creation and release, and the processing driver with
// its series pass.
#include "engine/interface/CGMProcessor.h"

#include <cfenv>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "core/ConclLogger.h"
#include "engine/interface/ComposeZakl.h"
#include "engine/interface/SampleLoader.h"
#include "engine/rules/EcgAnalysis.h"
#include "engine/rules/EcgSeries.h"
#include "engine/state/StateTrace.h"
#include "platform/Path.h"

namespace q12e {

namespace {

// The reference tables as before any load (the engine object's release).
void emptyReferenceTables() {
  plat::zeroFill(MU0);
  plat::zeroFill(MU1);
  plat::zeroFill(MU2);
  plat::zeroFill(MU3);
  plat::zeroFill(MU4);
  plat::zeroFill(MU5);
  plat::zeroFill(MU6);
  plat::zeroFill(Up);
  plat::zeroFill(MU7);
  // MUt is emptied line by line through clear(), unlike the tables around it, which are
  // overwritten with zeros.
  for (auto& line : MUt) line.clear();
  plat::zeroFill(MU8);
  plat::zeroFill(MD0);
  plat::zeroFill(MD5);
  plat::zeroFill(MD6);
  plat::zeroFill(MD9);
  plat::zeroFill(MD10);
  plat::zeroFill(MD91);
  plat::zeroFill(U92);
  plat::zeroFill(ku);
  plat::zeroFill(kud);
  ku0 = 0;
  kd0 = 0;
}

// Runs one step of the main pass; a failure is raised again with the
// step's prefix before its message.
template <class F>
void step(const char* prefix, F&& f) {
  // The keyed error is caught first and rebuilt as its own type, so key() and current() still
  // reach the caller. Other standard exceptions become runtime_error and keep only their text.
  try {
    f();
  } catch (const MissingKeyError& e) {
    throw MissingKeyError(e.key(), prefix + std::string(e.what()), e.current());
  } catch (const std::exception& e) {
    throw std::runtime_error(prefix + std::string(e.what()));
  }
}

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The first of DynClass1, DynClass2 that is still 0 (DynClass2 is
// overwritten when both are set).
void addComparisonClass(int code) {
  // With codes 7, 12 and 3 added in turn, DynClass1 keeps 7 and DynClass2 ends as 3.
  if (DynClass1 == 0) DynClass1 = code;
  else DynClass2 = code;
}

void setSeriesCodeCount() {
  SeriesCodeCount = 0;
  if (SeriesIndex > 0 && CalibrationMode == 0)
    SeriesCodeCount = SeriesCounters.stat_zakl[35] + SeriesCounters.stat_zakl[55];
}

// Age in whole years at the record's input date.
int ageAtInput(const TPacientInfo& r) {
  // The year difference is one too high until the birthday is reached: born 15 June 1960, an input
  // on 14 June 2020 gives 59, and on 15 June 60.
  int age = r.InputYear() - r.BirthYear();
  const int m = r.FInfoEx.Mes_r, d = r.FInfoEx.Den_r;
  if (r.InputMonth() < m || (r.InputMonth() == m && r.InputDay() < d)) --age;
  return age;
}

bool infarctionCode(int code) { return code == 7 || code == 12; }

} // namespace

// NaN and infinities become 0.0, so they cannot spread through later arithmetic.
double Measured(float v) { return std::isfinite(v) ? static_cast<double>(v) : 0.0; }

// The order of the two dates does not matter. Rounding to the millisecond first keeps a
// floating-point residue from costing a day: a difference of 2.9999999999 becomes 259200000 ms and
// counts as 3, where a plain floor would give 2.
int DaysBetween(plat::TDateTime a, plat::TDateTime b) {
  // Whole days, the span first taken to the millisecond.
  const double ms = std::nearbyint(std::fabs(b - a) * 86400000.0);
  return static_cast<int>(std::floor(ms / 86400000.0));
}

namespace EngineLog {
void Trace(std::string_view /*text*/) {}
void WriteLogLine(std::string_view /*text*/, bool /*flag*/) {}
} // namespace EngineLog

TCGMProcessor::TCGMProcessor() {
  // The nearbyint call in DaysBetween follows the current rounding mode, which is set here for the
  // calling thread only.
  std::fesetround(FE_TONEAREST);
  Debug = false;
  Current = std::make_unique<TPacientInfo>();
  Previous = std::make_unique<TPacientInfo>();
  PrevRRText.clear();
  RRText2.clear();
  BaseLines.clear();
}

TCGMProcessor::~TCGMProcessor() {
  Previous.reset();
  Current.reset();
  Clear_Strings();
  BaseLines.clear();
  // These tables are not members of the engine, so destroying one engine empties them for any
  // other user too.
  emptyReferenceTables();
}

// The text goes unchanged into both elements. Nothing is encoded or escaped here, so it must
// arrive in the base64 form that the elements declare.
std::string XmlEnvelope(std::string_view t) {
  static constexpr std::string_view head =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><ComputerDiagnose1251 "
      "xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"bin.base64\">";
  static constexpr std::string_view middle =
      "</ComputerDiagnose1251><Diagnose1251 xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"bin.base64\">";
  std::string x;
  // Room for both copies of the text, with the 32 spare characters covering the 22 of the closing
  // tags.
  x.reserve(head.size() + middle.size() + 2 * t.size() + 32);
  x += head;
  x += t;
  x += middle;
  x += t;
  x += "</Diagnose1251></ROOT>";
  return x;
}

void TCGMProcessor::ProcessECG(std::string_view current, std::optional<std::string_view> previous, std::string& reply,
                               bool xmlReply) {
  ConclLogger::Clear(ONEECG);
  step("ERROR Path2 ", [&] { Path2 = plat::includeTrailingSep(WorkFolder) + "us/"; });
  step("ERROR InitStandardECGEMIAS ", [&] {
    InitStandardECGEMIAS();
    ClientType = 1;
  });
  step("ERROR LoadECGDataVUVUZ ", [&] {
    LoadECGDataVUVUZ(current, *Current);
    // ProcessECGPair recognises a previous ECG by a positive PacientNum in Previous.
    if (previous) ParsePreviousECGItem(*previous, *Previous);
  });
  step("ERROR Processing ", [&] {
    tracePass_ = "main";
    ProcessECGPair();
  });
  step("error in CreateDiagn ", [&] { reply = CreateDiagn(); });
  // CreateDiagn has already run at this point; for an XML reply its return value is replaced by
  // the wrapped ComposeResult text.
  if (xmlReply) reply = XmlEnvelope(ComposeResult());
  step("error in destroy TConclLogger.", [] { TConclLogger::Destroy(); });
}

void TCGMProcessor::SetCurrentLayout(const TPacientInfo& cur) {
  AnalysisMode = 0;
  for (int i = 1; i <= MaxLeads; ++i) LeadOrder[i] = cur.FOO.Ot1[i].get();
  const int strok = cur.FOO.Strok1;
  // Six per group gives mode 1 when slot 7 is empty or the record has six leads, otherwise mode 0
  // stays. Four or fewer gives mode 5.
  if (strok == 6 && (LeadOrder[7] == 0 || cur.LeadsCount == 6)) AnalysisMode = 1;
  else if (strok <= 4) AnalysisMode = 5;
  // This must follow the test above: a group size of 4 has just received mode 5, and lead 12 in
  // slot 12 turns it into 2.
  if (strok == 4 && LeadOrder[12] == 12) AnalysisMode = 2;
  LeadsPerGroup = strok;
}

void TCGMProcessor::ProcessECGPair() {
  TPacientInfo& cur = *Current;
  TPacientInfo& prev = *Previous;

  // Channel 0, the conclusion text, the comparison classes, the values of
  // the compared ECG (PrevState 0 until this pair's previous ECG is
  // analysed) and the pair's number, age and previous RR text start anew.
  ConclLogger::Clear(ONEECG);
  ClearPairState();
  plat::zeroFill(ish.Q);
  DynClass1 = 0;
  DynClass2 = 0;
  EcgNumber = static_cast<std::int32_t>(cur.PacientNum());
  PatientAge = ageAtInput(cur);
  // The RR text of this pair's previous ECG, none when it is not analysed
  // (never the text of an older ECG of the request).
  PrevRRText.clear();

  // The previous ECG: loaded, analysed and coded; its results become the
  // compared ECG of the pair.
  int days = 0;
  if (prev.PacientNum() > 0) {
    // PrevState is 1 while the previous ECG is being analysed, 2 once it is analysed and coded,
    // and 0 when there is none or it failed.
    PrevState = 1;
    const int k1 = prev.FInfo.kd1, k2 = prev.FInfo.kd2;
    ish.kd1 = k1;
    ish.kd2 = k2;
    EcgNumber = static_cast<std::int32_t>(prev.PacientNum());
    const Otved& po = prev.FOO;
    if (po.Strok1 == 6 && (po.Ot1[7] == 0 || prev.LeadsCount == 6)) AnalysisMode = 1;
    else if (po.Strok1 <= 4) AnalysisMode = 5;
    if (po.Strok1 == 4 && po.Ot1[12] == 12) AnalysisMode = 2;
    LeadsPerGroup = po.Strok1.get();

    StateTrace::SetEcg(tracePass_ + "-previous");
    Loads.Load(prev, true, StepSamples);
    StateTrace::After("load", StateTrace::LoadGroups());

    for (int i = 1; i <= MaxLeads; ++i) LeadOrder[i] = LeadsPerGroup == 12 ? i : static_cast<int>(prev.FOO.Ot1[i]);
    // Both end days count: the same day gives 1, ten days apart gives 11.
    days = DaysBetween(prev.InputDate(), cur.InputDate()) + 1;
    // Codes 10 to 20 are taken at any distance and get the first free place; codes 1 to 5 follow
    // only when days is below 365.
    if (inRange(k1, 10, 20)) addComparisonClass(k1);
    if (inRange(k2, 10, 20)) addComparisonClass(k2);
    if (days < 365) {
      if (inRange(k1, 1, 5)) addComparisonClass(k1);
      if (inRange(k2, 1, 5)) addComparisonClass(k2);
    }
    setSeriesCodeCount();
    Analyses.Run();
    if (ErrorFlag != 0) {
      // A failed previous ECG is dropped with its logged conclusions, and the current one is then
      // analysed without a comparison.
      PrevState = 0;
      ConclLogger::Clear(ONEECG);
    } else {
      // The number is set before the copy, so tpr and tpr2 both carry the current ECG's number.
      // The copy keeps the previous ECG's parameters when tpr is later changed.
      tpr.i0t = static_cast<std::int32_t>(cur.PacientNum());
      tpr2 = tpr;
      PrevLeadTotal = LeadCount.v;
      PrevEcgType = prev.FOO.ecg_type.get();
      for (int i = 1; i <= MaxLeads; ++i) PrevLeadPresent[i] = 0;
      for (int j = 1; j <= PrevLeadTotal; ++j) {
        const int lead = LeadOrder[j];
        // Lead 6 of an ECG of type 6 is marked in slot 13 instead of slot 6; empty entries in
        // LeadOrder are skipped.
        if (lead == 6 && PrevEcgType == 6) PrevLeadPresent[13] = 1;
        else if (lead > 0) PrevLeadPresent[lead] = 1;
      }
      ApplyCodingRules();
      StateTrace::After("rules", StateTrace::RulesGroups());
      PrevRRText = RRIntervalsText();
      // SeriesPosition counts from 1, so position 1 writes entry 0; a position of 0 means there is
      // no series entry to update.
      if (prev.SeriesPosition > 0) DinamicParams.at(static_cast<std::size_t>(prev.SeriesPosition - 1)).Din = Din1;
      Din2 = Din1;
      // ErrorFlag is read again because the coding rules have run since the first test.
      PrevState = ErrorFlag != 0 ? 0 : 2;
    }
  }

  // The current ECG.
  EcgNumber = static_cast<std::int32_t>(cur.PacientNum());
  // The previous ECG's pass changed AnalysisMode, LeadOrder and LeadsPerGroup, so the layout is
  // set again before loading.
  SetCurrentLayout(cur);

  StateTrace::SetEcg(tracePass_ + "-current");
  Loads.Load(cur, false, StepSamples);
  StateTrace::After("load", StateTrace::LoadGroups());

  // The classes used for analysing the previous ECG are discarded and chosen anew for the current
  // one.
  DynClass1 = 0;
  DynClass2 = 0;
  if (PrevState == 2 && prev.PacientNum() > 0) {
    const int c1 = cur.FInfo.kd1, c2 = cur.FInfo.kd2;
    const Ishod p = prev.FInfo;
    const int dni = p.dni, pk1 = p.kd1, pk2 = p.kd2;
    // Applies when the earlier ECG had code 7 or 12 and the current one has neither. With dni 5,
    // days 11 gives 16 and class 7, days 6 gives 11 and class 12; a sum of 46 or more gives no
    // class.
    if (dni > 0 && dni + days < 46 && (infarctionCode(pk1) || infarctionCode(pk2)) && !infarctionCode(c1) &&
        !infarctionCode(c2))
      DynClass1 = dni + days > 14 ? 7 : 12;
    // A class set just above keeps DynClass1, so these codes then go to DynClass2: pk1 12 with a
    // sum of 16 leaves 7 and 12.
    if (inRange(pk1, 1, 6) || inRange(pk1, 10, 20)) addComparisonClass(pk1);
    if (inRange(pk2, 1, 6) || inRange(pk2, 10, 20)) addComparisonClass(pk2);
  }
  setSeriesCodeCount();
  Analyses.Run();
  // The conclusion text is written anew (the whole field, so no characters
  // of an earlier text remain behind its length byte).
  plat::zeroFill(ish.Q);
  if (ErrorFlag != 0) {
    ish.Q.set("отказ");
    if (CalibrationMode != 0) {
      // In calibration a failed ECG leaves zeros in these arrays of both parameter sets, not
      // values from an earlier analysis.
      for (Tpar* t : {&tpr, &tpr2}) {
        plat::zeroFill(t->Tc);
        plat::zeroFill(t->Tp);
        plat::zeroFill(t->Tp0);
      }
    }
  } else {
    ApplyCodingRules();
    StateTrace::After("rules", StateTrace::RulesGroups());
    cur.FZaklu = zu;
  }
  cur.SetComment(ish.Q.str());
}

void TCGMProcessor::saveItemResults(int i, bool withCycles) {
  TDinamicParams& d = DinamicParams.at(static_cast<std::size_t>(i));
  d.Din = Din1;
  d.Cikl = Cikl;
  d.Q = ish.Q;
  d.zu = zu;
  d.tpr = tpr;
  // Only the first of the two calls per item stores X6 and RR; the second leaves those copies
  // untouched.
  if (withCycles) {
    d.X6 = X6;
    d.RR = RR;
  }
}

// Each item is analysed against the one before it. The try block encloses the whole loop, so an
// exception ends the pass at that item, while entries already saved remain and the caller sees no
// exception.
void TCGMProcessor::fillDinamicParams() {
  const int n = static_cast<int>(Items.size());
  try {
    SeriesCount = n;
    StartSeries();
    for (int i = 0; i < n; ++i) {
      BaseLines.clear();
      InitStandardECGEMIAS();
      ClientType = 1;
      LoadECGDataVUVUZ(Items[static_cast<std::size_t>(i)], *Current);
      Current->SeriesPosition = i + 1;
      TDinamicParams& d = DinamicParams.at(static_cast<std::size_t>(i));
      d.oo = Current->FOO;
      d.BaseMark = 0;
      d.BaseNumber = 0;
      if (i > 0) {
        ParsePreviousECGItem(Items[static_cast<std::size_t>(i - 1)], *Previous);
        // Positions count from 1, so the item at index i - 1 has position i.
        Previous->SeriesPosition = i;
      }
      tracePass_ = "series" + std::to_string(i + 1);
      ProcessECGPair();
      saveItemResults(i, true);
      // After a failed item no series conclusion is built and the base number and date are not
      // moved on.
      if (ErrorFlag == 0) {
        BuildSeriesConclusion(i, *this);
        BaseEcgNumber = PrevEcgNumber;
        BaseEcgDate = PrevEcgDate;
      }
      // Saved a second time so that changes made while building the series conclusion also reach
      // the item's entry.
      saveItemResults(i, false);
    }
  } catch (const std::exception& e) {
    EngineLog::Trace(std::string("ERROR fillDinamicParams ") + e.what());
  }
}

} // namespace q12e
