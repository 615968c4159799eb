// The converter's launcher and operation dialog on the command line: the
// table of the twenty operations (code, launcher caption, dialog caption,
// the fields each one uses and its folder defaults), the dispatcher that
// runs the operation OperationCode names, and the copy settings of
// options.ini.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tools/converter/Operations.h"

namespace q12::conv {

// The operation chosen, 1 to 20.
extern int OperationCode;

struct OperationInfo {
  int code;
  std::string_view name;     // command-line name
  std::string_view launcher; // launcher button caption
  std::string_view dialog;   // operation dialog caption
  bool usesFrom, usesTo;     // shows "Из", "В"
  // With program folder + "dtafb" present: 'F' puts it into "Из" (emptying
  // "В"), 'T' into "В" (emptying "Из"), 0 leaves both fields.
  char dtafbDefault;
};
// The operations in the launcher's order.
const std::vector<OperationInfo>& Operations();
// The operation of a code or command-line name; null when there is none.
const OperationInfo* FindOperation(std::string_view codeOrName);

// Applies the folder defaults of the operation to fields the user left empty.
void ApplyFolderDefaults(const Session& s, const OperationInfo& op, OperationInput& in, bool fromGiven, bool toGiven);

// Runs the operation OperationCode names. Errors that the operation does not
// handle are shown as the standard error box; the result is then 2.
int RunOperation(Session& s, const OperationInput& in);

// The ten copy settings of options.ini, section "CopySettings" (missing keys
// read as true), in the order of the settings dialog.
struct CopySettings {
  bool Address = true, WorkPlace = true, Card = true;
  bool Area = true, Doctor = true, Decision = true, Institution = true, Otdel = true, Consultant = true,
       Medsister = true;
};
extern const std::vector<std::string_view> kCopySettingKeys;
CopySettings ReadCopySettings(const Session& s);
// Writes all ten keys (creating the file when it is missing).
void WriteCopySettings(const Session& s, const CopySettings& c);
bool& CopySetting(CopySettings& c, std::string_view key);

} // namespace q12::conv
