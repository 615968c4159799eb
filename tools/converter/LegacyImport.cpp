// Operation 1: every registration of a legacy data folder into a database
// Q12.fdb (a patient found or added, one study, up to three ECG rows), then
// the folder's statistics files.
#include <cstring>
#include <random>
#include <sstream>

#include "core/RowMapping.h"
#include "platform/Cp1251.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "tools/converter/LegacyFolder.h"
#include "tools/converter/Operations.h"

namespace fs = std::filesystem;

namespace q12::conv {

namespace {

const char* const kNoDatabase = "База данных в указанном каталоге не существует";

// The stored block of the record's samples (the packed form, from 0).
Bytes StoredSamples(TQ12ECGObj& ecg) {
  // The stream is opened in binary mode so that the bytes reach the blob unchanged.
  std::stringstream out(std::ios::out | std::ios::binary);
  ecg.SaveToStreamECG(out, true);
  const std::string s = out.str();
  return Bytes(s.begin(), s.end());
}

// The lead codes of channels 1..12 (0 beyond the lead count).
Bytes LeadCodes(const TQ12ECGObj& ecg) {
  // Channels count from 1 and the blob from 0, so channel 12 lands in byte 11.
  Bytes b(12);
  for (int c = 1; c <= 12; ++c) b[static_cast<std::size_t>(c - 1)] = ecg.GetLeads(c);
  return b;
}

// Five 16-bit little-endian values, the first ones given.
Bytes Words(std::initializer_list<int> values) {
  // The array is zeroed first, so places without a given value stay 0: Words({5}) yields 5, 0, 0,
  // 0, 0. At most five values may be passed, as the index i starts at 1 and is not checked against
  // the array.
  kdArray words{};
  long i = 1;
  for (int v : values) words[i++] = static_cast<std::uint16_t>(v);
  return KDToBytes(words);
}

// The cast drops the time of day, so 45000.75 (18:00) becomes 45000.0, midnight of the same day.
plat::TDateTime Today() { return static_cast<double>(static_cast<long long>(plat::now())); }

// Only a negative id turns into NULL. A 0, which OutId gives when the procedure returns no row, is
// stored as 0.
Value IdOrNull(std::int64_t id) { return id < 0 ? Value() : Int(id); }

// The procedure name is pasted into the SQL because an identifier cannot be a bound parameter, so
// pass only fixed names here. The looked-up name itself is bound.
std::int64_t OutId(Database& db, std::string_view procedure, const std::string& name) {
  const auto row =
      selectFirst(db, "select out_id from " + std::string(procedure) + " (:IN_NAME)", {{"IN_NAME", Text(name)}});
  return row ? row->asInt(std::size_t{0}) : 0;
}

// State shared by all registrations of one import. It is initialized by position, so the order of
// the members must match the braces in ImportLegacyFolder. Session and database are held by
// reference and must outlive its use. The single ecg object is refilled for every row written, so
// each insertEcg call stores whatever the setters left in it.
struct Run {
  Session& s;
  Database& db;
  // When set, duplicates are not skipped and the study generator is moved past registrations that
  // are left out.
  bool keepNumbering;
  // The current year modulo 100, which ExpandYear receives along with each legacy year.
  int year2;
  std::string institution;
  TQ12ECGObj ecg;
  std::mt19937 random{std::random_device{}()};

  // Joins the registration day with RegTime, counted in minutes since midnight: 605 gives 605 / 60
  // = 10 and 605 % 60 = 5, thus 10:05. A day that makes no date, or a time that encodeTime
  // rejects, replaces the whole stamp with today at midnight, even if the other half was valid.
  plat::TDateTime studyTime(const LegacyRegistration& r) const {
    const int minutes = r.dan.RegTime;
    const auto day = ValidDate(ExpandYear(r.kat.RegYear, year2), r.kat.RegMonth, r.kat.RegDay);
    if (!day) return Today();
    try {
      return *day + plat::encodeTime(minutes / 60, minutes % 60, 0, 0);
    } catch (const std::invalid_argument&) {
      return Today();
    }
  }

  // The diagnosis code as the database numbers it.
  int diagnosis(int code) {
    // Codes up to 22 keep their number. Codes 23 to 45 are looked up by the folder's own names,
    // with 23 at index 0 and 45 at index 22, and take the id the database gives that name.
    // Anything above 45, or a code whose name is absent or empty, becomes 0.
    if (code <= 22) return code;
    if (code > 45) return 0;
    const auto idx = static_cast<std::size_t>(code - 23);
    if (idx >= s.diagnosisNames.size() || s.diagnosisNames[idx].empty()) return 0;
    return static_cast<int>(OutId(db, "get_diagn_id", s.diagnosisNames[idx]));
  }

  // True when a study of the patient on the day its study is stored under
  // holds the registration's main ECG already.
  bool alreadyStored(std::int64_t patient, const LegacyRegistration& r) {
    // Takes the day from studyTime, as convert does when storing, so that both agree on the
    // fallback date too. The range runs from midnight up to but not including the next midnight,
    // which covers each time of that day.
    const double day = static_cast<double>(static_cast<long long>(studyTime(r)));
    const auto studies = selectAll(db,
                                   "select id from study where pacient_id = :p and inputdatetime >= :d1 and "
                                   "inputdatetime < :d2",
                                   {{"p", Int(patient)}, {"d1", Stamp(day)}, {"d2", Stamp(day + 1)}});
    for (const Row& st : studies) {
      // Only the first matching ECG of each study is compared. The type filter keeps other rows,
      // such as the long strip, out of the comparison.
      const auto ecgRow = selectFirst(db,
                                      "select first 1 ecgdata from ecg where study_id = :s and \"TYPE\" in (0, 13) "
                                      "order by id",
                                      {{"s", Int(st.asInt(std::size_t{0}))}});
      // A study without such an ECG yields an empty block, which fails the size check below.
      const Bytes stored = ecgRow ? ecgRow->asBytes(std::size_t{0}) : Bytes{};
      // The stored block may be longer than the legacy one; only its first sizeof r.ekg2 bytes
      // have to match. The size is tested first so that memcmp never reads past a shorter block.
      if (stored.size() >= sizeof r.ekg2 && std::memcmp(stored.data(), r.ekg2.data(), sizeof r.ekg2) == 0) return true;
    }
    return false;
  }

  // Writes the present contents of ecg as one row, so size, type, time, leads and samples must all
  // be set before the call.
  void insertEcg(std::int64_t study) {
    plat::db::execute(
        db,
        "insert into ECG (STUDY_ID, \"TYPE\", INPUTDATETIME, LEADS_COUNT, STROK, LENGHTSEC, FREQUENCY, LEADS, "
        "ELECTRODESCONTROL, NEB, ECGDATA, QRSCOUNT) values (:STUDY_ID, :TYPE, :INPUTDATETIME, :LEADS_COUNT, "
        ":STROK, :LENGHTSEC, :FREQUENCY, :LEADS, :ELECTRODESCONTROL, :NEB, :ECGDATA, :QRSCOUNT)",
        {{"STUDY_ID", Int(study)},
         {"TYPE", Int(ecg.ECGType())},
         {"INPUTDATETIME", Stamp(ecg.InputDateTime())},
         {"LEADS_COUNT", Int(ecg.LeadsCount())},
         {"STROK", Int(ecg.Strok())},
         {"LENGHTSEC", Int(ecg.LenghtECGSec())},
         {"FREQUENCY", Int(ecg.Frequency())},
         {"LEADS", Blob(LeadCodes(ecg))},
         {"ELECTRODESCONTROL", Int(ecg.ElectrodesControl() ? 1 : 0)},
         {"NEB", Int(0)},
         {"ECGDATA", Blob(StoredSamples(ecg))},
         {"QRSCOUNT", Int(0)}});
  }

  // Dates count in days, so the added fraction is a random delay of less than 24 hours: 0.25 would
  // be six hours. The result can therefore fall on the next calendar day.
  plat::TDateTime laterThe(plat::TDateTime t) { return t + std::uniform_real_distribution<double>(0.0, 1.0)(random); }

  // Stores the main ECG, then the long strip and the test ECG if the registration has them. All
  // three pass through the same ecg object, so each part sets its own size, type, time and leads
  // before inserting. Strok and ElectrodesControl are set for the main ECG only.
  void insertEcgs(std::int64_t study, plat::TDateTime time, const LegacyRegistration& r) {
    // Main ECG; an unknown variant keeps the whole record (10 s at 250 Hz).
    MainEcgVariant v{10, 250, MAIN_ECG};
    // The defaults above stay in force when the type is unknown, so v must be filled before this
    // call.
    MainVariant(r.otv.ecg_type, v);
    ecg.SetECGSize(12, static_cast<std::uint16_t>(v.seconds), static_cast<std::uint16_t>(v.rate));
    ecg.SetECGType(v.type);
    ecg.SetInputDateTime(time);
    ecg.SetStrok(static_cast<std::uint8_t>(r.otv.Strok1 & 0xFF));
    ecg.SetElectrodesControl(r.dan.RegTime == 0);
    // Ot1 is indexed from 1 like the channels; the mask keeps the low byte, as a lead code is
    // stored in one byte.
    for (int c = 1; c <= 12; ++c) ecg.SetLeads(c, r.otv.Ot1[c] & 0xFF);
    TUnPackedECG leads;
    UnpackMainECG(r.ekg2, leads);
    // Brings every lead to the length announced by SetECGSize, 10 * 250 = 2500 samples for the
    // default variant. Longer leads are cut and shorter ones are filled with zeros.
    for (auto& lead : leads) lead.resize(static_cast<std::size_t>(v.seconds * v.rate));
    ecg.AssignECG(leads);
    insertEcg(study);

    if (r.dan.LongLead >= 1) {
      std::vector<std::int16_t> strip;
      UnpackLongECG(r.ekgd, strip);
      // Both forms hold the same number of samples, 60 * 125 = 30 * 250 = 7500, so LongRate
      // changes only how the strip is spread over time.
      if (r.dan.LongRate != 0) ecg.SetECGSize(1, 60, 125);
      else ecg.SetECGSize(1, 30, 250);
      ecg.SetInputDateTime(laterThe(time));
      ecg.SetECGType(ADD_ECG_LONG_30);
      ecg.AssignECG(TUnPackedECG{strip});
      ecg.SetLeads(1, r.dan.LongLead & 0xFF);
      insertEcg(study);
    }

    if (r.dan.TestKind >= 1) {
      TUnPackedECG test;
      UnpackTestECG(r.ekgp, test);
      ecg.SetECGSize(3, 5, 250);
      ecg.SetInputDateTime(laterThe(time));
      TECG_Type type = UNKNOWN_ECG;
      // Type and lead codes get starting values, which remain for whatever TestVariant does not
      // change.
      int codes[3] = {1, 2, 3};
      TestVariant(r.dan.TestKind, r.dan.TestNehb >= 1, type, codes);
      ecg.SetECGType(type);
      ecg.SetNeb(0);
      ecg.AssignECG(test);
      for (int c = 1; c <= 3; ++c) ecg.SetLeads(c, codes[c - 1]);
      insertEcg(study);
    }
  }

  // Stores one registration from parent to child: the patient's id is needed for the study, and
  // the study's id for its ECG rows. The caller must already have rejected blank names and birth
  // years that make no date.
  void convert(const LegacyRegistration& r) {
    const FioParts fio = SplitFio(OemText(r.dan.Fio));
    // A birth year that makes no date is left out by the caller.
    const Value birthValue = DateOf(plat::encodeDate(ExpandYear(r.dan.BirthYear, year2), 1, 1));
    // Only the letter Ж, in either case, gives 0; any other content, including an empty field,
    // gives 1.
    const int gender = plat::upperRu(OemText(r.dan.GenderLetter)) == "Ж" ? 0 : 1;

    const auto found = selectFirst(db,
                                   "execute procedure CHECK_PACIENT_EXISTS (:IN_FAM, :IN_NAME, :IN_PNAME, :IN_GENDER, "
                                   ":IN_BIRTH_DATE)",
                                   {{"IN_FAM", Text(fio.fam)},
                                    {"IN_NAME", Text(fio.name)},
                                    {"IN_PNAME", Text(fio.pname)},
                                    {"IN_GENDER", Int(gender)},
                                    {"IN_BIRTH_DATE", birthValue}});
    std::int64_t patient = found ? found->asInt(std::size_t{0}) : 0;
    // Leaves before anything is inserted, so importing the same folder again does not double a
    // study. With keepNumbering the check is bypassed, since a dropped registration would shift
    // the numbers of those after it.
    if (patient > 0 && !keepNumbering && alreadyStored(patient, r)) return;
    // A patient who is already known is used as is; the address and MipNum of this registration
    // are not written to the existing row.
    if (patient <= 0) {
      const auto row =
          selectFirst(db,
                      "insert into PACIENT (FAM, NAME, PNAME, MIP_NUM, BIRTH_DATE, ONLY_BIRTH_YEAR, GENDER, "
                      "ADDRESS) values (:FAM, :NAME, :PNAME, :MIP_NUM, :BIRTH_DATE, :ONLY_BIRTH_YEAR, "
                      ":GENDER, :ADDRESS) returning ID",
                      {{"FAM", Text(fio.fam)},
                       {"NAME", Text(fio.name)},
                       {"PNAME", Text(fio.pname)},
                       {"MIP_NUM", Text(plat::upperRu(plat::cutChars(plat::trimDelphi(OemText(r.dan.MipNum)), 8)))},
                       {"BIRTH_DATE", birthValue},
                       {"ONLY_BIRTH_YEAR", Int(1)},
                       {"GENDER", Int(gender)},
                       {"ADDRESS", Text(plat::upperRu(plat::trimDelphi(OemText(r.dan.Address))))}});
      patient = row->asInt(std::size_t{0});
    }
    const std::int64_t area = OutId(db, "GET_AREA_ID", plat::trimDelphi(plat::upperRu(OemText(r.dan.AreaName))));
    const std::int64_t otdel = OutId(db, "GET_OTDEL_ID", "");
    const std::int64_t doctor = OutId(db, "GET_DOCTOR_ID", plat::trimDelphi(plat::upperRu(OemText(r.dan.DoctorName))));

    // Computed once, so that the study and its main ECG carry the same time.
    const plat::TDateTime time = studyTime(r);
    // The ten codes are stored twice, packed in the ZAKL blob and singly in Z1 to Z10 below, so a
    // change to one must be made to the other.
    Bytes zakl(10);
    for (int k = 1; k <= 10; ++k) zakl[static_cast<std::size_t>(k - 1)] = r.dgncodes.zakl[k];
    Params p = {{"INSTITUTION", Text(institution)},
                {"PACIENT_ID", Int(patient)},
                {"INPUTDATETIME", Stamp(time)},
                {"KONS", Int(r.dan.Kons)},
                {"ADS", Int(r.dan.Ads)},
                {"ADD", Int(r.dan.Add)},
                {"OTDEL_ID", IdOrNull(otdel)},
                {"AREA_ID", IdOrNull(area)},
                {"DOCTOR_ID", IdOrNull(doctor)},
                {"DNI", Int(r.dan.Dni)},
                {"COMMENT", Text(OemText(r.dan.Comment))},
                {"CITO", Int(r.dgncodes.cito)},
                {"MEDIK", Blob(Words({r.dan.Medik}))},
                {"KD", Blob(Words({diagnosis(r.dan.Kd1), diagnosis(r.dan.Kd2)}))},
                {"ZAKL", Blob(zakl)},
                {"SEND", Int(0)},
                {"SENDINGN", Int(0)}};
    for (int k = 1; k <= 10; ++k) p.emplace_back("Z" + std::to_string(k), Int(r.dgncodes.zakl[k]));
    const auto row =
        selectFirst(db,
                    "insert into STUDY (INSTITUTION, PACIENT_ID, INPUTDATETIME, KONS, ADS, \"ADD\", OTDEL_ID, "
                    "AREA_ID, DOCTOR_ID, DNI, COMMENT, CITO, MEDIK, KD, ZAKL, SEND, SENDINGN, Z1, Z2, Z3, Z4, "
                    "Z5, Z6, Z7, Z8, Z9, Z10) values (:INSTITUTION, :PACIENT_ID, :INPUTDATETIME, :KONS, :ADS, "
                    ":ADD, :OTDEL_ID, :AREA_ID, :DOCTOR_ID, :DNI, :COMMENT, :CITO, :MEDIK, :KD, :ZAKL, :SEND, "
                    ":SENDINGN, :Z1, :Z2, :Z3, :Z4, :Z5, :Z6, :Z7, :Z8, :Z9, :Z10) returning ID",
                    p);
    const std::int64_t study = row->asInt(std::size_t{0});
    s.ui.caption("ConvertQ12 " + std::to_string(study));
    insertEcgs(study, time, r);
  }
};

} // namespace

// Checks the folder and the target, imports the registrations one by one, then reopens the
// database for the statistics. Registrations left out do not stop the run, but they make it return
// the result of Stop at the end.
int ImportLegacyFolder(Session& s, const OperationInput& in) {
  const fs::path folder = plat::nativePath(in.fromArch);
  std::error_code ec;
  // With the error code argument, a path that cannot be examined counts as missing instead of
  // throwing.
  if (!fs::is_directory(plat::resolveCase(folder.string()), ec))
    return Stop(s, "Папка " + in.fromArch + " не найдена!");
  std::string institution;
  {
    // Reading the folder first means that an exception from the reader comes before a database
    // file is created. The inner block ends the probe before the target is touched.
    LegacyFolderReader probe(folder);
    institution = plat::trimDelphi(probe.institution());
  }
  const std::string file = DatabaseFile(in.toArch);
  std::optional<Database> db;
  try {
    // A new database is made from the template only for a local path without a file; for other
    // paths the connection must succeed as it stands.
    if (IsLocalDatabasePath(in.toArch) && !LocalFileExists(file)) CopyDatabaseTemplate(TemplateFile(s), file);
    db.emplace(ConnectDatabase(s, file));
  } catch (const std::exception&) {
    return Stop(s, kNoDatabase);
  }
  if (in.keepNumbering) {
    // An increment of 0 reads the generator without moving it. Numbering can be kept only if it
    // still stands at 0.
    const auto gen = selectFirst(*db, "select gen_id(gen_study_id, 0) from rdb$database");
    if (gen && gen->asInt(std::size_t{0}) != 0) {
      db.reset();
      return Stop(s, "База данных в указанном каталоге содержит другие исследования!");
    }
  }
  plat::db::execute(*db, "delete from LastRecord");
  plat::db::execute(*db, "insert into LastRecord (LastID) values (0)");

  LegacyFolderReader reader(folder);
  // Must come before the first convert, because diagnosis() reads these names.
  reader.diagnosisNames(s.diagnosisNames);
  Run run{s, *db, in.keepNumbering, static_cast<int>(plat::decodeDateTime(plat::now()).year % 100), institution, {}};
  // Set once before the loop, as the same ecg object serves each row.
  run.ecg.SetPackFromZero(true);
  s.ui.caption("Добавление ЭКГ из старой БД в новую");
  s.ui.progressMax(reader.count());
  // Counts the registrations passed over since the generator was last advanced, not the total.
  std::int64_t skipped = 0;
  // Registrations that cannot be stored whole are reported, named, and left
  // out; the run then ends as failed.
  std::int64_t leftOut = 0;
  auto r = std::make_unique<LegacyRegistration>();
  for (std::int64_t k = 0; k < reader.count(); ++k) {
    reader.read(k, *r);
    s.ui.progress(k + 1);
    const std::string name = OemText(r->dan.Fio);
    if (plat::trimDelphi(name).empty()) {
      // A blank name is passed over without a message, but it still uses up a number.
      ++skipped;
      continue;
    }
    if (const auto fault = BirthYearFault(r->dan.BirthYear, ExpandYear(r->dan.BirthYear, run.year2))) {
      s.ui.error(LeftOut(k, name, *fault));
      ++leftOut;
      ++skipped;
      continue;
    }
    if (in.keepNumbering && skipped > 0) {
      // Run only for the side effect of gen_id; the result is dropped. If the first two
      // registrations are passed over, the generator goes from 0 to 2, and the next value drawn
      // from it is 3. Those passed over at the very end do not move it.
      selectAll(*db, "select gen_id(gen_study_id, " + std::to_string(skipped) + ") from rdb$database");
      skipped = 0;
    }
    run.convert(*r);
  }
  // A cut-off record at the end is reported under the index after the last whole one and counts as
  // one registration left out.
  if (reader.incompleteBytes() > 0) {
    s.ui.error(LeftOut(reader.count(), "", IncompleteRecordFault(reader.incompleteBytes())));
    ++leftOut;
  }
  // run still refers to this database, so it must not be used from here on.
  db.reset();

  // The statistics files of the folder.
  s.ui.caption("Статистика");
  // Passed on as read, whereas the institution written to STUDY is trimmed.
  const std::string statInstitution = LegacyFolderReader(folder).institution();
  try {
    db.emplace(ConnectDatabase(s, file));
  } catch (const std::exception&) {
    return Stop(s, kNoDatabase);
  }
  TransferStatistics(s, *db, folder, statInstitution);
  // Reached after the statistics are transferred, so whatever could be stored is kept although the
  // operation reports failure.
  if (leftOut > 0) return Stop(s, "Не добавлено регистраций: " + std::to_string(leftOut));
  s.ui.message("Добавление завершено");
  return 0;
}

} // namespace q12::conv
