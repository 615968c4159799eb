// The coding pass of an analysed ECG over tables built in code: the
// conclusion text, the urgency, the codes and abbreviations, the code state
// kept for the comparison, and the ECGs that are not coded.
#include "tests/rules/RuleFixture.h"

using namespace rulestest;

namespace {

// A small rule set: a rhythm code, a finding of each urgency class, a
// questionable finding and an advice code.
void smallTables() {
  resetRules();
  parameter(1, 31, 3, 0.0f);     // a rate was measured
  parameter(2, 25, 3, 0.20f);    // PQ > 0.20 s
  parameter(3, 28, 4, 0.12f);    // QRS >= 0.12 s
  parameter(4, 46, 3, 0.45f);    // QTc > 0.45 s
  parameter(5, 31, 1, 40.0f);    // rate below 40
  feature(1, 21, {7});           // SA block
  code(41, "Синусовый ритм", 1, {{2, 1}}, "СР");
  code(8, "AV-блокада 1 ст.", 2, {{2, 2}}, "АВ1");
  code(25, "блокада левой ножки пучка Гиса", 4, {{2, 3}}, "БЛНПГ");
  code(10, "Удлинение интервала QT", 3, {{2, 4, 0, true}}, "QT");
  code(96, "СА-блокада", 4, {{1, 1}}, "СА");
  feature(2, 24, {3});          // clearly irregular intervals
  code(64, "Перепутаны электроды на руках", 8, {{1, 2}});
  code(127, " ", 0);
  ruleList({-7, 41, 8, 25, 10, 96, 64, 0});
  printOrder({41, 96, 8, 25, 10, 64});
  PrevState = 0;
}

} // namespace

TEST(CodingPass, NothingOfWeightIsTheNormalConclusion) {
  smallTables();
  tpr.Tc[0][TcChSS] = 72, tpr.Tc[1][TcChSS] = 72;
  ApplyCodingRules();
  EXPECT_EQ(channelLines(),
            (std::vector<std::string>{"1", "-Синусовый ритм с ЧСС  72 уд/мин. ", "0", "2", " Норма ", "1", "3", "9"}));
  EXPECT_EQ(ish.Q.str(), "   Норма ");
  EXPECT_EQ(zu.cito, 1);
  EXPECT_EQ(zu.zakl[1], 41);
  EXPECT_EQ(Din1.W72[41], 4);
}

TEST(CodingPass, FindingsQuestionableFindingsAndTheClosingUrgency) {
  smallTables();
  tpr.Tc[0][TcChSS] = 72, tpr.Tc[1][TcChSS] = 72;
  tpr.Tc[0][TcPQ] = 0.24f, tpr.Tc[0][TcQRS] = 0.14f, tpr.Tc[0][TcQTc] = 0.48f;
  ApplyCodingRules();
  EXPECT_EQ(channelLines(), (std::vector<std::string>{"1", "-Синусовый ритм с ЧСС  72 уд/мин. ", "0", "1",
                                                      "-AV-блокада 1 ст.", "0", "1", "-блокада левой ножки пучка Гиса",
                                                      "0", "3", "                         Исключить ", "1",
                                                      "-Удлинение интервала QT", "0", "3", "9"}));
  // Code 25 without the complete-block rule (V5[722]) has urgency 2; the
  // questionable QT raises it to 3, without closing lines.
  EXPECT_EQ(zu.cito, 3);
  EXPECT_EQ(ish.Q.str(), "СР,АВ1,БЛНПГ,QT");
  EXPECT_EQ(zu.zakl[4], 10);
  // With it, the block's own urgency 4 gives the closing lines.
  Clearus();
  MU5[722].Nom5 = 722, MU5[722].Logf5 = 3, MU5[722].Tabl5[1] = 2, MU5[722].Uss5[1] = 3;
  ku[5] = 722;
  ruleList({-5, 722, -7, 41, 8, 25, 10, 96, 64, 0});
  ConclLogger::Clear(ONEECG);
  ApplyCodingRules();
  EXPECT_EQ(zu.cito, 4);
  const auto lines = channelLines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"10", "3", "-Показать врачу  "}));
}

TEST(CodingPass, ASlowRhythmIsUrgentUnlessAnOldInfarctionIsKnown) {
  smallTables();
  tpr.Tc[0][TcChSS] = 35, tpr.Tc[1][TcChSS] = 35;
  tpr.Tp0[Tp0Ritm] = 7;
  HeartRate = 35;
  ApplyCodingRules();
  EXPECT_EQ(zu.cito, 7);
  auto lines = channelLines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 7, lines.end()),
            (std::vector<std::string>{"2", " Cito", "3", "9", "10", "3", "-Срочно показать врачу "}));
  // V1[72] caps the urgency at 6.
  feature(72, 21, {7});
  ConclLogger::Clear(ONEECG);
  ApplyCodingRules();
  EXPECT_EQ(zu.cito, 6);
  lines = channelLines();
  EXPECT_EQ(lines.back(), "-Показать врачу  ");
}

TEST(CodingPass, AnUnmeasuredRateIsNotUrgent) {
  smallTables();
  ApplyCodingRules();
  EXPECT_EQ(zu.cito, 1);
  EXPECT_EQ(ish.Q.str(), "   Норма ");
}

TEST(CodingPass, AdviceCodesAfterTheConclusion) {
  smallTables();
  tpr.Tc[0][TcChSS] = 72;
  tpr.Tp0[Tp0Aritm] = 3;
  ClientType = 1;
  ApplyCodingRules();
  // An advice code asks for no normal conclusion and follows the section end
  // without its dash.
  EXPECT_EQ(channelLines(), (std::vector<std::string>{"1", "-Синусовый ритм", "0", "3", "9", "1",
                                                      "Перепутаны электроды на руках", "0"}));
  EXPECT_EQ(zu.zakl[2], 64);
  EXPECT_EQ(zu.cito, 1);
  // Another advice code first ends the section when the client is a request.
  code(56, "Снимите ЭКГ на вдохе и выдохе", 8, {{1, 2}});
  ruleList({-7, 41, 8, 25, 10, 96, 56, 64, 0});
  ConclLogger::Clear(ONEECG);
  ApplyCodingRules();
  EXPECT_EQ(zu.zakl[2], 0);
  ClientType = 0;
  ConclLogger::Clear(ONEECG);
  ApplyCodingRules();
  EXPECT_EQ(zu.zakl[2], 56);
  EXPECT_EQ(zu.zakl[3], 64);
  // The last code record is never visited.
  code(64, " ", 0);
  code(127, "Перепутаны электроды на руках", 8, {{1, 2}});
  ruleList({-7, 127, 0});
  ConclLogger::Clear(ONEECG);
  ApplyCodingRules();
  EXPECT_EQ(zu.zakl[1], 0);
}

TEST(CodingPass, TenCodesAreKeptAndEmptyAbbreviationsLeaveTheirComma) {
  resetRules();
  parameter(1, 31, 3, 0.0f);
  // Codes that no code-set rule touches.
  const int codes[12] = {104, 47, 93, 111, 123, 125, 126, 116, 117, 115, 99, 17};
  plat::zeroFill(MU0);
  MU0.Nom0[1] = -7;
  for (int i = 1; i <= 12; ++i) {
    const int c = codes[i - 1];
    code(c, "Код " + std::to_string(i), 2, {{2, 1}});
    MU7[c].Sokr7.set(i == 12 ? "" : "К" + std::to_string(i));
    MU0.Nom0[i + 1] = c, Up.Nomp[i] = c;
  }
  tpr.Tc[0][TcChSS] = 80;
  ApplyCodingRules();
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(zu.zakl[i], codes[i - 1]);
  EXPECT_EQ(ZakluCount, 12);
  EXPECT_EQ(ish.Q.str(), "К1,К2,К3,К4,К5,К6,К7,К8,К9,К10,К11,");
  EXPECT_EQ(zu.cito, 2);
}

TEST(CodingPass, ARefinementWithABlankTextIsNotEvaluated) {
  smallTables();
  refinement(1, 1, " ", {}, "после", {});
  tpr.Tc[0][TcChSS] = 70;
  ApplyCodingRules();
  EXPECT_EQ(Sl.V8[1][1], 0);
  EXPECT_EQ(Sl.V8[1][2], 1);
  EXPECT_EQ(Din1.V82[1][2], 1);
}

TEST(CodingPass, TheEcgsThatAreNotCoded) {
  // A verification recording: only the result state is cleared.
  smallTables();
  tpr.Tc[0][TcChSS] = 72;
  zu.zakl[1] = 9;
  ish.Q.set("прежнее");
  Din1.W72[41] = 3;
  Sl.V2[1] = 1;
  CalibrationMode = 1;
  ApplyCodingRules();
  EXPECT_EQ(Sl.V2[1], 0);
  EXPECT_EQ(zu.zakl[1], 9);
  EXPECT_EQ(ish.Q.str(), "прежнее");
  EXPECT_EQ(Din1.W72[41], 3);
  EXPECT_TRUE(channelLines().empty());
  // The previous ECG of a pair: the code state is kept, nothing is written.
  smallTables();
  tpr.Tc[0][TcChSS] = 72;
  PrevState = 1;
  CodeLeads[1][41][2] = 1;
  ApplyCodingRules();
  EXPECT_EQ(Din1.W72[41], 4);
  EXPECT_TRUE(channelLines().empty());
  EXPECT_EQ(CodeLeads[1][41][2], 0);
  // A paced ECG coded alone: codes and abbreviations cleared, nothing else.
  smallTables();
  tpr.Tc[0][TcChSS] = 72;
  tpr.Tp0[Tp0Diagn] = 21;
  zu.zakl[1] = 9;
  Din1.W72[41] = 3;
  ApplyCodingRules();
  EXPECT_EQ(zu.zakl[1], 0);
  EXPECT_EQ(ish.Q.str(), "");
  EXPECT_EQ(Din1.W72[41], 3);
  EXPECT_TRUE(channelLines().empty());
  // The current ECG of a pair whose previous ECG was paced: only the
  // comparison's closing marker (the rate did not change) and the closing
  // lines.
  smallTables();
  tpr.Tc[0][TcChSS] = 72;
  tpr2.Tp0[Tp0Diagn2] = 21;
  tpr2.Tc[0][TcChSS] = 72;
  PrevState = 2;
  ApplyCodingRules();
  EXPECT_EQ(channelLines(), (std::vector<std::string>{"7", "3", "9"}));
  EXPECT_EQ(zu.cito, 1);
}

TEST(CodingPass, TheReciprocalLineFollowsTheInfarction) {
  resetRules();
  parameter(1, 12, 4, 1.0f, 6, {2, 3, 6}, 2);   // inferior ST elevation
  parameter(2, 12, 2, -1.0f, 6, {7, 8, 9}, 2);  // anteroseptal ST depression
  code(14, "Подъём сегмента ST", 6, {{2, 1, 2}}, "ST+");
  code(11, "Депрессия сегмента ST", 4, {{2, 2, 3}}, "ST-");
  ruleList({-7, 14, 11, 0});
  printOrder({14, 11});
  for (int l : {2, 3, 6}) tpr.Tc[l][TcST] = 2.0f;
  for (int l : {7, 8, 9}) tpr.Tc[l][TcST] = -1.5f;
  tpr.Tc[0][TcChSS] = 80;
  ApplyCodingRules();
  EXPECT_EQ(channelLines(),
            (std::vector<std::string>{"1", "-Подъём сегмента ST нижней обл. ", "0", "1", "-Реципрокные изменения ", "3",
                                      "9", "10", "3", "-Показать врачу  "}));
  EXPECT_EQ(ish.Q.str(), "ST+");
  EXPECT_EQ(zu.cito, 6);
}
