/*
 * Holds the rule tables and the rule state as globals and fills them from files in the folder
 * Path2. Loadus runs the four steps in the order they need: tables of one ECG, switch to the
 * comparison, its remaining tables, switch back. Both table sets share Sl, din and the cursors U0,
 * U5 and U6, so what these hold depends on the step that ran last. The loaders overwrite only what
 * a file covers; zeroing is done by Clearus and Cleardin.
 */
#include "core/Us_glob.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <type_traits>

#include "core/Glob.h"
#include "platform/FileIO.h"
#include "platform/Path.h"

namespace Q12_NS {

Usl0 MU0;
TArr<Usl1, 1, ru1> MU1;
TArr<Usl2, 1, ru2> MU2;
TArr<Usl3, 1, ru3> MU3;
TArr<Usl4, 1, ru4> MU4;
TArr<Usl5, 1, ru5> MU5;
TArr<Usl6, 1, ru6> MU6;
Uslp Up;
TArr<Usl7, 1, ru7> MU7;
TArr<std::string, 1, rut> MUt;
TArr<Usl8, 1, ru8> MU8;
Usl0 MD0;
TArr<Usl5, 1, ru5> MD5;
TArr<Usl6, 1, ru6> MD6;
TArr<Usl9, 1, ru9> MD9;
TArr<Usl10, 1, ru10> MD10;
TArr<Usl91, 1, ru91> MD91;
Usl92 U92;

TArr<plat::I16, 1, 11> ku;
// The bounds 5..6 let kud be indexed by table number, like ku.
TArr<plat::I16, 5, 6> kud;
plat::I16 ku0, kd0;

Sled Sl;
din_ Din1, Din2;
din_rez rez_pred, rez_din;
plat::Arr2<plat::U8, 1, ru1, 1, 3> Y1;
plat::Arr2<plat::U8, 1, ru2, 1, 3> Y2;
plat::Arr2<plat::U8, 1, ru3, 1, 3> Y3;
plat::Arr2<plat::U8, 1, ru5, 1, 3> Y5;
plat::Arr2<plat::U8, 1, ru9, 1, 3> Y9;
plat::Arr2<plat::U8, 1, ru7, 1, 8> Su;
plat::Arr2<plat::U8, 1, ru7, 1, 7> Ml;
TArr<plat::I16, 1, ru5> Nomm5;
plat::U8 din;

// U0 has a target from the start; the other cursors stay null until a table with at least one
// record is loaded.
Usl0* U0 = &MU0;
Usl1* U1 = nullptr;
Usl2* U2 = nullptr;
Usl3* U3 = nullptr;
Usl4* U4 = nullptr;
Usl5* U5 = nullptr;
Usl6* U6 = nullptr;
Usl7* U7 = nullptr;
Usl8* U8 = nullptr;
Usl9* U9 = nullptr;
Usl10* U10 = nullptr;
Usl91* U91 = nullptr;

const TArr<std::string_view, 1, 7> Stat_razd = {{"Нарушения ритма", "Нарушения проводимости", "Инфаркты, рубцы",
                                                 "Нарушения реполяризации", "Гипертрофии", "Прочее", "Улучшения"}};

namespace {

// Path2 is read on each call, so a changed folder takes effect with the next load.
std::filesystem::path tableFile(std::string_view name) {
  return plat::resolveCase(plat::includeTrailingSep(Path2) + std::string(name));
}

// Bytes copied into a record: at most its size; a shorter file fills only
// its bytes and the rest keeps its content.
template <class Rec>
void fillRecord(Rec& rec, const std::string& bytes, std::size_t from) {
  // A raw byte copy is valid only for such types; a record with a std::string member would not
  // compile here.
  static_assert(std::is_trivially_copyable_v<Rec>);
  // Also keeps the unsigned subtraction below from wrapping when the record starts past the end of
  // the file.
  if (from >= bytes.size()) return;
  std::memcpy(static_cast<void*>(&rec), bytes.data() + from, std::min(sizeof(Rec), bytes.size() - from));
}

// A file of records into table entries 1..count; entries beyond the
// table's capacity fail with a range error before anything is stored there.
// (At debug level 5 the record counts would go to a debug sink that
// discards every line, so no line is made.)
template <class Rec, long Hi, class Count>
void loadTable(std::string_view name, TArr<Rec, 1, Hi>& table, Count& count, Rec*& cursor) {
  const std::string bytes = plat::readFileBytes(tableFile(name));
  // With 140-byte records, 230 bytes (1.64) count as 2 and the second record gets the last 90
  // bytes; 180 bytes (1.29) count as 1 and the last 40 are not read. The count is set before the
  // loop, so it keeps the file's figure even if the table then proves too small.
  count = round(static_cast<double>(bytes.size()) / static_cast<double>(sizeof(Rec)));
  for (long i = 1; i <= count; ++i) {
    Rec& rec = table[i];
    fillRecord(rec, bytes, static_cast<std::size_t>(i - 1) * sizeof(Rec));
    cursor = &rec;
  }
}

// A file that is one record (read from its start).
template <class Rec>
std::size_t loadWhole(std::string_view name, Rec& rec) {
  const std::string bytes = plat::readFileBytes(tableFile(name));
  fillRecord(rec, bytes, 0);
  // The length of the file, not of the part copied: loadRuleList derives its count from it.
  return bytes.size();
}

void loadRuleList(std::string_view name, Usl0& list, plat::I16& count) {
  const std::size_t size = loadWhole(name, list);
  // Counts whole lists of r00 entries, not entries: a file of 6000 bytes gives 1.
  count = round(static_cast<double>(size) / static_cast<double>(sizeof(Usl0)));
  U0 = &list;
}

} // namespace

// Zeroes the whole of Sl, including the comparison results V9 and V10, but leaves Y9 to Cleardin.
void Clearus() {
  din = 0;
  plat::zeroFill(Sl);
  plat::zeroFill(Nomm5);
  plat::zeroFill(Su);
  plat::zeroFill(Ml);
  plat::zeroFill(Y1);
  plat::zeroFill(Y2);
  plat::zeroFill(Y3);
  plat::zeroFill(Y5);
}

void Cleardin() {
  din = 1;
  plat::zeroFill(Sl.V5);
  plat::zeroFill(Sl.V6);
  plat::zeroFill(Sl.V8);
  plat::zeroFill(Sl.V9);
  plat::zeroFill(Sl.V10);
  plat::zeroFill(Nomm5);
  plat::zeroFill(Y5);
  plat::zeroFill(Y9);
  // Reads the phrase records in MU7, so us7.dta must be loaded before this gives a meaningful
  // choice of codes.
  for (long i = 1; i <= ru7; ++i)
    if (MU7[i].iskl7 == 2) {
      Sl.W7[i] = 0;
      plat::zeroFill(Su[i]);
      plat::zeroFill(Ml[i]);
    }
}

void Startus_stream() {
  loadRuleList("us0.dta", MU0, ku0);
  loadTable("us1.dta", MU1, ku[1], U1);
  loadTable("us2.dta", MU2, ku[2], U2);
  loadTable("us3.dta", MU3, ku[3], U3);
  loadTable("us4.dta", MU4, ku[4], U4);
  loadTable("us5.dta", MU5, ku[5], U5);
  loadTable("us6.dta", MU6, ku[6], U6);
  loadWhole("usp.dta", Up);
  loadTable("us7.dta", MU7, ku[7], U7);
  {
    const std::vector<std::string> lines = plat::loadLines(tableFile("ust.dta"));
    // Lines beyond the 15 entries are ignored; with fewer lines the remaining entries keep their
    // text.
    for (std::size_t i = 0; i < lines.size() && i < static_cast<std::size_t>(rut); ++i)
      MUt[static_cast<long>(i) + 1] = lines[i];
  }
  loadTable("us8.dta", MU8, ku[8], U8);
  const auto work = tableFile("uss.tmp");
  if (!std::filesystem::exists(work)) {
    std::ofstream created(work, std::ios::binary);  // an empty work file; Sl stays as it is
  } else {
    loadWhole("uss.tmp", Sl);
  }
}

void Perehod_us_din_stream() {
  din = 1;
  Cleardin();
  // From here U0 addresses MD0, and the next two loads move U5 and U6 into MD5 and MD6 if those
  // files hold records.
  loadRuleList("ud0.dta", MD0, kd0);
  loadTable("ud5.dta", MD5, kud[5], U5);
  loadTable("ud6.dta", MD6, kud[6], U6);
}

void Startdin_stream() {
  loadTable("ud9.dta", MD9, ku[9], U9);
  loadTable("ud10.dta", MD10, ku[10], U10);
  loadTable("ud91.dta", MD91, ku[11], U91);
  loadWhole("ud92.dta", U92);
  loadWhole("usd.tmp", Sl);
}

void Perehod_din_us_stream() {
  din = 0;
  Clearus();
  // Only U0 returns to the tables of one ECG; U5 and U6 stay where the comparison tables left
  // them.
  loadRuleList("us0.dta", MU0, kd0);
}

// Startus_stream goes first because Cleardin, run by the second step, needs MU7. The last step
// zeroes Sl, so nothing read from uss.tmp or usd.tmp remains in it afterwards.
void Loadus() {
  Startus_stream();
  Perehod_us_din_stream();
  Startdin_stream();
  Perehod_din_us_stream();
}

} // namespace Q12_NS
