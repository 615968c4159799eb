// Unit ecgJSON: the builder of the engine request from a patient's study
// list, and the four JSON objects of the answer to an ECG-information
// request (ecginfo.json: "anamnesis", "mainParameters", "parametersTable",
// "decision"). Every value of these objects is a JSON string.
#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Q12ECG.h"
#include "platform/db/Db.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

// Most studies one engine request carries: the newest ones.
inline constexpr std::int32_t kRequestMaxStudies = 20;

// The engine request for the studies studyList[first .. last] (0-based, the
// list oldest first), first = last - 19 when that leaves more than 20,
// else 0: "CurrentDir" (the program folder), "ItemsCount" and "Item0" ..,
// each the item text of one study (its JSON as a string), oldest first.
// Each study is loaded in turn into the analysis object's current record
// (which keeps the last one) and its main ECG copied into ecgBuffer (made
// when empty; it keeps the last study's ECG with its lead codes set).
// Records the first position used as the analysis object's
// RequestFirstStudy, which the result reader counts from.
// Nothing (and no request) when an ECG of the range has the type code 255.
// Every failure raises TMyException naming the step and the study id; a
// study without a main ECG is such a failure.
std::optional<nlohmann::ordered_json> getECGListJson(TVelunarECG_DB& vyru, plat::db::Database& db,
                                                     const std::vector<std::int32_t>& studyList, std::int32_t last,
                                                     std::unique_ptr<TQ12ECGObj>& ecgBuffer);

// "anamnesis": sex, age at the registration, constitution, blood
// pressure, the two diagnoses of the current study (names from the
// analysis object's built-in diagnosis table, which is copied into tdi).
nlohmann::ordered_json getAnamnesisJson(const TVelunarECG_DB& vyru);
// "mainParameters": heart rate, axis, Sokolow index, PQ, P, QRS, QT, QTd,
// QTc (Bazett, Fridericia) and QT sign from the measurement record tpr.
nlohmann::ordered_json getECGParamsJson();
// "parametersTable": nine per-lead lists of tpr ("v1;v2;...;v12;").
nlohmann::ordered_json getECGTableJson();
// "decision": the recommendations of zu and the findings of the current
// study's conclusion as the result reader left it in the analysis object.
nlohmann::ordered_json GetDecisionJson(const TVelunarECG_DB& vyru);
// The same from conclusion lines in the collector's channel form (marker
// lines "0".."10" between text lines).
nlohmann::ordered_json GetDecisionJson(const std::vector<std::string>& conclusionLines);
// Conclusion lines in channel form from the analysis object's lines: a
// finding (style 1) after the marker "1", its detail lines (style 0) after
// one marker "0", a header line (style 3, the excluded findings' header
// among them) after the marker "3".
std::vector<std::string> ConclusionChannelLines(const TDecisionLines& lines);

} // namespace q12
