// The EDF information request: a summary of an EDF recording dropped into a
// request folder, as Responce/ecginfo.html and Responce/ecginfo.json. The
// recording is read by a reader of its own, analysed by the engine as a
// request of that one recording, and summarised from the analysis.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "core/BaseLog.h"
#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Glob_ra.h"
#include "core/Q12ECG.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Path.h"
#include "platform/Round.h"
#include "platform/Text.h"
#include "service/backend/Base.h"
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

// The most bytes of an EDF header: 256, and 256 for each of at most 9999
// signals.
constexpr std::size_t kMaxHeaderBytes = 256 + 256 * 9999;
// The samples of each lead the record holds.
constexpr std::int32_t kSignalSamples = 60000;

// The header's fields in file order.
class HeaderReader {
public:
  explicit HeaderReader(const std::string& bytes) : bytes_(bytes) {}
  std::string field(std::size_t length) {
    if (at_ + length > bytes_.size()) throw std::runtime_error("the EDF file ends inside its header");
    const std::string f = plat::fromCp1251(bytes_.substr(at_, length));
    at_ += length;
    return f;
  }
  void skip(std::size_t length) { field(length); }
  std::int32_t integer(std::size_t length, const char* what) {
    const std::string f = plat::trimDelphi(field(length));
    const std::optional<std::int32_t> v = plat::tryStrToInt(f);
    if (!v) throw std::runtime_error(std::string("'") + f + "' is not a valid integer value (" + what + ")");
    return *v;
  }
  std::size_t position() const { return at_; }

private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

// "dd.mm.yyyy": day and month 1 and year 2000 where they are not numbers.
struct TBirth {
  int day = 1, month = 1, year = 2000;
  bool found = false;
};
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

// Heart rates with 3 significant digits and no decimals, intervals with 5
// and 3 decimals, the axis with 4 and none; "." as decimal separator.
std::string rate(float v) { return plat::floatToStrFix(v, 3, 0); }
std::string interval(float v) { return plat::floatToStrFix(v, 5, 3); }
std::string angle(float v) { return plat::floatToStrFix(v, 4, 0); }

} // namespace

void TFBase::readEDFFile(const std::string& FileName) {
  // Outside input (plat::InputFile): of the file only its header and the
  // samples the record holds are read, whatever size it has or announces.
  const plat::InputFile in(FileName);
  const std::string bytes = in.read(0, kMaxHeaderBytes);
  HeaderReader h(bytes);
  TPacientInfo& p = *Vyru_DB->Pacient();
  h.skip(8);
  const std::vector<std::string> id = parts(plat::trimDelphi(h.field(80)), '_');
  p.SetSex(id.size() < 4 || id[3] == "M" ? TSex::sMale : TSex::sFemale);
  TBirth birth;
  if (id.size() >= 5) birth = birthOf(id[4]);
  if (!birth.found) {
    // The one-character part is the sex and the part after it the birth
    // date: the first such part followed by a date, else the first one.
    birth = TBirth{};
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
      p.SetSex(plat::trimDelphi(id[*sex]) == "M" ? TSex::sMale : TSex::sFemale);
      if (*sex + 1 < id.size()) birth = birthOf(id[*sex + 1]);
    }
  }
  p.SetBirthYear(birth.year);
  p.FInfoEx.Den_r = static_cast<std::uint8_t>(birth.day);
  p.FInfoEx.Mes_r = static_cast<std::uint8_t>(birth.month);
  p.SetBirthday(plat::encodeDate(birth.year, birth.month, birth.day));
  h.skip(80);
  const std::string start = h.field(8);
  const int day = plat::tryStrToInt(start.substr(0, 2)).value_or(1),
            month = plat::tryStrToInt(start.substr(3, 2)).value_or(1);
  const int yy = plat::tryStrToInt(start.substr(6, 2)).value_or(0);
  const int thisYear = plat::decodeDateTime(plat::now()).year % 100;
  p.SetInputDate(plat::encodeDate(yy > thisYear ? 1900 + yy : 2000 + yy, month, day));
  h.skip(8);
  h.skip(8);
  h.skip(44);
  const std::int32_t R = h.integer(8, "number of data records"), D = h.integer(8, "duration of a data record");
  const std::int32_t ns = h.integer(4, "number of signals");
  if (R < 0 || D <= 0 || ns <= 0) throw std::runtime_error("the EDF header announces no signal data");
  h.skip(static_cast<std::size_t>(ns) * (16 + 80 + 8 + 8));
  std::string pmaxText = plat::trimDelphi(h.field(8));
  h.skip(static_cast<std::size_t>(ns - 1) * 8);
  pmaxText = pmaxText.substr(0, pmaxText.find(' '));
  const std::optional<double> pmax = plat::tryStrToFloat(pmaxText);
  if (!pmax) throw std::runtime_error("'" + pmaxText + "' is not a valid floating point value");
  h.skip(static_cast<std::size_t>(ns) * 8);
  const std::int32_t dmax = h.integer(8, "digital maximum");
  h.skip(static_cast<std::size_t>(ns - 1) * 8);
  h.skip(static_cast<std::size_t>(ns) * 80);
  const std::int32_t S = h.integer(8, "samples per data record");
  h.skip(static_cast<std::size_t>(ns - 1) * 8);
  h.skip(static_cast<std::size_t>(ns) * 32);
  if (S <= 0 || dmax == 0) throw std::runtime_error("the EDF header announces no samples");
  p.LenghtECGSec = R * D;
  p.mainFrequency = S / D;
  // R records of ns signals of S samples must follow the header (R x ns x S
  // can exceed 64 bits: compared as records).
  const std::uint64_t header = h.position();
  const std::uint64_t perRecord = static_cast<std::uint64_t>(ns) * static_cast<std::uint64_t>(S);
  const std::uint64_t held = in.size() > header ? (in.size() - header) / 2 : 0;
  if (held / perRecord < static_cast<std::uint64_t>(R))
    throw std::runtime_error("the EDF file is shorter than the data it announces");
  // What the record's signal holds: 12 leads of 60,000 samples; the rest is not read.
  tarr& signal = p.FT_WithOut_Filter;
  for (int j = 1; j <= 12; ++j)
    for (int n = 1; n <= kSignalSamples; ++n) signal[j][n] = 0;
  const float divisor = static_cast<float>(dmax) / (static_cast<float>(*pmax) * 100.0f);
  const std::int32_t leads = std::min(ns, 12);
  for (std::int64_t r = 1, before = 0; r <= R && before < kSignalSamples; ++r, before += S) {
    const auto take = static_cast<std::size_t>(std::min<std::int64_t>(S, kSignalSamples - before));
    for (std::int32_t j = 1; j <= leads; ++j) {
      const std::uint64_t at = header + (static_cast<std::uint64_t>(r - 1) * perRecord +
                                         static_cast<std::uint64_t>(j - 1) * static_cast<std::uint64_t>(S)) *
                                            2;
      const std::string samples = in.read(at, take * 2);
      if (samples.size() < take * 2) throw std::runtime_error("the EDF file is shorter than the data it announces");
      for (std::size_t k = 0; k < take; ++k) {
        const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(samples[2 * k]) |
                                                 (static_cast<std::uint8_t>(samples[2 * k + 1]) << 8));
        signal[j][static_cast<int>(before + static_cast<std::int64_t>(k)) + 1] =
            static_cast<std::int16_t>(plat::roundHalfEven(static_cast<float>(v) / divisor));
      }
    }
  }
  p.FOO.Strok1 = 12;
  for (int k = 1; k <= 12; ++k) p.FOO.Ot1[k] = static_cast<std::int16_t>(k);
  p.FOO.ecg_type = 1;
  EDFLeads = std::min(ns, 12);
}

void TFBase::addECGInfoToRV(plat::rt::Document& rv) const {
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

void TFBase::createECGInfoJSON(const std::string& Folder) {
  nlohmann::ordered_json j;
  j["anamnesis"] = getAnamnesisJson(*Vyru_DB);
  j["mainParameters"] = getECGParamsJson();
  j["parametersTable"] = getECGTableJson();
  j["decision"] = GetDecisionJson(*Vyru_DB);
  const int code = Vyru_DB->Pacient4Di()->PacientNum() != 0 ? static_cast<int>(Cit_din) : static_cast<int>(zu.cito);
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

void TFBase::processECGEDF(const std::string& FileName) {
  BaseLog::SaveToLog("processECGEDF", "fname " + FileName);
  if (!fs::is_regular_file(FileName)) return;
  BaseLog::SaveToLog("processECGEDF", " fileexists fname ");
  try {
    readEDFFile(FileName);
  } catch (const std::exception& e) {
    throw TMyException("processECGEDF readEDFFile " + FileName, e.what());
  }
  TPacientInfo& p = *Vyru_DB->Pacient();
  BaseDin = false;
  oo = p.FOO;
  for (int k = 1; k <= 12; ++k) Notv[k] = static_cast<std::int16_t>(k);
  Vyru_DB->Pacient4Di()->SetPacientNum(0);
  Zadacha = 0;
  Config = 3;

  // The recording analysed as a request of its own, the one item.
  GuardStep("processECGEDF Processing", [&] {
    TQ12ECGObj ecg;
    const int seconds = std::min(p.LenghtECGSec, 60000 / std::max(p.mainFrequency, 1));
    ecg.SetECGType(MAIN_ECG);
    ecg.SetStrok(12);
    ecg.SetECGSize(static_cast<std::uint8_t>(EDFLeads), static_cast<std::uint16_t>(seconds),
                   static_cast<std::uint16_t>(p.mainFrequency));
    TUnPackedECG leads(
        static_cast<std::size_t>(EDFLeads),
        std::vector<std::int16_t>(static_cast<std::size_t>(seconds) * static_cast<std::size_t>(p.mainFrequency)));
    for (int c = 1; c <= EDFLeads; ++c) {
      ecg.SetLeads(c, c);
      for (std::size_t n = 0; n < leads[0].size(); ++n)
        leads[static_cast<std::size_t>(c - 1)][n] = p.FT_WithOut_Filter[c][static_cast<int>(n) + 1];
    }
    if (!ecg.AssignECG(leads)) throw std::runtime_error("the recording does not fit an ECG record");
    TEDFExportHelper exporter(p);
    exporter.setQ12ECG(ecg);
    nlohmann::ordered_json request;
    request["CurrentDir"] = plat::excludeTrailingSep(plat::programFolder());
    request["ItemsCount"] = "1";
    request["Item0"] = exporter.createEDFJSON(1);
    Vyru_DB->RequestFirstStudy = 0;
    Vyru_DB->LoadDecisionFromJSON(CallEngine(request.dump(), request["CurrentDir"].get<std::string>()));
  });

  std::vector<std::string> P, plain;
  GetECGInfo(P, plain);
  sdiagnNotHTML.clear();
  for (const std::string& l : plain) sdiagnNotHTML += l + "\r\n";
  addECGInfoToRV(rvProtocol);
  CompileDecision::ComposeInto(rvProtocol,
                               [&](TProtocolDocument& view) { CompileDecision::AddDecisionMain(view, &P, false); });
  std::vector<std::string> H = SaveViewHtml(rvProtocol);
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
  createECGInfoJSON(folder);
}

} // namespace q12
