// The reader of the engine's result document result.json (server build):
// what the server keeps of an analysis goes into the line lists of the
// analysis object and the base study id, and comes back as a TEngineResult
// (the measurement record, the cycle tables, the codes and the code text),
// which is also published into the process-wide tpr, X6, RR, Cikl, zu and
// EKCodes.
//
// Leaves are read as text (a JSON number as its number); integers and
// decimals are converted with the server's number format ('.' decimal
// separator), and a value that does not convert fails the reading.
#include <nlohmann/json.hpp>

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/Glob_ra.h"
#include "platform/FloatText.h"
#include "platform/Json.h"
#include "service/record/RecordHost.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace {

using json = nlohmann::json;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("result.json: " + what); }

const json* member(const json& obj, const std::string& name) {
  const auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

// A member that must be an object when present.
const json* objectMember(const json& obj, const std::string& name) {
  const json* m = member(obj, name);
  if (m && !m->is_object()) fail("member \"" + name + "\" is not an object");
  return m;
}

const json& required(const json& obj, const std::string& name) {
  const json* m = member(obj, name);
  if (!m) fail("member \"" + name + "\" is missing");
  return *m;
}

std::string text(const json& v, const std::string& name) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number() || v.is_boolean()) return v.dump();
  fail("member \"" + name + "\" holds no text");
}

std::int32_t integer(const std::string& s, const std::string& name) {
  const auto v = plat::tryStrToInt(s);
  if (!v) fail("member \"" + name + "\": \"" + s + "\" is not an integer");
  return *v;
}

std::int32_t integer(const json& v, const std::string& name) {
  if (v.is_number_integer()) {
    const auto x = v.get<long long>();
    if (x < INT32_MIN || x > INT32_MAX) fail("member \"" + name + "\": " + v.dump() + " is not a 32-bit integer");
    return static_cast<std::int32_t>(x);
  }
  return integer(text(v, name), name);
}

double decimal(const std::string& s, const std::string& name) {
  const auto v = plat::tryStrToFloat(s);
  if (!v) fail("member \"" + name + "\": \"" + s + "\" is not a decimal number");
  return *v;
}

double decimal(const json& v, const std::string& name) {
  if (v.is_number()) return v.get<double>();
  return decimal(text(v, name), name);
}

// Blank when nothing but spaces and control characters.
bool blank(const std::string& s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// A finding block: findings "abnormality"<i> (style 1, when not blank) and
// their detail lines "text"<i>."subtext"<k> (style 0). With `excluded` the
// header line of the excluded findings comes before a non-empty first one.
void readFindings(const json& block, TDecisionLines& lines, bool excluded) {
  for (int i = 1;; ++i) {
    const std::string n = std::to_string(i);
    const json* finding = member(block, "abnormality" + n);
    if (!finding) break;
    const std::string t = text(*finding, "abnormality" + n);
    if (excluded && i == 1 && !t.empty()) lines.push_back({"          Исключить", 3});
    if (!blank(t)) lines.push_back({t, 1});
    if (const json* details = objectMember(block, "text" + n)) {
      for (int k = 0;; ++k) {
        const std::string key = "subtext" + std::to_string(k);
        const json* detail = member(*details, key);
        if (!detail) break;
        lines.push_back({text(*detail, key), 0});
      }
    }
  }
}

// The header "          По сравнению с ЭКГ от <date>" of a comparison.
TDecisionLine comparisonHeader(const json& header) {
  return {"          По сравнению с ЭКГ от " + text(required(header, "date"), "date"), 3};
}

// Values of a list text, in order, without the empty parts.
std::vector<std::string> listValues(const json& v, const std::string& name, std::string_view delimiter) {
  return SplitStringIntoArray(text(v, name), delimiter);
}

// The tables of an analysis where the process-wide readers take them.
// The records go byte for byte: their images are what the study rows store.
void publish(const TEngineResult& r) {
  std::memcpy(&tpr, &r.tpr, sizeof tpr);
  for (long row = 1; row <= 3; ++row) {
    Cikl[row] = r.Cikl[row];
    for (long k = 1; k <= 300; ++k) {
      X6[row][k] = r.X6[row][k];
      RR[row][k] = r.RR[row][k];
    }
  }
  std::memcpy(&zu, &r.zu, sizeof zu);
  Base::EKCodes = r.EKCodes;
}

void readParameters(const json& table, Tpar& out) {
  // The document gives the Q durations in milliseconds; the measurement
  // record keeps them in seconds, as every reader of the column expects.
  struct PerLead {
    const char* name;
    long column;
    double unit;
  };
  static const PerLead perLead[] = {{"pPlus", 1, 1},   {"pMinus", 2, 1},   {"Q", 4, 1},  {"durationQ", 26, 1000},
                                    {"rHeigth", 5, 1}, {"r2Heigth", 6, 1}, {"s", 10, 1}, {"st", 12, 1},
                                    {"tPlus", 13, 1},  {"tMinus", 14, 1}};
  for (const auto& [name, column, unit] : perLead) {
    const json* v = member(table, name);
    if (!v) continue;
    const auto values = listValues(*v, name, ";");
    // Rows 1..12 are the leads; further values have no row.
    for (std::size_t k = 0; k < values.size() && k < 12; ++k)
      out.Tc[static_cast<long>(k) + 1][column] = static_cast<float>(decimal(values[k], name) / unit);
  }
  static const std::pair<const char*, long> codes[] = {{"Tp0_10", 10}, {"Tp0_15", 15}, {"Tp0_2", 2},
                                                       {"Tp0_4", 4},   {"Tp0_5", 5},   {"Tp0_6", 6}};
  for (const auto& [name, index] : codes)
    if (const json* v = member(table, name))
      out.Tp0[index] = static_cast<std::int16_t>(static_cast<std::uint16_t>(integer(*v, name) & 0xFFFF));
  static const long wholeRecord[] = {16, 24, 25, 28, 29, 31, 32, 33, 34, 37, 38, 39, 46};
  for (const long column : wholeRecord) {
    const std::string name = "Tc_0_" + std::to_string(column);
    if (const json* v = member(table, name)) out.Tc[0][column] = static_cast<float>(decimal(*v, name));
  }
  if (const json* v = member(table, "Tc_1_46")) out.Tc[1][46] = static_cast<float>(decimal(*v, "Tc_1_46"));
}

// R-peak positions (running sums) and RR intervals in samples at 250 per
// second from intervals in milliseconds; at most the 300 places of the table.
void readRRIntervals(const json& v, TEngineResult& r) {
  const auto values = listValues(v, "rrIntervals", ",");
  const std::size_t n = std::min<std::size_t>(values.size(), 300);
  r.Cikl[1] = static_cast<long long>(n);
  for (std::size_t k = 1; k <= n; ++k) {
    const std::int32_t samples = round(static_cast<float>(integer(values[k - 1], "rrIntervals")) / 4.0f);
    const long i = static_cast<long>(k);
    if (i == 1) {
      r.X6[1][1] = samples;
    } else {
      r.X6[1][i] = plat::checkedCast<std::int32_t>(static_cast<long long>(r.X6[1][i - 1]) + samples);
      r.RR[1][i - 1] = samples;
    }
  }
}

} // namespace

std::optional<TEngineResult> TVelunarECG_DB::ReadDecisionFromJSON(const std::vector<std::uint8_t>& Data) {
  for (TDecisionLines* list : {&DMain, &DRecom, &DDin, &DBaseDin, &DTakt, &DTaktAfter}) list->clear();
  TEngineResult r;
  publish(r);
  const json doc = plat::parseJson(std::string_view(reinterpret_cast<const char*>(Data.data()), Data.size()), false);
  if (doc.is_discarded()) return std::nullopt;  // a failure text of the engine
  if (!doc.is_object()) fail("the document is not an object");

  if (const json* decision = objectMember(doc, "decision")) {
    if (const json* block = objectMember(*decision, "abnormalities")) readFindings(*block, DMain, false);
    if (const json* block = objectMember(*decision, "exludedAbnormalities")) readFindings(*block, DMain, true);
  }

  std::int32_t previous = 0;
  if (const json* dynamic = objectMember(doc, "dynamicDecision")) {
    if (const json* header = objectMember(*dynamic, "ecgheader")) {
      previous = integer(required(*header, "num"), "num");
      DDin.push_back(comparisonHeader(*header));
    }
    if (const json* block = objectMember(*dynamic, "abnormalities")) readFindings(*block, DDin, false);
  }

  if (const json* based = objectMember(doc, "dynamicDecisionwithBaseECG")) {
    std::int32_t base = 0;
    const json* header = objectMember(*based, "ecgheader");
    if (header) base = integer(required(*header, "num"), "num");
    if (base != previous) {
      if (header) DBaseDin.push_back(comparisonHeader(*header));
      // "num" counts within the request, which holds the studies of the
      // study list from RequestFirstStudy on.
      const std::vector<std::int32_t>& studies = Base::StudyList;
      const std::size_t offset = std::min(RequestFirstStudy, studies.size());
      if (base < 1 || offset + static_cast<std::size_t>(base) > studies.size())
        fail("the base ECG " + std::to_string(base) + " is not one of the " + std::to_string(studies.size() - offset) +
             " studies of the request");
      RecordHost::TBackEnd* backEnd = RecordHost::ReadyBackEnd();
      if (!backEnd) fail("the back-end is not set up");
      backEnd->SetBaseECGID(studies[offset + static_cast<std::size_t>(base) - 1]);
      if (const json* block = objectMember(*based, "abnormalities")) readFindings(*block, DBaseDin, false);
    }
  }

  if (const json* series = objectMember(doc, "dynamicDecisionwitSeriesECG")) {
    if (const json* comment = objectMember(*series, "recomendationComment")) {
      const std::int32_t font = integer(required(*comment, "font"), "font");
      DTakt.push_back({text(required(*comment, "text"), "text"), font == 10 ? 14 : font - 2});
    }
    for (const char* group : {"strings2", "strings1"}) {
      const json* strings = objectMember(*series, group);
      if (!strings) continue;
      for (int i = 1;; ++i) {
        const std::string n = std::to_string(i);
        const json* font = member(*strings, "font" + n);
        if (!font) break;
        const std::int32_t style = integer(*font, "font" + n);
        DTakt.push_back({text(required(*strings, "text" + n), "text" + n), style});
      }
    }
  }

  if (const json* table = objectMember(doc, "parametersTable")) readParameters(*table, r.tpr);
  if (const json* v = member(doc, "rrIntervals")) readRRIntervals(*v, r);
  if (const json* v = member(doc, "rrIntervals2"))
    r.Cikl[2] = static_cast<long long>(listValues(*v, "rrIntervals2", ",").size());

  if (const json* v = member(doc, "abnormalityCodes")) {
    const auto values = listValues(*v, "abnormalityCodes", ",");
    // Ten code places; further codes have none.
    for (std::size_t k = 0; k < values.size() && k < 10; ++k)
      r.zu.zakl[static_cast<long>(k) + 1] = static_cast<std::uint8_t>(integer(values[k], "abnormalityCodes") & 0xFF);
  }
  // The urgency of the current ECG: "deliveryRec" of the decision.
  if (const json* decision = objectMember(doc, "decision"))
    if (const json* delivery = objectMember(*decision, "deliveryRec"))
      if (const json* code = member(*delivery, "code"))
        r.zu.cito = static_cast<std::uint8_t>(integer(*code, "code") & 0xFF);

  if (const json* v = member(doc, "EKCodes")) r.EKCodes = text(*v, "EKCodes");
  publish(r);
  return r;
}

} // namespace q12
