// The upload of new measurements: every sub-folder (named by its TimeID) of
// a measurements folder is registered, oldest first, as a study of the
// patient its description names, with its ECG rows, sound file and
// statistics row, but without analysis. As no analysis runs, the study gets
// no comment and no conclusion codes (none left over from another study).
// The answer lists, by local id, the study, source, patient and
// examination number of each measurement that carried a local id.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/BaseLog.h"
#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Q12ECG.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "service/backend/Base.h"
#include "service/backend/ListDocument.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/ProbeFiles.h"
#include "service/intake/StudyAttachments.h"
#include "service/intake/Upload.h"
#include "service/intake/tele_qxw_work.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace fs = std::filesystem;

namespace q12 {

// Takes two digits each at offsets 0, 2, 4, 6, 8 and 10 as day, month, year, hour, minute and
// second: "050324143000" gives 5 March 2024, 14:30:00. A pair that is short or not all digits is
// refused in two; a pair out of its range, such as month 13, makes encodeDateTime throw
// std::invalid_argument, which becomes the same TMyException.
plat::TDateTime GetDateTime(std::string_view Name) {
  const std::string name = plat::trimSpaces(Name);
  const auto two = [&](std::size_t at) {
    const std::string piece = at + 2 <= name.size() ? name.substr(at, 2) : std::string();
    if (piece.size() != 2 || piece.find_first_not_of("0123456789") != std::string::npos)
      throw TMyException(ErrorKind::BadInput, "GetDateTime", "'" + name + "' is not a valid date and time");
    return std::stoi(piece);
  };
  try {
    return plat::encodeDateTime({2000 + two(4), two(2), two(0), two(6), two(8), two(10), 0});
  } catch (const std::invalid_argument&) {
    throw TMyException(ErrorKind::BadInput, "GetDateTime", "'" + name + "' is not a valid date and time");
  }
}

namespace {

// One measurement folder of an upload registered without analysis.
TIDRecord AddECG(TFBase& base, std::string_view Folder) {
  // Upload lists rec only when its LocID is above 0, so a study without a local id is registered
  // but does not appear in the answer.
  TIDRecord rec;
  std::string path(Folder);
  std::replace(path.begin(), path.end(), '\\', '/');
  // The separator has to go before filename() is used: with a trailing one the last component of
  // the path is empty and timeId would be too.
  path = plat::excludeTrailingSep(path);
  const std::string timeId = fs::path(path).filename().string();
  path = plat::includeTrailingSep(path);
  plat::db::Database& db = base.MainDatabase();

  TObjectDescription object;
  plat::TDateTime inputTime = 0;
  GuardStep("addECG before FileExists " + path + "Data.bin", [&] {
    // The object's folder lies two levels up: for .../15/Measurements/050324143000/ the
    // description is read from .../15.
    object = ReadObjectDescription(fs::path(plat::excludeTrailingSep(path)).parent_path().parent_path().string());
    const TMeasurementInfo mi(path);
    Base::LastPatID = mi.ObjectID.empty() ? 0 : std::stoi(mi.ObjectID);
    inputTime = GetDateTime(timeId);
    // Must be set before TPatientInfo is built below, because its constructor derives the
    // patient's measurements folder from tele_qxw_path.
    tele_qxw_path = path;
  });
  std::int32_t registered = 0;
  if (FolderHasFile(path, "Data.bin")) {
    GuardStep("FileExists " + path + "Data.bin", [&] {
      TPatientInfo tp = GuardStep("addECG FileExists tpinfo " + path, [&] { return TPatientInfo(path); });
      // Without a patient name the folder is passed over: registered stays 0, so it gets no study,
      // no statistics row and no probe list.
      if (tp.Name.empty()) return;
      TPacientInfo& record = *base.Analysis().Pacient();
      GuardStep("addECG FileExists Vyru_DB", [&] {
        base.Analysis().NewRecord();
        record.DeleteDoctorDecision();
        CheckStorablePatientName(tp.Name);
        TakeDescription(record, tp, inputTime, TDescriptionFields::Card);
        if (tp.LocalID > 0) rec.LocID = tp.LocalID;
      });
      if (!Base::Q12ff) Base::Q12ff = std::make_unique<TQ12ECGObj>();
      TTeleSignal signal;
      GuardStep("addECG FileExists fs", [&] {
        std::istringstream in(ReadDataBinImage(FolderFile(path, "Data.bin")));
        LoadECGFromStream(in, plat::checkedCast<std::uint8_t>(tp.stroks), signal);
      });
      GuardStep("addECG FileExists chC", [&] { AssembleTeleECG(signal, tp, record, *Base::Q12ff); });
      std::int32_t existing = 0;
      GuardStep("addECG FileExists patol>0", [&] {
        // No analysis runs: no comment and no conclusion codes.
        record.SetComment("");
        record.FZaklu = Zaklu{};
        base.Analysis().SetLastNum(static_cast<std::int32_t>(record.PacientNum()));
        record.Source = object.Source;
        record.Domains = object.Domains;
        record.Consultant.clear();
        Base::SNRecord = true;
        // The steps below take the study from Base::StudyID as it stands after this call. A result
        // under 1 is what later makes AddStatInfo run.
        existing = record.SaveInfo(db, Base::PacientID, Base::SNRecord, Base::StudyID);
        Base::SNRecord = false;
        BaseLog::SaveToLog("TFBase.AddECG", "SaveInfo StudyID=" + std::to_string(Base::StudyID));
        if (rec.LocID > 0) {
          rec.GlobID = Base::StudyID;
          // The area in the answer is the source from the object's description, cut to 100
          // characters, not the area on the patient's card.
          rec.Area = plat::cutChars(object.Source, 100);
        }
      });
      GuardStep("addECG FileExists saveECG", [&] { SaveECG(base, record, *Base::Q12ff, false); });
      const std::int32_t study = Base::StudyID;
      GuardStep("addECG FileExists MesID", [&] {
        if (rec.LocID > 0) {
          rec.PatientID = base.GetPacID(study);
          rec.ExamNumber = base.getExaminationNumber(study);
        }
        base.SetMesID(study);
        registered = study;
        // Upload goes through this list once the last folder is done and calls SZ for the studies
        // that GetIndex finds.
        Base::StIDList.push_back(study);
        if (FolderHasFile(path, "data.wav")) saveWave(db, FolderFile(path, "data.wav"), study);
      });
      GuardStep("addECG FileExists stID<1", [&] {
        if (existing < 1) {
          std::array<std::uint8_t, 10> codes{};
          AddStatInfo(db, record.BirthYear(), record.Sex() == TSex::sMale, codes, record.Doctor(), record.Area(),
                      record.InputDate());
        }
      });
    });
  }
  // Only a study this call registered receives the folder's probe list.
  if (registered > 0 && FolderHasFile(path, "Probes.xml"))
    GuardStep("FileExists " + path + "Probes.xml",
              [&] { SaveProbesXML(db, FolderFile(path, "Probes.xml"), registered); });
  return rec;
}

} // namespace

// Works in three passes: collect and date the sub-folders, register them in order of time, then
// give each registered study empty result codes. The passes are linked by Base::StIDList, which
// AddECG fills, and Base::LastPatID, which it sets.
std::string Upload(TFBase& base, std::string_view Folder) {
  const std::string folder = plat::includeTrailingSep(std::string(Folder));
  struct TFileZag {
    std::string Name;
    plat::TDateTime DTCreate;
  };
  std::vector<TFileZag> list;
  std::error_code ec;
  // A folder that cannot be opened gives an iteration with no entries; its error stays in ec and
  // is thrown after the loop.
  for (const fs::directory_entry& e : fs::directory_iterator(plat::nativePath(folder), ec))
    if (e.is_directory(ec)) {
      const std::string name = plat::cutChars(e.path().filename().string(), 30);
      // A sub-folder whose name is no date and time ends the upload here, before any measurement
      // has been registered.
      list.push_back({name, GetDateTime(name)});
    }
  if (ec) throw TMyException(ErrorKind::Storage, "Upload", folder + ": " + ec.message());
  std::stable_sort(list.begin(), list.end(),
                   [](const TFileZag& a, const TFileZag& b) { return a.DTCreate < b.DTCreate; });
  // Studies left from an earlier call would otherwise get empty result codes in the last loop.
  Base::StIDList.clear();
  std::vector<TIDRecord> records;
  for (const TFileZag& f : list) {
    const TIDRecord r = GuardStep("AddECG " + folder + f.Name, [&] { return AddECG(base, folder + f.Name); });
    if (r.LocID > 0) records.push_back(r);
  }
  // Base::LastPatID now holds the object id of the last folder handled, that is, of the newest
  // measurement.
  Base::ForPacID = Base::LastPatID;
  GuardStep("GetListID " + std::to_string(Base::LastPatID), [&] { base.GetListID(Base::LastPatID); });
  for (const std::int32_t id : Base::StIDList) {
    // A study with a negative index gets no SZ call.
    const std::int32_t at = GuardStep("GetIndex " + std::to_string(id), [&] { return base.GetIndex(id); });
    // The registered studies carry no conclusion codes: nothing was analysed.
    if (at >= 0) GuardStep("sz " + std::to_string(id), [&] { base.SZ(id, TResultCodes{}); });
  }
  if (records.empty()) BaseLog::SaveToLog("upload", "result empty");
  return RegisteredList(records);
}

// The suffix is the local id and not the position: a record with LocID 7 and GlobID 1203 gives the
// element ID7 with the text 1203.
std::string RegisteredList(const std::vector<TIDRecord>& records) {
  if (records.empty()) return {};
  TListDocument doc(kReplyEncoding);
  for (const TIDRecord& r : records) {
    const std::string n = std::to_string(r.LocID);
    TListDocument::add(doc.root(), "ID" + n, std::to_string(r.GlobID));
    TListDocument::add(doc.root(), "AREA" + n, r.Area);
    TListDocument::add(doc.root(), "PATIENTID" + n, std::to_string(r.PatientID));
    TListDocument::add(doc.root(), "EXAMNUMBER" + n, std::to_string(r.ExamNumber));
  }
  return doc.text();
}

} // namespace q12
