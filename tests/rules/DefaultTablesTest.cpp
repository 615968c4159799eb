// The default reference tables of an installation (bin/US, written by the
// build from engine/rules/tables): the loader's view of them passes the
// structural check, the check fails on a broken set, the fixed code numbers
// keep their meaning, and measurement records of typical ECGs get the
// conclusions those criteria give.
#include <algorithm>
#include <functional>

#include "tests/rules/DefaultRecords.h"
#include "tools/reftables/RuleTableCheck.h"

using namespace rulestest;

namespace {

bool anyProblemContains(const std::vector<std::string>& problems, const std::string& part) {
  for (const std::string& p : problems)
    if (p.find(part) != std::string::npos) return true;
  return false;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += s + "\n";
  return out;
}

struct Case {
  const char* name;
  std::function<void()> record;
  std::vector<std::string> lines;  // the non-empty lines of the conclusion
  int cito;
  const char* abbreviations;
};

} // namespace

TEST(DefaultTables, TheLoadedSetPassesTheStructuralCheck) {
  loadDefaultTables();
  const reftables::TableSet t = reftables::LoadedTables();
  EXPECT_EQ(CheckRuleTables(t), std::vector<std::string>{}) << joined(CheckRuleTables(t));
  EXPECT_EQ(t.us7.size(), 127u);
  EXPECT_GT(ku[5], 0);
  EXPECT_GT(ku0, 0);
}

TEST(DefaultTables, TheCheckFailsOnABrokenSet) {
  loadDefaultTables();
  const reftables::TableSet good = reftables::LoadedTables();
  struct Broken {
    const char* fault;
    std::function<void(reftables::TableSet&)> edit;
  };
  const Broken cases[] = {
      {"urgency 9 outside 0..8", [](reftables::TableSet& t) { t.us7[40].Cito7 = 9; }},
      {"urgency 8 belongs to the advice codes", [](reftables::TableSet& t) { t.us7[7].Cito7 = 8; }},
      {"an advice code needs urgency 8", [](reftables::TableSet& t) { t.us7[63].Cito7 = 4; }},
      {"code 8 has no phrase", [](reftables::TableSet& t) { t.us7[7].Text7.set(" "); }},
      {"reads as a refusal", [](reftables::TableSet& t) { t.us7[40].Sokr7.set("отказ"); }},
      {"feature 50", [](reftables::TableSet& t) { t.us1[0].Priz1 = 50; }},
      {"value 16 of its feature", [](reftables::TableSet& t) { t.us1[0].Zne1[1] = 16; }},
      {"parameter 47", [](reftables::TableSet& t) { t.us2[0].Par2 = 47; }},
      {"comparison 6", [](reftables::TableSet& t) { t.us2[0].Sr2 = 6; }},
      {"lead list entry 13", [](reftables::TableSet& t) { t.us2[8].D2[1] = 13; }},
      {"no record 5.1000", [](reftables::TableSet& t) { t.us7[40].Uss7[1] = 1000; }},
      {"site 8", [](reftables::TableSet& t) { t.us7[26].Lok7[1] = 8; }},
      {"its number field holds 7", [](reftables::TableSet& t) { t.us2[1].Nom2 = 7; }},
      {"before the list computes it", [](reftables::TableSet& t) { std::swap(t.us0.Nom0[2], t.us0.Nom0[5]); }},
      {"code 41 twice", [](reftables::TableSet& t) { t.usp.Nomp[2] = 41; }},
      {"only the comparison's codes are of the dynamic kind", [](reftables::TableSet& t) { t.us7[7].iskl7 = 2; }},
      {"ud92 1: code 3 has no phrase", [](reftables::TableSet& t) { t.ud92.Nom92[1] = 3; }},
      {"ud92 1: level 8", [](reftables::TableSet& t) { t.ud92.Rek92[1][1][0] = 8; }},
      {"ud92 1: no record 9.100",
       [](reftables::TableSet& t) { t.ud92.RekT92[1][1][1] = 9, t.ud92.RekU92[1][1][1] = 100; }},
      {"comparison levels outside 0..7", [](reftables::TableSet& t) { t.us7[67].Rek7[1] = 9; }},
      {"us7 68: no record 9.100", [](reftables::TableSet& t) { t.us7[67].Uss7[1] = 100; }},
  };
  for (const Broken& b : cases) {
    reftables::TableSet t = good;
    b.edit(t);
    EXPECT_TRUE(anyProblemContains(CheckRuleTables(t), b.fault)) << b.fault << "\n" << joined(CheckRuleTables(t));
  }
}

TEST(DefaultTables, FixedCodeNumbersKeepTheirMeaning) {
  loadDefaultTables();
  // Rhythm first in the print order; the benign codes leave the conclusion normal.
  EXPECT_EQ(Up.Nomp[1], 41);
  EXPECT_EQ(MU7[41].Text7.str(), "Синусовый ритм");
  for (int c : {41, 37, 26}) EXPECT_LE(MU7[c].Cito7, 1) << c;
  // The advice codes carry the phrases of the advice table and urgency 8.
  const std::pair<int, const char*> advice[] = {{56, "Снимите ЭКГ на вдохе и выдохе"},
                                                {59, "Снимите ЭКГ по Нэбу  или  V7 - V9"},
                                                {60, "Снимите высокие грудные отведения"},
                                                {61, "Снимите правые грудные отведения"},
                                                {64, "Перепутаны электроды на руках"}};
  for (const auto& [c, text] : advice) {
    EXPECT_EQ(MU7[c].Text7.str(), text);
    EXPECT_EQ(MU7[c].Cito7, 8) << c;
  }
  // The localised codes have a site on every sub-condition.
  for (int c : {11, 13, 14, 19, 27, 52, 57, 100})
    for (long i = 1; i <= 8 && MU7[c].Tabl7[i] != 0; ++i) EXPECT_GT(MU7[c].Lok7[i], 0) << c << " " << i;
  // Fixed rule results: noise on the tremor parameter, complete block on QRS 0.12 s.
  EXPECT_EQ(MU2[370].Par2, 44);
  EXPECT_EQ(MU2[371].Par2, 44);
  EXPECT_EQ(MU2[15].Par2, 28);
  EXPECT_FLOAT_EQ(MU2[15].Pred2, 0.12f);
  // Every statistics section on its scale; repolarisation codes in section 4.
  for (int c = 1; c <= 127; ++c) EXPECT_LE(MU7[c].razd7, 7) << c;
  for (int c : {11, 14, 19, 57, 100, 26, 10}) EXPECT_EQ(MU7[c].razd7, 4) << c;
}

TEST(DefaultTables, ConclusionsOfTypicalEcgs) {
  const Case cases[] = {
      {"normal",
       [] {},
       {"1", "-Синусовый ритм с ЧСС  70 уд/мин. ", "0", "2", " Норма ", "1", "3", "9"},
       1,
       "   Норма "},
      {"sinus bradycardia",
       [] { tpr.Tc[0][TcChSS] = tpr.Tc[1][TcChSS] = 48, HeartRate = 48; },
       {"1", "-Синусовый ритм с ЧСС  48 уд/мин. ", "0", "1", "-Брадикардия", "0", "3", "9"},
       2,
       "СР,Бради"},
      // The rate class holds for every rhythm but fibrillation: a slow rhythm
      // not recognised as sinus (P biphasic in II) is a bradycardia, and at
      // 35 per minute or below the urgent class follows it.
      {"bradycardia of 33 per minute, rhythm not recognised",
       [] {
         tpr.Tc[0][TcChSS] = tpr.Tc[1][TcChSS] = 33, HeartRate = 33;
         tpr.Tp[LeadII][TpP] = 4;
       },
       {"1", "-Брадикардия", "0", "2", " Cito", "3", "9", "10", "3", "-Срочно показать врачу "},
       7,
       "Бради"},
      {"one lead at 40 per minute with a negative P",
       [] {
         tpr.Tc[0][TcChSS] = tpr.Tc[1][TcChSS] = 40, HeartRate = 40;
         tpr.Tp[LeadI][TpP] = 3;
         AnalysisMode = 5;
         LeadsPerGroup = 1;
         for (int i = 1; i <= 12; ++i) LeadOrder[i] = i == 1 ? LeadI : 0;
         SetLeadOrder();
       },
       {"1", "-Брадикардия", "0", "3", "9"},
       2,
       "Бради"},
      {"tachycardia of an ectopic atrial rhythm",
       [] {
         tpr.Tc[0][TcChSS] = tpr.Tc[1][TcChSS] = 120, HeartRate = 120;
         for (int l : {LeadII, LeadIII, LeadAVF}) tpr.Tp[l][TpP] = 3;
       },
       {"1", "-Эктопический предсердный ритм с ЧСС 120 уд/мин. ", "0", "1", "-Тахикардия", "0", "3", "9"},
       3,
       "ЭПР,Тахи"},
      {"first-degree AV block",
       [] { tpr.Tc[0][TcPQ] = 0.24f; },
       {"1", "-Синусовый ритм с ЧСС  70 уд/мин. ", "0", "1", "-AV-блокада I степени", "0", "3", "9"},
       2,
       "СР,АВБ1"},
      {"complete right bundle-branch block",
       [] {
         tpr.Tc[0][TcQRS] = 0.13f;
         tpr.Tp[LeadV1][TpRS] = 5;
         tpr.Tc[LeadV1][TcR] = 8, tpr.Tc[LeadV1][TcS] = 3;
         tpr.Tc[LeadI][TcSDur] = tpr.Tc[LeadV6][TcSDur] = 0.05f;
       },
       {"1", "-Синусовый ритм с ЧСС  70 уд/мин. ", "0", "1", "-Полная блокада правой ножки пучка Гиса", "0", "3", "9"},
       3,
       "СР,БПНПГ"},
      {"acute inferior infarction",
       [] {
         pathologicalQ({LeadII, LeadIII, LeadAVF});
         stLevel({LeadII, LeadIII, LeadAVF}, 3.0f, 4);
         stLevel({LeadI, LeadAVL}, -1.5f, 1);
       },
       // The reciprocal ST depression in I and aVL is named as such, after the infarction.
       {"1", "-Синусовый ритм с ЧСС  70 уд/мин. ", "0", "1", "-Инфаркт миокарда нижней обл. ", "0", "1",
        "-Реципрокные изменения ", "1", "-Острое повреждение миокарда нижней обл. ", "0", "2", " Cito", "3", "9", "10",
        "3", "-Срочно показать врачу "},
       7,
       "СР,ИМ,ОстрПовр"},
      {"atrial fibrillation",
       [] {
         tpr.Tp0[Tp0Ritm] = 9, tpr.Tp0[Tp0Aritm] = 3;
         for (int l = 1; l <= 12; ++l) tpr.Tp[l][TpP] = 1;
         tpr.Tc[0][TcPQ] = 0;
       },
       {"1", "-Фибрилляция предсердий с ЧСС  70 уд/мин. ", "0", "3", "9", "10", "3", "-Показать врачу  "},
       5,
       "ФП"},
      // The form of a fibrillation carries its rate class: no tachycardia or
      // bradycardia line.
      {"tachysystolic atrial fibrillation",
       [] {
         tpr.Tp0[Tp0Ritm] = 9, tpr.Tp0[Tp0Aritm] = 3, tpr.Tp0[Tp0Takhi] = 3;
         for (int l = 1; l <= 12; ++l) tpr.Tp[l][TpP] = 1;
         tpr.Tc[0][TcPQ] = 0;
         tpr.Tc[0][TcChSS] = tpr.Tc[1][TcChSS] = 130, HeartRate = 130;
       },
       {"1", "-Фибрилляция предсердий, тахисистолическая форма с ЧСС 130 уд/мин. ", "0", "3", "9", "10", "3",
        "-Показать врачу  "},
       5,
       "ФП"},
      {"bradysystolic atrial fibrillation",
       [] {
         tpr.Tp0[Tp0Ritm] = 9, tpr.Tp0[Tp0Aritm] = 3, tpr.Tp0[Tp0Takhi] = 2;
         for (int l = 1; l <= 12; ++l) tpr.Tp[l][TpP] = 1;
         tpr.Tc[0][TcPQ] = 0;
         tpr.Tc[0][TcChSS] = tpr.Tc[1][TcChSS] = 50, HeartRate = 50;
       },
       {"1", "-Фибрилляция предсердий, брадисистолическая форма с ЧСС  50 уд/мин. ", "0", "3", "9", "10", "3",
        "-Показать врачу  "},
       5,
       "ФП"},
      // An atrial tachycardia names its rate class itself: no second tachycardia line.
      {"atrial tachycardia",
       [] {
         tpr.Tp0[Tp0Ritm] = 14;
         tpr.Tc[0][TcChSS] = tpr.Tc[1][TcChSS] = 150, HeartRate = 150;
       },
       {"1", "-Предсердная тахикардия с ЧСС 150 уд/мин. ", "0", "3", "9", "10", "3", "-Показать врачу  "},
       5,
       "ПТ"},
      // The junctional rhythm gets its rate class too.
      {"slow junctional rhythm",
       [] {
         for (int l : {LeadI, LeadII, LeadAVF}) tpr.Tp[l][TpP] = 1;
         tpr.Tc[0][TcChSS] = tpr.Tc[1][TcChSS] = 45, HeartRate = 45;
       },
       {"1", "-Ритм из AV-соединения с ЧСС  45 уд/мин. ", "0", "1", "-Брадикардия", "0", "3", "9", "10", "3",
        "-Показать врачу  "},
       4,
       "АВР,Бради"},
      {"left ventricular hypertrophy with strain",
       [] {
         tpr.Tc[0][TcSokol] = 42;
         negativeT({LeadV5, LeadV6, LeadI, LeadAVL}, 2.0f);
         stLevel({LeadV5, LeadV6}, -1.0f, 3);
       },
       // The strain explains the lateral ST depression and negative T waves.
       {"1", "-Синусовый ритм с ЧСС  70 уд/мин. ", "0", "1",
        "-Гипертрофия левого желудочка с систолической перегрузкой", "0", "3", "9"},
       3,
       "СР,ГЛЖ+П"},
      {"complete left bundle-branch block",
       [] {
         tpr.Tc[0][TcQRS] = 0.15f;
         tpr.Tc[LeadV1][TcR] = 1, tpr.Tc[LeadV1][TcS] = 18;
         for (int l : {LeadI, LeadV5, LeadV6}) tpr.Tc[l][TcQ] = 0, tpr.Tc[l][TcQDur] = 0, tpr.Tc[l][TcVVO] = 0.08f;
         tpr.Tp[LeadV6][TpRS] = 6;
         negativeT({LeadI, LeadAVL, LeadV5, LeadV6}, 2.0f);
         stLevel({LeadV5, LeadV6}, -1.0f, 3);
       },
       // The block explains the lateral ST depression and negative T waves.
       {"1", "-Синусовый ритм с ЧСС  70 уд/мин. ", "0", "1", "-Полная блокада левой ножки пучка Гиса", "0", "3", "9",
        "10", "3", "-Показать врачу  "},
       4,
       "СР,БЛНПГ"},
      {"pre-excitation",
       [] {
         tpr.Tc[0][TcPQ] = 0.10f, tpr.Tc[0][TcQRS] = 0.12f;
         for (int l : {LeadI, LeadII, LeadAVL, LeadV5, LeadV6}) tpr.Tp[l][TpWPW] = 2;
       },
       // The short PQ is part of the syndrome.
       {"1", "-Синусовый ритм с ЧСС  70 уд/мин. ", "0", "1", "-Синдром WPW", "0", "3", "9"},
       3,
       "СР,WPW"},
      {"long QT of a woman",
       [] { tpr.Tp0[Tp0Pol] = 2, tpr.Tc[0][TcQTc] = 0.49f; },
       {"1", "-Синусовый ритм с ЧСС  70 уд/мин. ", "0", "1", "-Удлинение интервала QT", "0", "3", "9", "10", "3",
        "-Показать врачу  "},
       4,
       "СР,QTдл"},
      {"a questionable Q wave",
       [] {
         for (int l : {LeadIII, LeadAVF}) tpr.Tc[l][TcQ] = 1.5f, tpr.Tc[l][TcQDur] = 0.035f;
       },
       // Q waves of 35 ms hold only as questionable: the scar is to be excluded.
       {"1", "-Синусовый ритм с ЧСС  70 уд/мин. ", "0", "3", "                         Исключить ", "1",
        "-Рубцовые изменения миокарда нижней обл. ", "0", "3", "9", "10", "3", "-Показать врачу  "},
       4,
       "СР,Рубец"},
      // Without a rate no rhythm code holds, and the rate of 0 is no slow rhythm.
      {"no heart rate measured",
       [] { tpr.Tc[0][TcChSS] = tpr.Tc[1][TcChSS] = 0, HeartRate = 0; },
       {"2", " Норма ", "1", "3", "9"},
       1,
       "   Норма "},
      {"severe noise",
       [] {
         for (int l = 1; l <= 12; ++l) tpr.Tc[l][TcTrem] = 1.5f;
         tpr.Tc[0][TcPQ] = 0.24f;
       },
       // Severe noise drops the P-wave findings; the rhythm stays sinus.
       {"1", "-Синусовый ритм с ЧСС  70 уд/мин. ", "0", "2", " Норма ", "1", "3", "9"},
       1,
       "   Норма "},
      // Not sinus: the migrating rhythm takes the rate; above 40 per minute it is of little weight.
      {"migrating pacemaker",
       [] { tpr.Tp0[Tp0Ritm] = 2; },
       {"1", "-Миграция водителя ритма с ЧСС  70 уд/мин. ", "0", "3", "9"},
       2,
       "Мигр"},
      {"an episode of atrial fibrillation",
       [] { tpr.Tp0[Tp0Epizo] = 4, tpr.Tc[0][TcEpChSS] = 130; },
       {"1", "-Синусовый ритм с ЧСС  70 уд/мин. ", "0", "1", "-Пароксизм фибрилляции предсердий (130 уд/мин. )", "0",
        "3", "9", "10", "3", "-Показать врачу  "},
       5,
       "СР,ПарФП"},
      {"left atrial enlargement",
       [] { tpr.Tc[LeadII][TcPDur] = 0.13f, tpr.Tp[LeadII][TpP2] = 5; },
       {"1", "-Синусовый ритм с ЧСС  70 уд/мин. ", "0", "1", "-Признаки увеличения левого предсердия", "0", "3", "9"},
       2,
       "СР,ЛП"},
      {"arm electrodes swapped",
       [] {
         tpr.Tp[LeadI][TpP] = 3, tpr.Tp[LeadAVR][TpP] = 2;
         tpr.Tc[LeadI][TcR] = 1, tpr.Tc[LeadI][TcS] = 8;
         negativeT({LeadI}, 1.5f);
       },
       // Advice only: no normal conclusion, the advice after the findings.
       {"1", "-Синусовый ритм с ЧСС  70 уд/мин. ", "0", "3", "9", "1", "Перепутаны электроды на руках", "0"},
       1,
       "СР"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadDefaultTables();
    PrevState = 0;
    normalRecord();
    c.record();
    ApplyCodingRules();
    EXPECT_EQ(channelLines(), c.lines) << joined(channelLines());
    EXPECT_EQ(zu.cito, c.cito);
    EXPECT_EQ(ish.Q.str(), c.abbreviations);
  }
}

// A pair of ECGs coded with the default tables as the pair driver codes them:
// the previous ECG had a first-degree AV block; the current one has lost it,
// gained an ischaemic ST depression of 1.5 mm in V5 and V6, and its axis
// turned from +60 to -50.
TEST(DefaultTables, ComparisonOfAPair) {
  loadDefaultTables();
  normalRecord();
  tpr.Tc[0][TcPQ] = 0.24f;
  PrevState = 1;
  ApplyCodingRules();
  ASSERT_GE(Sl.W7[8], 4);
  tpr2 = tpr;
  Din2 = Din1;
  PrevLeadTotal = 12;
  for (long l = 1; l <= 13; ++l) PrevLeadPresent[l] = l <= 12 ? 1 : 0;
  PrevEcgNumber = 3;
  PrevEcgDate = plat::encodeDateTime({2021, 3, 1, 9, 30, 0, 0});
  CurEcgDate = plat::encodeDateTime({2021, 3, 1, 11, 0, 0, 0});
  PrevState = 2;
  ConclLogger::Clear(ONEECG);

  normalRecord();
  tpr.Tc[0][TcElO] = -50, tpr.Tp0[Tp0Eos] = 7;  // axis sharply left
  stLevel({LeadV5, LeadV6}, -1.5f, 1);
  ApplyCodingRules();
  const std::vector<std::string> lines = channelLines();
  const auto at = std::find(lines.begin(), lines.end(), "8");
  ASSERT_NE(at, lines.end()) << joined(lines);
  const std::vector<std::string> comparison(at, lines.end());
  EXPECT_EQ(comparison, (std::vector<std::string>{"8",
                                                  "3",
                                                  "            По сравнению с ЭКГ  N 3  от 01.03.21 09:30",
                                                  "0",
                                                  "PQ -0.08   Эл.о -110",
                                                  "1",
                                                  "-Не регистрируется AV-блокада I степени",
                                                  "-Отмеч. появление Ишемическая депрессия сегмента ST",
                                                  "1",
                                                  "-Отрицательная динамика сегмента ST",
                                                  "0",
                                                  "0",
                                                  "Отв.|   ST    |    T+   |    T-   |",
                                                  "    |было|стал|было|стал|было|стал|",
                                                  " V5 | 0.0|-1.5| 2.5| 2.5| 0.0| 0.0|",
                                                  " V6 | 0.0|-1.5| 2.5| 2.5| 0.0| 0.0|",
                                                  "1",
                                                  "7",
                                                  "3",
                                                  "9",
                                                  "10",
                                                  "3",
                                                  "-Показать врачу  "}))
      << joined(comparison);
  EXPECT_EQ(rez_din.T_92[8], 1);   // the block that went away: a minor change
  EXPECT_EQ(rez_din.T_92[50], 6);  // the new ischaemic ST depression
  EXPECT_EQ(rez_din.kod_za[18], 5);
  EXPECT_EQ(rez_din.rep_[5], 3);
  EXPECT_EQ(rez_din.r_din, 6);
  EXPECT_EQ(CitoLevel, 4);
  EXPECT_EQ(ComparisonMade, 1);
}
