/*
 * Moves studies, patients and ECG rows between two Firebird databases by calling stored procedures
 * and comparing what is already there. Insert parameters are paired by name against a fixed list
 * of each procedure's inputs, so callers hand over only the values they have. Ids differ between
 * databases, so a reference goes from source id to name and from name to target id. A caller finds
 * or inserts the patient, tests for a duplicate study, inserts the study and then copies its ECG
 * rows, because each step needs the id the previous one returned. Nothing is kept between calls
 * except the constant list.
 */
#include "tools/converter/CopySteps.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/RowMapping.h"

namespace q12::conv {

namespace {

// The inputs of the insert procedures, in their declared order.
const std::map<std::string, std::vector<std::string>, std::less<>> kInputs = {
    {"INSPACIENT",
     {"FAM", "NAME", "PNAME", "INSURANCE_COMPANY", "MIP_SERIA", "MIP_NUM", "MIP_ID_NUM", "BIRTH_DATE",
      "ONLY_BIRTH_YEAR", "GENDER", "ADDRESS", "WORK_PLACE", "INSURANCE_CONTRACT", "KONS", "KD", "ZONE", "CARD", "VES",
      "PASSWRD"}},
    {"INSSTUDY",
     {"PACIENT_ID",
      "CLINIC_ID",
      "INPUTDATETIME",
      "CASEHISTORYNUM",
      "KONS",
      "ADS",
      "ADD1",
      "APMFLAG",
      "HEARTPACEMAKERTYPE",
      "SINCFLAG",
      "CONSULTANT_ID",
      "MEDSISTER_ID",
      "OTDEL_ID",
      "AREA_ID",
      "DOCTOR_ID",
      "VES",
      "ROST",
      "DNI",
      "COMMENT",
      "CITO",
      "DECISION",
      "MEDIK",
      "KD",
      "ZAKL",
      "INSTITUTION",
      "SEND",
      "SENDINGN",
      "WAV",
      "WHEREDATE",
      "FROMIP",
      "CONS",
      "IDFROM",
      "Z1",
      "Z2",
      "Z3",
      "Z4",
      "Z5",
      "Z6",
      "Z7",
      "Z8",
      "Z9",
      "Z10",
      "TPR",
      "RR",
      "X6",
      "CIKL1",
      "CIKL2",
      "ANAM1",
      "ANAM2",
      "DOCTORCODE",
      "DOCTORCODE2",
      "TAKT",
      "CITOCOMMENT",
      "SOURCE",
      "DOMAINS",
      "OPERATORID",
      "OPERATORPHONENUMBER",
      "CONSULTING",
      "ANKETA"}},
    {"INSECG",
     {"STUDY_ID", "TEST_ID", "TYPE1", "INPUTDATETIME", "LEADS_COUNT", "STROK", "LEADS", "LENGHTSEC", "FREQUENCY",
      "AMPLITUDE", "ELECTRODESCONTROL", "NEB", "COMMENT", "ECGDATA", "QRSCOUNT", "QRSDATA", "VISLEAD"}},
};

constexpr std::size_t kCompared = 28130;  // 10 blocks of 2,813 bytes, a legacy ECG record

} // namespace

// The limit of 13 in the loop counts FAM to INSURANCE_CONTRACT in kInputs, so inserting or moving
// an entry in that list changes what is read here. Each of these names must also be a column of
// the row passed in. KONS, KD, ZONE, CARD, VES and PASSWRD lie past the limit and are left to the
// caller.
Params PatientValues(const Row& p) {
  // The inputs of INSPACIENT up to INSURANCE_CONTRACT are columns of the same names.
  const auto& inputs = kInputs.find("INSPACIENT")->second;
  Params out;
  for (std::size_t i = 0; i < 13; ++i) out.emplace_back(inputs[i], p.value(p.index(inputs[i])));
  return out;
}

// The procedure name must be a key of kInputs, because the result of the search is used directly.
// Returns 0 when the procedure gives no row.
std::int64_t CallInsert(Database& db, std::string_view procedure, const Params& params) {
  const auto& inputs = kInputs.find(procedure)->second;
  std::string sql = "select out_id from " + std::string(procedure) + " (";
  // Firebird takes procedure inputs by position, so every input is written as a placeholder in
  // declared order, whichever of them the caller supplies. For INSECG the text starts "select
  // out_id from INSECG (:STUDY_ID, :TEST_ID, :TYPE1".
  for (std::size_t i = 0; i < inputs.size(); ++i) sql += (i ? ", :" : ":") + inputs[i];
  sql += ")";
  const auto row = selectFirst(db, sql, params);
  return row ? row->asInt(std::size_t{0}) : 0;
}

// The matching rule itself sits in the database procedure; this only passes the five identifying
// fields and reads the first output column. Callers take a result above 0 as a found patient.
std::int64_t FindPatient(Database& target, const Row& p) {
  const auto row = selectFirst(target,
                               "execute procedure CHECK_PACIENT_EXISTS (:IN_FAM, :IN_NAME, :IN_PNAME, :IN_GENDER, "
                               ":IN_BIRTH_DATE)",
                               {{"IN_FAM", p.value(p.index("fam"))},
                                {"IN_NAME", p.value(p.index("name"))},
                                {"IN_PNAME", p.value(p.index("pname"))},
                                {"IN_GENDER", p.value(p.index("gender"))},
                                {"IN_BIRTH_DATE", p.value(p.index("birth_date"))}});
  return row ? row->asInt(std::size_t{0}) : 0;
}

std::int64_t LookupId(Database& db, std::string_view procedure, const std::string& name) {
  const auto row =
      selectFirst(db, "select out_id from " + std::string(procedure) + " (:IN_NAME)", {{"IN_NAME", Text(name)}});
  return row ? row->asInt(std::size_t{0}) : 0;
}

// Table and key are joined into the statement because SQL cannot bind identifiers, so they have to
// be fixed names from the code. Only the id travels as a parameter.
std::string SourceName(Database& source, std::string_view table, const Value& id, std::string_view key) {
  if (std::holds_alternative<std::monostate>(id)) return {};
  const auto row = selectFirst(
      source, "select name from " + std::string(table) + " where " + std::string(key) + " = :id", {{"id", id}});
  return row ? row->asText(std::size_t{0}) : std::string();
}

// A NULL or dangling source reference still reaches the target procedure, with an empty name, so
// the procedure decides which id that gives.
std::int64_t TranslateReference(Database& source, Database& target, std::string_view table, const Value& id,
                                std::string_view procedure) {
  return LookupId(target, procedure, SourceName(source, table, id));
}

Bytes TranslateDiagnoses(Database& source, Database& target, const Bytes& kd) {
  // The value is brought to exactly 10 bytes before decoding: 14 bytes lose the last 4, and 3
  // bytes gain 7 zeros.
  Bytes out(kd.begin(), kd.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(kd.size(), 10)));
  out.resize(10, 0);
  kdArray codes = KDFromBytes(out);
  for (long i = 1; i <= 2; ++i) {
    // Codes up to 22 are kept as they are, without a query in either database. A higher code, say
    // 40, is looked up by kd in the source table diagn, and the id found for its name in the
    // target replaces it.
    if (codes[i] <= 22) continue;
    const std::string name = SourceName(source, "diagn", Int(codes[i]), "kd");
    codes[i] = static_cast<std::uint16_t>(LookupId(target, "get_diagn_id", name));
  }
  const Bytes words = KDToBytes(codes);
  // Two 16-bit codes take 4 bytes, so only the translated pair is written back; bytes 4 to 9 keep
  // the source content.
  std::copy_n(words.begin(), 4, out.begin());
  return out;
}

// The type column is put in double quotes, which makes its name case sensitive in Firebird, so it
// must be given in capitals. The order by id makes "first" repeatable, which the duplicate test
// relies on.
Bytes FirstMainEcg(Database& db, std::int64_t study, std::string_view typeColumn) {
  const auto row = selectFirst(db,
                               "select first 1 ecgdata from ecg where study_id = :s and \"" + std::string(typeColumn) +
                                   "\" in (0, 13) order by id",
                               {{"s", Int(study)}});
  return row ? row->asBytes(std::size_t{0}) : Bytes{};
}

// Asks Firebird's system table of columns, so no row of ECG has to exist.
std::string EcgTypeColumn(Database& db) {
  const auto row = selectFirst(db,
                               "select first 1 1 from rdb$relation_fields where rdb$relation_name = 'ECG' and "
                               "rdb$field_name = 'ECGTYPE'");
  return row ? "ECGTYPE" : "TYPE";
}

// Bytes beyond the limit are ignored: lengths 30,000 and 28,130 can agree, while 28,129 and 28,130
// never do. The lengths are tested first, which keeps the comparison from running past the end of
// b. Two empty values agree.
bool SameMainEcg(const Bytes& a, const Bytes& b) {
  const std::size_t la = std::min(a.size(), kCompared), lb = std::min(b.size(), kCompared);
  return la == lb && std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(la), b.begin());
}

std::optional<std::int64_t> DuplicateStudy(Database& source, Database& target, std::int64_t sourceStudy,
                                           std::int64_t patient, const Value& inputDateTime,
                                           const std::string& targetTypeColumn) {
  const auto candidates = selectAll(target, "select id from study where pacient_id = :p and inputdatetime = :t",
                                    {{"p", Int(patient)}, {"t", inputDateTime}});
  // Leaving here saves reading the source ECG, which is needed only when some target study shares
  // patient and time. A NULL time ends here too, since "=" never matches NULL in SQL.
  if (candidates.empty()) return std::nullopt;
  // The source is read through the default column "TYPE"; only the target's column name may vary.
  const Bytes mine = FirstMainEcg(source, sourceStudy);
  for (const Row& c : candidates) {
    const std::int64_t id = c.asInt(std::size_t{0});
    if (SameMainEcg(FirstMainEcg(target, id, targetTypeColumn), mine)) return id;
  }
  return std::nullopt;
}

// The target study must exist already, since its id goes into each inserted row. Rows are copied
// in id order, the same order FirstMainEcg uses to choose a study's first main ECG.
void CopyEcgs(Database& source, Database& target, std::int64_t sourceStudy, std::int64_t targetStudy) {
  const auto ecgs =
      selectAll(source,
                "select id, \"TYPE\", inputdatetime, leads_count, strok, leads, lenghtsec, frequency, "
                "electrodescontrol, neb, comment, ecgdata, qrscount, qrsdata from ecg where study_id = :s "
                "order by id",
                {{"s", Int(sourceStudy)}});
  for (const Row& e : ecgs) {
    const auto v = [&](std::string_view c) { return e.value(e.index(c)); };
    // The source column TYPE goes to the input TYPE1. TEST_ID, AMPLITUDE and VISLEAD are not
    // supplied. The returned id is kept for the attached files.
    const std::int64_t id = CallInsert(target, "INSECG",
                                       {{"STUDY_ID", Int(targetStudy)},
                                        {"TYPE1", v("TYPE")},
                                        {"INPUTDATETIME", v("inputdatetime")},
                                        {"LEADS_COUNT", v("leads_count")},
                                        {"STROK", v("strok")},
                                        {"LEADS", v("leads")},
                                        {"LENGHTSEC", v("lenghtsec")},
                                        {"FREQUENCY", v("frequency")},
                                        {"ELECTRODESCONTROL", v("electrodescontrol")},
                                        {"NEB", v("neb")},
                                        {"COMMENT", v("comment")},
                                        {"ECGDATA", v("ecgdata")},
                                        {"QRSCOUNT", v("qrscount")},
                                        {"QRSDATA", v("qrsdata")}});
    // Files are found by the source ECG id but stored under the new target id, so the ECG row has
    // to be inserted first. The values are read by position and must follow the order of this
    // select.
    const auto files = selectAll(source, "select filename, filedata, filesize from tmpfiles where id_ecg = :e",
                                 {{"e", Int(e.asInt("id"))}});
    for (const Row& f : files)
      plat::db::execute(
          target,
          "insert into tmpfiles (id_ecg,filename,filedata,filesize) values (:id_ecg,:filename,:filedata,:filesize)",
          {{"id_ecg", Int(id)}, {"filename", f.value(0)}, {"filedata", f.value(1)}, {"filesize", f.value(2)}});
  }
}

} // namespace q12::conv
