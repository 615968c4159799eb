#include "service/signal/ecgJSON.h"

#include <cmath>
#include <exception>

#include "core/Glob.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FloatText.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "service/record/PacientInfo.h"
#include "service/signal/UEDFExportHelper.h"

namespace q12 {

namespace {

using ojson = nlohmann::ordered_json;

std::string F(double x, int precision, int digits) { return plat::floatToStrFix(x, precision, digits); }

// Whole years from the birth date to the registration (0 before birth).
int ageAt(plat::TDateTime birth, plat::TDateTime at) {
  const plat::DateTimeParts b = plat::decodeDateTime(birth), a = plat::decodeDateTime(at);
  int years = a.year - b.year;
  if (a.month < b.month || (a.month == b.month && a.day < b.day)) --years;
  return std::max(years, 0);
}

} // namespace

std::optional<ojson> getECGListJson(TVelunarECG_DB& vyru, plat::db::Database& db,
                                    const std::vector<std::int32_t>& studyList, std::int32_t last,
                                    std::unique_ptr<TQ12ECGObj>& ecgBuffer) {
  const std::int32_t first = last + 1 > kRequestMaxStudies ? last - (kRequestMaxStudies - 1) : 0;
  ojson request;
  GuardStep("getecglistjson currentdir", [&] {
    if (last >= static_cast<std::int32_t>(studyList.size()))
      throw std::out_of_range("the study list holds " + std::to_string(studyList.size()) +
                              " studies, the request cannot end at position " + std::to_string(last));
    request["CurrentDir"] = plat::excludeTrailingSep(plat::programFolder());
    request["ItemsCount"] = std::to_string(std::max(last - first + 1, 0));
    return 0;
  });

  TPacientInfo& study = *vyru.Pacient();
  for (std::int32_t i = first; i <= last; ++i) {
    const std::int32_t id = studyList[static_cast<std::size_t>(i)];
    const std::string which = "StudyList[i]=" + std::to_string(id);
    TEDFExportHelper exporter(study);
    const bool sendable = GuardStep("getecglistjson LoadInfo " + which, [&] {
      study.SetPacientNum(static_cast<std::uint32_t>(id));
      study.FInfo.kd1 = 0;
      study.FInfo.kd2 = 0;
      if (!ecgBuffer) ecgBuffer = std::make_unique<TQ12ECGObj>();
      TQ12ECGObj* loaded = study.LoadInfo(db, id);
      // Never send another study's ECG in its place.
      if (!loaded) throw TMyException(ErrorKind::NotFound, "getECGListJson", "the study has no main ECG");
      ecgBuffer->Clone(loaded);
      return static_cast<std::uint8_t>(ecgBuffer->ECGType()) != 255;
    });
    if (!sendable) return std::nullopt;
    GuardStep("getecglistjson SetQ12ECG " + which, [&] {
      TQ12ECGObj& ecg = *ecgBuffer;
      if (ecg.Strok() == 12 && ecg.LeadsCount() == 12) {
        for (int j = 1; j <= 12; ++j) ecg.SetLeads(j, j);
      } else {
        for (int j = 1; j <= ecg.LeadsCount() && j <= 12; ++j) ecg.SetLeads(j, study.FOO.Ot1[j] & 0xFF);
      }
      exporter.setQ12ECG(ecg);
      return 0;
    });
    const std::string item =
        GuardStep("getecglistjson createEDFJSON " + which, [&] { return exporter.createEDFJSON(i - first + 1); });
    GuardStep("getecglistjson item " + which, [&] {
      request["Item" + std::to_string(i - first)] = item;
      return 0;
    });
  }
  vyru.RequestFirstStudy = static_cast<std::size_t>(first);
  return request;
}

ojson getAnamnesisJson(const TVelunarECG_DB& vyru) {
  tdi = vyru.StdDiagns();
  const TPacientInfo& study = *vyru.Pacient();
  auto diagnosis = [](int code) {
    return code >= 1 && code <= 22 ? tdi.texdia[code].str() : std::string("Обследование");
  };
  ojson a;
  a["gender"] = plat::upperRu(study.SexS()) == "Ж" ? "0" : "1";
  a["age"] = std::to_string(ageAt(study.Birthday(), study.InputDate()));
  a["constitution"] = std::to_string(study.Constitution());
  a["systolic"] = std::to_string(study.ADS());
  a["diastolic"] = std::to_string(study.ADD());
  a["diagnoses"] = ojson{{"code1", std::to_string(study.DiagnosCode1())},
                         {"text1", diagnosis(study.DiagnosCode1())},
                         {"code2", std::to_string(study.DiagnosCode2())},
                         {"text2", diagnosis(study.DiagnosCode2())}};
  a["clientType"] = "0";
  return a;
}

ojson getECGParamsJson() {
  const double HR = tpr.Tc[0][TcChSS], QT = tpr.Tc[0][TcQT], QTd = tpr.Tc[1][TcQTc];
  const double minHR = tpr.Tc[0][TcMiChSS], maxHR = tpr.Tc[0][TcMaChSS];
  std::string rate;
  if (tpr.Tp0[Tp0Ritm] > 0) {
    rate = F(minHR, 3, 0);
    if (HR != minHR) rate += "-" + F(HR, 3, 0);
    if (maxHR != HR) rate += "-" + F(maxHR, 3, 0);
  } else {
    rate = F(HR, 3, 0);
  }
  std::string axis, axisText, sokolow, pq, p, qrs, qt, qtd, qtc, qtcF, sp;
  if (tpr.Tp0[Tp0Diagn] != 21 && tpr.Tp0[Tp0Diagn2] != 21) {
    const int position = tpr.Tp0[Tp0Eos];
    if (Strok > 3) {
      if (position < 8) axis = F(tpr.Tc[0][TcElO], 4, 0);
      if (position > 0) axisText = Elos[position] + ".";
    }
    sokolow = F(tpr.Tc[0][TcSokol], 4, 1);
    if (tpr.Tc[0][TcPQ] > 0) {
      pq = F(tpr.Tc[0][TcPQ], 4, 2);
      if (tpr.Tc[0][TcPDur] > 0) p = F(tpr.Tc[0][TcPDur], 4, 2);
    }
    qrs = F(tpr.Tc[0][TcQRS], 4, 2);
    qt = F(QT, 4, 2);
    if (HR > 0) {
      Css = round(static_cast<float>(HR));
      qtd = F(QTd, 4, 2);
    }
    sp = std::string(QT > QTd ? "+" : QT < QTd ? "-" : " ") + F(std::fabs(tpr.Tc[0][TcQTc]), 2, 0);
    if (HR > 0) {
      const double period = 60.0 / Css;
      qtc = F(QT / std::sqrt(period), 4, 2);
      qtcF = F(QT / std::exp(std::log(period) / 3), 4, 2);
    }
  }
  auto value = [](const std::string& units, const std::string& v) {
    return ojson{{"units", units}, {"value", plat::cutChars(v, 15)}};
  };
  ojson o;
  o["heartRate"] = value("уд/мин", rate);
  o["heartRate"]["text"] = "";
  o["electricAxis"] = value("°", axis);
  o["electricAxis"]["text"] = plat::cutChars(axisText, 20);
  o["indSoc"] = value("", sokolow);
  o["pq"] = value("сек", pq);
  o["p"] = value("сек", p);
  o["qrs"] = value("сек", qrs);
  o["qt"] = value("сек", qt);
  o["qtd"] = value("сек", qtd);
  o["qtc"] = value("сек", qtc);
  o["qtc(F)"] = value("сек", qtcF);
  o["sp"] = value("", sp);
  return o;
}

ojson getECGTableJson() {
  struct Column {
    const char* key;
    long column;
    double factor;
    int precision, digits;
  };
  static constexpr Column columns[] = {{"pPlus", 1, 1, 4, 2},   {"pMinus", 2, 1, 4, 2},   {"durationQ", 26, 1000, 3, 1},
                                       {"rHeigth", 5, 1, 4, 2}, {"r2Heigth", 6, 1, 4, 2}, {"s", 10, 1, 4, 2},
                                       {"st", 12, 1, 4, 2},     {"tPlus", 13, 1, 4, 2},   {"tMinus", 14, 1, 4, 2}};
  ojson o;
  for (const Column& c : columns) {
    std::string list;
    for (long lead = 1; lead <= 12; ++lead) list += F(tpr.Tc[lead][c.column] * c.factor, c.precision, c.digits) + ";";
    o[c.key] = list;
  }
  return o;
}

std::vector<std::string> ConclusionChannelLines(const TDecisionLines& lines) {
  std::vector<std::string> out;
  int previous = -1;
  for (const TDecisionLine& line : lines) {
    if (line.Style != 0 || previous != 0) out.push_back(std::to_string(line.Style));
    out.push_back(line.Text);
    previous = line.Style;
  }
  return out;
}

ojson GetDecisionJson(const TVelunarECG_DB& vyru) { return GetDecisionJson(ConclusionChannelLines(vyru.DMain)); }

ojson GetDecisionJson(const std::vector<std::string>& conclusionLines) {
  std::vector<std::string> L;
  for (const std::string& line : conclusionLines)
    if (std::string t = plat::trimDelphi(line); !t.empty()) L.push_back(std::move(t));
  auto value = [&](std::size_t k) { return plat::strToIntDef(L[k], -1); };

  ojson abnormalities = ojson::object(), excluded = ojson::object();
  bool showFindings = true, showExcluded = false, cito = zu.cito == 7;
  int n = 0;
  std::size_t j = 0;
  while (j < L.size()) {
    const int v = value(j);
    if (j + 1 == L.size()) break;
    const int w = value(j + 1);
    if (v == 3 && L[j + 1] == "Исключить") {
      showExcluded = true;
      showFindings = false;
      ++j;
      continue;
    }
    if (v == 8 || v == 9) break;
    if (v == 2) {
      showFindings = showExcluded = false;
      cito = true;
      ++j;
      continue;
    }
    if (w >= 0 || v != 1 || w != -1) {
      ++j;
      continue;
    }
    // A finding: its text lines, then after a marker "0" its details.
    ++j;
    std::string text;
    for (bool firstLine = true; j < L.size() && value(j) < 0; ++j, firstLine = false)
      text += (firstLine ? "" : "\r\n") + L[j];
    ojson details = ojson::object();
    if (j < L.size() && value(j) == 0) {
      ++j;
      for (int k = 0; j < L.size() && value(j) < 0; ++j, ++k) details["subtext" + std::to_string(k)] = L[j];
    }
    ++n;
    ojson* target = showFindings ? &abnormalities : showExcluded ? &excluded : nullptr;
    if (target) {
      (*target)["abnormality" + std::to_string(n)] = text;
      if (!details.empty()) (*target)["text" + std::to_string(n)] = details;
    }
  }

  static const std::pair<int, const char*> registration[] = {{56, "Снимите ЭКГ на вдохе и выдохе"},
                                                             {59, "Снимите ЭКГ по Нэбу  или  V7 - V9"},
                                                             {60, "Снимите высокие грудные отведения"},
                                                             {61, "Снимите правые грудные отведения"},
                                                             {64, "Перепутаны электроды на руках"}};
  std::string codes, texts;
  for (long k = 1; k <= 10; ++k)
    for (const auto& [code, text] : registration)
      if (zu.zakl[k] == code) {
        codes += (codes.empty() ? "" : ";") + std::to_string(code);
        texts += (texts.empty() ? "" : "\r\n") + std::string(text);
      }
  const int delivery = zu.cito;
  const char* deliveryText = delivery >= 4 && delivery <= 6 ? "Показать врачу"
                             : delivery == 7                ? "Срочно показать врачу"
                                                            : "";

  ojson d;
  d["regRec"] = ojson{{"code", codes}, {"text", texts}};
  d["deliveryRec"] = ojson{{"code", std::to_string(delivery)}, {"text", deliveryText}};
  d["abnormalities"] = abnormalities;
  d["exludedAbnormalities"] = excluded;
  d["cito"] = cito ? "true" : "false";
  return d;
}

} // namespace q12
