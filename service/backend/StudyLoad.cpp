/*
 * Reads the parts of one study from the database and writes its long-lead folder to disk. The
 * results go into TPacientInfo, into records the caller passes and into shared variables such as
 * Notv, Strok, Zadacha, Length_T and tm0, which keep their values until a later load replaces
 * them. Order matters: TakeLeadLayout comes before CopyLayoutToECG and TakeMainECG, which read the
 * layout it stores, and TakeLegacyCard before TakeAdditional, which overwrites two card fields.
 * The queries written here go through Rows, each in a transaction of its own, so the data can
 * change between two steps.
 */
#include "service/backend/StudyLoad.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/BaseLog.h"
#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Glob_bdPrint.h"
#include "core/Q12ECG.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "platform/Round.h"
#include "platform/Text.h"
#include "service/backend/Base.h"
#include "service/record/RecordHost.h"
#include "service/record/VelunarECG_DB.h"

namespace fs = std::filesystem;

namespace q12 {

namespace StudyLoad {

namespace {

// Upper bounds of the sample index in the 12-lead grids and in the single long-lead arrays.
// Indexes start at 1, and samplesOf applies the bound before a loop writes.
constexpr long kLeadSamples = 60000;
constexpr long kLongLeadSamples = 22500;
// TakeMainECG selects these types and TakeAdditional excludes them, so one recording is not taken
// as both. Type 1, the long leads, belongs to neither.
constexpr const char* kMainTypes = "(0, 13, 14, 15, 18, 19, 20)";

// Limits a value to the 16-bit range instead of letting it wrap: 40000 becomes 32767.
std::int16_t sat(long v) {
  return static_cast<std::int16_t>(
      std::clamp<long>(v, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}
// A sample stored in 0.001 mV in the system's unit of 0.01 mV.
std::int16_t tenth(std::int16_t v) { return static_cast<std::int16_t>(plat::roundHalfEven(v / 10.0)); }

std::int16_t int16Of(const plat::db::Row& r, const char* column) { return sat(static_cast<long>(r.asInt(column))); }

// The card's text forms.
std::string dateTimeText(plat::TDateTime dt) {
  std::string s = plat::dateToStr(dt);
  // A value without a fraction of a day gives the date alone, so a time of exactly midnight is not
  // written.
  if (dt != std::floor(dt)) s += " " + plat::formatDateTime("hh:nn:ss", dt);
  return s;
}

// A recording row of table ecg as an ECG record of `leads` channels.
void loadRecord(TQ12ECGObj& record, const plat::db::Row& r, std::int64_t leads) {
  const std::int64_t amplitude = r.asInt("AMPLITUDE");
  record.SetAmplitude(plat::checkedCast<std::uint16_t>(amplitude));
  record.SetECGSize(plat::checkedCast<std::uint8_t>(leads), plat::checkedCast<std::uint16_t>(r.asInt("LENGHTSEC")),
                    plat::checkedCast<std::uint16_t>(r.asInt("FREQUENCY")));
  const plat::db::Bytes data = r.asBytes("ECGDATA");
  std::istringstream stream(std::string(data.begin(), data.end()));
  // The length test lets a row of zero length pass as an empty record. For any other row a load
  // result of 0 becomes an error that names the row. The load's flag tells it whether the
  // amplitude differs from 1000.
  if (record.LenghtECG() > 0 && record.LoadFromStreamECG(stream, amplitude != 1000) == 0)
    throw std::runtime_error("the recording of ECG row " + r.asText("ID") + " is shorter than its size");
}

// Samples per lead of a row, within the arrays.
long samplesOf(const plat::db::Row& r, long bound) {
  // Seconds times samples per second: 10 s at 500 Hz gives 5000, while 300 s at 500 Hz gives
  // 150000 and is cut to a bound of 60000. A negative product becomes 0, so the sample loops do
  // not run.
  return std::clamp<long>(static_cast<long>(r.asInt("LENGHTSEC") * r.asInt("FREQUENCY")), 0, bound);
}

template <class Codes>
void setLeads(const plat::db::Row& r, const char* column, Codes& codes) {
  // Byte i-1 of the column becomes element i. Elements past the end of a short column become 0,
  // which later code reads as no lead: TakeMainECG tests Notv[7] for it.
  const plat::db::Bytes leads = r.asBytes(column);
  for (long i = 1; i <= 12; ++i)
    codes[i] = static_cast<std::int16_t>(
        static_cast<std::size_t>(i) <= leads.size() ? leads[static_cast<std::size_t>(i - 1)] : 0);
}

// Test codes of an additional registration's TYPE.
std::int16_t cardTestCode(std::int64_t type, std::int16_t current) {
  // Several types share a code, for example 7, 8 and 9 all give 5. A type outside 2..12 keeps the
  // code the card already has.
  switch (type) {
    case 2:
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    case 7:
    case 8:
    case 9: return 5;
    case 10:
    case 11:
    case 12: return 6;
    default: return current;
  }
}
// The catalogue's type code of an additional registration: the caption code
// of its mode for the modes 2..17, none for the long leads and the rest.
std::int16_t additionalEcgType(std::int64_t type) {
  if (type < 2 || type > 17) return 0;
  return static_cast<std::int16_t>(getModeCaptionByMode(static_cast<std::int32_t>(type)));
}

// Channels of a row into rows 1..n of a 12-lead grid, cleared first.
void fillChannels(tarr& grid, const TQ12ECGObj& record, std::int64_t leads, long n, bool tenfold) {
  // Clearing first leaves zeros in the channels beyond `leads` and in the samples beyond n, so
  // nothing of an earlier recording shows through.
  plat::zeroFill(grid);
  for (long c = 1; c <= leads && c <= 12; ++c)
    for (long j = 1; j <= n; ++j) {
      const std::int16_t v = record.GetECG(static_cast<int>(c), j);
      grid[c][j] = tenfold ? tenth(v) : v;
    }
}

} // namespace

// Runs a statement whose one parameter is named id and collects its rows before the transaction
// ends, so callers can start further queries while they walk the result. No match gives an empty
// vector.
std::vector<plat::db::Row> Rows(plat::db::Database& db, std::string_view sql, std::int32_t id) {
  plat::db::Transaction tr(db, true);
  plat::db::Statement st(tr, sql);
  st.set("id", id);
  std::vector<plat::db::Row> rows;
  while (st.fetch()) rows.push_back(st.row());
  st.close();
  tr.commit();
  return rows;
}

std::vector<plat::db::Row> EarlierStudies(plat::db::Database& db, std::int32_t study) {
  // The coalesce keeps studies without a comment: a null compared with <> is not true in SQL, and
  // the row would drop out. Studies of the same inpdate follow in ascending id.
  return Rows(db, "select * from setdinmode(:id) where coalesce(comment, '') <> 'отказ' order by inpdate desc, id",
              study);
}

void TakeLegacyCard(const plat::db::Row& r, TPacientInfo& P, TRules rules) {
  const bool catalogue = rules == TRules::Catalogue;
  // The text columns prepared here follow the rules argument: trimmed and upper-cased for the
  // catalogue, otherwise passed through Base::CardText. Column Q below is trimmed and upper-cased
  // under both rules.
  const auto text = [&](const char* column) {
    return catalogue ? plat::upperRu(plat::trimDelphiView(r.asText(column))) : Base::CardText(r.asText(column));
  };
  Ishod& card = P.FInfo;
  card.dni = int16Of(r, "dni");
  card.FIO.set(text("FIO"));
  if (catalogue)
    if (const std::optional<plat::db::Date> birth = r.asDate("gr")) {
      P.FInfoEx.Mes_r = static_cast<std::uint8_t>(birth->month);
      P.FInfoEx.Den_r = static_cast<std::uint8_t>(birth->day);
    }
  const std::string year = r.asText("sgr");
  const std::optional<std::int32_t> sgr = plat::tryStrToInt(year);
  if (!sgr) throw std::runtime_error("'" + year + "' is not a valid integer value");
  // The card holds a two-digit year: 1957 is stored as 57, and the century is lost. A text that is
  // no integer stops the load instead of giving year 0.
  card.Gr = static_cast<std::int16_t>(*sgr % 100);
  // Any number other than 1 gives the second letter; there is no third state.
  card.POL.set(r.asInt("gender") == 1 ? "М" : "Ж");
  card.ads = int16Of(r, "ads");
  card.add = int16Of(r, "add1");
  card.Mr.set(text("Mr"));
  card.adres.set(text("Adres"));
  card.Ucast.set(text("Ucast"));
  card.wrac.set(text("wrac"));
  card.kd1 = int16Of(r, "kd1");
  card.kd2 = int16Of(r, "kd2");
  card.Q.set(plat::upperRu(plat::trimDelphiView(r.asText("Q"))));
  card.rast_el = int16Of(r, "rast_el");
  card.dlit0 = int16Of(r, "dlit0");
  card.tm10 = int16Of(r, "tm10");
  card.kons = int16Of(r, "kons");
  card.medik = int16Of(r, "medik");
  card.ves = int16Of(r, "ves");
  card.rost = int16Of(r, "rost");
  P.CitoComment = r.asText("citocomment");
  P.LongLeadReg200 = static_cast<std::uint8_t>(r.asInt("E200"));
  P.LongLeadReg200_12 = static_cast<std::uint8_t>(r.asInt("E200_12"));
  P.Long30 = static_cast<std::uint8_t>(r.asInt("Long30"));
  P.Long60 = static_cast<std::uint8_t>(r.asInt("Long60"));
  P.LongLeadreg60 = static_cast<std::uint8_t>(r.asInt("LongLeadReg60"));
  if (catalogue) P.Card = r.asText("card");
}

void WritePacientDta(const std::string& folder, const TPoliceKeys& k, std::int32_t lc, bool registrator) {
  fs::create_directories(plat::nativePath(folder));
  plat::IniFile ini(plat::resolveCase(plat::includeTrailingSep(folder) + "Pacient.dta"));
  ini.writeString("Police", "Company", k.Company);
  ini.writeString("Police", "Seria", k.Seria);
  ini.writeString("Police", "Num", k.Num);
  ini.writeString("Police", "IdNum", k.IdNum);
  ini.writeString("Police", "Name", k.Name);
  ini.writeString("Police", "Fam", k.Fam);
  ini.writeString("Police", "PName", k.PName);
  ini.writeString("Police", "BirthDate", dateTimeText(k.BirthDate));
  ini.writeInteger("Police", "OnlyBirthYear", k.OnlyBirthYear);
  ini.writeInteger("Police", "Gender", k.Gender);
  ini.writeString("Police", "Address", k.Address);
  ini.writeString("Police", "WorkPlace", k.WorkPlace);
  ini.writeString("Police", "InsuranceContract", k.InsuranceContract);
  ini.writeInteger("Common", "LeadsCount", lc);
  // Without a registrator the two keys below are not written.
  if (!registrator) return;
  ini.writeInteger("Common", "RegistratorType", 11);
  ini.writeInteger("Common", "RegistratorClass", 1);
}

// Writes the folder LongLeads/<leads> of a study: patient keys, uid.dta, the stored temporary
// files and tmh.dta. It also leaves the recording in Base::tmp_stream, its identity in uidECG and
// its row id in ECG_ID for 3 leads or ECG_ID12 for any other count.
void ExportLongLeadFolder(plat::db::Database& db, std::int32_t study, std::int32_t leads) {
  const std::string folder = plat::includeTrailingSep(Path) + "LongLeads/" + std::to_string(leads);
  TPoliceKeys keys;
  const std::vector<plat::db::Row> patients =
      Rows(db, "select p.* from pacient p join study s on s.pacient_id = p.id where s.id = :id", study);
  // A study without a patient row still gets its Pacient.dta, filled from the default keys. The
  // braces below fill the structure by position, so their order must follow the declaration of
  // TPoliceKeys.
  if (!patients.empty()) {
    const plat::db::Row& p = patients.front();
    keys = {p.asText("INSURANCE_COMPANY"),
            p.asText("MIP_SERIA"),
            p.asText("MIP_NUM"),
            p.asText("MIP_ID_NUM"),
            p.asText("NAME"),
            p.asText("FAM"),
            p.asText("PNAME"),
            p.asDays("BIRTH_DATE"),
            static_cast<std::int32_t>(p.asInt("ONLY_BIRTH_YEAR")),
            static_cast<std::int32_t>(p.asInt("GENDER")),
            p.asText("ADDRESS"),
            p.asText("WORK_PLACE"),
            p.asText("INSURANCE_CONTRACT")};
  }
  WritePacientDta(folder, keys, leads, false);

  // Emptied before the query, so that a study without a matching recording does not export the one
  // loaded before it.
  Base::tmp_stream.clear();
  plat::TDateTime entry = 0;
  std::int32_t row = 0;
  const std::vector<plat::db::Row> ecg =
      Rows(db,
           "select ID, NEB, ECGDATA, LENGHTSEC, FREQUENCY, INPUTDATETIME, AMPLITUDE from ecg where study_id = :id "
           "and \"TYPE\" = 1 and FREQUENCY = 200 and LEADS_COUNT = " +
               std::to_string(leads) + " order by id desc",
           study);
  // Descending ids put the newest recording first, and that one alone is exported. Without a
  // recording the row id stays 0, and ECG_ID or ECG_ID12 keeps its former value.
  if (!ecg.empty()) {
    Base::tmp_stream = ecg.front().asBytes("ECGDATA");
    entry = ecg.front().asDays("INPUTDATETIME");
    row = static_cast<std::int32_t>(ecg.front().asInt("ID"));
    (leads == 3 ? ECG_ID : ECG_ID12) = row;
  }

  uidECG.ID_ECG = study;
  uidECG.DateTime_Of_Entry = entry;
  // The structure is written as its raw memory, so a change to its fields, their order or their
  // padding changes the file format.
  plat::writeFileAtomic(plat::resolveCase(folder + "/uid.dta"),
                        std::string_view(reinterpret_cast<const char*>(&uidECG), sizeof uidECG));
  // This must come before the loop: stored files may themselves end in .tmp and would be deleted
  // again if the clean-up ran afterwards.
  DelTMPFiles(folder);
  if (row != 0)
    for (const plat::db::Row& f :
         Rows(db, "select FILENAME, FILEDATA from tmpfiles where id_ecg = :id order by id", row)) {
      // Only the last part of the stored name is used, which puts the file into this folder
      // whatever path was recorded. An empty name or one that stands for a directory is logged and
      // skipped, and the other files are still written.
      const std::string name = plat::extractFileName(f.asText("FILENAME"));
      if (name.empty() || name == "." || name == "..") {
        BaseLog::SaveToLog("LoadInfo", "tmpfiles: no file name in \"" + f.asText("FILENAME") + "\"");
        continue;
      }
      const plat::db::Bytes data = f.asBytes("FILEDATA");
      plat::writeFileAtomic(plat::resolveCase(folder + "/" + name),
                            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    }
  // Written even when there is no recording: an empty tmh.dta then replaces the one of an earlier
  // export.
  plat::writeFileAtomic(
      plat::resolveCase(folder + "/tmh.dta"),
      std::string_view(reinterpret_cast<const char*>(Base::tmp_stream.data()), Base::tmp_stream.size()));
}

void TakeRegistrationStamp(plat::db::Database& db, std::int32_t study, TPacientInfo& P) {
  const std::vector<plat::db::Row> r = Rows(db, "select INPUTDATETIME from study where id = :id", study);
  // An absent study is decoded as date 0, so the stamp is overwritten in either case and no former
  // one remains. The year is stored with two digits, 2024 as 24.
  const plat::DateTimeParts t = plat::decodeDateTime(r.empty() ? 0 : r.front().asDays(0));
  P.FKat.Godv = t.year % 100;
  P.FKat.Mesv = t.month;
  P.FKat.DenV = t.day;
  P.FKat.Hourv = t.hour;
  P.FKat.Minv = t.minute;
  P.FKat.Secv = t.second;
  P.FKT = P.FKat;
}

void TakeLeadLayout(plat::db::Database& db, std::int32_t study, TPacientInfo& P, bool countLeads) {
  const std::vector<plat::db::Row> r = Rows(db, "select * from LoadOtv(:id)", study);
  // The count is reset before the row is looked at, so a study without a layout ends with 0 leads,
  // while its FOO fields stay as they were. Codes below 1 mark unused places and are not counted.
  if (countLeads) P.OtvKol = 0;
  if (!r.empty()) {
    P.FOO.Strok1 = int16Of(r.front(), "strok1");
    P.FOO.ecg_type = int16Of(r.front(), "ecg_type");
    for (long i = 1; i <= 12; ++i) {
      const std::string column = "ot" + std::to_string(i);
      P.FOO.Ot1[i] = int16Of(r.front(), column.c_str());
      if (countLeads && P.FOO.Ot1[i] >= 1) ++P.OtvKol;
    }
  }
}

// Copies what TakeLeadLayout stored in FOO; run before it, this would copy the former layout.
void CopyLayoutToECG(TPacientInfo& P) {
  P.FECG.ekgtype = P.FOO.ecg_type;
  P.FECG.strok = P.FOO.Strok1;
  for (long i = 1; i <= 12; ++i) P.FECG.numotv[i] = P.FOO.Ot1[i];
}

void TakeCodes(plat::db::Database& db, std::int32_t study, TPacientInfo& P) {
  const std::vector<plat::db::Row> r = Rows(db, "select * from LoadDgnCodes(:id)", study);
  // Without a row, cito and the ten codes keep their values; nothing is cleared here.
  if (r.empty()) return;
  P.FZaklu.cito = static_cast<std::uint8_t>(r.front().asInt("cito"));
  for (long i = 1; i <= 10; ++i)
    P.FZaklu.zakl[i] = static_cast<std::uint8_t>(r.front().asInt(("z" + std::to_string(i)).c_str()));
}

// Loads the main recording with the lowest ID: first the lead codes and the display task, then the
// samples. It needs P.FOO.Strok1 from TakeLeadLayout. Without a recording the grid is zeroed, and
// the shared variables and the other fields of P stay unchanged.
void TakeMainECG(plat::db::Database& db, std::int32_t study, TPacientInfo& P, TRules rules) {
  plat::zeroFill(P.FT_WithOut_Filter);
  const std::vector<plat::db::Row> rows =
      Rows(db,
           std::string("select ID, ECGDATA, LENGHTSEC, FREQUENCY, LEADS_COUNT, LEADS, STROK, \"TYPE\", "
                       "AMPLITUDE from ecg where study_id = :id and \"TYPE\" in ") +
               kMainTypes + " order by ID",
           study);
  if (rows.empty()) return;
  const plat::db::Row& r = rows.front();
  const std::int64_t type = r.asInt("TYPE"), leads = r.asInt("LEADS_COUNT"), amplitude = r.asInt("AMPLITUDE");
  setLeads(r, "LEADS", Notv);
  P.LenghtECGSec = static_cast<std::int32_t>(r.asInt("LENGHTSEC"));
  P.mainFrequency = static_cast<std::int32_t>(r.asInt("FREQUENCY"));
  P.mainAmplitude = static_cast<std::int32_t>(amplitude);
  const std::int16_t strok1 = P.FOO.Strok1;
  // Swaps the two middle groups of three: Notv[4..6] become 7, 8, 9 and Notv[7..9] become 4, 5, 6.
  // This alters the codes and not the placing of samples, since 12-lead data goes to rows by
  // channel number.
  if (rules == TRules::Analysis && leads == 12 && strok1 == 6)
    for (long i = 4; i <= 6; ++i) {
      Notv[i] = static_cast<std::int16_t>(i + 3);
      Notv[i + 3] = static_cast<std::int16_t>(i);
    }
  Zadacha = 0;
  Strok = strok1;
  // The test of Notv[7] relies on the swap above having run: a 12-lead recording under the
  // Analysis rules has 4 there and keeps 0. With fewer leads and an empty seventh place the result
  // is 1. Strok1 of 4 or less gives 5, which the two cases below may replace by 2.
  if (strok1 == 6 && Notv[7] == 0) Zadacha = 1;
  else if (strok1 <= 4) Zadacha = 5;
  if (rules == TRules::Analysis && leads == 12 && Strok == 4) {
    Zadacha = 2;
    static constexpr std::int16_t kThreeGroups[] = {1, 2, 7, 8, 3, 4, 9, 10, 5, 6, 11, 12};
    // The codes are replaced by a fixed order here, whereas the Catalogue case below keeps the
    // stored codes and asks that the twelfth be 12.
    for (long i = 1; i <= 12; ++i) Notv[i] = kThreeGroups[i - 1];
  }
  if (rules == TRules::Catalogue && strok1 == 4 && Notv[12] == 12) Zadacha = 2;
  P.LeadsCount = static_cast<std::int32_t>(leads);
  const long n = samplesOf(r, kLeadSamples);
  Length_T = static_cast<std::int32_t>(n);
  tm0 = static_cast<std::int32_t>(n);

  TQ12ECGObj record;
  record.SetECGType(static_cast<TECG_Type>(plat::checkedCast<std::int8_t>(type)));
  // StoredChannels gives the number of channels to read from the data for this type, which need
  // not equal LEADS_COUNT. The type is set on the record before its samples are read.
  loadRecord(record, r, StoredChannels(static_cast<TECG_Type>(type), static_cast<int>(leads)));
  if (rules == TRules::Catalogue) record.SetStrok(plat::checkedCast<std::uint8_t>(strok1));
  tarr& t = P.FT_WithOut_Filter;
  for (long i = 1; i <= leads && i <= 12; ++i) {
    // With 12 leads channel i goes to row i. With fewer, its code names the row: if Notv[2] is 7,
    // channel 2 fills row 7 and row 2 stays zero unless another channel names it. A code outside
    // 1..12 has no row and is skipped.
    const long row = leads == 12 ? i : static_cast<long>(Notv[i]);
    if (row < 1 || row > 12) continue;
    for (long j = 1; j <= n; ++j) t[row][j] = record.GetECG(static_cast<int>(i), j);
  }
  // For this type row 6 is computed as row 11 minus row 1. It must precede the scaling below, so
  // that rounding happens once: 15 and 5 give 10 and then 1, while scaling first gives 2 and 0 and
  // a difference of 2.
  if (type == 18)
    for (long j = 1; j <= n; ++j) t[6][j] = sat(static_cast<long>(t[11][j]) - t[1][j]);
  // Runs over the whole grid after all rows are filled, so the computed row 6 is scaled as well.
  if (amplitude == 1000)
    for (long i = 1; i <= 12; ++i)
      for (long j = 1; j <= n; ++j) t[i][j] = tenth(t[i][j]);
}

// Loads the newest long lead of the given duration. The 200 Hz recordings are left out here
// because ExportLongLeadFolder handles them. On false, the record and both arrays are untouched
// and may still hold an earlier study.
bool TakeLongLead(plat::db::Database& db, std::int32_t study, std::int32_t seconds, TQ12ECGObj& record,
                  TLongLead& withoutFilter, TLongLead& withFilter) {
  const std::vector<plat::db::Row> rows =
      Rows(db,
           "select ID, ECGDATA, LENGHTSEC, FREQUENCY, LEADS_COUNT, AMPLITUDE from ecg where study_id = :id and "
           "\"TYPE\" = 1 and FREQUENCY <> 200 and LENGHTSEC = " +
               std::to_string(seconds) + " order by id desc",
           study);
  if (rows.empty()) return false;
  const plat::db::Row& r = rows.front();
  // The form is optional here: without it or its analysis object the type is not passed on, and
  // the samples still load.
  if (Base::FBase && Base::FBase->HasAnalysis())
    Base::FBase->Analysis().Pacient()->SetLongLeadType(seconds == 30 ? 0 : 1);
  loadRecord(record, r, r.asInt("LEADS_COUNT"));
  plat::zeroFill(withoutFilter);
  plat::zeroFill(withFilter);
  const bool tenfold = r.asInt("AMPLITUDE") == 1000;
  const long n = samplesOf(r, kLongLeadSamples);
  for (long j = 1; j <= n; ++j) {
    // Channel 1 alone is taken, even when the row has more. Both arrays receive the same values,
    // since no filter is applied at this point.
    const std::int16_t v = record.GetECG(1, j);
    withoutFilter[j] = withFilter[j] = tenfold ? tenth(v) : v;
  }
  return true;
}

// The first additional recording fills the caller's record, the test grid and two card fields.
// Under the Catalogue rules each recording, the first included, is also appended to P.DopECG;
// existing entries are not removed.
void TakeAdditional(plat::db::Database& db, std::int32_t study, TPacientInfo& P, TQ12ECGObj& record, TRules rules) {
  const std::vector<plat::db::Row> rows =
      Rows(db,
           std::string("select ID, ECGDATA, LENGHTSEC, FREQUENCY, LEADS_COUNT, \"TYPE\", NEB, LEADS, AMPLITUDE "
                       "from ecg where study_id = :id and \"TYPE\" > 1 and \"TYPE\" not in ") +
               kMainTypes + " order by ID",
           study);
  if (rows.empty()) return;
  const plat::db::Row& first = rows.front();
  // These two lines replace the tm10 and rost that TakeLegacyCard read from the card, so they must
  // run after it. rost becomes a flag here: 1 when NEB is at least 1, otherwise 0.
  P.FInfo.tm10 = cardTestCode(first.asInt("TYPE"), P.FInfo.tm10);
  P.FInfo.rost = first.asInt("NEB") >= 1 ? 1 : 0;
  loadRecord(record, first, first.asInt("LEADS_COUNT"));
  fillChannels(P.FTestECG, record, first.asInt("LEADS_COUNT"), samplesOf(first, kLeadSamples),
               first.asInt("AMPLITUDE") == 1000);
  if (rules != TRules::Catalogue) return;

  for (const plat::db::Row& r : rows) {
    const std::int64_t type = r.asInt("TYPE");
    // Types above 15 are not entered in the set, though their recordings are still added. Bits are
    // set and not cleared here, so they add to those of earlier loads.
    if (type >= 0 && type <= 15) ECGWork::SetOfTests.set(static_cast<std::size_t>(type));
    TDopECG& dop = P.DopECG.emplace_back();
    dop.ecgtype = additionalEcgType(type);
    TQ12ECGObj temporary;
    loadRecord(temporary, r, r.asInt("LEADS_COUNT"));
    const long n = samplesOf(r, kLeadSamples);
    // Unlike P.FTestECG, these samples stay in their stored unit; a reader must scale them by the
    // Amplitude kept beside them.
    fillChannels(dop.test, temporary, r.asInt("LEADS_COUNT"), n, false);
    // After the loop tm0 holds the sample count of the last additional recording, in place of the
    // value TakeMainECG gave it.
    tm0 = static_cast<std::int32_t>(n);
    dop.Amplitude = static_cast<std::int32_t>(r.asInt("AMPLITUDE"));
    setLeads(r, "LEADS", dop.ot1);
    dop.LeadsCount = static_cast<std::int32_t>(r.asInt("LEADS_COUNT"));
  }
}

void TakeDecision(plat::db::Database& db, TPacientInfo& P) {
  // Without a patient number there is nothing to look up; clearing both texts keeps the decision
  // of a study loaded before from showing.
  if (P.PacientNum() == 0) {
    P.FDecision.clear();
    P.FDoctorDecision.clear();
    return;
  }
  P.LoadDoctorDecision(db);
}

} // namespace StudyLoad

// Deletes the .tmp files directly inside a folder, without descending into subfolders. The ending
// is compared in lower case, so A.TMP goes too. Removal errors are ignored, so a file that cannot
// be deleted does not keep the rest from being tried.
void DelTMPFiles(const std::string& Path) {
  if (Path.empty()) return;
  std::error_code ec;
  const fs::path folder = plat::resolveCase(plat::includeTrailingSep(Path));
  if (!fs::is_directory(folder, ec)) return;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    // The length is tested first because size() - 4 would wrap around for a shorter name and make
    // substr throw.
    if (name.size() < 4 || plat::lowerRu(name.substr(name.size() - 4)) != ".tmp") continue;
    if (e.is_directory(ec)) continue;
    fs::remove(e.path(), ec);
  }
}

} // namespace q12
