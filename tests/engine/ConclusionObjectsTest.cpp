// The conclusion objects of the result document, read from the conclusion
// channels, and the HTML conclusion of the XML reply.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/Base64.h"
#include "core/ConclLogger.h"
#include "engine/interface/CGMProcessor.h"
#include "engine/interface/ComposeZakl.h"
#include "platform/Cp1251.h"

using namespace q12e;
using ojson = nlohmann::ordered_json;

namespace {

// Clearing first makes the given lines the whole content of the channel, so a test can fill it
// several times.
void fill(int ch, const std::vector<std::string>& lines) {
  ConclLogger::Clear(ch);
  for (const auto& l : lines) ConclLogger::AddLN(ch, l);
}

// Fixture for tests that write marker lines into the global channels and read back the composed
// objects. GoogleTest builds a new fixture for each test, and e is constructed before SetUp runs,
// so the engine state is reset with the engine object already alive. The channels are cleared on
// both sides so that no line passes from one test to another.
struct Objects : ::testing::Test {
  TCGMProcessor e;
  void SetUp() override {
    ResetEngineState();
    Readk();
    ConclLogger::Clear(ONEECG);
    ConclLogger::Clear(TAKTECG);
  }
  void TearDown() override {
    ConclLogger::Clear(ONEECG);
    ConclLogger::Clear(TAKTECG);
  }
  // The three helpers go through the JSON text, so output that is not valid JSON throws and fails
  // the test.
  ojson decision() { return ojson::parse(e.DecisionJSON()->ToJSON()); }
  ojson dynamic(int mode) { return ojson::parse(e.DynamicDecisionJSON(mode)->ToJSON()); }
  ojson series() { return ojson::parse(e.SeriesDecisionJSON()->ToJSON()); }
};

// Openings of a coloured line: blue for findings after a "1" marker, red for the text after "3"
// and for the series lines in front of the recommendation.
const char* kBlue = "<div><font style=\"letter-spacing: 0px;\" color=\"#0000a0\">";
const char* kRed = "<div><font style=\"letter-spacing: 0px;\" color=\"#800000\">";

} // namespace

TEST_F(Objects, DecisionFindingsWithDetails) {
  // "1" opens a finding whose lines are trimmed and joined, so "A" and "  B " give "AB". "0"
  // starts its details x and y. "8" starts the comparison with another ECG, which this object
  // leaves out, so Z does not appear.
  fill(ONEECG, {"1", "A", "  B ", "0", "x", "y", "8", "1", "Z", "9"});
  EXPECT_EQ(e.DecisionJSON()->ToJSON(),
            "{ \"regRec\" : { \"code\" : \"\", \"text\" : \"\" }, \"deliveryRec\" : { \"code\" : \"0\", \"text\" : "
            "\"\" }, \"abnormalities\" : { \"abnormality1\" : \"AB\", \"text1\" : { \"subtext0\" : \"x\", "
            "\"subtext1\" : \"y\" } }, \"exludedAbnormalities\" : {}, \"cito\" : \"false\" }");
}

TEST_F(Objects, DecisionExcludedFindingsAndNonFindings) {
  // The "3" marker turns the findings after it into excluded ones; its own text is not taken as a
  // finding.
  fill(ONEECG, {"3", "Исключить", "1", "C", "9"});
  ojson d = decision();
  EXPECT_EQ(d["abnormalities"], ojson::object());
  EXPECT_EQ(d["exludedAbnormalities"]["abnormality1"], "C");
  EXPECT_EQ(d["exludedAbnormalities"]["text1"], ojson::object());

  // The refusal text of a failed analysis is no finding.
  fill(ONEECG, {"", "1", "2", "Отказ", ""});
  // "2" follows "1" directly, so no finding text was collected before the refusal.
  d = decision();
  EXPECT_EQ(d["abnormalities"], ojson::object());
  EXPECT_EQ(d["exludedAbnormalities"], ojson::object());

  // A finding after a "2" marker is counted but dropped.
  fill(ONEECG, {"2", "Text", "1", "Lost", "0", "1", "Kept", "9"});
  d = decision();
  EXPECT_EQ(d["abnormalities"], ojson::object());

  // A finding at the very end of the channel is still taken.
  fill(ONEECG, {"1", "Last"});
  // No closing "9" is needed for the finding to be stored.
  EXPECT_EQ(decision()["abnormalities"]["abnormality1"], "Last");
}

TEST_F(Objects, DecisionRecommendations) {
  // Codes 59 and 64 reach regRec, joined by ";" with their texts separated by a line break, while
  // 12 adds nothing there.
  zu.zakl[1] = 59;
  zu.zakl[2] = 12;
  zu.zakl[3] = 64;
  zu.cito = 5;
  ojson d = decision();
  EXPECT_EQ(d["regRec"]["code"], "59;64");
  EXPECT_EQ(d["regRec"]["text"], "Снимите ЭКГ по Нэбу  или  V7 - V9\r\nПерепутаны электроды на руках");
  EXPECT_EQ(d["deliveryRec"]["code"], "5");
  EXPECT_EQ(d["deliveryRec"]["text"], "Показать врачу");
  EXPECT_EQ(d["cito"], "false");
  // Level 7 has no delivery text but sets the cito flag, the reverse of level 5 above.
  zu.cito = 7;
  d = decision();
  EXPECT_EQ(d["deliveryRec"]["text"], "");
  EXPECT_EQ(d["cito"], "true");
}

TEST_F(Objects, DynamicDecisionRuns) {
  // Lines before "8" belong to the current ECG alone and are skipped. Unlike in the decision
  // object, A and B of one "1" run become two findings, and the detail x is repeated under both.
  fill(ONEECG, {"1", "Current", "8", "1", "A", "B", "0", "x", "9"});
  e.Previous->SetPacientNum(4);
  // 09:05 to 08:00 on the next day is 22 hours 55 minutes, under a day, so the header shows the
  // time and a two-digit year.
  e.Previous->SetInputDate(plat::encodeDateTime({2021, 4, 2, 9, 5, 0, 0}));
  e.Current->SetInputDate(plat::encodeDateTime({2021, 4, 3, 8, 0, 0, 0}));
  ComparisonMade = 1;
  rez_din.r_din = 3;
  EXPECT_EQ(e.DynamicDecisionJSON(0)->ToJSON(),
            "{ \"ecgheader\" : { \"num\" : \"4\", \"date\" : \"02.04.21 09:05\" }, \"abnormalities\" : { "
            "\"abnormality1\" : \"A\", \"text1\" : { \"subtext0\" : \"x\" }, \"abnormality2\" : \"B\", \"text2\" : { "
            "\"subtext0\" : \"x\" } }, \"cito\" : \"false\", \"dynamicCode\" : \"3\" }");
  // More than a day later: the date alone.
  e.Current->SetInputDate(plat::encodeDateTime({2021, 4, 5, 8, 0, 0, 0}));
  EXPECT_EQ(dynamic(0)["ecgheader"]["date"], "02.04.2021");

  // A "0" run: the text starts with a blank and the details follow.
  fill(ONEECG, {"8", "0", "Y", "9"});
  ojson d = dynamic(0);
  EXPECT_EQ(d["abnormalities"]["abnormality1"], " ");
  EXPECT_EQ(d["abnormalities"]["text1"]["subtext0"], "Y");
}

TEST_F(Objects, DynamicDecisionWithTheBaseEcg) {
  fill(ONEECG, {"8", "1", "FromChannel", "9"});
  e.Previous->SetPacientNum(4);
  // Without base lines Mode 1 reads channel 0 and names the previous ECG.
  ojson d = dynamic(1);
  EXPECT_EQ(d["abnormalities"]["abnormality1"], "FromChannel");
  EXPECT_EQ(d["ecgheader"]["num"], "4");
  // With base lines present, mode 1 takes the text, number and date from the base ECG instead of
  // channel 0 and the previous ECG.
  e.BaseLines = {"8", "1", "FromBase", "9"};
  e.BaseEcgNumber = 2;
  e.BaseEcgDate = plat::encodeDateTime({2020, 1, 2, 3, 4, 0, 0});
  e.Current->SetInputDate(plat::encodeDateTime({2021, 1, 2, 3, 4, 0, 0}));
  d = dynamic(1);
  EXPECT_EQ(d["abnormalities"]["abnormality1"], "FromBase");
  EXPECT_EQ(d["ecgheader"]["num"], "2");
  EXPECT_EQ(d["ecgheader"]["date"], "02.01.2020");
  // Mode 0 keeps reading the channel even while base lines exist.
  EXPECT_EQ(dynamic(0)["abnormalities"]["abnormality1"], "FromChannel");
}

TEST_F(Objects, SeriesDecision) {
  // "5" is the font of the lines that follow, up to "9". Behind "9" come the font and text of the
  // recommendation. The recommendation's font is written as a string, those of the numbered lines
  // as numbers.
  fill(TAKTECG, {"5", "L1", "L2", "9", "12", "R"});
  EXPECT_EQ(e.SeriesDecisionJSON()->ToJSON(),
            "{ \"cito\" : \"false\", \"dynamicCode\" : \"0\", \"recomendationComment\" : { \"font\" : \"12\", "
            "\"text\" : \"R\" }, \"strings1\" : { \"font1\" : 5, \"text1\" : \"L1\", \"font2\" : 5, \"text2\" : "
            "\"L2\" }, \"strings2\" : {} }");
  // Without a number before its text the recommendation gets font 3.
  fill(TAKTECG, {"9", "R"});
  ojson d = series();
  EXPECT_EQ(d["recomendationComment"]["font"], "3");
  EXPECT_EQ(d["recomendationComment"]["text"], "R");
  // Only the first text after "9" is the recommendation; the next font number starts strings2.
  fill(TAKTECG, {"9", "13", "Rec", "11", "After"});
  d = series();
  EXPECT_EQ(d["recomendationComment"]["font"], "13");
  EXPECT_EQ(d["strings2"]["font1"], 11);
  EXPECT_EQ(d["strings2"]["text1"], "After");
}

TEST_F(Objects, MeasurementBlockOfTheHtmlConclusion) {
  tpr.Tc[0][TcChSS] = 72;
  tpr.Tc[0][TcPQ] = 0.16f;
  tpr.Tc[0][TcPDur] = 0.1f;
  tpr.Tc[0][TcQRS] = 0.09f;
  tpr.Tc[0][TcQT] = 0.38f;
  tpr.Tc[0][TcElO] = 45;
  tpr.Tp0[Tp0Eos] = 4;
  const std::string B = "<font style=\"letter-spacing: 0px;\" color=\"#0000a0\">";
  const std::string K = "<font style=\"letter-spacing: 0px;\" color=\"#000000\">";
  const std::string head =
      "<font style=\"letter-spacing: 0px;\" size=2 color=\"#000000\" face=\"times new roman\"><div>" + K;
  // b wraps a measured value in blue, k a label or unit in black.
  auto b = [&](const std::string& x) { return B + x + "</font>"; };
  auto k = [&](const std::string& x) { return K + x + "</font>"; };
  // Intervals are printed with three decimals, so 0.16 becomes "0.160", and Tp0Eos 4 selects the
  // axis text "нормальная".
  EXPECT_EQ(MeasurementLine(), head + "ЧСС" + "= </font>" + b("72") + k(" уд/мин ") + k("PQ=") + b("0.160") + k("с ") +
                                   k("P=") + b("0.100") + k("с ") + k("QRS=") + b("0.090") + k("с ") + k("QT=") +
                                   b("0.380") + k("с ") + "</div>" + "<div>" + k("Эл.ось ") + b("45") + k("°-") +
                                   b("нормальная") + "</font></div>");
  // With this flag the rate is shown as the range from minimum to maximum, 58-95, in place of the
  // single value 72.
  tpr.Tp0[Tp0Ritm] = 1;
  tpr.Tc[0][TcMiChSS] = 58;
  tpr.Tc[0][TcMaChSS] = 95;
  // A zero PQ drops the P duration as well, although TcPDur still holds 0.1.
  tpr.Tc[0][TcPQ] = 0;
  const std::string line = MeasurementLine();
  EXPECT_NE(line.find(b("58") + k("-") + b("95") + k(" уд/мин ")), std::string::npos);
  EXPECT_EQ(line.find("PQ="), std::string::npos);
  EXPECT_EQ(line.find("P="), std::string::npos);
  // This value selects a short form with the rate range alone, without intervals or axis.
  tpr.Tp0[Tp0Diagn] = 21;
  EXPECT_EQ(MeasurementLine(), head + "ЧСС" + "= " + "</font>" + B + "58</font>" + K + "-</font>" + B + "95</font>" +
                                   K + "</font>" + B + " уд/мин</font>");
  // The full form has to be back before the next check, since the short form prints no axis text
  // and 9 must be refused as an index of those texts.
  tpr.Tp0[Tp0Diagn] = 0;
  tpr.Tp0[Tp0Eos] = 9;
  EXPECT_THROW(MeasurementLine(), plat::RangeError);
}

TEST_F(Objects, ConclusionAndRecommendationLinesOfTheHtmlConclusion) {
  // One line for each kind of marker: "1" is blue, "0" and "7" are plain and "3" is red. The
  // comparison text after "8" is left out, and so is the "AV" after the first line of "7". Channel
  // TAKTECG is empty, so there is no recommendation heading.
  fill(ONEECG, {"1", "Ритм", "0", "Норма", "8", "Без динамики", "7", "Вариант нормы", "AV", "3", "Исключить"});
  std::string html = GetDecisionMainString();
  EXPECT_NE(html.find(std::string(kBlue) + "Ритм</font></div>"), std::string::npos);
  EXPECT_NE(html.find("<div>Норма</div>"), std::string::npos);
  EXPECT_NE(html.find("<div>Вариант нормы</div>"), std::string::npos);
  EXPECT_NE(html.find(std::string(kRed) + "Исключить</font></div>"), std::string::npos);
  EXPECT_EQ(html.find("Без динамики"), std::string::npos);
  EXPECT_EQ(html.find("AV"), std::string::npos);
  EXPECT_EQ(html.find("Рекомендация"), std::string::npos);
  // 14 is the length of "</font></body>".
  EXPECT_EQ(html.substr(html.size() - 14), "</font></body>");
  // Channel 0 is cleared once composed.
  TConclLogger::Lines left;
  ConclLogger::GetStrings(ONEECG, &left);
  EXPECT_TRUE(left.empty());

  // Text under "10" is not shown, and "7" makes the output visible again.
  fill(ONEECG, {"10", "Hidden", "7", "Shown"});
  fill(TAKTECG, {"5", "Line", "9", "12", "Text"});
  html = GetDecisionMainString();
  EXPECT_EQ(html.find("Hidden"), std::string::npos);
  const auto heading = html.find("Рекомендация</font></div>");
  const auto text = html.find("<div><font style=\"letter-spacing: 0px;background:#3f9902\" color=\"#ffffff\">Text");
  const auto lineAt = html.find(std::string(kRed) + "Line</font></div>");
  // npos is the largest value of its type, so a missing text would satisfy some of the order
  // checks below; the test has to stop here instead.
  ASSERT_NE(heading, std::string::npos);
  ASSERT_NE(text, std::string::npos);
  ASSERT_NE(lineAt, std::string::npos);
  EXPECT_LT(heading, text);
  EXPECT_LT(text, lineAt);  // the recommendation comes before the lines that precede it
}

TEST_F(Objects, ComposedConclusionIsWindows1251InBase64) {
  fill(ONEECG, {"1", "Ритм синусовый"});
  const std::string t = ComposeResult();
  // The decoded bytes are Windows-1251 and must be converted before they can be compared with the
  // Cyrillic literals.
  const std::string html = plat::fromCp1251(DecodeBase64Stream(t));
  EXPECT_NE(html.find("ЧСС= </font>"), std::string::npos);
  EXPECT_NE(html.find("Ритм синусовый"), std::string::npos);
  // The Base64 text is one unbroken line, and the envelope carries it unchanged in both of its
  // elements.
  EXPECT_EQ(t.find('\n'), std::string::npos);
  EXPECT_EQ(XmlEnvelope(t),
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><ComputerDiagnose1251 "
            "xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"bin.base64\">" +
                t +
                "</ComputerDiagnose1251><Diagnose1251 xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" "
                "dt:dt=\"bin.base64\">" +
                t + "</Diagnose1251></ROOT>");
}

TEST_F(Objects, RefusalTextOfAFailedAnalysisIsAPlainHtmlLine) {
  // These are the three lines a refused analysis leaves in channel 0. The "2" right after "1" ends
  // the blue finding before it has text, so the refusal comes out uncoloured.
  fill(ONEECG, {"1", "2", "Отказ"});
  const std::string html = GetDecisionMainString();
  EXPECT_NE(html.find("<div>Отказ</div>"), std::string::npos);
  EXPECT_EQ(html.find("color=\"#0000a0\">Отказ"), std::string::npos);
}
