/*
 * Keeps one process-wide registry of the engine's state tables and uses it to clear them and to
 * write them as JSON. Each entry holds a pointer to its table with functions that clear or write
 * it, so the loops below need not know the table's type. Tables must be registered before a clear
 * or dump can reach them. A clear selects entries by lifetime; a dump selects them by table or
 * group name, builds the whole text in memory and then writes one file.
 */
#include "engine/state/StateDump.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "engine/state/AnalysisState.h"

namespace q12e {

// std::to_chars ignores the locale, so no digit grouping can get into the JSON. The longest long
// long takes 20 characters and fits the buffer; no terminator is written, hence the append up to
// r.ptr.
void JsonOut::number(long long v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

// JSON has no notation for infinity or NaN, so both become null. Finite values get the shortest
// text that reads back as the same double.
void JsonOut::number(double v) {
  if (!std::isfinite(v)) {
    out_.append("null");
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonOut::string(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out_.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      case '\n': out_.append("\\n"); break;
      case '\r': out_.append("\\r"); break;
      case '\t': out_.append("\\t"); break;
      default:
        if (c < 0x20) {
          out_.append("\\u00");
          out_.push_back(hex[c >> 4]);
          out_.push_back(hex[c & 15]);
        } else {
          out_.push_back(static_cast<char>(c));
        }
    }
  }
  out_.push_back('"');
}

namespace {

// Writes "name":value pairs of a record.
class Fields {
public:
  // The constructor opens the JSON object and the destructor closes it, so a Fields must go out of
  // scope before anything that follows the object is written.
  explicit Fields(JsonOut& o) : o_(o) { o_.raw("{"); }
  ~Fields() { o_.raw("}"); }
  template <class T>
  Fields& operator()(const char* name, const T& v) {
    // The comma goes before every pair but the first. Returning *this lets calls be chained, and
    // the pairs come out in the order of the chain.
    if (!first_) o_.raw(",");
    first_ = false;
    o_.string(name);
    o_.raw(":");
    WriteJson(o_, v);
    return *this;
  }

private:
  JsonOut& o_;
  bool first_ = true;
};

// The function-local static is built on first use, so registration also works during the static
// initialization of other units. Adding an entry may move the others, so pointers into the vector
// do not outlast a registration.
std::vector<StateEntry>& registry() {
  static std::vector<StateEntry> entries;
  return entries;
}

// Samples per lead worth writing of a sample buffer: the loaded length.
long loadedLength() {
  // The largest of the three counts wins, so 3000, 2600 and 2500 give 3000. The 0 turns negative
  // counts into an empty range, and the cap keeps the index inside the buffers.
  long n = std::max<long>({TotalSamples, WorkCountMargin, SampleCount, 0});
  return std::min<long>(n, MaxSamples);
}

} // namespace

// Members are listed by hand here and in the overloads below, so a new member stays out of the
// dump until it is added to its list.
void WriteRecordJson(JsonOut& o, const TDelinContext& v) {
  Fields f(o);
  f("IsoLeft", v.IsoLeft)("IsoLeftLevel", v.IsoLeftLevel)("IsoRight", v.IsoRight)("IsoRightLevel", v.IsoRightLevel)(
      "IsoRightEnd", v.IsoRightEnd)("RightEndLevel", v.RightEndLevel)("IsoSlope", v.IsoSlope)("IsoAngle", v.IsoAngle)(
      "RiseHeight", v.RiseHeight)("PStart", v.PStart)("RefPoint", v.RefPoint)("PrevRefPoint", v.PrevRefPoint)(
      "Bound1", v.Bound1)("Bound5", v.Bound5)("Bound13", v.Bound13)("Bound15", v.Bound15)("Bound18", v.Bound18)(
      "Bound20", v.Bound20)("Points", v.Points)("Heights", v.Heights)("Params", v.Params)("Codes", v.Codes)(
      "QrsFlag", v.QrsFlag)("EndValue", v.EndValue)("EndPolarity", v.EndPolarity)("PSearchValue", v.PSearchValue)(
      "PSearchPoint", v.PSearchPoint)("PSearchLevel", v.PSearchLevel)("SecondPPoint1", v.SecondPPoint1)(
      "SecondPPoint2", v.SecondPPoint2)("SecondPSize", v.SecondPSize)("StepLeft", v.StepLeft)("StepRight", v.StepRight)(
      "PaceInfo", v.PaceInfo)("PaceFlag", v.PaceFlag);
}

void WriteRecordJson(JsonOut& o, const TCycleWavePoints& v) {
  Fields f(o);
  f("QrsOnset", v.QrsOnset)("RStart", v.RStart)("PreTop", v.PreTop)("PreTrough", v.PreTrough)("RVertex", v.RVertex)(
      "SBottom", v.SBottom)("R2Top", v.R2Top)("S2Bottom", v.S2Bottom)("QrsEnd", v.QrsEnd);
}

void WriteRecordJson(JsonOut& o, const TAtrialWave& v) {
  Fields f(o);
  f("Top", v.Top)("Bottom", v.Bottom)("Length", v.Length)("FallWidth", v.FallWidth)("RiseWidth", v.RiseWidth)(
      "Interval", v.Interval)("GapAfter", v.GapAfter)("GapBefore", v.GapBefore)("TopValue", v.TopValue)(
      "BottomValue", v.BottomValue)("Rise", v.Rise)("Fall", v.Fall)("RiseSlope", v.RiseSlope)("FallSlope", v.FallSlope)(
      "Prominence", v.Prominence)("Class", v.Class);
}

void WriteRecordJson(JsonOut& o, const TFormulaStack& v) {
  Fields f(o);
  f("Position", v.Position)("Formula", v.Formula);
}

void WriteRecordJson(JsonOut& o, const stat_rez& v) {
  Fields f(o);
  f("stat_zakl", v.stat_zakl)("stat_lok", v.stat_lok)("stat_T_91", v.stat_T_91)("stat_T_92", v.stat_T_92)(
      "stat_r_din", v.stat_r_din)("stat_pr", v.stat_pr)("stat_pr2", v.stat_pr2);
}

void WriteRecordJson(JsonOut& o, const din_& v) {
  Fields f(o);
  f("W72", v.W72)("Ml2", v.Ml2)("V82", v.V82);
}

void WriteRecordJson(JsonOut& o, const din_rez& v) {
  Fields f(o);
  f("r_din", v.r_din)("sm_bl_ma", v.sm_bl_ma)("Uh_Ul", v.Uh_Ul)("rep_", v.rep_)("inf_", v.inf_)("T_ot", v.T_ot)(
      "T_91", v.T_91)("T_92", v.T_92)("kod_za", v.kod_za);
}

void WriteRecordJson(JsonOut& o, const Sled& v) {
  Fields f(o);
  f("V1", v.V1)("V2", v.V2)("V3", v.V3)("V4", v.V4)("V5", v.V5)("V6", v.V6)("W7", v.W7)("V8", v.V8)("V9", v.V9)("V10",
                                                                                                                v.V10);
}

void WriteRecordJson(JsonOut& o, const Tpar& v) {
  Fields f(o);
  f("i0t", v.i0t)("Tc", v.Tc)("Tp", v.Tp)("Tp0", v.Tp0);
}

void WriteRecordJson(JsonOut& o, const Ishod& v) {
  Fields f(o);
  f("dni", v.dni)("FIO", v.FIO)("Gr", v.Gr)("POL", v.POL)("ads", v.ads)("add", v.add)("Mr", v.Mr)(
      "WorkPlace", v.WorkPlace)("adres", v.adres)("Ucast", v.Ucast)("wrac", v.wrac)("kd1", v.kd1)("kd2", v.kd2)(
      "Q", v.Q)("Q_din", v.Q_din)("rast_el", v.rast_el)("dlit0", v.dlit0)("tm10", v.tm10)("kons", v.kons)(
      "medik", v.medik)("ves", v.ves)("rost", v.rost);
}

void WriteRecordJson(JsonOut& o, const Otved& v) {
  Fields f(o);
  f("Strok1", v.Strok1)("Ot1", v.Ot1)("nkat_w", v.nkat_w)("ecg_type", v.ecg_type);
}

void WriteRecordJson(JsonOut& o, const Zaklu& v) {
  Fields f(o);
  f("cito", v.cito)("zakl", v.zakl);
}

const std::vector<StateEntry>& StateEntries() { return registry(); }

// A name must be unique because selectors and JSON keys refer to tables by it. The check runs
// before the insertion, so a refused entry leaves the registry unchanged.
void RegisterStateEntry(StateEntry entry) {
  for (const auto& e : registry())
    if (e.name == entry.name) throw std::logic_error("state entry registered twice: " + entry.name);
  registry().push_back(std::move(entry));
}

// The entry's bounds stay empty here; the dump derives them from the loaded length, which changes
// with each record.
void RegisterSampleBuffer(std::string name, std::string_view group, StateLife life,
                          plat::Arr2<plat::I16, 1, 12, 1, 70000>& buffer) {
  StateEntry e;
  e.name = std::move(name);
  e.group = group;
  e.life = life;
  e.object = &buffer;
  e.bytes = sizeof(SampleBuffer);
  e.trivial = true;
  e.sampleBuffer = true;
  e.clear = [](void* p) { plat::zeroFill(*static_cast<SampleBuffer*>(p)); };
  // Clears samples 1..n of each lead and leaves the rest of the row alone. memset checks no range,
  // so n must lie in 0..MaxSamples; ClearStateEntries sees to that.
  e.clearSamples = [](void* p, long n) {
    auto& b = *static_cast<SampleBuffer*>(p);
    for (long lead = 1; lead <= MaxLeads; ++lead)
      std::memset(static_cast<void*>(b[lead].data()), 0, static_cast<std::size_t>(n) * sizeof(plat::I16));
  };
  e.write = [](JsonOut& o, const void* p) {
    const auto& b = *static_cast<const SampleBuffer*>(p);
    // The length is read when the dump runs, not at registration, so it follows the record loaded
    // at that moment.
    const long n = loadedLength();
    o.raw("[");
    for (long lead = 1; lead <= MaxLeads; ++lead) {
      if (lead > 1) o.raw(",");
      o.raw("[");
      for (long i = 1; i <= n; ++i) {
        if (i > 1) o.raw(",");
        // The cast selects the integer overload; a 16-bit value would convert equally well to long
        // long and double, making the call ambiguous.
        o.number(static_cast<long long>(b[lead][i].v));
      }
      o.raw("]");
    }
    o.raw("]");
  };
  RegisterStateEntry(std::move(e));
}

void RegisterLeadBuffer(std::string name, std::string_view group, StateLife life, LeadBuffer& buffer) {
  RegisterState(std::move(name), group, life, buffer);
  // Relies on RegisterState having just appended this buffer's entry as the last one.
  registry().back().clearSamples = [](void* p, long n) {
    std::memset(static_cast<void*>(static_cast<LeadBuffer*>(p)->data()), 0,
                static_cast<std::size_t>(n) * sizeof(plat::I16));
  };
}

// With samples = 3000, entries that have clearSamples lose only their first 3000 positions, while
// the others of this lifetime are cleared whole. From MaxSamples up everything is cleared whole; a
// negative count is taken as 0.
void ClearStateEntries(StateLife life, long samples) {
  const bool part = samples < MaxSamples;
  const long n = std::max(samples, 0L);
  for (const auto& e : registry()) {
    if (e.life != life) continue;
    if (part && e.clearSamples != nullptr) e.clearSamples(e.object, n);
    else e.clear(e.object);
  }
}

// An empty group selects every table. Names come in registration order.
std::vector<std::string> StateTableNames(std::string_view group) {
  std::vector<std::string> names;
  for (const auto& e : registry())
    if (group.empty() || e.group == group) names.push_back(e.name);
  return names;
}

void DumpAnalysisState(const std::filesystem::path& dir, std::string_view label,
                       const std::vector<std::string>& selectors) {
  // The label names the file inside DIR: letters, digits, '-', '_' and inner dots only.
  const bool labelOk = !label.empty() && label.front() != '.' && std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
  if (!labelOk) throw std::invalid_argument("state dump label not usable as a file name: " + std::string(label));
  std::vector<const StateEntry*> chosen;
  for (const auto& e : registry()) {
    // No selectors means every table. Walking the registry rather than the selectors takes a table
    // once even if both its name and its group are given, and keeps registration order.
    bool take = selectors.empty();
    for (const auto& s : selectors)
      if (s == e.name || s == e.group) take = true;
    if (take) chosen.push_back(&e);
  }
  // A selector that matches nothing is an error, so a mistyped name cannot silently shorten the
  // dump.
  for (const auto& s : selectors) {
    const bool known = std::any_of(registry().begin(), registry().end(),
                                   [&](const StateEntry& e) { return e.name == s || e.group == s; });
    if (!known) throw std::invalid_argument("unknown state table or group: " + s);
  }

  // The text is completed before the file is opened, so an exception while writing a table leaves
  // an earlier dump of the same label untouched.
  std::string text;
  JsonOut o(text);
  o.raw("{\"label\":");
  o.string(label);
  o.raw(",\"tables\":{");
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (i > 0) o.raw(",");
    o.string(chosen[i]->name);
    o.raw(":");
    chosen[i]->write(o, chosen[i]->object);
  }
  o.raw("},\"bounds\":{");
  bool first = true;
  for (const StateEntry* e : chosen) {
    // Tables without index bounds get no entry in this section, except sample buffers, whose
    // bounds are filled in below.
    if (e->bounds.empty() && !e->sampleBuffer) continue;
    if (!first) o.raw(",");
    first = false;
    o.string(e->name);
    o.raw(":[");
    std::vector<std::pair<long, long>> b = e->bounds;
    // Uses the same length as the buffer's writer, so bounds and data agree: 3000 loaded samples
    // give [[1,12],[1,3000]], and none give an upper bound of 0 beside empty rows.
    if (e->sampleBuffer) b = {{1, MaxLeads}, {1, loadedLength()}};
    for (std::size_t k = 0; k < b.size(); ++k) {
      if (k > 0) o.raw(",");
      o.raw("[");
      o.number(static_cast<long long>(b[k].first));
      o.raw(",");
      o.number(static_cast<long long>(b[k].second));
      o.raw("]");
    }
    o.raw("]");
  }
  o.raw("}}\n");

  std::error_code ec;
  // The error code is not examined here; if the directory could not be made, opening the file
  // fails and the check at the end throws.
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path file = dir / (std::string(label) + ".json");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffered text, so the stream is tested only afterwards; a write error that
  // shows up at the flush is then reported too.
  out.close();
  if (!out) throw std::runtime_error("cannot write the state dump " + file.string());
}

} // namespace q12e
