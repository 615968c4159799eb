/*
 * Looks up an operation by code or name, fills in its default folders and runs it with a uniform
 * result code. FindOperation picks a row of the table, ApplyFolderDefaults adjusts the input by
 * that row, and RunOperation then switches on the global OperationCode, so the global must be set
 * before the run. Handlers report expected failures through Stop, while exceptions end in
 * RunOperation. The copy settings are separate from this path: a key list and a field list in
 * matching order link the options.ini keys to the struct.
 */
#include "tools/converter/Launcher.h"

#include <exception>
#include <filesystem>

#include "platform/Cp1251.h"
#include "platform/IniFile.h"
#include "platform/Path.h"

namespace q12::conv {

// Zero is neither in the table nor a case of Dispatch, so a run before a choice is made ends in
// the unknown-operation message with result 1.
int OperationCode = 0;

// The vector is built on the first call and never changed afterwards, so the pointers
// FindOperation returns stay valid. The captions are views of string literals.
const std::vector<OperationInfo>& Operations() {
  static const std::vector<OperationInfo> ops = {
      {3, "correct", "Корректировка структуры базы", "Корректировка структуры базы", false, true, 'T'},
      {1, "import", "Перевод (добавление) ЭКГ из старой БД в новую", "Добавление ЭКГ из старой БД в новую", true, true,
       'T'},
      {4, "merge-doctors", "Объединение одинаковых врачей", "Объединение врачей", false, true, 'T'},
      {5, "merge-areas", "Объединение одинаковых участков", "Объединение участков", false, true, 'T'},
      {6, "merge-archives", "Объединение архивов", "Объединение архивов", true, true, 'T'},
      {7, "export-diagnoses", "Считать диагнозы из базы в файл", "Считать диагнозы из базы в файл", true, true, 'F'},
      {8, "export-doctors", "Считать врачей из базы в файл", "Считать врачей из базы в файл", true, true, 'F'},
      {9, "export-areas", "Считать участки из базы в файл", "Считать участки из базы в файл", true, true, 'F'},
      {10, "import-diagnoses", "Записать диагнозы из файла в базу", "Записать дагнозы из файла в базу", true, true,
       'T'},
      {11, "import-doctors", "Записать врачей из файла в базу", "Записать врачей из файла в базу", true, true, 'T'},
      {12, "import-areas", "Записать участки из файла в базу", "Записать участки из файла в базу", true, true, 'T'},
      {2, "export", "Перевод новой базы в старую", "Перевод новой базы в старую", true, true, 'F'},
      {13, "all-sent", "Все отправленные", "Все отправленные", false, true, 'T'},
      {14, "all-unsent", "Все неотправленные", "Все неотправленные", false, true, 'T'},
      {15, "merge-patients", "Объединение одинаковых пациентов", "Объединение одинаковых пациентов", false, true, 'T'},
      {16, "compare", "Сравнение баз исходной и серверной", "Сравнение баз", true, true, 0},
      {17, "compare-correct", "Сравнение баз исходной и серверной с корректировкой", "Сравнение баз с корректировкой",
       true, true, 0},
      {18, "city-archive", "Копирование в городской архив", "Копирование в городской архив", true, false, 0},
      {19, "domains", "Получить домены", "Получение доменов (из ZOROzuriv\\DATA)", true, false, 0},
      {20, "copy-version", "Копирование ЭКГ из БД версии 12.35х в БД версии 12.4хх",
       "Копирование ЭКГ из БД версии 12.35х в БД версии 12.4хх", true, true, 'T'},
  };
  return ops;
}

// Names must match exactly, in lower case, and codes are compared as decimal text: "4" and
// "merge-doctors" give the same row, but "04" gives none.
const OperationInfo* FindOperation(std::string_view codeOrName) {
  for (const auto& op : Operations())
    if (op.name == codeOrName || std::to_string(op.code) == codeOrName) return &op;
  return nullptr;
}

// The two flags, not the field contents, decide what may be overwritten. With 'T' and neither
// field given, toArch becomes the dtafb folder and fromArch is emptied; with only fromArch given,
// it is kept and just toArch is set.
void ApplyFolderDefaults(const Session& s, const OperationInfo& op, OperationInput& in, bool fromGiven, bool toGiven) {
  std::error_code ec;
  const std::string dtafb = s.programFolder + "dtafb";
  // The error_code overload makes a folder that cannot be examined count as absent instead of
  // throwing.
  if (op.dtafbDefault == 0 || !std::filesystem::is_directory(plat::resolveCase(dtafb), ec)) return;
  if (op.dtafbDefault == 'F') {
    if (!fromGiven) in.fromArch = dtafb;
    if (!toGiven) in.toArch.clear();
  } else {
    if (!toGiven) in.toArch = dtafb;
    if (!fromGiven) in.fromArch.clear();
  }
}

// Returns 1 so that a handler can show its message and leave in one statement; 2 is kept for
// exceptions.
int Stop(Session& s, std::string_view message) {
  s.ui.message(message);
  return 1;
}

namespace {
// Related operations share a handler and differ in the last argument. A new operation needs a case
// here as well as a table row, or it falls through to the default.
int Dispatch(Session& s, const OperationInput& in) {
  switch (OperationCode) {
    case 1: return ImportLegacyFolder(s, in);
    case 2: return ExportLegacyFolder(s, in);
    case 3: return CorrectStructure(s, in);
    case 4: return MergeDictionaryEntries(s, in, Dictionary::Doctors);
    case 5: return MergeDictionaryEntries(s, in, Dictionary::Areas);
    case 6: return CopyDatabases(s, in, false);
    case 7: return ExportDictionary(s, in, Dictionary::Diagnoses);
    case 8: return ExportDictionary(s, in, Dictionary::Doctors);
    case 9: return ExportDictionary(s, in, Dictionary::Areas);
    case 10: return ImportDictionary(s, in, Dictionary::Diagnoses);
    case 11: return ImportDictionary(s, in, Dictionary::Doctors);
    case 12: return ImportDictionary(s, in, Dictionary::Areas);
    case 13: return SetSentFlags(s, in, true);
    case 14: return SetSentFlags(s, in, false);
    case 15: return MergePatients(s, in);
    case 16: return CompareDatabases(s, in, false);
    case 17: return CompareDatabases(s, in, true);
    case 18: return CopyToCityArchive(s, in);
    case 19: return CollectDomains(s, in);
    case 20: return CopyDatabases(s, in, true);
    default: return Stop(s, "Неизвестная операция " + std::to_string(OperationCode));
  }
}
} // namespace

// Only exceptions derived from std::exception become result 2; other results are passed on as the
// handler returned them.
int RunOperation(Session& s, const OperationInput& in) {
  try {
    return Dispatch(s, in);
  } catch (const std::exception& e) {
    s.ui.error(e.what());
    return 2;
  }
}

// The order must match the pointer array in CopySetting, which pairs keys with fields by index.
const std::vector<std::string_view> kCopySettingKeys = {"Address",  "WorkPlace",   "Card",  "Area",       "Doctor",
                                                        "Decision", "Institution", "Otdel", "Consultant", "Medsister"};

// Returns a reference into `c`, so callers can read or assign the setting, as long as `c` lives.
// Case is ignored: "address" finds Address.
bool& CopySetting(CopySettings& c, std::string_view key) {
  bool* fields[] = {&c.Address,  &c.WorkPlace,   &c.Card,  &c.Area,       &c.Doctor,
                    &c.Decision, &c.Institution, &c.Otdel, &c.Consultant, &c.Medsister};
  for (std::size_t i = 0; i < kCopySettingKeys.size(); ++i)
    if (plat::upperRu(kCopySettingKeys[i]) == plat::upperRu(key)) return *fields[i];
  // An unknown key is a caller's mistake; there is no field to refer to, so it throws.
  throw std::invalid_argument("no copy setting " + std::string(key));
}

// Going through the key list means a new setting needs a field, a key and a pointer in
// CopySetting, but no change here.
CopySettings ReadCopySettings(const Session& s) {
  const plat::IniFile ini(plat::resolveCase(s.programFolder + "options.ini"));
  CopySettings c;
  for (auto key : kCopySettingKeys) CopySetting(c, key) = ini.readBool("CopySettings", key, true);
  return c;
}

void WriteCopySettings(const Session& s, const CopySettings& c) {
  plat::IniFile ini(plat::resolveCase(s.programFolder + "options.ini"));
  // CopySetting takes a non-const reference, hence the local copy of the const argument.
  CopySettings copy = c;
  for (auto key : kCopySettingKeys) ini.writeBool("CopySettings", key, CopySetting(copy, key));
}

} // namespace q12::conv
