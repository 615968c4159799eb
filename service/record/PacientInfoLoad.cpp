// The study record's loading from the database (server build): the ECG
// rows into the main ECG and the additional registrations, and the whole
// study with its card, stamp, layout, codes, long-lead and test copies, the
// doctor's decision and the unfiltered signal at 500 samples per second.
#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "core/BaseLog.h"
#include "core/Glob_bd.h"
#include "core/UECGManager.h"
#include "core/UPatientManager.h"
#include "core/UStudyManager.h"
#include "core/unitMyException.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "service/record/PacientInfo.h"
#include "service/record/RecordHost.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace {

using Codes = plat::Arr<std::int32_t, 1, 12>;

// Fills the record from the database, with LoadInfo leading. LoadECG sorts the study's ECG rows
// into FMainECG and FAddRegistrations and sets the long-registration marks; loadCard reads the
// card and the main ECG's frequency; loadLayoutAndSignal uses both to settle the channel order and
// copy the samples into FT_WithOut_Filter. Then loadAdditional copies the other registrations, the
// decision is loaded, and a signal at 400 or above 500 samples per second is converted to 500. The
// steps depend on the fields set by earlier ones, so their order matters.
constexpr Codes kStrok6Order = {{1, 2, 3, 7, 8, 9, 4, 5, 6, 10, 11, 12}};
constexpr Codes kSequential = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
// In these tables entry i is the code of channel i, and 0 means no channel. Here channels 1 to 4
// belong to rows 5, 6, 8 and 11 of the signal array.
constexpr Codes kType19Order = {{5, 6, 8, 11, 0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Codes kType20Order = {{1, 2, 7, 8, 3, 4, 9, 10, 5, 6, 11, 12}};

// The kinds a measurement folder's registration stores as the study's ECG
// (the two-channel device's D_A_J among them).
bool isMainType(std::int32_t type, std::int32_t leads) {
  switch (type) {
    case 0:
    case 14:
    case 15:
    case 18:
    case 19:
    case 20: return true;
    // With another number of leads this type is kept as an additional registration.
    case 13: return leads == 12;
    default: return false;
  }
}

// Most pacemaker records a study holds: far more stimuli than a minute's
// ECG can carry, yet small enough that a corrupt QRSCOUNT never exhausts memory.
constexpr std::size_t kMaxPacemakerRecords = 100000;

// Pacemaker records of a QRSDATA blob: `count` records (at most
// kMaxPacemakerRecords), those the blob does not cover zero.
std::vector<T_iwr> pacemakerRecords(const byte_array& blob, std::size_t count) {
  count = std::min(count, kMaxPacemakerRecords);
  std::vector<T_iwr> records(count);
  // The division drops an incomplete record at the end of the blob. With a count of 5 and bytes
  // for three and a half records, three are copied and two stay zero.
  const std::size_t covered = std::min(count, blob.size() / sizeof(T_iwr));
  if (covered) std::memcpy(records.data(), blob.data(), covered * sizeof(T_iwr));
  return records;
}

// A sample stored in units of 0.01 mV: amplitude code 1000 marks 0.001 mV.
std::int16_t scaled(std::int16_t v, bool tenfold) {
  // With tenfold set, 1234 becomes 123.4 and is stored as 123; otherwise the sample passes
  // unchanged.
  return tenfold ? plat::checkedCast<std::int16_t>(round(static_cast<float>(v) / 10.0f)) : v;
}

// Rewrites uid.dta of the long-lead folder "3" or "12" with the descriptor
// of the study.
void writeUid(const std::string& folder, std::uint32_t study, plat::TDateTime entry) {
  // uidECG is shared by both long-lead folders and is written out as raw bytes, so the file's
  // layout is the layout of this structure.
  uidECG.ID_ECG = static_cast<std::int32_t>(study);
  uidECG.DateTime_Of_Entry = entry;
  plat::writeFileAtomic(plat::resolveCase(plat::includeTrailingSep(Path) + "LongLeads/" + folder + "/uid.dta"),
                        std::string_view(reinterpret_cast<const char*>(&uidECG), sizeof uidECG));
}

// The long-lead folder of `leads` leads (3 or 12): the catalogue writes the
// patient's file, and uid.dta receives the study with the entry time of the
// last ECG row of the study that `matches` (0 without one); a failed write of
// uid.dta is only logged.
void writeLongLeadFolder(plat::db::Database& db, std::int32_t study, std::int32_t patientID, std::uint32_t number,
                         int leads, const char* logSource, const std::function<bool(const TECGObject&)>& matches) {
  // Without a patient just this file is skipped; uid.dta is still written.
  if (const std::unique_ptr<TPatient> patient = TPatientManager::LoadPatientByID(db, patientID))
    RecordHost::Catalogue->fillPatientDTA(*patient, leads);
  plat::TDateTime entry = 0;
  // The loop does not stop at the first match: a later matching row overwrites entry. The
  // predicate sees each row that loads, and the one for twelve leads also uses this to note the
  // row's id.
  for (const std::int32_t id : TECGManager::SearchECGByData(db, study, false, false))
    if (const std::unique_ptr<TECGObject> row = TECGManager::LoadECGByID(db, id))
      if (matches(*row)) entry = row->GetINPUTDATETIME();
  try {
    writeUid(std::to_string(leads), number, entry);
  } catch (const std::exception& e) {
    BaseLog::SaveToLog(logSource, std::string("Ошибка записи uid.dta TFKatalog.LoadInfo ") + e.what() + " ");
  }
}

} // namespace

// Rebuilds FMainECG and the additional registrations from the study's rows and returns how many
// ids the search found, including rows that then could not be loaded. A full load calls it twice,
// from LoadInfo and from loadAdditional, so it starts by clearing.
std::int32_t TPacientInfo::LoadECG(plat::db::Database& db) {
  ClearECG();
  const std::vector<std::int32_t> ids =
      TECGManager::SearchECGByData(db, static_cast<std::int32_t>(FPacientNum), false, false);
  for (const std::int32_t id : ids) {
    const std::unique_ptr<TECGObject> row = TECGManager::LoadECGByID(db, id);
    if (!row) continue;
    auto ecg = std::make_unique<TQ12ECGObj>();
    const auto rowType = static_cast<TECG_Type>(plat::checkedCast<std::int8_t>(row->GetECGTYPE()));
    ecg->SetAmplitude(static_cast<std::uint16_t>(row->GetAMPLITUDE()));
    // The size is set before the leads and the samples, since the lead loop below is bounded by
    // LeadsCount.
    ecg->SetECGSize(plat::checkedCast<std::uint8_t>(StoredChannels(rowType, row->GetLEADS_COUNT())),
                    plat::checkedCast<std::uint16_t>(row->GetLENGTHSEC()),
                    plat::checkedCast<std::uint16_t>(row->GetFREQUENCY()));
    ecg->SetECGType(rowType);
    ecg->SetInputDateTime(row->GetINPUTDATETIME());
    const byte_array leads = row->GetLEADS();
    for (std::size_t i = 0; i < leads.size() && i < ecg->LeadsCount(); ++i)
      ecg->SetLeads(static_cast<int>(i) + 1, leads[i]);
    ecg->SetStrok(plat::checkedCast<std::uint8_t>(row->GetSTROK()));
    ecg->SetElectrodesControl(row->GetELECTRODESCONTROL() != 0);
    ecg->SetNeb(plat::checkedCast<std::uint8_t>(row->GetNEB()));
    ecg->VisLead = row->GetVISLEAD();
    ecg->Breath = row->GetBREATH();
    const byte_array data = row->GetECGDATA();
    std::istringstream stream(std::string(data.begin(), data.end()));
    ecg->LoadFromStreamECG(stream, ecg->Amplitude() != 1000);

    const byte_array qrs = row->GetQRSDATA();
    // Each loaded row replaces the list, even with an empty one, so it ends up with the records of
    // the last row. The flag, once set here, is not taken back by later rows.
    FQRS_APM = pacemakerRecords(qrs, qrs.size() / sizeof(T_iwr));
    if (!FQRS_APM.empty()) APMFlag = 1;

    const std::int32_t type = ecg->ECGType();
    // Among several main rows the last one wins, as each replaces the ECG before it. Additional
    // registrations work the other way round: the first of a type stays and later ones are
    // dropped.
    if (isMainType(type, ecg->LeadsCount())) {
      FMainECG = std::move(ecg);
      continue;
    }
    if (std::find(FAddRegTypes.begin(), FAddRegTypes.end(), type) != FAddRegTypes.end()) continue;
    switch (type) {
      case 1: Long30 = 1; break;
      case 21: Long60 = 1; break;
      case 22: LongLeadReg200 = 1; break;
      case 23: LongLeadReg200_12 = 1; break;
      default: break;
    }
    // The type list and the map are extended together, so each listed type has its ECG.
    // FCurrAddRegType ends as the last type accepted.
    FAddRegTypes.push_back(type);
    FAddRegistrations[type] = std::move(ecg);
    FCurrAddRegType = type;
  }
  return static_cast<std::int32_t>(ids.size());
}

// Loads the whole study and returns the main ECG, which the record continues to own. The result is
// null when the catalogue is not created, when StudyID is not positive or when the study has no
// main ECG; in these cases the decision fields stay cleared. An error while the card is read
// leaves as an exception.
TQ12ECGObj* TPacientInfo::LoadInfo(plat::db::Database& db, std::int32_t StudyID) {
  // Nothing of the doctor's decision of the study loaded before stays,
  // whichever step below ends the load.
  FDecision.clear();
  FDoctorDecision.clear();
  DecEdition = 0;
  FStObj = TStudyManager::LoadStudyByID(db, StudyID);
  // An empty study stands in for one that was not found, because the steps below use FStObj
  // without testing it.
  if (!FStObj) FStObj = std::make_unique<TStudy>();
  if (FStObj->GetPromed_Id() > 0) TStudyManager::LoadPromedByID(db, FStObj->GetPromed_Id(), *FStObj);

  if (const RecordHost::TBackEnd* backEnd = RecordHost::ReadyBackEnd(); backEnd && backEnd->IsCurrentStudy(StudyID))
    ECGWork::SetOfTests.reset();
  DopECG.clear();
  FQRS_APM.clear();
  if (!Base::KatCreated) return nullptr;

  // 0 stands for no study; the branches below then clear the card and the date instead of loading
  // them.
  FPacientNum = StudyID > 0 ? static_cast<std::uint32_t>(StudyID) : 0;
  // The long-registration marks describe this study only.
  LongLeadReg200 = 0;
  LongLeadReg200_12 = 0;
  LongLeadreg60 = 0;
  // Has to run after the marks are reset, as it only ever sets them to 1, and before loadCard,
  // which reads them.
  LoadECG(db);
  FCurrCalcVersion = 0;

  if (FPacientNum > 0) {
    loadCard(db, StudyID);
  } else {
    BaseLog::SaveToLog("patientInfo.loadinfo", "clearinfo");
    ClearInfo();
  }

  if (FPacientNum > 0) {
    FromIP = FStObj->GetFROMIP();
    IDFrom = FStObj->GetIDFROM();
    const plat::DateTimeParts t = plat::decodeDateTime(FStObj->GetINPUTDATETIME());
    // Years after 1900 are kept whole, earlier ones are cut to two digits: 2015 stays 2015 and
    // 1899 becomes 99.
    FKat.Godv = t.year > 1900 ? t.year : t.year % 100;
    FKat.Mesv = t.month;
    FKat.DenV = t.day;
    FKat.Hourv = t.hour;
    FKat.Minv = t.minute;
    FKat.Secv = t.second;
    FKT = FKat;
  } else {
    ClearKat();
  }

  if (FPacientNum == 0) return nullptr;
  // Without a main ECG the load ends here, before the additional registrations and the decision.
  if (!loadLayoutAndSignal(db, StudyID)) return nullptr;
  if (!FGroupeLoad) loadAdditional(db);
  LoadDoctorDecision(db);

  if (mainFrequency > 500 || mainFrequency == 400) {
    // Noted before the conversion, so the test below does not depend on what the conversion does
    // to mainFrequency.
    const bool from400 = mainFrequency == 400;
    convertECGTo500Hz();
    if (from400 && FMainECG) {
      // The main ECG itself is rebuilt at 500 samples per second.
      const std::uint8_t leads = FMainECG->LeadsCount();
      const std::uint16_t seconds = FMainECG->LenghtECGSec();
      FMainECG->SetECGSize(leads, seconds, 500);
      const std::size_t n = static_cast<std::size_t>(FMainECG->LenghtECG());
      // Only the converted samples (at most a minute) are this study's; the
      // rest of a longer ECG stays 0.
      const std::size_t converted = static_cast<std::size_t>(std::clamp<std::int32_t>(LenghtECGSec, 0, 60)) * 500;
      TUnPackedECG samples(leads, std::vector<std::int16_t>(n, 0));
      for (long k = 1; k <= leads && k <= 12; ++k) {
        // The row of the signal array that the load filled from channel k.
        const long row = leads == 12 ? k : static_cast<long>(Notv[k]);
        if (row < 1 || row > 12) continue;
        for (std::size_t j = 1; j <= n && j <= converted; ++j)
          samples[static_cast<std::size_t>(k - 1)][j - 1] = FT_WithOut_Filter[row][static_cast<long>(j)];
      }
      FMainECG->AssignECG(samples);
    }
  }
  return FMainECG.get();
}

void TPacientInfo::loadCard(plat::db::Database& db, std::int32_t StudyID) {
  PatientID = TStudyManager::getPIDforSTID(db, StudyID);
  if (const std::unique_ptr<TPatient> patient = TPatientManager::LoadPatientByID(db, PatientID)) {
    SetBirthday(patient->GetBirthDate());
    SetSNILS(patient->GetSNILS());
  }
  // Any failure here, a missing catalogue included, reaches the caller as the same runtime_error;
  // the original message is not passed on.
  try {
    RecordHost::TCatalogue* catalogue = RecordHost::ReadyCatalogue();
    if (!catalogue) throw std::logic_error("the catalogue is not created");
    catalogue->LoadDan(db, *this, StudyID);
  } catch (const std::exception&) {
    throw std::runtime_error("Error in loaddan proc");
  }

  APMFlag = static_cast<std::uint8_t>(FStObj->GetAPMFLAG() & 0xFF);
  if (APMFlag > 0) {
    // Indexed by the flag less one: flag 2 gives 2, flag 3 gives 1 and flag 11 gives 4. A flag
    // above 11 leaves imp_ as it was.
    static constexpr std::uint8_t kPacemakerCode[] = {0, 2, 1, 3, 1, 2, 2, 2, 2, 3, 4};
    if (APMFlag <= 11) imp_ = kPacemakerCode[APMFlag - 1];
    Peismek = false;
  }

  const std::vector<std::int32_t> mains = TECGManager::SearchECGByData(db, StudyID, true, false);
  if (!mains.empty())
    if (const std::unique_ptr<TECGObject> first = TECGManager::LoadECGByID(db, mains.front())) {
      Neb = first->GetNEB();
      Breath = first->GetBREATH();
      // LoadInfo and loadLayoutAndSignal decide by this frequency whether the signal is converted,
      // so it must be set before they look at it.
      mainFrequency = first->GetFREQUENCY();
      mainAmplitude = first->GetAMPLITUDE();
    }

  // The mark comes from a row of type 22, but the entry time is taken from a row of type 1 with
  // three leads.
  if (LongLeadReg200 == 1)
    writeLongLeadFolder(db, StudyID, PatientID, FPacientNum, 3, "LoadInfo",
                        [](const TECGObject& row) { return row.GetECGTYPE() == 1 && row.GetLEADS_COUNT() == 3; });
  // A failure in the twelve-lead folder is logged and the load goes on. The three-lead call above
  // stands outside this block, so its database errors reach the caller.
  try {
    if (LongLeadReg200_12 == 1)
      writeLongLeadFolder(db, StudyID, PatientID, FPacientNum, 12, "LoadInfo 12", [](const TECGObject& row) {
        if (row.GetECGTYPE() != 23 || row.GetLEADS_COUNT() != 12 || row.GetFREQUENCY() != 250) return false;
        ECG_ID12 = row.GetID();
        return true;
      });
  } catch (const std::exception& e) {
    LogFailure("LoadInfo 12", e);
    BaseLog::SaveToLog("DlitProb", "Длительная проба 12 отв. не найдена.");
  }
  // The copy is taken last, when the card is complete.
  FIsh = FInfo;
}

bool TPacientInfo::loadLayoutAndSignal(plat::db::Database& db, std::int32_t StudyID) {
  Codes codes{};
  std::int16_t strok = FOO.Strok1;
  std::int16_t type = FOO.ecg_type;
  RecordHost::Catalogue->LoadOtv(db, StudyID, codes, strok, type);
  FOO.Strok1 = strok;
  FOO.ecg_type = type;
  const bool twelve = FMainECG && FMainECG->LeadsCount() == 12;
  // The layout number can override the codes just loaded: 6 puts channels 7 to 9 before 4 to 6,
  // provided the main ECG has twelve leads, and 12 numbers them in sequence.
  if (FOO.Strok1 == 6 && twelve) codes = kStrok6Order;
  else if (FOO.Strok1 == 12) codes = kSequential;
  OtvKol = 0;
  for (long i = 1; i <= 12; ++i) {
    FOO.Ot1[i] = codes[i];
    if (codes[i] > 0) ++OtvKol;
  }
  FECG.ekgtype = FOO.ecg_type;
  // FOO.Ot1 and OtvKol are already filled at this point, so for this type the new order reaches
  // FECG.numotv alone.
  if (FECG.ekgtype == 7) {
    FOO.Strok1 = 4;
    codes = kType19Order;
  }
  FECG.strok = FOO.Strok1;
  for (long i = 1; i <= 12; ++i) FECG.numotv[i] = static_cast<std::int16_t>(codes[i]);

  FZaklu.cito = FStObj->GetCITO();
  const std::int16_t stored[] = {FStObj->GetZ1(), FStObj->GetZ2(), FStObj->GetZ3(), FStObj->GetZ4(), FStObj->GetZ5(),
                                 FStObj->GetZ6(), FStObj->GetZ7(), FStObj->GetZ8(), FStObj->GetZ9(), FStObj->GetZ10()};
  for (long i = 1; i <= 10; ++i) FZaklu.zakl[i] = stored[i - 1];

  // The previous study's samples are cleared.
  const long previous = std::clamp<long>(Length_T, 0, 60000);
  for (long lead = 1; lead <= 12; ++lead)
    for (long k = 1; k <= previous; ++k) FT_WithOut_Filter[lead][k] = 0;
  if (!FMainECG) return false;
  TQ12ECGObj& main = *FMainECG;
  const int leads = main.LeadsCount();

  // Display order of the channels.
  Codes notv{};
  if (main.Strok() == 12 && leads == 12)
    for (long i = 1; i <= 12; ++i) notv[i] = main.GetLeads(static_cast<int>(i));
  if (main.Strok() == 6 && leads == 12) notv = kStrok6Order;
  if (main.Strok() == leads) {
    notv = Codes{};
    for (long i = 1; i <= main.Strok() && i <= 12; ++i) notv[i] = main.GetLeads(static_cast<int>(i));
  }
  if (main.ECGType() == L_F_V3_V5) {
    notv = kType19Order;
    for (long i = 1; i <= 12; ++i) FOO.Ot1[i] = notv[i];
  }
  if (main.ECGType() == MAIN_3GROUP_ECG) notv = kType20Order;
  for (long i = 1; i <= 12; ++i) Notv[i] = notv[i];

  LenghtECGSec = std::min<std::int32_t>(main.LenghtECGSec(), 60);
  // Exchanges the two middle groups whatever was chosen above: entries 4 to 6 become 7 to 9, and
  // entries 7 to 9 become 4 to 6. It has to precede the loop that passes the order to the main
  // ECG.
  if (leads == 12 && FOO.Strok1 == 6)
    for (long i = 4; i <= 6; ++i) {
      Notv[i] = i + 3;
      Notv[i + 3] = i;
    }
  for (long i = 1; i <= 12; ++i) main.SetSortedLeads(static_cast<int>(i), Notv[i]);

  Zadacha = 0;
  // A layout of 6 counts as this case when the seventh code is empty. ECG type 8, tested last,
  // overrides either result.
  if (FOO.Strok1 == 6 && Notv[7] == 0) Zadacha = 1;
  else if (FOO.Strok1 <= 3) Zadacha = 5;
  if (FOO.ecg_type == 8) Zadacha = 2;
  LeadsCount = leads;
  // Multiplied as long long so the product cannot overflow before it is capped. 90 seconds at 500
  // per second give 45000, and Length_T becomes 30000.
  const long long total = static_cast<long long>(main.LenghtECGSec()) * main.Frequency();
  Length_T = static_cast<std::int32_t>(std::min<long long>(total, 30000));

  // Samples taken into the unfiltered signal: Length_T, and for a main ECG
  // that is converted to 500 per second all that the conversion reads.
  const bool converted = mainFrequency > 500 || mainFrequency == 400;
  // At 1000 samples per second, 60 seconds need 60000 samples for the conversion, while Length_T
  // stops at 30000.
  const long used =
      converted
          ? static_cast<long>(std::clamp<long long>(static_cast<long long>(mainFrequency) * LenghtECGSec, 0, 60000))
          : Length_T;
  long filled = used;
  // Twelve channels keep their own number as the row, and their order is left to Notv. With fewer,
  // channel i goes to the row of its code, and a channel without a valid code is skipped.
  if (leads == 12) {
    for (long i = 1; i <= 12; ++i)
      for (long j = 1; j <= used; ++j) FT_WithOut_Filter[i][j] = main.GetECG(static_cast<int>(i), j);
  } else {
    filled = static_cast<long>(std::min<long long>(total, 60000));
    for (long i = 1; i <= leads && i <= 12; ++i) {
      const long code = Notv[i];
      if (code < 1 || code > 12) continue;
      for (long j = 1; j <= filled; ++j) FT_WithOut_Filter[code][j] = main.GetECG(static_cast<int>(i), j);
    }
    // The division by ten below must reach the last sample written, so filled covers the longer of
    // the two ranges.
    filled = std::max(filled, used);
  }
  if (main.Amplitude() == 1000)
    for (long i = 1; i <= 12; ++i)
      for (long j = 1; j <= filled; ++j) FT_WithOut_Filter[i][j] = scaled(FT_WithOut_Filter[i][j], true);

  if (APMFlag > 0)
    for (const std::int32_t id : TECGManager::SearchECGByData(db, StudyID, false, false))
      if (const std::unique_ptr<TECGObject> row = TECGManager::LoadECGByID(db, id)) {
        const std::int16_t t = row->GetECGTYPE();
        const byte_array qrs = row->GetQRSDATA();
        // Replaces the list LoadECG left with the records of these ECG types; the last row that
        // has some wins. The count comes from the row, not from the size of the blob, and a
        // negative one is taken as 0.
        if ((t == 0 || t == 13 || t == 14 || t == 15 || t == 18 || t == 19) && !qrs.empty())
          FQRS_APM = pacemakerRecords(qrs, static_cast<std::size_t>(std::max(row->GetQRSCOUNT(), 0)));
      }

  if (LongLeadReg200 == 1) Strok = 3;
  if (LongLeadReg200_12 == 1) Strok = 12;
  return true;
}

void TPacientInfo::loadAdditional(plat::db::Database& db) {
  // Reading the rows again replaces the main ECG object as well, so a pointer to it taken earlier
  // no longer holds. LoadInfo takes the one it returns at its very end.
  LoadECG(db);
  plat::zeroFill(FLongECG_With_Out_Filter);
  plat::zeroFill(FLongECG60_With_Out_Filter);
  for (const std::int32_t type : {1, 21}) {
    const TQ12ECGObj* ecg = getAdditionalECG(type);
    if (!ecg) continue;
    const bool tenfold = ecg->Amplitude() == 1000;
    // The single long lead is copied from channel 3 when VisLead is above 1, otherwise from
    // channel 1.
    const int shown = ecg->VisLead > 1 ? 3 : 1;
    const long total = static_cast<long>(ecg->LenghtECGSec()) * ecg->Frequency();
    TLongLead& longLead = type == 1 ? FLongECG_With_Out_Filter : FLongECG60_With_Out_Filter;
    for (long j = 1; j <= total && j <= 22500; ++j) longLead[j] = scaled(ecg->GetECG(shown, j), tenfold);
    for (int i = 1; i <= ecg->LeadsCount(); ++i)
      for (long j = 1; j <= total; ++j) {
        // The bounds keep the copy inside the arrays: three leads of 7500 samples for type 1,
        // twelve of 15000 for type 21. What lies beyond is not copied.
        if (type == 1 && i <= 3 && j <= 7500) FLongECG_3[i][j] = scaled(ecg->GetECG(i, j), tenfold);
        if (type == 21 && i <= 12 && j <= 15000) FLongECG60_3[i][j] = scaled(ecg->GetECG(i, j), tenfold);
      }
  }

  ECGWork::SetOfTests.reset();
  for (const std::int32_t type : FAddRegTypes) {
    // Types above 15 are not entered in the set, though they still get their tm10 and DopECG
    // handling below.
    if (type >= 0 && type <= 15) ECGWork::SetOfTests.set(static_cast<std::size_t>(type));
    // Each type in the list can overwrite tm10, so the last one with a case decides: type 3
    // followed by type 7 leaves 5.
    switch (type) {
      case 2:
      case 3: FInfo.tm10 = 1; break;
      case 4: FInfo.tm10 = 2; break;
      case 5: FInfo.tm10 = 3; break;
      case 6: FInfo.tm10 = 4; break;
      case 7:
      case 8:
      case 9: FInfo.tm10 = 5; break;
      case 10:
      case 11:
      case 12: FInfo.tm10 = 6; break;
      case 16:
      case 17:
      case 24:
      case 25: FInfo.tm10 = type; break;
      default: break;
    }
    // Long leads of these types were copied above and get no DopECG entry. Types 22 and 23 get an
    // entry that carries just the type, without samples.
    if (type == 1 || type == 21) continue;
    TDopECG& dop = DopECG.emplace_back();
    dop.ecgtype = static_cast<std::int16_t>(type);
    if (type == 22 || type == 23) continue;
    const TQ12ECGObj& ecg = *getAdditionalECG(type);
    dop.Frequency = ecg.Frequency();
    dop.Amplitude = ecg.Amplitude();
    dop.lengthSec = ecg.LenghtECGSec();
    dop.LeadsCount = ecg.LeadsCount();
    const long total = static_cast<long>(ecg.LenghtECGSec()) * ecg.Frequency();
    for (int i = 1; i <= ecg.LeadsCount() && i <= 12; ++i)
      for (long j = 1; j <= total && j <= 60000; ++j) dop.test[i][j] = ecg.GetECG(i, j);
    for (int i = 1; i <= 12; ++i) dop.ot1[i] = ecg.GetLeads(i);
    // Ends as the sample count of the last registration copied here, and is not limited to the
    // 60000 samples the copy stops at.
    tm0 = static_cast<std::int32_t>(total);
  }
}

} // namespace q12
