// Fixtures of the engine tests: EDF recordings in the system's own form,
// ECG items and list requests as the server sends them. Header-only: the
// Base64 is that of the build the test links (core or core_engine).
#pragma once
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Base64.h"
#include "tools/support/EdfBuilder.h"

namespace enginetest {

using nlohmann::json;

inline const std::vector<std::string>& standardLeads() {
  static const std::vector<std::string> names{"I",  "II", "III", "aVR", "aVL", "aVF",
                                              "V1", "V2", "V3",  "V4",  "V5",  "V6"};
  return names;
}

// Sample of lead l (1-based) at position i (0-based), in uV (digits).
using SampleFn = std::function<std::int16_t(int lead, int i)>;

inline std::int16_t sine(int lead, int i) {
  return static_cast<std::int16_t>(std::lround(200.0 * lead * std::sin(i * 0.05)));
}

// An EDF of `leads` standard leads at `rate` per second, `seconds` long,
// started at `start` ("dd.mm.yy hh.mm.ss").
inline std::string ecgEdf(int leads, int rate, int seconds, const SampleFn& f = sine,
                          const std::string& patient = "X F 02-May-1951 X",
                          const std::string& start = "03.04.21 10.20.30") {
  testsupport::EdfRecipe r;
  r.patient = patient;
  r.startDate = start.substr(0, 8);
  r.startTime = start.substr(9, 8);
  r.records = seconds;
  for (int l = 1; l <= leads; ++l) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(rate) * seconds);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = f(l, static_cast<int>(i));
    r.signals.push_back(testsupport::systemSignal(standardLeads()[static_cast<std::size_t>(l - 1)], rate, s));
  }
  return testsupport::buildEdf(r);
}

// An ECG item as the server writes it, with extra keys or keys removed.
inline json itemJson(const std::string& edf, const std::string& date = "03.04.2021 10:20:30", int id = 1) {
  return json{{"Id", std::to_string(id)},
              {"InputDateTime", date},
              {"Description", "ЭКГ в 12-ти отведениях"},
              {"PrintFrom", "1"},
              {"Type", "12"},
              {"ivr", "0"},
              {"Data", Q12_NS::EncodeBase64Text(edf)}};
}

// The text of an item (its "Data" replaced by the Base64 of the EDF), as
// item.dump() writes it, with the Base64 put in whole: its characters need
// no escape, and the serializer would copy them one by one.
inline std::string itemText(json item, const std::string& edf) {
  item["Data"] = "";
  std::string text = item.dump();
  static constexpr std::string_view key = "\"Data\":\"\"";
  const std::size_t at = text.find(key);
  text.insert(at + key.size() - 1, Q12_NS::EncodeBase64Text(edf));
  return text;
}

inline std::string item(const std::string& edf, const std::string& date = "03.04.2021 10:20:30", int id = 1) {
  return itemText(itemJson("", date, id), edf);
}

// A list request of the items (oldest first).
inline std::string listRequest(const std::vector<std::string>& items, const std::string& dir = "") {
  json r;
  if (!dir.empty()) r["CurrentDir"] = dir;
  r["ItemsCount"] = std::to_string(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) r["Item" + std::to_string(i)] = items[i];
  return r.dump();
}

// The members of a result document without and with a previous ECG, in order
// (with a previous ECG in which stage 1 found beats: its RR intervals too; the
// coded conclusion's abbreviations last).
inline const std::vector<std::string>& membersAlone() {
  static const std::vector<std::string> v{"anamnesis",    "mainParameters", "parametersTable",
                                          "decision",     "commonRec",      "abnormalityCodes",
                                          "rohmineCodes", "rrIntervals",    "shortComment"};
  return v;
}
inline const std::vector<std::string>& membersWithPrevious() {
  static const std::vector<std::string> v{"anamnesis",
                                          "mainParameters",
                                          "parametersTable",
                                          "decision",
                                          "dynamicDecision",
                                          "dynamicDecisionwithBaseECG",
                                          "dynamicDecisionwitSeriesECG",
                                          "dynamicRec",
                                          "commonRec",
                                          "abnormalityCodes",
                                          "rohmineCodes",
                                          "rrIntervals",
                                          "rrIntervals_previous",
                                          "shortComment"};
  return v;
}

// The member names of a parsed document, in their order.
inline std::vector<std::string> memberNames(const nlohmann::ordered_json& o) {
  std::vector<std::string> v;
  for (auto it = o.begin(); it != o.end(); ++it) v.push_back(it.key());
  return v;
}

} // namespace enginetest
