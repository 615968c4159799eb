// The registry of the analysis state and its dump as JSON.
//
// Every table and value of the analysis state is registered once under its
// code name, with its lifetime (which clear operation resets it) and the
// group of the analysis that fills it. The registry serves the clear
// operations of AnalysisState.h and the state dump: after each stage a tool
// can write the tables of that stage as one JSON file for people and
// scripts to inspect (`ecgtool analyse --state DIR`).
//
// Dump file DIR/<label>.json:
//   { "label": "<label>",
//     "tables": { "<name>": <value>, ... },
//     "bounds": { "<name>": [[lo, hi], ...], ... } }
// A table is a nested JSON array whose first element is the table's low
// index ("bounds" gives the index range of each dimension); a record is an
// object of its fields; a length-prefixed text is a UTF-8 string; a number
// that is not finite is null. The 12 x 70,000 sample buffers are written
// only up to the loaded length (the larger of TotalSamples and
// WorkCountMargin), as "bounds" shows.
#pragma once
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/Glob.h"
#include "core/StringConv.h"
#include "core/Us_glob.h"
#include "platform/Checked.h"
#include "platform/Packed.h"

namespace q12e {

// Which operation resets an entry.
enum class StateLife : std::uint8_t {
  Layout,   // set by the item parse and the driver; only ResetEngineState clears it
  Record,   // ClearRecordState (the sample loader, for every record)
  Pair,     // ClearPairState (the driver, for every pair of ECGs; a request clear too)
  Request,  // ClearRequestState (the driver, for every request)
  Shared,   // owned by a shared unit that clears it itself (reference tables); dump only
};

// Groups of the dump (the part of the analysis that fills an entry).
inline constexpr std::string_view GroupLayout = "layout";    // lead layout, geometry, flags, limits
inline constexpr std::string_view GroupSignal = "signal";    // sample buffers
inline constexpr std::string_view GroupBeats = "beats";      // preparation and R-vertex search
inline constexpr std::string_view GroupStage1 = "stage1";    // QRS detection
inline constexpr std::string_view GroupStage2 = "stage2";    // cardio-cycles
inline constexpr std::string_view GroupStage3 = "stage3";    // wave delineation
inline constexpr std::string_view GroupStage4 = "stage4";    // measurements and rhythm
inline constexpr std::string_view GroupRecord = "record";    // measurement record and codes
inline constexpr std::string_view GroupRules = "rules";      // coding pass
inline constexpr std::string_view GroupSeries = "series";    // compared ECG and series

// Streaming writer of compact JSON text.
class JsonOut {
public:
  explicit JsonOut(std::string& out) : out_(out) {}
  void raw(std::string_view s) { out_.append(s); }
  void number(long long v);
  void number(double v);  // shortest round-trip text; null when not finite
  void string(std::string_view utf8);

private:
  std::string& out_;
};

// Index bounds of each dimension of a table type ([] for a scalar or record).
template <class T>
struct TableBounds {
  static void add(std::vector<std::pair<long, long>>&) {}
};
template <class T, long Lo, long Hi>
struct TableBounds<plat::Arr<T, Lo, Hi>> {
  static void add(std::vector<std::pair<long, long>>& b) {
    b.emplace_back(Lo, Hi);
    TableBounds<T>::add(b);
  }
};

// JSON form of each value type of the state.
template <class T>
void WriteJson(JsonOut& o, const T& v) {
  if constexpr (std::is_same_v<T, bool>) o.raw(v ? "true" : "false");
  else if constexpr (std::is_integral_v<T>) o.number(static_cast<long long>(v));
  else if constexpr (std::is_floating_point_v<T>) o.number(static_cast<double>(v));
  else WriteRecordJson(o, v);  // records: overloads below
}
template <class T>
void WriteJson(JsonOut& o, const plat::Cell<T>& v) {
  o.number(static_cast<long long>(v.v));
}
template <class T>
void WriteJson(JsonOut& o, const plat::Packed<T>& v) {
  WriteJson(o, v.get());
}
template <std::size_t N>
void WriteJson(JsonOut& o, const ShortStr<N>& v) {
  o.string(v.str());
}
inline void WriteJson(JsonOut& o, const std::string& v) { o.string(v); }
template <class T, long Lo, long Hi>
void WriteJson(JsonOut& o, const plat::Arr<T, Lo, Hi>& a) {
  o.raw("[");
  for (long i = Lo; i <= Hi; ++i) {
    if (i > Lo) o.raw(",");
    WriteJson(o, a[i]);
  }
  o.raw("]");
}
template <class T>
void WriteJson(JsonOut& o, const std::vector<T>& a) {
  o.raw("[");
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i > 0) o.raw(",");
    WriteJson(o, a[i]);
  }
  o.raw("]");
}

// Records of the shared units and of the analysis state.
struct TDelinContext;
struct TCycleWavePoints;
struct TAtrialWave;
struct TFormulaStack;
void WriteRecordJson(JsonOut& o, const TDelinContext& v);
void WriteRecordJson(JsonOut& o, const TCycleWavePoints& v);
void WriteRecordJson(JsonOut& o, const TAtrialWave& v);
void WriteRecordJson(JsonOut& o, const TFormulaStack& v);
void WriteRecordJson(JsonOut& o, const stat_rez& v);
void WriteRecordJson(JsonOut& o, const din_& v);
void WriteRecordJson(JsonOut& o, const din_rez& v);
void WriteRecordJson(JsonOut& o, const Sled& v);
void WriteRecordJson(JsonOut& o, const Tpar& v);
void WriteRecordJson(JsonOut& o, const Ishod& v);
void WriteRecordJson(JsonOut& o, const Otved& v);
void WriteRecordJson(JsonOut& o, const Zaklu& v);

// One registered entry.
struct StateEntry {
  std::string name;
  std::string_view group;
  StateLife life;
  void (*clear)(void* object);
  void (*write)(JsonOut& o, const void* object);
  void* object;
  std::size_t bytes = 0;  // size of the object
  bool trivial = false;   // the object is plain bytes (trivially copyable)
  std::vector<std::pair<long, long>> bounds;  // empty for scalars and records
  bool sampleBuffer = false;  // a 12 x 70,000 buffer, written up to the loaded length
  // A table of sample positions (a sample buffer, the one-lead work
  // buffer): clears positions 1..n of every lead; nullptr for other entries.
  void (*clearSamples)(void* object, long n) = nullptr;
};

// The registry, in registration order.
const std::vector<StateEntry>& StateEntries();
void RegisterStateEntry(StateEntry entry);

// Registers an object under its code name. Plain tables are cleared by
// zero-filling; texts and lists are emptied.
template <class T>
void RegisterState(std::string name, std::string_view group, StateLife life, T& object) {
  StateEntry e;
  e.name = std::move(name);
  e.group = group;
  e.life = life;
  e.object = &object;
  e.bytes = sizeof(T);
  e.trivial = std::is_trivially_copyable_v<T>;
  if constexpr (std::is_trivially_copyable_v<T>) e.clear = [](void* p) { plat::zeroFill(*static_cast<T*>(p)); };
  else e.clear = [](void* p) { *static_cast<T*>(p) = T{}; };
  e.write = [](JsonOut& o, const void* p) { WriteJson(o, *static_cast<const T*>(p)); };
  TableBounds<T>::add(e.bounds);
  RegisterStateEntry(std::move(e));
}

// Registers a 12 x 70,000 sample buffer (written up to the loaded length).
void RegisterSampleBuffer(std::string name, std::string_view group, StateLife life,
                          plat::Arr2<plat::I16, 1, 12, 1, 70000>& buffer);
// Registers the one-lead work buffer of 70,000 samples (written whole).
void RegisterLeadBuffer(std::string name, std::string_view group, StateLife life,
                        plat::Arr<plat::I16, 1, 70000>& buffer);

// Clears every entry of the given lifetime; of the tables of sample
// positions only positions 1..samples (all of them when samples is 70,000
// or more).
void ClearStateEntries(StateLife life, long samples = 70000);

// The code names of all entries of a group (all entries for an empty group).
std::vector<std::string> StateTableNames(std::string_view group = {});

// Writes DIR/<label>.json with the entries selected by code name or group
// (every entry when the list is empty); creates DIR when it is missing.
// An unknown selector raises std::invalid_argument; a file that cannot be
// written raises std::runtime_error naming it.
void DumpAnalysisState(const std::filesystem::path& dir, std::string_view label,
                       const std::vector<std::string>& selectors = {});

} // namespace q12e
