// The EDF information request: a summary of an EDF recording dropped into a
// request folder, as Responce/ecginfo.html and Responce/ecginfo.json. The
// recording is read by the system's EDF reader (whose refusals are the
// request's), analysed by the engine as a request of that one recording,
// and summarised from the analysis.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/BaseLog.h"
#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Glob_ra.h"
#include "core/Q12ECG.h"
#include "core/UEDFImportHelper.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Path.h"
#include "platform/Round.h"
#include "platform/Text.h"
#include "service/backend/Base.h"
#include "service/intake/AnalysisLoad.h"
#include "service/intake/EdfInformation.h"
#include "service/intake/EngineCall.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/Registration.h"
#include "service/protocol/CompileDecision.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"
#include "service/signal/UEDFExportHelper.h"
#include "service/signal/ecgJSON.h"

namespace q12 {

namespace fs = std::filesystem;

namespace {

// A birth date of the patient field: day, month and year, and whether the
// field gave one (1 January 2000 when it did not).
struct TBirth {
  int day = 1, month = 1, year = 2000;
  bool found = false;
};

// "dd.mm.yyyy": day and month 1 and year 2000 where they are not numbers.
TBirth birthOf(std::string_view text) {
  const std::string t = plat::trimDelphi(text);
  const auto number = [&](std::size_t at, std::size_t n) {
    return plat::tryStrToInt(t.size() >= at + n ? t.substr(at, n) : "");
  };
  TBirth b;
  b.day = number(0, 2).value_or(1);
  b.month = number(3, 2).value_or(1);
  const std::optional<std::int32_t> year = number(6, 4);
  b.year = year.value_or(2000);
  b.found = year.has_value();
  return b;
}

std::vector<std::string> parts(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find(sep, at), text.size());
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// What the patient field tells of the patient.
struct TPatientField {
  TSex sex = TSex::sMale;
  TBirth birth;
};

// The EDF+ form of the field: the hospital code, the sex ("M", "F"), the
// birth date "dd-MMM-yyyy" (English month abbreviations) and the name, blank
// separated, "X" for a subfield not known; more subfields may follow.
// Nothing when the field does not have that form.
std::optional<TPatientField> edfPlusPatient(const std::string& text) {
  const std::vector<std::string> sub = parts(text, ' ');
  if (sub.size() < 4 || (sub[1] != "M" && sub[1] != "F" && sub[1] != "X")) return std::nullopt;
  TPatientField p;
  p.sex = sub[1] == "F" ? TSex::sFemale : TSex::sMale;
  if (sub[2] == "X") return p;
  static constexpr std::string_view kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const std::string& d = sub[2];
  const auto digits = [&](std::size_t at, std::size_t n) {
    return std::all_of(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + n),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  if (d.size() != 11 || d[2] != '-' || d[6] != '-' || !digits(0, 2) || !digits(7, 4)) return std::nullopt;
  const std::string month = plat::upperAscii(d.substr(3, 3));
  const auto m = std::find(std::begin(kMonths), std::end(kMonths), month);
  if (m == std::end(kMonths)) return std::nullopt;
  p.birth.day = std::stoi(d.substr(0, 2));
  p.birth.month = static_cast<int>(m - std::begin(kMonths)) + 1;
  p.birth.year = std::stoi(d.substr(7, 4));
  p.birth.found = true;
  return p;
}

// The field split at "_": the sex in part 4, the birth date "dd.mm.yyyy"
// in part 5; failing a date there, the first one-character part is the sex
// and the part after it the birth date.
TPatientField underscorePatient(const std::string& text) {
  const std::vector<std::string> id = parts(text, '_');
  TPatientField p;
  p.sex = id.size() < 4 || id[3] == "M" ? TSex::sMale : TSex::sFemale;
  if (id.size() >= 5) p.birth = birthOf(id[4]);
  if (p.birth.found) return p;
  // The one-character part is the sex and the part after it the birth
  // date: the first such part followed by a date, else the first one.
  p.birth = TBirth{};
  std::optional<std::size_t> sex;
  for (std::size_t i = 0; i < id.size(); ++i)
    if (plat::trimDelphi(id[i]).size() == 1) {
      if (!sex) sex = i;
      if (i + 1 < id.size() && birthOf(id[i + 1]).found) {
        sex = i;
        break;
      }
    }
  if (sex) {
    p.sex = plat::trimDelphi(id[*sex]) == "M" ? TSex::sMale : TSex::sFemale;
    if (*sex + 1 < id.size()) p.birth = birthOf(id[*sex + 1]);
  }
  return p;
}

// Heart rates with 3 significant digits and no decimals, intervals with 5
// and 3 decimals, the axis with 4 and none; "." as decimal separator.
std::string rate(float v) { return plat::floatToStrFix(v, 3, 0); }
std::string interval(float v) { return plat::floatToStrFix(v, 5, 3); }
std::string angle(float v) { return plat::floatToStrFix(v, 4, 0); }

} // namespace

std::unique_ptr<TQ12ECGObj> readEDFFile(TVelunarECG_DB& vyru, const std::string& FileName) {
  // A recording longer than the record's signal holds (60,000 samples per
  // lead) is summarised by its first whole seconds within that.
  TEDFImportHelper edf;
  edf.takeFirstSeconds = true;
  edf.readEDF(FileName);
  std::unique_ptr<TQ12ECGObj> ecg = std::move(edf.q12ECGObj);
  TPacientInfo& p = *vyru.Pacient();
  const std::string patient = edf.getPacInfo();
  const TPatientField field = edfPlusPatient(patient).value_or(underscorePatient(patient));
  p.SetSex(field.sex);
  p.SetBirthYear(field.birth.year);
  p.FInfoEx.Den_r = static_cast<std::uint8_t>(field.birth.day);
  p.FInfoEx.Mes_r = static_cast<std::uint8_t>(field.birth.month);
  p.SetBirthday(plat::encodeDate(field.birth.year, field.birth.month, field.birth.day));
  // The registration date: a two-digit year above this year's is of the
  // last century.
  const plat::DateTimeParts start = plat::decodeDateTime(edf.getInputDT());
  const int yy = start.year % 100, thisYear = plat::decodeDateTime(plat::now()).year % 100;
  p.SetInputDate(plat::encodeDate(yy > thisYear ? 1900 + yy : 2000 + yy, start.month, start.day));
  p.LenghtECGSec = ecg->LenghtECGSec();
  p.mainFrequency = ecg->Frequency();
  // The record's signal holds 12 leads of 60,000 samples, as many as the
  // reader took: lead c in channel c.
  tarr& signal = p.FT_WithOut_Filter;
  for (int j = 1; j <= 12; ++j)
    for (int n = 1; n <= 60000; ++n)
      signal[j][n] = j <= ecg->LeadsCount() && n <= ecg->LenghtECG() ? ecg->GetECG(j, n) : 0;
  p.FOO.Strok1 = 12;
  for (int k = 1; k <= 12; ++k) p.FOO.Ot1[k] = static_cast<std::int16_t>(k);
  p.FOO.ecg_type = 1;
  return ecg;
}

void addECGInfoToRV(plat::rt::Document& rv) {
  rv.clear();
  std::string line = "ЧСС= ";
  if (tpr.Tp0[Tp0Ritm] <= 0) line += rate(tpr.Tc[0][TcChSS]);
  else line += rate(tpr.Tc[0][TcMiChSS]) + "-" + rate(tpr.Tc[0][TcMaChSS]);
  if (tpr.Tp0[Tp0Diagn] == 21 || tpr.Tp0[Tp0Diagn2] == 21) {
    rv.addParagraph(line + " уд/мин", 16);
  } else {
    line += " уд/мин ";
    if (tpr.Tc[0][TcPQ] > 0) {
      line += "PQ=" + interval(tpr.Tc[0][TcPQ]);
      if (tpr.Tc[0][TcPQmin] > 0) line += " - " + interval(tpr.Tc[0][TcPQmin]) + " - " + interval(tpr.Tc[0][TcPQmax]);
      line += "с ";
      if (tpr.Tc[0][TcPDur] > 0) line += "P=" + interval(tpr.Tc[0][TcPDur]) + "с ";
    }
    line += "QRS=" + interval(tpr.Tc[0][TcQRS]) + "с QT=" + interval(tpr.Tc[0][TcQT]) + "с ";
    rv.addParagraph(line, 16);
    std::string axis = "Эл.ось ";
    if (tpr.Tp0[Tp0Eos] < 8) axis += angle(tpr.Tc[0][TcElO]) + "°-";
    if (tpr.Tp0[Tp0Eos] > 0 && tpr.Tp0[Tp0Eos] <= 8) axis += Elos[tpr.Tp0[Tp0Eos]];
    rv.addParagraph(axis, 16);
  }
  rv.addParagraph("КОМПЬЮТЕРНОЕ  ЗАКЛЮЧЕНИЕ", 3);
}

void createECGInfoJSON(TVelunarECG_DB& vyru, const std::string& Folder) {
  nlohmann::ordered_json j;
  j["anamnesis"] = getAnamnesisJson(vyru);
  j["mainParameters"] = getECGParamsJson();
  j["parametersTable"] = getECGTableJson();
  j["decision"] = GetDecisionJson(vyru);
  const int code = vyru.Pacient4Di()->PacientNum() != 0 ? static_cast<int>(Cit_din) : static_cast<int>(zu.cito);
  j["commonRec"] = {{"code", std::to_string(code)}, {"text", code >= 0 && code <= 8 ? Cito0[code] : std::string()}};
  std::string codes = std::to_string(static_cast<int>(zu.zakl[1]));
  for (int i = 2; i <= 10; ++i)
    if (zu.zakl[i] != 0) codes += " " + std::to_string(static_cast<int>(zu.zakl[i]));
  j["abnormalitуCodes"] = codes;
  const auto ms = [](float samples) { return std::to_string(plat::roundHalfEven(samples * 1000.0f / 250.0f)); };
  std::string rr = ms(static_cast<float>(X6[1][1]));
  for (int k = 1; k <= Cikl[1] - 1; ++k) rr += "," + ms(static_cast<float>(RR[1][k]));
  j["rrIntervals"] = rr;
  // The answers stay inside the request folder: a Responce that is a link
  // leading out of it is refused, and no file is written through a link.
  const fs::path answers = plat::resolveCase(plat::includeTrailingSep(Folder) + "Responce");
  plat::writeFileInside(Folder, answers / "ecginfo.json", j.dump() + "\r\n");
}

void processECGEDF(TFBase& base, const std::string& FileName) {
  BaseLog::SaveToLog("processECGEDF", "fname " + FileName);
  if (!fs::is_regular_file(FileName)) return;
  BaseLog::SaveToLog("processECGEDF", " fileexists fname ");
  std::unique_ptr<TQ12ECGObj> ecg;
  try {
    ecg = readEDFFile(base.Analysis(), FileName);
  } catch (const std::exception& e) {
    throw TMyException("processECGEDF readEDFFile " + FileName, e.what());
  }
  TVelunarECG_DB& vyru = base.Analysis();
  TPacientInfo& p = *vyru.Pacient();
  oo = p.FOO;
  for (int k = 1; k <= 12; ++k) Notv[k] = static_cast<std::int16_t>(k);
  vyru.Pacient4Di()->SetPacientNum(0);
  Zadacha = 0;
  Config = 3;

  // The recording analysed as a request of its own, the one item: the
  // record as the EDF reader made it.
  GuardStep("processECGEDF Processing", [&] {
    TEDFExportHelper exporter(p);
    exporter.setQ12ECG(*ecg);
    nlohmann::ordered_json request;
    request["CurrentDir"] = plat::excludeTrailingSep(plat::programFolder());
    request["ItemsCount"] = "1";
    request["Item0"] = exporter.createEDFJSON(1);
    vyru.RequestFirstStudy = 0;
    vyru.LoadDecisionFromJSON(CallEngine(request.dump(), request["CurrentDir"].get<std::string>()));
    LogAnalysedSpan("processECGEDF", FileName, *ecg, p.LenghtECGSec);
  });

  std::vector<std::string> P, plain;
  GetECGInfo(tpr, P, plain);
  base.sdiagnNotHTML().clear();
  for (const std::string& l : plain) base.sdiagnNotHTML() += l + "\r\n";
  addECGInfoToRV(base.rvProtocol());
  CompileDecision::ComposeInto(base.rvProtocol(),
                               [&](TProtocolDocument& view) { CompileDecision::AddDecisionMain(view, &P, false); });
  std::vector<std::string> H = SaveViewHtml(base.rvProtocol());
  try {
    H = NormaliseConclusionHtml(H);
  } catch (const std::exception& e) {
    throw TMyException("lstr.count>0 ", e.what());
  }
  const std::string folder = plat::extractFilePath(plat::nativePath(FileName));
  const fs::path answers = plat::resolveCase(folder + "Responce");
  std::string html;
  for (const std::string& l : H) html += l + "\r\n";
  plat::writeFileInside(folder, answers / "ecginfo.html", plat::toCp1251(html));
  createECGInfoJSON(vyru, folder);
}

} // namespace q12
