// The four JSON objects of the ECG-information answer, built from the
// current study, the measurement record and the conclusion the result
// reader left in the analysis object.
#include "service/signal/ecgJSON.h"

#include <gtest/gtest.h>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "platform/DateTime.h"

using namespace q12;
using ojson = nlohmann::ordered_json;

namespace {

// The JSON builders read both the analysis object held here and global records (tpr, zu). A test
// fills these, calls a builder and compares the object it returns. The globals outlive a test,
// unlike the fixture, so SetUp has to bring them back to a known state.
class ECGInfoJson : public ::testing::Test {
protected:
  TVelunarECG_DB vyru;

  void SetUp() override {
    Init_Strings();
    plat::zeroFill(tpr);
    plat::zeroFill(zu);
    Strok = 12;
    // getECGParamsJson writes the heart rate into Css; starting from 0 lets a test see that it
    // did.
    Css = 0;
  }

  // Gives the record inside the analysis object by reference, so a change made through it is seen
  // by the next builder call.
  TPacientInfo& study() { return *vyru.Pacient(); }
};

// ordered_json keeps insertion order, so comparing this list checks the order of the keys as well
// as their names.
std::vector<std::string> keys(const ojson& o) {
  std::vector<std::string> k;
  for (auto i = o.begin(); i != o.end(); ++i) k.push_back(i.key());
  return k;
}

} // namespace

TEST_F(ECGInfoJson, AnamnesisOfTheCurrentStudy) {
  TPacientInfo& s = study();
  s.SetSex(TSex::sFemale);
  s.SetBirthYear(1950);
  s.SetBirthday(plat::encodeDate(1950, 6, 20));
  // 2024 - 1950 is 74, but on 19 June the birthday of 20 June is still ahead, so the age is 73.
  // Moving the registration to 20 June below gives 74: the birthday itself counts as reached.
  s.SetInputDate(plat::encodeDateTime({2024, 6, 19, 10, 0, 0, 0}));
  s.SetConstitution(2);
  s.SetADS(135);
  s.SetADD(85);
  s.SetDiagnosCode1(0);
  s.SetDiagnosCode2(23);
  const ojson a = getAnamnesisJson(vyru);
  EXPECT_EQ(keys(a), (std::vector<std::string>{"gender", "age", "constitution", "systolic", "diastolic", "diagnoses",
                                               "clientType"}));
  // Numbers and codes are delivered as strings, so an expected value without quotes would not
  // match.
  EXPECT_EQ(a["gender"], "0");
  EXPECT_EQ(a["age"], "73");  // the birthday is a day after the registration
  EXPECT_EQ(a["constitution"], "2");
  EXPECT_EQ(a["systolic"], "135");
  EXPECT_EQ(a["diastolic"], "85");
  EXPECT_EQ(a["diagnoses"],
            (ojson{{"code1", "0"}, {"text1", "Обследование"}, {"code2", "23"}, {"text2", "Обследование"}}));
  EXPECT_EQ(a["clientType"], "0");

  s.SetSex(TSex::sMale);
  s.SetInputDate(plat::encodeDateTime({2024, 6, 20, 10, 0, 0, 0}));
  s.SetDiagnosCode1(3);
  EXPECT_EQ(getAnamnesisJson(vyru)["gender"], "1");
  EXPECT_EQ(getAnamnesisJson(vyru)["age"], "74");
  // The expected text is read from the table, not spelled out, so this checks the lookup by code.
  // The next line requires the global table to hold the same text for that code.
  EXPECT_EQ(getAnamnesisJson(vyru)["diagnoses"]["text1"], vyru.StdDiagns().texdia[3].str());
  EXPECT_EQ(tdi.texdia[3].str(), vyru.StdDiagns().texdia[3].str());
}

TEST_F(ECGInfoJson, MainParameters) {
  tpr.Tc[0][TcChSS] = 72;
  tpr.Tc[0][TcMiChSS] = 58;
  tpr.Tc[0][TcMaChSS] = 95;
  tpr.Tc[0][TcQT] = 0.38f;
  // Two rows of TcQTc are filled with different values. Row 1 comes back as qtd, 0.36; qtc is not
  // read from this column but worked out from TcQT and the heart rate.
  tpr.Tc[1][TcQTc] = 0.36f;
  tpr.Tc[0][TcQTc] = -3.4f;
  tpr.Tc[0][TcElO] = 47;
  tpr.Tc[0][TcSokol] = 2.36f;
  tpr.Tc[0][TcPQ] = 0.16f;
  tpr.Tc[0][TcPDur] = 0.1f;
  tpr.Tc[0][TcQRS] = 0.09f;
  tpr.Tp0[Tp0Eos] = 4;
  tpr.Tp0[Tp0Ritm] = 1;
  ojson p = getECGParamsJson();
  EXPECT_EQ(keys(p), (std::vector<std::string>{"heartRate", "electricAxis", "indSoc", "pq", "p", "qrs", "qt", "qtd",
                                               "qtc", "qtc(F)", "sp"}));
  // The three rates are joined as lowest, mean, highest, whatever the order in which they were
  // set.
  EXPECT_EQ(p["heartRate"], (ojson{{"units", "уд/мин"}, {"value", "58-72-95"}, {"text", ""}}));
  EXPECT_EQ(p["electricAxis"], (ojson{{"units", "°"}, {"value", "47"}, {"text", "нормальная."}}));
  // This index is rounded to one decimal, 2.36 to 2.4, while the durations keep two, so 0.1 is
  // written as 0.10.
  EXPECT_EQ(p["indSoc"]["value"], "2.4");
  EXPECT_EQ(p["pq"]["value"], "0.16");
  EXPECT_EQ(p["p"]["value"], "0.10");
  EXPECT_EQ(p["qrs"]["value"], "0.09");
  EXPECT_EQ(p["qt"]["value"], "0.38");
  EXPECT_EQ(p["qtd"]["value"], "0.36");
  EXPECT_EQ(p["qtc"]["value"], "0.42");     // 0.38 / sqrt(60 / 72)
  EXPECT_EQ(p["qtc(F)"]["value"], "0.40");  // 0.38 / cbrt(60 / 72)
  EXPECT_EQ(p["sp"]["value"], "+3");
  EXPECT_EQ(Css, 72);

  // One rate when the three agree; PQ 0 leaves PQ and P empty; position 8
  // has no axis value.
  tpr.Tc[0][TcMiChSS] = tpr.Tc[0][TcMaChSS] = 72;
  // TcPDur still holds 0.1, so the empty P below comes from the zero PQ alone. The steps of this
  // test build on one another, because tpr is not cleared between them.
  tpr.Tc[0][TcPQ] = 0;
  tpr.Tp0[Tp0Eos] = 8;
  p = getECGParamsJson();
  EXPECT_EQ(p["heartRate"]["value"], "72");
  EXPECT_EQ(p["pq"]["value"], "");
  EXPECT_EQ(p["p"]["value"], "");
  EXPECT_EQ(p["electricAxis"]["value"], "");
  EXPECT_EQ(p["electricAxis"]["text"], "SI-SII-SIII.");

  // A paced ECG gives its heart rate alone.
  tpr.Tp0[Tp0Diagn2] = 21;
  p = getECGParamsJson();
  EXPECT_EQ(p["heartRate"]["value"], "72");
  for (const char* k : {"electricAxis", "indSoc", "pq", "p", "qrs", "qt", "qtd", "qtc", "qtc(F)", "sp"})
    EXPECT_EQ(p[k]["value"], "") << k;
  EXPECT_EQ(p["electricAxis"]["text"], "");
}

TEST_F(ECGInfoJson, ParametersTableListsEveryLead) {
  // Leads occupy rows 1 to 12; row 0 holds the values for the whole ECG and is not part of the
  // table.
  for (long lead = 1; lead <= 12; ++lead) {
    tpr.Tc[lead][TcPPlus] = 0.05f * static_cast<float>(lead);
    tpr.Tc[lead][TcQDur] = 0.0315f;
  }
  const ojson t = getECGTableJson();
  EXPECT_EQ(keys(t), (std::vector<std::string>{"pPlus", "pMinus", "durationQ", "rHeigth", "r2Heigth", "s", "st",
                                               "tPlus", "tMinus"}));
  EXPECT_EQ(t["pPlus"], "0.05;0.10;0.15;0.20;0.25;0.30;0.35;0.40;0.45;0.50;0.55;0.60;");
  // Q durations are written in thousandths with one decimal: 0.0315 becomes 31.5. Every list ends
  // with a semicolon after the twelfth lead, and leads never filled in are written as zeros.
  EXPECT_EQ(t["durationQ"], "31.5;31.5;31.5;31.5;31.5;31.5;31.5;31.5;31.5;31.5;31.5;31.5;");
  EXPECT_EQ(t["tMinus"], "0.00;0.00;0.00;0.00;0.00;0.00;0.00;0.00;0.00;0.00;0.00;0.00;");
}

TEST_F(ECGInfoJson, DecisionFromConclusionLines) {
  // Channel lines: a finding with its details, a second finding, the
  // excluded findings.
  const ojson d =
      GetDecisionJson(std::vector<std::string>{"1", "Синусовый ритм", "0", "деталь 1", " деталь 2 ", "", "1",
                                               "Гипертрофия", "3", "Исключить ", "1", "Инфаркт", "0", "нижней стенки"});
  EXPECT_EQ(keys(d),
            (std::vector<std::string>{"regRec", "deliveryRec", "abnormalities", "exludedAbnormalities", "cito"}));
  // A line "1" opens a finding and "0" its details. Details are trimmed, the empty line gives
  // none, and subtexts count from 0 while findings count from 1.
  EXPECT_EQ(d["abnormalities"], (ojson{{"abnormality1", "Синусовый ритм"},
                                       {"text1", {{"subtext0", "деталь 1"}, {"subtext1", "деталь 2"}}},
                                       {"abnormality2", "Гипертрофия"}}));
  // After marker 3 the findings go to the excluded group. Its heading is left out, and numbering
  // runs on, so the first excluded finding is number 3.
  EXPECT_EQ(d["exludedAbnormalities"],
            (ojson{{"abnormality3", "Инфаркт"}, {"text3", {{"subtext0", "нижней стенки"}}}}));
  EXPECT_EQ(d["cito"], "false");

  // A section marker ends the findings; marker 2 turns them off and sets cito.
  EXPECT_EQ(GetDecisionJson(std::vector<std::string>{"1", "A", "8", "1", "B"})["abnormalities"],
            (ojson{{"abnormality1", "A"}}));
  const ojson urgent = GetDecisionJson(std::vector<std::string>{"2", "1", "B", "0", "x"});
  EXPECT_EQ(urgent["cito"], "true");
  EXPECT_TRUE(urgent["abnormalities"].empty());
  // Lines of one finding are joined.
  EXPECT_EQ(GetDecisionJson(std::vector<std::string>{"1", "A", "B", "0"})["abnormalities"]["abnormality1"], "A\r\nB");
}

TEST_F(ECGInfoJson, DecisionOfTheStudysConclusionAndRecommendations) {
  // What the result reader left: a finding with a detail, the excluded
  // header and an excluded finding.
  vyru.DMain = {{"Синусовый ритм", 1},      {"ЧСС 72", 0}, {"Вольтаж", 0}, {"Блокада", 1},
                {"          Исключить", 3}, {"Инфаркт", 1}};
  zu.cito = 7;
  zu.zakl[1] = 56;
  zu.zakl[2] = 41;
  zu.zakl[3] = 64;
  const ojson d = GetDecisionJson(vyru);
  EXPECT_EQ(d["abnormalities"], (ojson{{"abnormality1", "Синусовый ритм"},
                                       {"text1", {{"subtext0", "ЧСС 72"}, {"subtext1", "Вольтаж"}}},
                                       {"abnormality2", "Блокада"}}));
  EXPECT_EQ(d["exludedAbnormalities"], (ojson{{"abnormality3", "Инфаркт"}}));
  // Of the codes 56, 41 and 64 only 56 and 64 appear here; their texts follow in the same order,
  // separated by a line break.
  EXPECT_EQ(d["regRec"],
            (ojson{{"code", "56;64"}, {"text", "Снимите ЭКГ на вдохе и выдохе\r\nПерепутаны электроды на руках"}}));
  EXPECT_EQ(d["deliveryRec"], (ojson{{"code", "7"}, {"text", "Срочно показать врачу"}}));
  // No entry of kind 2 is present, so the flag comes from zu.cito being 7. The codes tried below
  // leave it false.
  EXPECT_EQ(d["cito"], "true");

  // With the conclusion emptied, only the code varies. Codes 4 and 6 share one text; 3 and 8 have
  // none.
  vyru.DMain.clear();
  for (const auto& [code, text] :
       std::vector<std::pair<int, const char*>>{{3, ""}, {4, "Показать врачу"}, {6, "Показать врачу"}, {8, ""}}) {
    zu.cito = static_cast<std::uint8_t>(code);
    const ojson e = GetDecisionJson(vyru);
    EXPECT_EQ(e["deliveryRec"]["text"], text) << code;
    EXPECT_EQ(e["cito"], "false");
    EXPECT_TRUE(e["abnormalities"].empty());
    EXPECT_TRUE(e["exludedAbnormalities"].empty());
  }
}
