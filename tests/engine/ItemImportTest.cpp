// The engine request's items: the parse of the current and the previous
// item, the import of the EDF recording into a study record, the lead layout
// and analysis mode, and the texts of the series dates.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/EngineImportSpan.h"
#include "engine/interface/CGMProcessor.h"
#include "engine/interface/SampleLoader.h"
#include "tools/support/EngineRequests.h"

using namespace q12e;
using enginetest::ecgEdf;
using enginetest::itemJson;
using enginetest::json;

namespace {

struct Parsed {
  std::unique_ptr<TCGMProcessor> e = std::make_unique<TCGMProcessor>();
  TPacientInfo& rec() { return *e->Current; }
};

// Parses a current item into a fresh engine object.
std::unique_ptr<Parsed> parse(const json& item) {
  ResetEngineState();
  auto p = std::make_unique<Parsed>();
  p->e->LoadECGDataVUVUZ(item.dump(), p->rec());
  return p;
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

} // namespace

TEST(ItemImport, ItemWithoutOptionalKeysTakesTheDefaults) {
  json item = itemJson(ecgEdf(12, 500, 2));
  item.erase("Id");
  item.erase("ivr");
  PacemakerMode = 1;
  auto p = parse(item);
  EXPECT_EQ(p->rec().PacientNum(), 1u);
  EXPECT_EQ(p->e->ivr, "0");
  EXPECT_EQ(PacemakerMode, 0);
  EXPECT_EQ(p->rec().DiagnosCode1(), 0);
  EXPECT_EQ(p->e->InputDateTime, "03.04.2021 10:20:30");
  EXPECT_EQ(p->e->Type, "12");
  EXPECT_EQ(CalibrationMode, 0);
}

TEST(ItemImport, IvrOneMarksAPacemakerAndOtherTextsClearIt) {
  struct Case {
    std::string ivr;
    int kd1, kd2, pacemaker;
  };
  for (const Case& c : {Case{"1", 21, 7, 1}, Case{"0", 0, 0, 0}, Case{"2", 0, 0, 0}}) {
    ResetEngineState();
    TCGMProcessor e;
    e.Current->FInfo.kd1 = 5;
    e.Current->FInfo.kd2 = 7;
    json item = itemJson(ecgEdf(12, 500, 1));
    item["ivr"] = c.ivr;
    e.LoadECGDataVUVUZ(item.dump(), *e.Current);
    EXPECT_EQ(e.Current->DiagnosCode1(), c.kd1) << c.ivr;
    EXPECT_EQ(e.Current->DiagnosCode2(), c.kd2) << c.ivr;
    EXPECT_EQ(PacemakerMode, c.pacemaker) << c.ivr;
    EXPECT_EQ(e.ivr, c.ivr);
  }
}

TEST(ItemImport, TwelveLeadsGiveTheStandardLayout) {
  auto p = parse(itemJson(ecgEdf(12, 500, 2)));
  EXPECT_EQ(p->e->LayoutMode, 1);
  EXPECT_EQ(p->e->LeadKind, 8);
  EXPECT_EQ(AnalysisMode, 0);
  EXPECT_EQ(p->rec().OO().Strok1, 12);
  EXPECT_EQ(p->rec().OO().ecg_type, 1);
  for (int i = 1; i <= 12; ++i) {
    EXPECT_EQ(LeadOrder[i], i);
    EXPECT_EQ(p->rec().OO().Ot1[i], i);
  }
}

TEST(ItemImport, GroupedLayouts) {
  json six = itemJson(ecgEdf(12, 500, 1));
  six["IsGroup"] = 1;
  auto p = parse(six);
  EXPECT_EQ(p->e->LayoutMode, 2);
  EXPECT_EQ(p->rec().OO().Strok1, 6);
  EXPECT_EQ(AnalysisMode, 0);

  // Three groups of four, as the system's EDF writer names them.
  testsupport::EdfRecipe r;
  r.recording = "G G1(I,II,V1,V2) G2(III,R,V3,V4) G3(L,F,V5,V6)";
  r.records = 1;
  for (const char* lead : {"I", "II", "V1", "V2", "III", "aVR", "V3", "V4", "aVL", "aVF", "V5", "V6"})
    r.signals.push_back(testsupport::systemSignal(lead, 250, std::vector<std::int16_t>(250, 10)));
  p = parse(itemJson(testsupport::buildEdf(r)));
  EXPECT_EQ(p->e->LayoutMode, 3);
  EXPECT_EQ(LeadsPerGroup, 4);
  EXPECT_EQ(AnalysisMode, 2);
  EXPECT_EQ(GroupCount, 3);
  EXPECT_EQ(p->rec().OO().Strok1, 4);
  EXPECT_EQ(p->rec().OO().ecg_type, 8);
}

TEST(ItemImport, FewLeadsTakeTheSingleChannelModes) {
  struct Case {
    int leads, mode;
  };
  for (const Case& c : {Case{1, 5}, Case{3, 5}, Case{6, 1}}) {
    auto p = parse(itemJson(ecgEdf(c.leads, 250, 1)));
    EXPECT_EQ(p->e->LeadKind, c.leads);
    EXPECT_EQ(AnalysisMode, c.mode) << c.leads;
    EXPECT_EQ(p->rec().OO().Strok1, c.leads);
    // Channels the recording lacks carry no lead code.
    for (int i = c.leads + 1; i <= 12; ++i) EXPECT_EQ(LeadOrder[i], 0);
  }
}

TEST(ItemImport, PatientFieldGivesSexAndBirthDate) {
  struct Case {
    std::string patient;
    std::string sex;
    int year, month, day;
  };
  const Case cases[] = {
      {"X F 02-May-1951 Name", "Ж", 1951, 5, 2},
      {"X M 02-MAY-1951 Name", "М", 1951, 1, 2},  // month names compared exactly
      {"X M 07.11.1960 Name", "М", 1960, 11, 7},
      {"X M xx-Jan-abc Name", "М", 2000, 1, 1},
      {"Name_First_Middle_M_05.06.1970", "М", 1970, 6, 5},
      {"Name_First_Middle_F_05.06.1970", "Ж", 1970, 6, 5},
      {"Name_First", "М", 2000, 1, 1},
      // No usable date in the fifth piece: a one-character piece is the sex,
      // the piece after it the birth date.
      {"Name_F_09.10.1980_x_bad", "Ж", 1980, 10, 9},
      // The sex letter in either case, Latin or Cyrillic (Windows-1251 in
      // the EDF header): every spelling of a man is one man.
      {"X m 07.11.1960 Name", "М", 1960, 11, 7},
      {"X \xCC 07.11.1960 Name", "М", 1960, 11, 7},
      {"Name_First_Middle_\xEC_05.06.1970", "М", 1970, 6, 5},
      {"X \xC6 07.11.1960 Name", "Ж", 1960, 11, 7},
  };
  for (const Case& c : cases) {
    auto p = parse(itemJson(ecgEdf(12, 500, 1, enginetest::sine, c.patient)));
    EXPECT_EQ(p->rec().SexS(), c.sex) << c.patient;
    EXPECT_EQ(p->rec().BirthYear(), c.year) << c.patient;
    EXPECT_EQ(p->rec().FInfoEx.Mes_r, c.month) << c.patient;
    EXPECT_EQ(p->rec().FInfoEx.Den_r, c.day) << c.patient;
  }
}

// A birth date the recording cannot have: after it, or more than 150 years
// before it (recorded 03.04.2021). A year that is missing or not a number
// still means 2000, a two-digit year its century.
TEST(ItemImport, AnImpossibleBirthDateIsRefused) {
  struct Case {
    std::string patient;
    bool refused;
  };
  const Case cases[] = {
      {"X F 02-May-9999 Name", true}, {"Name_First_Middle_M_05.06.9999", true}, {"X F 04-Apr-2021 Name", true},
      {"X F 02-May-1870 Name", true}, {"X F 03-Apr-2021 Name", false},          {"X F 02-May-1871 Name", false},
      {"X F 02-May-99 Name", false},  {"X M xx-Jan-abc Name", false},           {"Name_First", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patient);
    ResetEngineState();
    TCGMProcessor e;
    const std::string item = itemJson(ecgEdf(12, 500, 1, enginetest::sine, c.patient)).dump();
    if (!c.refused) {
      EXPECT_NO_THROW(e.LoadECGDataVUVUZ(item, *e.Current));
      continue;
    }
    try {
      e.LoadECGDataVUVUZ(item, *e.Current);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& ex) {
      EXPECT_NE(std::string(ex.what()).find("is impossible for a recording made on 3.4.2021"), std::string::npos)
          << ex.what();
    }
  }
}

TEST(ItemImport, SamplesByRate) {
  // 500 per second, 20 s: 10,000 samples per lead, divided by the digits per 0.01 mV.
  auto p = parse(itemJson(ecgEdf(12, 500, 20, [](int l, int i) { return static_cast<std::int16_t>(l * 10 + i % 7); })));
  EXPECT_EQ(p->rec().mainFrequency, 500);
  EXPECT_EQ(p->rec().HeldSamples(), 10000);
  EXPECT_EQ(p->rec().T_WithOut_Filter()[3][8], 3);  // 30 uV
  EXPECT_EQ(p->rec().T_WithOut_Filter()[3][7], 4);  // 36 uV, rounded

  // 90 s at 500: 30,000 samples (60 s).
  p = parse(itemJson(ecgEdf(2, 500, 90)));
  EXPECT_EQ(p->rec().HeldSamples(), 30000);
  EXPECT_EQ(p->rec().LenghtECGSec, 90);

  // 2000 per second: means of blocks of 8 at 250 per second.
  p = parse(itemJson(ecgEdf(1, 2000, 2, [](int, int i) { return static_cast<std::int16_t>((i % 8) * 80); })));
  EXPECT_EQ(p->rec().mainFrequency, 250);
  EXPECT_EQ(p->rec().HeldSamples(), 500);
  EXPECT_EQ(p->rec().T_WithOut_Filter()[1][1], 28);  // mean of 0..560 step 80 = 280 uV
  EXPECT_EQ(p->rec().T_WithOut_Filter()[1][499], 28);
}

// The import keeps the start of a long recording: at most 30,000 samples at
// the rates it converts itself and 60 s at the others, the span that the
// server and the tools name (core/EngineImportSpan.h) when it is shorter
// than the recording.
TEST(ItemImport, TheSpanKeptOfALongRecording) {
  struct Case {
    int rate, seconds;
    double kept;
  };
  for (const Case& c :
       {Case{1000, 38, 30}, Case{1000, 30, 30}, Case{1000, 20, 20}, Case{500, 90, 60}, Case{500, 60, 60},
        Case{250, 130, 120}, Case{2000, 30, 30}, Case{360, 70, 60}, Case{360, 10, 10}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " per second, " + std::to_string(c.seconds) + " s");
    auto p = parse(itemJson(ecgEdf(1, c.rate, c.seconds)));
    EXPECT_DOUBLE_EQ(static_cast<double>(p->rec().HeldSamples()) / p->rec().mainFrequency, c.kept);
    const TEngineImportSpan span = EngineImportSpan(c.rate, c.seconds, static_cast<long>(c.rate) * c.seconds);
    EXPECT_EQ(span.samples, p->rec().HeldSamples());
    EXPECT_EQ(span.rate, p->rec().mainFrequency);
    EXPECT_DOUBLE_EQ(span.recordedSeconds, c.seconds);
    EXPECT_DOUBLE_EQ(span.keptSeconds, c.kept);
    EXPECT_EQ(span.Cut(), c.kept < c.seconds);
  }
  // A last block of fewer samples than one mean takes is no cut.
  EXPECT_FALSE(EngineImportSpan(2000, 10, 19999).Cut());
  EXPECT_TRUE(EngineImportSpan(1000, 31, 31000).Cut());
}

TEST(ItemImport, RateThatIsNoMultipleOf250IsKeptAndResampledToTheAnalysisRate) {
  // 360 per second: kept as recorded, then brought to 250 per second by the loader.
  const double hz = 5.0;
  auto p = parse(itemJson(ecgEdf(12, 360, 10, [&](int, int i) {
    return static_cast<std::int16_t>(std::lround(1000 * std::sin(2 * 3.14159265358979 * hz * i / 360.0)));
  })));
  EXPECT_EQ(p->rec().mainFrequency, 360);
  EXPECT_EQ(p->rec().HeldSamples(), 3600);
  bool steps = false;
  LoadECGSamples(p->rec(), false, steps);
  EXPECT_EQ(SampleRate, 250);
  EXPECT_EQ(SampleCount, 2500);
  // The 5-Hz wave at 250 per second: 100 uV amplitude in 0.01 mV units.
  for (int i = 100; i <= 2400; i += 37)
    EXPECT_NEAR(InSignal[1][i], 100 * std::sin(2 * 3.14159265358979 * hz * (i - 1) / 250.0), 2) << i;
}

TEST(ItemImport, TypeOriginReplacesTypeOnlyWhenNotEmpty) {
  json item = itemJson(ecgEdf(12, 500, 1));
  item["TypeOrigin"] = "";
  EXPECT_EQ(parse(item)->e->Type, "12");
  item["TypeOrigin"] = "14";
  EXPECT_EQ(parse(item)->e->Type, "14");
}

TEST(ItemImport, PoverkaSwitchesCalibrationMode) {
  json item = itemJson(ecgEdf(12, 500, 1));
  item["Poverka"] = true;
  parse(item);
  EXPECT_EQ(CalibrationMode, 1);
  item["Poverka"] = false;
  parse(item);
  EXPECT_EQ(CalibrationMode, 0);
}

TEST(ItemImport, FailuresNameWhatIsWrong) {
  for (const char* key : {"InputDateTime", "Description", "PrintFrom", "Type", "Data"}) {
    json item = itemJson(ecgEdf(12, 500, 1));
    item.erase(key);
    const std::string e = errorOf([&] { parse(item); });
    EXPECT_NE(e.find(std::string("\"") + key + "\""), std::string::npos) << e;
  }
  // The previous item needs only its data.
  {
    json item = itemJson(ecgEdf(12, 500, 1));
    for (const char* key : {"InputDateTime", "Description", "PrintFrom", "Type", "Id", "ivr"}) item.erase(key);
    TCGMProcessor e;
    EXPECT_NO_THROW(e.ParsePreviousECGItem(item.dump(), *e.Previous));
  }
  json broken = itemJson("not an EDF recording at all");
  const std::string e = errorOf([&] { parse(broken); });
  EXPECT_EQ(e.rfind("ERROR edfimporthelper ", 0), 0u) << e;
  EXPECT_NE(errorOf([] { parse(json::parse("[1, 2]")); }), "");
  EXPECT_NE(errorOf([] { parse(json::parse("{\"Data\": \"\"}")); }), "");
  json huge = itemJson(ecgEdf(12, 500, 1));
  huge["Id"] = 4294967296LL;
  EXPECT_NE(errorOf([&] { parse(huge); }).find("\"Id\""), std::string::npos);
  // A negative number reads as 0, no study: as a previous item it is not analysed.
  json negative = itemJson(ecgEdf(12, 500, 1));
  negative["Id"] = -3;
  EXPECT_EQ(parse(negative)->rec().PacientNum(), 0u);
}

TEST(ItemImport, InputDateTimeOfAnItem) {
  const auto dt = [](const std::string& text) {
    json j = itemJson("x", text);
    return TCGMProcessor::GetInputDateTime(j.dump());
  };
  EXPECT_DOUBLE_EQ(dt("03.04.2021 10:20:30"), plat::encodeDateTime({2021, 4, 3, 10, 20, 30, 0}));
  EXPECT_DOUBLE_EQ(dt("3.4.2021 9:05:00"), plat::encodeDateTime({2021, 4, 3, 9, 5, 0, 0}));
  for (const char* bad : {"2021-04-03 10:20:30", "03.04.21 10:20:30", "31.02.2021 10:20:30", "03.04.2021",
                          "03.04.2021 25:00:00", "", "03.04.2021 10:20:30x"})
    EXPECT_THROW(dt(bad), std::exception) << bad;
  EXPECT_THROW(TCGMProcessor::GetInputDateTime("{}"), std::exception);
}

TEST(ItemImport, SplitTextAndSeriesDates) {
  EXPECT_EQ(SplitText(",12,,5,", ','), (std::vector<std::string>{"12", "5"}));
  EXPECT_TRUE(SplitText("", ',').empty());
  SeriesDates = {plat::encodeDate(2021, 4, 3), plat::encodeDate(1999, 12, 31)};
  EXPECT_EQ(SeriesDateText(0), "03.04.21");
  EXPECT_EQ(SeriesDateText(1), "31.12.99");
  EXPECT_THROW(SeriesDateText(2), std::out_of_range);
}

// The item text the fixtures send (the Base64 put in whole) is the text the
// JSON writer gives for the same item, whatever keys it holds.
TEST(ItemImport, TheFixturesItemTextIsTheWritersText) {
  const std::string edf = ecgEdf(12, 500, 2);
  EXPECT_EQ(enginetest::item(edf, "01.02.2021 03:04:05", 7), itemJson(edf, "01.02.2021 03:04:05", 7).dump());
  json paced = itemJson("");
  paced["ivr"] = "1";
  paced["Comment"] = "\"Data\":\"\" in a value";
  json whole = paced;
  whole["Data"] = enginetest::itemJson(edf)["Data"];
  EXPECT_EQ(enginetest::itemText(paced, edf), whole.dump());
}
