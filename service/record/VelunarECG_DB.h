// Unit VelunarECG_DB: the back-end's analysis object TVelunarECG_DB (server
// build). It owns the two working study records, Pacient (the study under
// work) and Pacient4Di (the earlier study it is compared with), keeps the
// legacy record counter of pos.dta, the pick-list names of areas, doctors
// and diagnoses, and the six conclusion line lists that the reader of the
// engine's result.json fills and the protocol and conclusion operations read.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Glob.h"
#include "platform/Checked.h"
#include "platform/DateTime.h"
#include "service/record/PacientInfo.h"

namespace plat::db {
class Database;
}

namespace q12 {

// One line of a conclusion with the number of its text style: 0 a detail
// line under a finding, 1 a finding, 3 a header line; the series lines carry
// the style numbers of the engine's result.
struct TDecisionLine {
  std::string Text;
  std::int32_t Style = 0;
  friend bool operator==(const TDecisionLine&, const TDecisionLine&) = default;
};
using TDecisionLines = std::vector<TDecisionLine>;

// What the engine's result document gives of one analysis besides the
// conclusion lines: the measurement record, the cycle tables (R-peak
// positions, RR intervals in samples at 250 Hz, their counts in Cikl[1] and
// Cikl[2]), the urgency and codes and the code text. All zero or empty for
// what the document lacks.
struct TEngineResult {
  Tpar tpr{};
  plat::Arr2<std::int32_t, 1, 3, 1, 300> X6{};
  plat::Arr2<plat::I16, 1, 3, 0, 300> RR{};
  plat::Arr<plat::I16, 1, 3> Cikl{};
  Zaklu zu{};
  std::string EKCodes;
};

// Pick-list names of areas and doctors: 60 names of at most 13 characters.
using TNameList = plat::Arr<ShortStr<13>, 1, 60>;

class TVelunarECG_DB {
public:
  // Two new study records, empty line lists, the counter at 1.
  TVelunarECG_DB();
  ~TVelunarECG_DB();
  TVelunarECG_DB(const TVelunarECG_DB&) = delete;
  TVelunarECG_DB& operator=(const TVelunarECG_DB&) = delete;

  TPacientInfo* Pacient() const { return FPacient.get(); }
  TPacientInfo* Pacient4Di() const { return FPacient4Di.get(); }

  // True when the folder holds the database file Q12.fdb.
  static bool CheckDB(std::string_view folder);

  const std::string& DBPath() const { return FDBPath; }
  // A folder other than the current one becomes the data folder of the
  // object and of both study records; the counter is read from its pos.dta
  // when that holds a number within 1..DBSize, else it restarts at 1 with
  // today's date; OnChangeDB is raised.
  void SetDBPath(std::string_view folder);
  const std::string& USPath() const { return FUSPath; }
  void SetUSPath(std::string_view folder) { FUSPath = folder; }
  std::int32_t DBSize() const { return FDBSize; }
  void SetDBSize(std::int32_t size) { FDBSize = size; }
  const std::string& OwnerOrganization() const { return FOwnerOrganization; }

  // Legacy record counter.
  std::int32_t LastNum() const { return FPos.Posnom; }
  // A different number is stored and stamped with today's date.
  void SetLastNum(std::int32_t number);
  // The stored date, or today when it is no valid date.
  plat::TDateTime LastNumDate() const;
  // Writes the counter as the one record of pos.dta in the data folder;
  // a file that cannot be written is not reported.
  void SaveLastNum() const;
  // The next record number (LastNum + 1, 1 beyond DBSize) becomes Pacient's
  // study number and Pacient's patient data are cleared.
  void NewRecord();
  // Today's day, month and year.
  std::int16_t Day() const;
  std::int16_t Month() const;
  std::int16_t Year() const;

  // Pick lists: the first 60 areas and doctors by name, the 22 built-in
  // diagnoses (numbered 1..22) and up to 22 database diagnoses by name
  // (numbered 24 on). Database errors pass to the caller; lists read before
  // the failing query keep their new content.
  void LoadLists(plat::db::Database& db);
  const TNameList& Areas() const { return FAreas; }
  const TNameList& Doctors() const { return FDoctors; }
  const Tdia& StdDiagns() const { return FStdDiagns; }
  const Tdia& Diagns() const { return FDiagns; }

  // Reads the engine's result document (the bytes of result.json): the
  // conclusion lines into the line lists, the base study of a comparison
  // into FBase->BaseECGID, and the rest as the answer. The answer is also
  // published where the process-wide readers take it (the protocol, the
  // request builder, the work form, the packages): tpr, the cycle tables X6,
  // RR and Cikl, zu and Base::EKCodes. Every call first empties the lists
  // and clears those tables, so nothing of an earlier analysis stays; a text
  // that is not JSON (the engine's failure texts) leaves them so and
  // answers none. std::runtime_error for JSON that is not an object, a
  // member of the wrong kind or a value that does not convert; the lines
  // read before the failure stay, the tables stay cleared.
  std::optional<TEngineResult> ReadDecisionFromJSON(const std::vector<std::uint8_t>& Data);
  // The same, answering whether the text was an analysis.
  bool LoadDecisionFromJSON(const std::vector<std::uint8_t>& Data) { return ReadDecisionFromJSON(Data).has_value(); }

  // Raised after the data folder changed.
  std::function<void(TVelunarECG_DB&)> OnChangeDB;

  // Position in Base::StudyList of the first study of the engine request
  // built last: the request builder records it, and the result reader
  // counts the base comparison's number ("num", from 1) from it.
  std::size_t RequestFirstStudy = 0;

  // Conclusion line lists: main conclusion, comparison with the previous
  // ECG, recommendations, series conclusion and tactics, comparison with
  // the base ECG, and a list filled by no reader here.
  TDecisionLines DMain, DDin, DRecom, DTakt, DBaseDin, DTaktAfter;

private:
  std::int32_t FDBSize = 0;
  std::string FDBPath;
  std::unique_ptr<TPacientInfo> FPacient;
  std::unique_ptr<TPacientInfo> FPacient4Di;
  Tpos FPos{};
  TNameList FAreas{};
  TNameList FDoctors{};
  Tdia FStdDiagns{};
  Tdia FDiagns{};
  std::string FOwnerOrganization;
  std::string FUSPath;
};

} // namespace q12
