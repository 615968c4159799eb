// The reference tables of the coding rules as records in memory, and their
// files: every table of the "US" folder in the loader's record layouts
// (core/Us_glob.h). Header-only: a program or test of the server build gets
// q12:: records, one of the engine build q12e:: records (the namespace
// follows the build that includes it).
#pragma once
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/Us_glob.h"
#include "platform/FileIO.h"

namespace Q12_NS::reftables {

// Every table file of the "US" folder as records in memory. A missing
// optional work file is not written.
struct TableSet {
  Usl0 us0{};
  std::vector<Usl1> us1;
  std::vector<Usl2> us2;
  std::vector<Usl3> us3;
  std::vector<Usl4> us4;
  std::vector<Usl5> us5;
  std::vector<Usl6> us6;
  Uslp usp{};
  std::vector<Usl7> us7;
  std::vector<std::string> ust;  // lines, UTF-8
  std::vector<Usl8> us8;
  std::optional<Sled> uss = Sled{};
  Usl0 ud0{};
  std::vector<Usl5> ud5;
  std::vector<Usl6> ud6;
  std::vector<Usl9> ud9;
  std::vector<Usl10> ud10;
  std::vector<Usl91> ud91;
  Usl92 ud92{};
  std::optional<Sled> usd = Sled{};
};

// The bytes of records as the table files hold them.
template <class Rec>
std::string recordBytes(const std::vector<Rec>& recs) {
  static_assert(std::is_trivially_copyable_v<Rec>);
  std::string out(recs.size() * sizeof(Rec), '\0');
  if (!recs.empty()) std::memcpy(out.data(), static_cast<const void*>(recs.data()), out.size());
  return out;
}
template <class Rec>
std::string recordBytes(const Rec& rec) {
  return recordBytes(std::vector<Rec>{rec});
}

// Writes every file of the set into dir (created when missing).
inline void writeTables(const TableSet& t, const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  auto put = [&](const char* name, const std::string& bytes) { plat::writeFileAtomic(dir / name, bytes); };
  put("us0.dta", recordBytes(t.us0));
  put("us1.dta", recordBytes(t.us1));
  put("us2.dta", recordBytes(t.us2));
  put("us3.dta", recordBytes(t.us3));
  put("us4.dta", recordBytes(t.us4));
  put("us5.dta", recordBytes(t.us5));
  put("us6.dta", recordBytes(t.us6));
  put("usp.dta", recordBytes(t.usp));
  put("us7.dta", recordBytes(t.us7));
  plat::saveLines(dir / "ust.dta", t.ust);
  put("us8.dta", recordBytes(t.us8));
  if (t.uss) put("uss.tmp", recordBytes(*t.uss));
  put("ud0.dta", recordBytes(t.ud0));
  put("ud5.dta", recordBytes(t.ud5));
  put("ud6.dta", recordBytes(t.ud6));
  put("ud9.dta", recordBytes(t.ud9));
  put("ud10.dta", recordBytes(t.ud10));
  put("ud91.dta", recordBytes(t.ud91));
  put("ud92.dta", recordBytes(t.ud92));
  if (t.usd) put("usd.tmp", recordBytes(*t.usd));
}

// Fills a rule list from its entries (the rest stays 0, which ends it).
inline void setRuleList(Usl0& list, std::initializer_list<int> entries) {
  long i = 1;
  for (int e : entries) list.Nom0[i++] = e;
}

} // namespace Q12_NS::reftables
