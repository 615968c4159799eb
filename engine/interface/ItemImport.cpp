// The engine request's ECG items: the engine reset before each pair, the
// parse of the current and the previous item and the import of the item's
// EDF recording into a study record.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "core/Base64.h"
#include "core/ConclLogger.h"
#include "core/EngineImportSpan.h"
#include "core/UEDFImportHelper.h"
#include "core/Us_glob.h"
#include "engine/interface/CGMProcessor.h"
#include "platform/Cp1251.h"
#include "platform/Json.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace q12e {

namespace {

using json = nlohmann::json;

json parseObject(std::string_view text, const char* what) {
  json j = plat::parseJson(text);  // raises json::parse_error with its position, or JsonDepthError
  if (!j.is_object()) throw std::runtime_error(std::string(what) + " is not a JSON object");
  return j;
}

const json* member(const json& j, const char* key) {
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// A value read as text: a string as it is, a number as its decimal text.
std::string asText(const json& v, const char* key) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer() || v.is_number_unsigned() || v.is_number_float()) return v.dump();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  throw std::runtime_error(std::string("\"") + key + "\" does not hold a text");
}

std::string requiredText(const json& j, const char* key) {
  const json* v = member(j, key);
  if (v == nullptr) throw MissingKeyError(key, std::string("the item has no \"") + key + "\"");
  return asText(*v, key);
}

// A whole decimal number: optional sign and digits only.
std::optional<long long> decimal(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  if (i == s.size() || s.size() - i > 18) return std::nullopt;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return negative ? -v : v;
}

// A value read as an integer: a JSON integer, or a text holding one.
long long asInteger(const json& v, const char* key) {
  if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>();
  if (v.is_string())
    if (const auto n = decimal(v.get<std::string>())) return *n;
  throw std::runtime_error(std::string("\"") + key + "\" does not hold a whole number");
}

long long integerOr(const json& j, const char* key, long long fallback) {
  const json* v = member(j, key);
  return v == nullptr ? fallback : asInteger(*v, key);
}

bool asBoolean(const json& v, const char* key) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_string()) {
    const std::string s = plat::lowerAscii(v.get<std::string>());
    if (s == "true") return true;
    if (s == "false") return false;
  }
  throw std::runtime_error(std::string("\"") + key + "\" does not hold true or false");
}

// Number of the text, or the fallback when it is none.
int numberOr(std::string_view s, int fallback) {
  const auto v = decimal(plat::trimDelphi(s));
  return v && *v >= -1000000 && *v <= 1000000 ? static_cast<int>(*v) : fallback;
}

struct BirthDate {
  int day = 1, month = 1, year = 2000;
  bool yearGiven = false;  // the year was read from the field (else the default)
};

// A birth date of format A ("02-May-1951", or with dots): day, month as a
// number or an English month abbreviation (compared exactly), year.
BirthDate birthDateA(std::string_view text) {
  static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::vector<std::string> p = SplitText(text, '-');
  if (p.size() == 1) p = SplitText(text, '.');
  BirthDate d;
  if (p.size() >= 1) d.day = numberOr(p[0], 1);
  if (p.size() >= 2) {
    d.month = numberOr(p[1], 0);
    if (d.month == 0) {
      d.month = 1;
      for (int m = 0; m < 12; ++m)
        if (p[1] == months[m]) d.month = m + 1;
    }
  }
  if (p.size() >= 3) {
    d.year = numberOr(p[2], 2000);
    d.yearGiven = numberOr(p[2], -1) == d.year;
  }
  return d;
}

// A birth date "dd.mm.yyyy" of format B; nullopt marks it as missing (the
// year is not a number).
std::optional<BirthDate> birthDateB(std::string_view text) {
  const std::string t = plat::trimDelphi(text);
  auto chars = [&](std::size_t from, std::size_t n) { return from < t.size() ? t.substr(from, n) : std::string(); };
  BirthDate d;
  d.day = numberOr(chars(0, 2), 1);
  d.month = numberOr(chars(3, 2), 1);
  const int year = numberOr(chars(6, 4), -1);
  if (year < 0) return std::nullopt;
  d.year = year;
  d.yearGiven = true;
  return d;
}

struct PatientFields {
  bool female = false;
  BirthDate birth;
};

// The EDF patient field: format A (EDF+ code, sex, birth date, name; no
// "_") or format B (the fields VeluService's EDF writer puts there).
PatientFields patientFields(std::string_view text) {
  PatientFields f;
  // The sex letter, normalised once here: "M" or "m", Latin or Cyrillic, is
  // a man; anything else a woman.
  auto female = [](std::string_view s) {
    const std::string u = plat::upperRu(s);
    return u != "M" && u != "М";
  };
  if (text.find('_') == std::string_view::npos) {
    const std::vector<std::string> p = SplitText(text, ' ');
    if (p.size() >= 2) f.female = female(p[1]);
    if (p.size() >= 3) f.birth = birthDateA(p[2]);
    return f;
  }
  const std::vector<std::string> p = SplitText(text, '_');
  f.female = p.size() >= 4 && female(p[3]);
  std::optional<BirthDate> birth = p.size() >= 5 ? birthDateB(p[4]) : std::nullopt;
  if (!birth) {
    birth = BirthDate{};
    for (std::size_t i = 0; i < p.size(); ++i)
      if (plat::charCount(p[i]) == 1) {
        f.female = female(p[i]);
        if (i + 1 < p.size()) birth = birthDateB(p[i + 1]).value_or(BirthDate{});
        break;
      }
  }
  f.birth = *birth;
  return f;
}

std::int16_t toSample(double v) { return plat::chk16(round(v)); }

// What an item's EDF recording gives its study record, read once: the
// patient's sex and birth date and the input date (from the header), the
// rate, length and channels of the samples held and the samples themselves
// (channel after channel, `held` each), the lead groups and the lead codes;
// and where the reading failed, the failure of the header or of the
// samples.
struct ItemEcg {
  std::optional<std::string> headerProblem;
  bool female = false;
  BirthDate birth;
  plat::TDateTime inputDate = 0;
  std::optional<std::string> samplesProblem;
  std::int32_t rate = 0, seconds = 0, channels = 0, held = 0;
  std::int32_t strok = 0, groups = 0;
  std::int16_t leadCodes[MaxLeads] = {};
  std::vector<std::int16_t> samples;
};

ItemEcg readItemEcg(std::string_view edf) {
  ItemEcg out;
  TEDFImportHelper reader;
  const TQ12ECGObj* read = nullptr;
  try {
    std::istringstream in{std::string(edf)};
    reader.readEDFfromStream(in);
    read = reader.getQ12ECG();
    const PatientFields p = patientFields(reader.getPacInfo());
    out.female = p.female;
    out.birth = p.birth;
    out.inputDate = reader.getInputDT();
  } catch (const std::exception& e) {
    out.headerProblem = e.what();
    return out;
  }
  try {
    const TQ12ECGObj& ecg = *read;
    out.seconds = ecg.LenghtECGSec();
    out.channels = ecg.LeadsCount();
    const int frequency = ecg.Frequency();
    out.strok = ecg.Strok();
    out.groups = ecg.GroupsCount;
    const double divisor = reader.Amp_koef;
    const long recorded = ecg.LenghtECG();  // samples per channel the reader holds
    auto sample = [&](int lead, long i) { return ecg.GetECG(lead, static_cast<std::int32_t>(i)) / divisor; };
    // The samples held, as the study record holds them: at most 70,000 per
    // channel, channels 1..12.
    auto start = [&](std::int32_t rate, long held) {
      out.rate = rate;
      out.held = static_cast<std::int32_t>(std::clamp<long>(held, 0, MaxSamples));
      out.samples.assign(static_cast<std::size_t>(std::clamp(out.channels, 0, MaxLeads)) * out.held, 0);
    };
    auto at = [&](int lead, long i) -> std::int16_t& {
      if (lead < 1 || lead > MaxLeads) plat::throwRangeError(lead, 1, MaxLeads);
      if (i < 1 || i > out.held) plat::throwRangeError(i, 1, out.held);
      return out.samples[static_cast<std::size_t>(lead - 1) * out.held + static_cast<std::size_t>(i - 1)];
    };

    // The start of the recording that the import keeps.
    const long a = EngineImportSpan(frequency, out.seconds, recorded).samples;
    if (frequency == 250 || frequency == 500 || frequency == 1000) {
      start(frequency, a);
      for (int l = 1; l <= out.channels; ++l)
        for (long i = 1; i <= a; ++i) {
          if (frequency == 250) {
            at(l, i) = toSample(sample(l, i));
          } else {
            // At 500 and 1000 per second a sample that does not fit is left out.
            try {
              at(l, i) = toSample(sample(l, i));
            } catch (const plat::RangeError&) {
            }
          }
        }
    } else if (frequency > 250 && frequency % 250 == 0) {
      // Multiples of 250: the means of blocks of k samples.
      const int k = frequency / 250;
      start(250, a);
      for (int l = 1; l <= out.channels; ++l)
        for (long q = 1; q <= a; ++q) {
          double sum = 0;
          for (long i = (q - 1) * k + 1; i <= q * k; ++i) sum += ecg.GetECG(l, static_cast<std::int32_t>(i));
          at(l, q) = toSample(sum / (divisor * k));
        }
    } else {
      // Any other rate (360, 256, 128 per second, ...) is kept as recorded,
      // at most 60 s; the sample loader resamples it to the analysis rate.
      start(frequency, a);
      for (int l = 1; l <= out.channels; ++l)
        for (long i = 1; i <= a; ++i) at(l, i) = toSample(sample(l, i));
    }

    for (int c = 1; c <= MaxLeads; ++c)
      out.leadCodes[c - 1] = static_cast<std::int16_t>(c <= out.channels ? ecg.GetLeads(c) : 0);
  } catch (const std::exception& e) {
    out.samplesProblem = e.what();
  }
  return out;
}

// The study record takes what its recording gave; failures raise with the
// prefix "ERROR edfimporthelper ", the header's first, then an impossible
// birth date, then the samples'.
void applyItemEcg(const ItemEcg& e, TPacientInfo& rec) {
  const auto fail = [](const std::string& what) {
    throw std::runtime_error(std::string("ERROR edfimporthelper ") + what);
  };
  if (e.headerProblem) fail(*e.headerProblem);
  rec.SetSex(e.female ? TSex::sFemale : TSex::sMale);
  const BirthDate& b = e.birth;
  const bool yearUsable = (b.year >= 0 && b.year <= 99) || (b.year >= 1000 && b.year <= 9999);
  const int year = yearUsable ? b.year : 2000;
  rec.SetBirthYear(year);
  rec.FInfoEx.Den_r = b.day >= 1 && b.day <= 31 ? b.day : 1;
  rec.FInfoEx.Mes_r = b.month >= 1 && b.month <= 12 ? b.month : 1;
  rec.FInfoEx.God_r = year % 100;
  rec.SetInputDate(e.inputDate);
  // A four-digit birth year must give the patient an age: born before
  // the recording, at most 150 years before it.
  if (b.yearGiven && year >= 1000) {
    const auto key = [](int y, int m, int d) { return (y * 100 + m) * 100 + d; };
    const int born = key(year, rec.FInfoEx.Mes_r, rec.FInfoEx.Den_r);
    const int recorded = key(rec.InputYear(), rec.InputMonth(), rec.InputDay());
    if (born > recorded || rec.InputYear() - year > 150)
      fail("the patient's birth date " + std::to_string(rec.FInfoEx.Den_r) + "." + std::to_string(rec.FInfoEx.Mes_r) +
           "." + std::to_string(year) + " is impossible for a recording made on " + std::to_string(rec.InputDay()) +
           "." + std::to_string(rec.InputMonth()) + "." + std::to_string(rec.InputYear()));
  }
  if (e.samplesProblem) fail(*e.samplesProblem);
  rec.Strok = e.strok;
  rec.GroupsCount = e.groups;
  rec.StartSignal(e.rate, e.seconds, e.channels, e.held);
  const int channels = std::clamp(e.channels, 0, MaxLeads);
  for (int l = 1; l <= channels; ++l)
    std::copy_n(e.samples.data() + static_cast<std::size_t>(l - 1) * e.held, e.held, rec.FT_WithOut_Filter[l].data());
  for (int c = 1; c <= MaxLeads; ++c) rec.LeadCodes[c] = e.leadCodes[c - 1];
}

} // namespace

// The parse of an item: the item object without its "Data" (read once),
// why "Data" is no text where it is none, why its text does not decode
// where it does not, and the recording it holds.
struct TCGMProcessor::ParsedItem {
  json object;
  bool dataMissing = false;
  std::optional<std::string> dataProblem;
  std::optional<std::string> decodeProblem;
  ItemEcg ecg;
};

TCGMProcessor::ParsedItem TCGMProcessor::parseItemText(std::string_view text) {
  ParsedItem p;
  p.object = parseObject(text, "the item");
  std::string data;
  try {
    data = requiredText(p.object, "Data");
  } catch (const MissingKeyError& e) {
    p.dataMissing = true;
    p.dataProblem = e.what();
  } catch (const std::exception& e) {
    p.dataProblem = e.what();
  }
  p.object.erase("Data");
  if (p.dataProblem) return p;
  std::string edf;
  try {
    edf = DecodeBase64Stream(data);
  } catch (const std::exception& e) {
    p.decodeProblem = e.what();
    return p;
  }
  p.ecg = readItemEcg(edf);
  return p;
}

const TCGMProcessor::ParsedItem* TCGMProcessor::parsedItem(std::string_view item) {
  if (parsedGeneration_ != Items.generation() || parsedItems_.size() != Items.size()) {
    parsedItems_.assign(Items.size(), nullptr);
    parsedGeneration_ = Items.generation();
  }
  for (std::size_t k = 0; k < Items.size(); ++k) {
    const std::string& text = Items[k];
    if (text.data() != item.data() || text.size() != item.size()) continue;
    if (!parsedItems_[k]) parsedItems_[k] = std::make_shared<const ParsedItem>(parseItemText(text));
    return parsedItems_[k].get();
  }
  return nullptr;
}

std::vector<std::string> SplitText(std::string_view text, char delimiter) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : text) {
    if (c == delimiter) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

namespace {

// "InputDateTime" of an item object: dd.mm.yyyy hh:nn:ss.
plat::TDateTime inputDateTimeOf(const json& j) {
  const std::string text = requiredText(j, "InputDateTime");
  // dd.mm.yyyy hh:nn:ss, one or two digits for each part but the year.
  int v[6] = {0, 0, 0, 0, 0, 0};
  const char seps[6] = {'.', '.', ' ', ':', ':', '\0'};
  std::size_t pos = 0;
  auto fail = [&]() -> plat::TDateTime {
    throw std::runtime_error("\"InputDateTime\" \"" + text + "\" is not a date and time dd.mm.yyyy hh:nn:ss");
  };
  const std::string t = plat::trimDelphi(text);
  for (int k = 0; k < 6; ++k) {
    const std::size_t start = pos;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') ++pos;
    const std::size_t digits = pos - start;
    if (digits == 0 || digits > (k == 2 ? 4u : 2u) || (k == 2 && digits != 4)) return fail();
    v[k] = std::stoi(t.substr(start, digits));
    if (k < 5) {
      if (k == 2) {
        if (pos >= t.size() || t[pos] != ' ') return fail();
        while (pos < t.size() && t[pos] == ' ') ++pos;
      } else {
        if (pos >= t.size() || t[pos] != seps[k]) return fail();
        ++pos;
      }
    }
  }
  if (pos != t.size()) return fail();
  try {
    return plat::encodeDateTime({v[2], v[1], v[0], v[3], v[4], v[5], 0});
  } catch (const std::invalid_argument&) {
    return fail();
  }
}

} // namespace

plat::TDateTime TCGMProcessor::GetInputDateTime(std::string_view item) {
  return inputDateTimeOf(parseObject(item, "the item"));
}

plat::TDateTime TCGMProcessor::InputDateTimeOf(std::string_view item) {
  const ParsedItem* kept = parsedItem(item);
  return kept != nullptr ? inputDateTimeOf(kept->object) : GetInputDateTime(item);
}

void TCGMProcessor::InitPaths() {
  ConclLogger::Clear(ONEECG);
  Path2 = plat::includeTrailingSep(WorkFolder) + "us/";
}

void TCGMProcessor::InitStandardECGEMIAS() {
  ClientType = 0;
  Readk();
  try {
    Loadus();
  } catch (const std::exception& e) {
    // The analysis goes on with the tables that were loaded.
    EngineLog::Trace(std::string("Loadus ") + e.what());
  }
  LayoutMode = 1;
  LeadKind = 8;
  for (int i = 1; i <= MaxLeads; ++i) {
    LeadOrder[i] = i;
    Current->FOO.Ot1[i] = i;
    Previous->FOO.Ot1[i] = i;
  }
  Current->LenghtECGSec = 10;
  Previous->FOO.Strok1 = Current->FOO.Strok1;
  Previous->FOO.ecg_type = Current->FOO.ecg_type;
  Previous->LenghtECGSec = Current->LenghtECGSec;
}

void TCGMProcessor::LoadECGDataVUVUZ(std::string_view item, TPacientInfo& rec) { parseItem(item, rec, true); }

void TCGMProcessor::ParsePreviousECGItem(std::string_view item, TPacientInfo& rec) { parseItem(item, rec, false); }

void TCGMProcessor::parseItem(std::string_view item, TPacientInfo& rec, bool current) {
  // A request item is parsed and its recording read once for the call; any
  // other text here and now.
  std::optional<ParsedItem> own;
  const ParsedItem* parsed = parsedItem(item);
  if (parsed == nullptr) parsed = &own.emplace(parseItemText(item));
  const json& j = parsed->object;
  const auto requireData = [parsed, current] {
    if (parsed->dataMissing) throw MissingKeyError("Data", *parsed->dataProblem, current);
    if (parsed->dataProblem) throw std::runtime_error(*parsed->dataProblem);
  };
  if (current) {
    InputDateTime = requiredText(j, "InputDateTime");
    Description = requiredText(j, "Description");
    PrintFrom = requiredText(j, "PrintFrom");
    Type = requiredText(j, "Type");
    TypeOrigin.clear();
    if (const json* v = member(j, "TypeOrigin")) TypeOrigin = asText(*v, "TypeOrigin");
    StepSamples = false;
    if (!TypeOrigin.empty()) Type = TypeOrigin;
    requireData();
    if (const json* v = member(j, "debug")) Debug = asBoolean(*v, "debug");
  } else {
    requireData();
  }

  // Each ECG is analysed with the flags of its own item and record: the
  // sample loader sets CalibrationMode, PacemakerMode and StepSamples from
  // them, so an earlier ECG of the request never changes them.
  rec.Calibration = false;
  if (const json* v = member(j, "Poverka"); v != nullptr && asBoolean(*v, "Poverka")) rec.Calibration = true;
  CalibrationMode = rec.Calibration ? 1 : 0;

  long long isGroup = integerOr(j, "IsGroup", 0);
  const long long id = integerOr(j, "Id", 1);
  if (id < -0x7FFFFFFFLL - 1 || id > 0x7FFFFFFF)
    throw std::runtime_error("\"Id\" " + std::to_string(id) + " is not a record number");
  // A number below 1 is "no study": a previous ECG numbered so is not analysed.
  rec.SetPacientNum(id > 0 ? static_cast<std::uint32_t>(id) : 0u);

  if (const json* v = member(j, "ivr")) {
    const std::string text = asText(*v, "ivr");
    if (text == "1") {
      rec.FInfo.kd1 = 21;
    } else {
      rec.FInfo.kd1 = 0;
      rec.FInfo.kd2 = 0;
    }
    if (current) ivr = text;
  } else {
    rec.FInfo.kd1 = 0;
    rec.FInfo.kd2 = 0;
    if (current) ivr = "0";
  }

  PacemakerMode = rec.FInfo.kd1 == 21 ? 1 : 0;

  if (parsed->decodeProblem) throw std::runtime_error(*parsed->decodeProblem);
  applyItemEcg(parsed->ecg, rec);

  // Lead layout.
  if (isGroup == 0 && rec.GroupsCount > 0) {
    isGroup = 1;
    LayoutMode = rec.GroupsCount;
    rec.FOO.Strok1 = rec.Strok;
  } else if (isGroup == 1) {
    LayoutMode = 2;
    rec.FOO.Strok1 = 6;
  } else {
    LayoutMode = 1;
    rec.FOO.Strok1 = rec.LeadsCount;
  }
  if (rec.GroupsCount == 3) LayoutMode = 3;
  LeadKind = rec.LeadsCount == 12 ? 8 : rec.LeadsCount;
  rec.FOO.ecg_type = 1;
  if (LayoutMode == 1) {
    if (LeadKind == 3 || LeadKind == 1) {
      AnalysisMode = 5;
      GroupCount = 1;
    } else if (LeadKind == 8) {
      AnalysisMode = 0;
    } else if (LeadKind == 6) {
      AnalysisMode = 1;
    }
  } else {
    AnalysisMode = 0;
  }
  if (LayoutMode == 3) {
    LeadsPerGroup = 4;
    AnalysisMode = 2;
    GroupCount = 3;
    rec.FOO.Strok1 = 4;
    rec.FOO.ecg_type = 8;
  }
  for (int i = 1; i <= MaxLeads; ++i) {
    LeadOrder[i] = rec.LeadCodes[i];
    rec.FOO.Ot1[i] = LeadOrder[i].v;
  }
}

} // namespace q12e
