// Creation of a long-term recording: its study row and measurement folder
// with the description files, the continuation folder of a recording that
// has filled a day, and the readers of a measurement description file.
#include "service/holter/HolterMeasurement.h"

#include <exception>
#include <filesystem>
#include <stdexcept>

#include "core/Glob_bd.h"
#include "core/unitMyException.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "platform/Xml.h"
#include "service/backend/Base.h"
#include "service/holter/HolterData.h"

namespace q12 {

namespace Base {
// IsLongTermMeasurement stores the FILENAME text here; a description without that element leaves
// the earlier value in place.
std::string sparcFileName;
} // namespace Base

namespace holter {

namespace fs = std::filesystem;

// Splits the text into six two-digit numbers and range-checks them before encoding: "150324093005"
// gives day 15, month 3, year 2024, 09:30:05. Malformed text gives nullopt, not an exception, so
// callers choose their own error.
std::optional<plat::TDateTime> timeOfTimeId(std::string_view id) {
  // The length must be settled first, because two() reads up to id[11] without a bounds check.
  if (id.size() != 12) return std::nullopt;
  for (char c : id)
    if (c < '0' || c > '9') return std::nullopt;
  const auto two = [&](std::size_t at) { return (id[at] - '0') * 10 + (id[at + 1] - '0'); };
  const int day = two(0), month = two(2), year = 2000 + two(4), hour = two(6), minute = two(8), second = two(10);
  // The month has to be checked before it is used as an index: kDays[month - 1] is valid for 1 to
  // 12 alone.
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // February counts 29 days here, and the leap test below takes the 29th away in common years:
  // "290224..." passes, "290223..." is refused.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
  return plat::encodeDateTime({year, month, day, hour, minute, second, 0});
}

// For ".../Objects/17/X/150324093005.2" the result is MainDirName "150324093005", Portion "2" and
// Measurements ".../Objects/17/Measurements/". The name of the middle folder plays no part, and
// nothing here checks that the main name is a TimeID.
TRecordingNames recordingNames(std::string_view fragmentFolder) {
  const std::string path = plat::excludeTrailingSep(plat::nativePath(fragmentFolder));
  const std::string last = plat::extractFileName(path);
  TRecordingNames n;
  // The first point splits the name, so a second one would stay in Portion. Without a point, find
  // gives npos and substr(0, npos) keeps the whole name.
  const std::size_t dot = last.find('.');
  n.MainDirName = last.substr(0, dot);
  if (dot != std::string::npos) n.Portion = last.substr(dot + 1);
  n.Measurements = plat::includeTrailingSep(plat::extractFileDir(plat::extractFileDir(path))) + "Measurements/";
  return n;
}

// Returned without a trailing separator; CheckMeasurement appends "/Measurements/" itself.
std::string objectFolder(std::int32_t patientId) {
  return plat::includeTrailingSep(plat::nativePath(DataPath)) + "Objects/" + std::to_string(patientId);
}

std::string currentDirName(const fs::path& mainFolder, const std::string& mainDirName) {
  const std::string dir =
      plat::IniFile(plat::fileInFolder(mainFolder, "Pacient.dta")).readString("Common", "DirName", "");
  // The fallback name is returned unchecked, while a DirName from the file must pass timeOfTimeId.
  // That is why CreateNewHolterDir tests the result once more.
  if (dir.empty()) return mainDirName;
  if (!timeOfTimeId(dir))
    throw TMyException(ErrorKind::BadInput, "Pacient.dta",
                       "DirName '" + dir + "' не является именем папки длительной записи: " +
                           plat::fileInFolder(mainFolder, "Pacient.dta").string());
  return dir;
}

namespace {

// The children of the description's root element, by upper-cased name.
template <class F>
void walkDescription(std::string_view FName, F&& visit) {
  // The size limit is passed to the read, so it applies before the bytes reach the parser.
  const std::string bytes = plat::readInputFile(plat::nativePath(FName), kDescriptionBytes);
  plat::xml::ParseResult parsed = plat::xml::parse(bytes.data(), bytes.size());
  if (!parsed.doc) throw TMyException(ErrorKind::BadInput, "DATA.xml", std::string(FName) + ": " + parsed.error);
  // Goes through direct children in document order, so for a repeated element the visitor's last
  // assignment wins. The nodes belong to parsed and die with it on return; a visitor must copy the
  // text it wants to keep.
  for (xmlNode* n = xmlDocGetRootElement(parsed.doc.get())->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) visit(n, plat::xml::upperName(n));
}

// Copies a description file when the folder has it (its name in any letter case).
void copyOver(const fs::path& from, const fs::path& to) {
  const fs::path source = plat::resolveCase(from.string());
  // A missing source is skipped silently, so the caller cannot tell from the return whether a file
  // was copied.
  if (fs::exists(source)) plat::copyFileAtomic(source, to);
}

} // namespace

} // namespace holter

std::int32_t holter::IsLongTermMeasurement(std::string_view FName, std::int32_t& objectId) {
  // Reset before the file is opened, so a failed read or a description without OBJECT/ID cannot
  // leave the caller's old number behind.
  objectId = 0;
  std::int32_t type = 0;
  GuardStep("IsLongTermMeasurement", [&] {
    holter::walkDescription(FName, [&](xmlNode* n, const std::string& name) {
      // ID sits one level below OBJECT, and walkDescription visits the root's children alone,
      // hence the inner loop over the children of OBJECT.
      if (name == "TYPE") type = plat::xml::decimalOf(plat::xml::textOf(n), "TYPE");
      else if (name == "FILENAME") Base::sparcFileName = plat::xml::textOf(n);
      else if (name == "OBJECT")
        for (xmlNode* c = n->children; c; c = c->next)
          if (c->type == XML_ELEMENT_NODE && plat::xml::upperName(c) == "ID")
            objectId = plat::xml::decimalOf(plat::xml::textOf(c), "OBJECT/ID");
    });
  });
  return type;
}

bool holter::IsFragmentMeasurement(std::string_view FName) {
  bool fragment = false;
  GuardStep("IsFragmentMeasurement", [&] {
    holter::walkDescription(FName, [&](xmlNode* n, const std::string& name) {
      if (name != "PORTIONNUMBER") return;
      // The number is not kept. Converting it before the flag is set means that an exception from
      // the conversion leaves the flag unset.
      plat::xml::decimalOf(plat::xml::textOf(n), "PORTIONNUMBER");
      fragment = true;
    });
  });
  return fragment;
}

// Clearing first makes an absent element give an empty number instead of the caller's earlier
// text.
void holter::GetOperatorPhoneNumber(std::string_view FName, std::string& OpPhNumber) {
  OpPhNumber.clear();
  holter::walkDescription(FName, [&](xmlNode* n, const std::string& name) {
    if (name == "OPERATORPHONENUMBER") OpPhNumber = plat::xml::textOf(n);
  });
}

// The source of the failures of CheckMeasurement itself.
constexpr std::string_view kCheck = "CheckMeasurement";

// Finds or inserts the study by patient and TimeID, then writes the description files in either
// case. A second call for the same recording therefore reuses its row and folder but writes the
// patient data and descriptors again.
std::int32_t holter::CheckMeasurement(TFBase& base, std::int32_t PatientID, std::int32_t, double MeasurementTimeID,
                                      std::int32_t MeasurementFormat) {
  namespace fs = std::filesystem;
  // A recording belongs to a patient of the database: no study row or
  // folder is made for an id that names none.
  if (!base.PatientExists(PatientID))
    throw TMyException(ErrorKind::NotFound, kCheck, "Пациент № " + std::to_string(PatientID) + " не найден");
  // Object folder and its Measurements folder, made inside the data folder
  // only: a link planted on the way out of it is refused, never followed.
  const std::string object = holter::objectFolder(PatientID);
  const fs::path root = plat::nativePath(DataPath);
  try {
    plat::folderInside(root, object, true);
  } catch (const std::exception& e) {
    // The refusal of a path outside the data folder is recognised by its message text and passed
    // on unchanged; other failures become the "not created" message. Rewording that text in
    // folderInside would break the distinction.
    if (std::string_view(e.what()).find(" lies outside ") != std::string_view::npos) throw;
    throw TMyException(kCheck, "Каталог " + plat::includeTrailingSep(plat::nativePath(DataPath)) + "Objects/" +
                                   std::to_string(PatientID) + " не создан!");
  }
  // One string serves as folder name and as study.refer, which ties the row to its folder.
  const std::string timeId = Base::TimeID(MeasurementTimeID);
  const fs::path folder = object + "/Measurements/" + timeId;
  plat::folderInside(root, folder, true);

  // Runs in a transaction of its own on each call, so the call after the insert can see the
  // committed row. Should several rows match, the lowest id is taken.
  const auto lookup = [&]() -> std::optional<std::int32_t> {
    plat::db::Transaction tr(base.MainDatabase(), true);
    plat::db::Statement q(tr, "select id from study where pacient_id=:p and refer=:r and holtertype=1 order by id");
    q.set("p", PatientID).set("r", timeId);
    std::optional<std::int32_t> id;
    if (q.fetch()) id = static_cast<std::int32_t>(q.row().asInt(0));
    q.close();
    tr.commit();
    return id;
  };
  // Formats 2 and 4 give apmflag 1, FreqMult 4, APMFlag 1 and a kd1 key; other formats give 0, 1,
  // 0 and no kd1.
  const bool fastFormat = MeasurementFormat == 2 || MeasurementFormat == 4;
  std::optional<std::int32_t> id = lookup();
  if (!id) {
    // The procedure name is joined into the SQL because a name cannot be a bound parameter; the
    // two callers below pass literals. No row or a null out_id leaves v as constructed, and that
    // value is bound to the insert.
    const auto procedureId = [&](std::string_view procedure) -> plat::db::Value {
      plat::db::Transaction tr(base.MainDatabase());
      plat::db::Statement q(tr, "select out_id from " + std::string(procedure) + "(:n)");
      q.set("n", "");
      plat::db::Value v;
      if (q.fetch() && !q.row().isNull(0)) v = plat::db::Value(q.row().asInt(0));
      q.close();
      tr.commit();
      return v;
    };
    // Both ids are fetched in transactions that are committed before the insert begins, so a
    // failing insert does not undo them.
    const plat::db::Value doctor = procedureId("GET_Doctor_ID");
    const plat::db::Value medsister = procedureId("GET_Medsister_ID");
    GuardStep("TcoZOROzuriv.ProcessMeasurementFolder insert study", [&] {
      try {
        plat::db::Transaction tr(base.MainDatabase());
        plat::db::Statement q(tr,
                              "insert into study (id, pacient_id, refer, holtertype, inputdatetime, otvkol, number, "
                              "dlit, apmflag, monitorad, regnum, dni, comment, source, domains, doctor_id, "
                              "medsister_id) values (:id, :p, :r, 1, :t, 4, 1, 1, :apm, 0, 0, 0, '', '', '', :d, :m)");
        // The id goes in as null, so the new number is unknown here and has to be read back by
        // lookup().
        q.setNull("id").set("p", PatientID).set("r", timeId).setDays("t", MeasurementTimeID);
        q.set("apm", fastFormat ? 1 : 0).bind("d", doctor).bind("m", medsister);
        q.execute();
        tr.commit();
      } catch (const std::exception& e) {
        // The database's failure stays the cause (its kind tells the
        // client what went wrong, its text is for the error log only).
        std::throw_with_nested(std::runtime_error(std::string(e.what()) + " " + timeId + "  0"));
      }
    });
    id = lookup();
    // Stops before the empty optional would be dereferenced below.
    if (!id) throw TMyException(kCheck, "the study of recording " + timeId + " was not stored");
  }
  // Must precede the descriptor: uid.ID_ECG and the return value are both read back through MesID.
  base.SetMesID(*id);

  // Patient data into Pacient.dta.
  std::string fio;
  std::int32_t gender = 0;
  plat::TDateTime birth = 0;
  {
    plat::db::Transaction tr(base.MainDatabase(), true);
    plat::db::Statement q(tr, "select fam, name, pname, gender, birth_date from pacient where id=:id");
    q.set("id", PatientID);
    if (q.fetch()) {
      const plat::db::Row& r = q.row();
      // Trimming removes the blank left at an end when the first or last part is empty: "A" + " "
      // + "B" + " " + "" becomes "A B".
      fio = plat::trimSpaces(r.asText("fam") + " " + r.asText("name") + " " + r.asText("pname"));
      gender = r.isNull("gender") ? 0 : static_cast<std::int32_t>(r.asInt("gender"));
      birth = r.isNull("birth_date") ? 0 : r.asDays("birth_date");
    }
    q.close();
    tr.commit();
  }
  plat::IniFile ini(plat::fileInFolder(folder, "Pacient.dta"));
  ini.writeString("Police", "Fam", fio);
  ini.writeInteger("Police", "Gender", gender);
  ini.writeString("Police", "BirthDate", plat::dateToStr(birth));
  ini.writeInteger("Common", "LeadsCount", 4);
  ini.writeInteger("Common", "FreqMult", fastFormat ? 4 : 1);
  ini.writeInteger("Common", "APMFlag", fastFormat ? 1 : 0);
  // For other formats the key is not touched, so one already in the file stays.
  if (fastFormat) ini.writeInteger("Common", "kd1", 21);
  ini.writeInteger("Common", "RegistratorType", 11);
  ini.writeInteger("Common", "QXWHolter", 0);

  // Adds the file's path to the message of a failed write, which would otherwise not have to say
  // which file it was.
  const auto written = [&](const fs::path& file, auto&& write) {
    try {
      write();
    } catch (const std::exception& e) {
      throw TMyException("CheckCreateMeasurement ", std::string(e.what()) + " " + file.string());
    }
  };
  TECG_Unique_Descriptor uid{};
  uid.ID_Medical_Institution = 1;
  uid.ID_ECG = base.MesID();
  uid.DateTime_Of_Entry = MeasurementTimeID;
  written(plat::fileInFolder(folder, "uid.dta"),
          [&] { holter::writeRecord(plat::fileInFolder(folder, "uid.dta"), uid); });
  Holter ho{};
  // Hour and minute alone go into the record: a start at 09:30:05 is stored as 9 and 30.
  const plat::DateTimeParts start = plat::decodeDateTime(MeasurementTimeID);
  ho.cas_h = static_cast<plat::U8>(start.hour);
  ho.min_h = static_cast<plat::U8>(start.minute);
  ho.j_e = 1;
  written(plat::fileInFolder(folder, "hol.dta"),
          [&] { holter::writeRecord(plat::fileInFolder(folder, "hol.dta"), ho); });
  const std::array<std::uint8_t, 12> xotv{};
  written(plat::fileInFolder(folder, "xotv.dta"),
          [&] { holter::writeRecord(plat::fileInFolder(folder, "xotv.dta"), xotv); });
  return base.MesID();
}

// Moves the folder now receiving the recording on by a day: with DirName "160324093005" the new
// name is "170324093005". The main folder's DirName is not changed here, so a repeated call yields
// the same name until it is updated elsewhere.
void holter::CreateNewHolterDir(std::string_view FragmFolder, std::string& NewDirName) {
  namespace fs = std::filesystem;
  const holter::TRecordingNames names = holter::recordingNames(FragmFolder);
  const fs::path w = names.Measurements;
  const plat::IniFile mainIni(plat::fileInFolder(w / names.MainDirName, "Pacient.dta"));
  const std::string dirName = holter::currentDirName(w / names.MainDirName, names.MainDirName);
  const std::int32_t predMeasurementId = mainIni.readInteger("DB", "MeasurementID", 0);
  const std::optional<plat::TDateTime> current = holter::timeOfTimeId(dirName);
  if (!current)
    throw TMyException(ErrorKind::BadInput, "CreateNewHolterDir",
                       "'" + dirName + "' не является именем папки длительной записи");
  // A TDateTime counts days, so adding 1 keeps the time of day and carries over month ends:
  // "310124093005" becomes "010224093005".
  NewDirName = Base::TimeID(*current + 1);
  const fs::path from = w / dirName, to = w / NewDirName;
  // NewDirName is already set, so the caller gets the name of an existing folder, whose files and
  // uidECG stay as they are.
  if (fs::exists(to)) return;
  plat::folderInside(plat::nativePath(DataPath), to, true);
  for (const char* file : {"data.xml", "xotv.dta", "Pacient.dta"}) holter::copyOver(from / file, to / file);
  // The continuation's descriptor comes from the folder's own uid.dta; a
  // folder without one gets a descriptor of its own recording (the
  // continuation's start), never the shared record of another recording.
  if (fs::exists(plat::fileInFolder(from, "uid.dta"))) {
    holter::copyOver(plat::fileInFolder(from, "uid.dta"), plat::fileInFolder(to, "uid.dta"));
    uidECG = holter::readRecord<TECG_Unique_Descriptor>(plat::fileInFolder(from, "uid.dta"));
    // The same one-day shift as in the folder's name. uidECG is not a local variable, so the
    // shifted descriptor remains in it after the return.
    uidECG.DateTime_Of_Entry = uidECG.DateTime_Of_Entry + 1;
  } else {
    uidECG = TECG_Unique_Descriptor{};
    uidECG.ID_ECG = 1;
    uidECG.DateTime_Of_Entry = *current + 1;
  }
  holter::writeRecord(plat::fileInFolder(to, "uid.dta"), uidECG);
  // Has to follow the copying above, since Pacient.dta copied later would replace these keys. Both
  // keys refer to the main recording, even when the files came from a later continuation.
  plat::IniFile ini(plat::fileInFolder(to, "Pacient.dta"));
  ini.writeString("Common", "PredDirName", names.MainDirName);
  ini.writeInteger("DB", "PredMeasurementID", predMeasurementId);
}

} // namespace q12
