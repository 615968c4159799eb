// The explanation printers and the phrase writer of a conclusion code.
#include "engine/rules/PhraseWriter.h"
#include "engine/rules/RulePrinters.h"
#include "tests/rules/RuleFixture.h"

using namespace rulestest;

namespace {

constexpr int I = 1, II = 2, III = 3, aVF = 6, V1 = 7, V2 = 8, V3 = 9, V4 = 10, V5 = 11, V6 = 12;

// Channel 0 as text after `print`, from an empty channel.
template <class F>
std::string printed(F print) {
  ConclLogger::Clear(ONEECG);
  print();
  return channelText();
}

// A code record to write, current in U7, for the current ECG of a pair.
Usl7& writing(int c, const std::string& text, std::initializer_list<Sub> subs = {}) {
  Usl7& r = code(c, text, 4, subs);
  U7 = &r;
  PrevState = 2;
  return r;
}

} // namespace

TEST(PrintRule, ParameterConditionFoundInLeads) {
  resetRules();
  writing(57, "Т");
  parameter(1, 7, 3, 1.5f, 6, {V4, V5, V6}, 2);
  Sl.V2[1] = 2, Y2[1][1] = V5, Y2[1][2] = V6;
  EXPECT_EQ(printed([] { PrintRule(2, 1); }), " R >  1.5 мм  в отв V5 V6 |");
  EXPECT_EQ(Sl.V2[1], 0);  // printed once
  EXPECT_EQ(CodeLeads[2][57][V5], 1);
  EXPECT_EQ(CodeLeads[2][57][V6], 1);
  EXPECT_EQ(CodeLeads[2][57][V4], 0);
  // Printed again (for another code) it writes only its line end.
  EXPECT_EQ(printed([] { PrintRule(2, 1); }), "|");
}

TEST(PrintRule, NamesComparisonsThresholdsAndUnits) {
  resetRules();
  writing(8, "AV");
  struct Case {
    int par, cmp;
    float threshold;
    const char* text;
  } cases[] = {
      {25, 3, 0.2f, " длит. PQ >  0.20 сек |"},  {31, 1, 50, " ЧСС <  50 |"},
      {16, 2, -30, " Элект.Ось <=  -30 град |"}, {15, 4, 30, "  Возраст  >=  30 лет |"},
      {12, 2, -1, " ST ниже -1.0 мм |"},         {12, 4, 1, " ST >=  1.0 мм |"},
      {46, 3, 0.45f, " QTc >  0.45 сек |"},      {39, 5, 35, " Сокол отл35.0 мм |"},
      {10, 7, 1, " S *****  1.0 мм |"},
  };
  for (const Case& c : cases) {
    parameter(1, c.par, c.cmp, c.threshold);
    Sl.V2[1] = 1;
    EXPECT_EQ(printed([] { PrintRule(2, 1); }), c.text) << c.par;
  }
  MU2[1].Par2 = 47;
  Sl.V2[1] = 1;
  EXPECT_EQ(printed([] { PrintRule(2, 1); }), " ***** ***** |");  // the code 7 of the case before
}

TEST(PrintRule, TwoParameterDivisorFactorAndDifference) {
  resetRules();
  writing(23, "ГЛЖ");
  struct Case {
    int oper, cmp;
    float threshold;
    const char* text;
  } cases[] = {
      {2, 3, 2.0f, " Q > 1/2  R|"},          {2, 3, 2.5f, " Q > 1/2.5  R|"},       {2, 3, 12.0f, " Q > 1/12  R|"},
      {4, 1, 0.25f, " Q < 0.25 R|"},         {1, 3, 0.5f, " Q >  R на  0.5 мм |"}, {1, 3, 0.0f, " Q >  R|"},
      {3, 4, 35.0f, " Q +  R >= 35.0 мм |"},
  };
  for (const Case& c : cases) {
    twoParameters(1, 4, c.oper, 7, c.cmp, c.threshold);
    Sl.V3[1] = 1;
    EXPECT_EQ(printed([] { PrintRule(3, 1); }), c.text) << c.oper << " " << c.threshold;
  }
}

TEST(PrintRule, LeadPairDynamicConditionAndDynamicRule) {
  resetRules();
  writing(21, "ГПЖ");
  leadPair(1, 7, V1, 2, 10, V1, 3, 1.0f);
  Sl.V4[1] = 1;
  EXPECT_EQ(printed([] { PrintRule(4, 1); }), " R (V1)  > 1/1  S (V1) |");
  leadPair(2, 5, V2, 4, 5, V1, 3, 1.25f);
  Sl.V4[2] = 1;
  EXPECT_EQ(printed([] { PrintRule(4, 2); }), " R^ (V2)  > 1.25 R^ (V1) |");
  leadPair(3, 5, V2, 4, 5, V1, 3, 1.5f);
  Sl.V4[3] = 1;
  EXPECT_EQ(printed([] { PrintRule(4, 3); }), " R^ (V2)  > 1.5 R^ (V1) |");
  Usl9& d = MD9[1];
  d.Nom9 = 1, d.Gr9 = 15, d.Par9 = 31, d.Oper9 = 1, d.Sr9 = 3, d.Pred9 = 20, d.F9 = 0;
  ku[9] = 1;
  EXPECT_EQ(printed([] { PrintRule(9, 1); }), " ЧСС 2-ой ЭКГ  >   ЧСС 1-й ЭКГ  на  20 |");
  d.Oper9 = 3, d.Sr9 = 4, d.Pred9 = 150;
  EXPECT_EQ(printed([] { PrintRule(9, 1); }), " ЧСС 2-ой ЭКГ  +  ЧСС 1-й ЭКГ  >= 150 |");
  code(35, "Фибрилляция предсердий", 5, {}, "ФП");
  Usl10& rule = MD10[1];
  rule.Nom10 = 1, rule.Tip10 = 0, rule.Za10[1] = 35, rule.Old_new10 = 1, rule.log10 = 1;
  U10 = &rule;
  EXPECT_EQ(printed([] { PrintDynamicRule(); }), "Усл.10. 1  в текущей ЭКГ есть  без учёта лок. |           ФП,  |");
}

TEST(PrintRule, FeatureValuesAcceptedAndObserved) {
  resetRules();
  writing(41, "Синусовый ритм");
  Usl1& p = feature(1, 1, {2}, 2, {II});
  Sl.V1[1] = 1, Y1[1][1] = II;
  EXPECT_EQ(printed([] { PrintRule(1, 1); }), " P  положит. в отв II |");
  // With " или " logic and found leads the observed values are named.
  p.Losv1 = 3, p.F1 = 6, p.R1 = 1;
  setLeads(p.D1, {I, II});
  tpr.Tp[I][TpP] = 4, tpr.Tp[II][TpP] = 2;
  Sl.V1[1] = 2, Y1[1][1] = I, Y1[1][2] = II;
  EXPECT_EQ(printed([] { PrintRule(1, 1); }), " P двухфазн., положит. в отв I II |");
  // A record feature: its own value, no leads.
  feature(2, 21, {9, 12}, 0);
  Sl.V1[2] = 1;
  EXPECT_EQ(printed([] { PrintRule(1, 2); }), " Ритм:  Мерц.аритм. Треп. прав.|");
  // The diagnosis names of the standard table stand in for the installation's.
  feature(3, 19, {12}, 0);
  Sl.V1[3] = 1;
  EXPECT_EQ(printed([] { PrintRule(1, 3); }), " Диагноз:  ИБС: инфаркт миокарда, острая стад.|");
  // A condition on the compared ECG says so.
  Usl1& prev = feature(4, 47, {3}, 0);
  prev.Gr1 = 15;
  Sl.V1[4] = 1;
  EXPECT_EQ(printed([] { PrintRule(1, 4); }), " Брад_Тах тахик в предыд.ЭКГ |");
  // A value outside its table fails.
  feature(5, 17, {9}, 0);
  Sl.V1[5] = 1;
  EXPECT_THROW(PrintRule(1, 5), plat::RangeError);
}

TEST(PrintRule, FormulasPrintTheReferencesTheyRestOn) {
  resetRules();
  writing(14, "Подъём ST");
  parameter(1, 12, 4, 1.0f, 0);
  parameter(2, 31, 3, 0.0f, 0);
  parameter(3, 28, 1, 0.12f, 0);
  // Logic 1: only the first reference is printed.
  formula(1, 1, {{2, 1}, {2, 2}, {2, 3}});
  Sl.V5[1] = 1, Sl.V2[1] = 1, Sl.V2[2] = 1, Sl.V2[3] = 1;
  EXPECT_EQ(printed([] { PrintRule(5, 1); }), " ST >=  1.0 мм |");
  // OR: the reference that held first (Nomm5).
  formula(2, 2, {{2, 1}, {2, 2}, {2, 3}});
  Sl.V5[2] = 1, Nomm5[2] = 3;
  EXPECT_EQ(printed([] { PrintRule(5, 2); }), " длит. QRS <  0.12 сек |");
  // AND with a negated reference and a bad number.
  formula(3, 3, {{2, 2}, {2, 3, true}, {3, 0}});
  Sl.V5[3] = 1, Sl.V2[2] = 1, Sl.V2[3] = 0;
  EXPECT_EQ(printed([] { PrintRule(5, 3); }), " ЧСС >   0 | не |       ******* не верен номер 3.0|");
  // A formula of lead form 6 names its leads; a replacement text stands for a formula.
  formula(4, 3, {{2, 1}}, 6, {II, III, aVF}, 2);
  Sl.V5[4] = 2, Y5[4][1] = II, Y5[4][2] = aVF, Sl.V2[1] = 1;
  EXPECT_EQ(printed([] { PrintRule(5, 4); }), " в отв II AVF  ST >=  1.0 мм |");
  MUt[2] = "Замена формулы";
  formula(5, 3, {{2, 1}}).Zam5 = 2;
  EXPECT_EQ(printed([] { PrintRule(5, 5); }), "Замена формулы|");
}

TEST(PrintRule, LeadFormOneRecordsTakeTheFormulasLeads) {
  resetRules();
  writing(19, "T");
  tpr.Tc[V2][TcTMinus] = 2.0f, tpr.Tc[V3][TcTMinus] = 0.2f;
  parameter(1, 14, 4, 1.0f, 1);  // T- in this lead
  formula(1, 3, {{2, 1}}, 6, {V2, V3}, 1);
  Sl.V5[1] = 1, Y5[1][1] = V2, Y5[1][2] = V3;
  EXPECT_EQ(printed([] { PrintRule(5, 1); }), " в отв V2 V3  T- >=  1.0 мм |");
  EXPECT_EQ(Y2[1][1], V2);
  EXPECT_EQ(Y2[1][2], 0);  // it does not hold in V3
}

TEST(PrintRule, CountingRulePrintsItsFirstHoldingReferences) {
  resetRules();
  writing(23, "ГЛЖ");
  parameter(1, 39, 4, 35.0f);
  parameter(4, 7, 4, 11.0f, 2, {5});
  parameter(9, 7, 4, 26.0f, 2, {V5});
  counting(1, 2, {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {7, 35}, {2, 9}});
  Sl.V6[1] = 1, Sl.V2[1] = 1, Sl.V2[4] = 1, Sl.V2[9] = 1, Sl.W7[35] = 4;
  Y2[4][1] = 5, Y2[9][1] = V5;
  EXPECT_EQ(printed([] { PrintRule(6, 1); }), " Сокол >= 35.0 мм | R >= 11.0 мм  в отв AVL |");
  EXPECT_EQ(Sl.V2[9], 1);  // not printed, still holding
}

TEST(WriteRuleTexts, SitesInWords) {
  resetRules();
  struct Case {
    std::vector<int> sites;
    const char* text;
  } cases[] = {
      {{1, 3, 4}, "-Инфаркт миокарда обширн. передн.  обл. "},
      {{7}, "-Инфаркт миокарда задней обл. "},
      {{2}, "-Инфаркт миокарда нижней обл. "},
      {{2, 5}, "-Инфаркт миокарда нижней, боковой обл. "},
      {{2, 4}, "-Инфаркт миокарда верхушечной обл. "},
      {{5, 6}, "-Инфаркт миокарда высокой боковой обл. "},
      {{1, 2, 3, 5}, "-Инфаркт миокарда обширн. передне-нижн.  обл. "},
      {{1, 2, 5}, "-Инфаркт миокарда циркулярно-верхушечн.  обл. "},
  };
  for (const Case& c : cases) {
    Clearus();
    writing(27, "Инфаркт миокарда");
    Sl.W7[27] = 5;
    for (int k : c.sites) Ml[27][k] = 1;
    const std::string text = printed([] { WriteRuleTexts(); });
    EXPECT_EQ(text, "|1|" + std::string(c.text) + "||0|") << c.text;
  }
}

TEST(WriteRuleTexts, AnteriorAndAnteroseptalByTheLeadsOfTheFindings) {
  resetRules();
  // Sub-conditions of sites 3 and 1 and the leads they were found in.
  parameter(1, 12, 4, 2.0f, 6, {V1, V2, V3}, 2);
  parameter(2, 12, 4, 1.0f, 6, {V3, V4}, 1);
  writing(14, "Подъём ST", {{2, 1, 3}, {2, 2, 1}});
  Sl.W7[14] = 5, Ml[14][1] = 1, Ml[14][3] = 1, Su[14][1] = 1, Su[14][2] = 1;
  auto found = [](std::initializer_list<int> a, std::initializer_list<int> b) {
    plat::zeroFill(Y2);
    long k = 1;
    for (int l : a) Y2[1][k++] = l;
    k = 1;
    for (int l : b) Y2[2][k++] = l;
    Ml[14][3] = 1;
  };
  // Both sites: the anteroseptal one is named.
  found({V1, V2}, {V3});
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|-Подъём ST передне-перегород. обл. ||0|");
  // Without V1 the anteroseptal site is dropped: the anterior site is named.
  found({V2, V3}, {V3});
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|-Подъём ST передней обл. ||0|");
  EXPECT_EQ(Ml[14][3], 0);
  // Four of I, aVL, V1..V6: extensive anterior, or antero-lateral with V5
  // but neither V2 nor V3.
  found({V1, V2}, {V3, V4});
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|-Подъём ST обширн. передн.  обл. ||0|");
  found({V1, I}, {V4, V5});
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|-Подъём ST передне-боковой обл. ||0|");
}

TEST(WriteRuleTexts, RefinementsPrefixesAndTheTWaveSuffix) {
  resetRules();
  Sl.V8[19][1] = 1, Sl.V8[2][2] = 1, Sl.V8[3][1] = 1;
  refinement(19, 1, ", парная", {});
  refinement(2, 2, "Полная", {}, "Неполная", {});
  refinement(3, 1, "по типу бигеминии", {});
  Usl7& r = writing(34, "Желудочковая экстрасистолия");
  r.Utoc7[1] = 19, r.Utoc7[2] = 3;
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|-Желудочковая экстрасистолия, парная по типу бигеминии||0|");
  Usl7& b = writing(24, "блокада правой ножки пучка Гиса");
  b.Utoc7[1] = 2;
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|-Неполная блокада правой ножки пучка Гиса||0|");
  // No dash once the advice section has begun.
  PhraseNoDash = 1;
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|Неполная блокада правой ножки пучка Гиса||0|");
  PhraseNoDash = 0;
  // The T-wave suffix, once.
  TWaveSuffixFlag = 1;
  writing(11, "Депрессия ST");
  Sl.W7[11] = 5, Ml[11][5] = 1;
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|-Депрессия ST и зубца Т  боковой обл. ||0|");
  EXPECT_EQ(TWaveSuffixFlag, 0);
  // Focal changes in place of code 98.
  FocalChangesMode = 2;
  writing(98, "Выраженный подъём ST");
  Sl.W7[98] = 5, Ml[98][2] = 1;
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|- Очаговые изменения миокарда  нижней обл. ||0|");
  // The anamnesis before a questionable code 53; " Исключить " before a
  // questionable dynamic-kind code of the current ECG.
  writing(53, "рубцовые изменения");
  Sl.W7[53] = 3, Sl.V1[40] = 1, Ml[53][2] = 1;
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|-С учётом анамнеза, рубцовые изменения нижней обл. ||0|");
  writing(68, "Ухудшение реполяризации").iskl7 = 2;
  Sl.W7[68] = 2;
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|- Исключить Ухудшение реполяризации||0|");
}

TEST(WriteRuleTexts, PreinfarctZoneAndTheWideQrsConductionCode) {
  resetRules();
  writing(103, "Нарушение процессов реполяризации");
  PreinfarctZoneFlag = 1;
  // The line ends with the zone; the bold passage is left open.
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|-Нарушение процессов реполяризации в прединфарктной зоне |");
  Sl.V2[15] = 1;
  writing(7, "Нарушение внутрижелудочковой проводимости");
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|-||0|");
}

TEST(WriteRuleTexts, RatesPausesAndTheConductionRatio) {
  resetRules();
  auto& tc = tpr.Tc;
  writing(41, "Синусовый ритм");
  tc[1][TcChSS] = 72;
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|-Синусовый ритм с ЧСС  72 уд/мин. ||0|");
  writing(37, "Синусовая аритмия");
  tc[0][TcChSS] = 70, tc[1][TcChSS] = 72, tc[1][TcMiChSS] = 58, tc[1][TcMaChSS] = 95;
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|-Синусовая аритмия с ЧСС  58 -  72 -  95 уд/мин. ||0|");
  writing(50, "Синоатриальная блокада");
  tc[0][TcMiChSS] = 20;
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|-Синоатриальная блокада, макс. пауза  3.0 с ||0|");
  tc[0][TcMiChSS] = 40;
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|-Синоатриальная блокада||0|");
  writing(48, "Предсердная тахикардия");
  tc[0][TcChPS] = 300, tc[1][TcChSS] = 150, tc[1][TcMiChSS] = 0, tpr.Tp0[Tp0N_1] = 2;
  EXPECT_EQ(printed([] { WriteRuleTexts(); }),
            "|1|-Предсердная тахикардия (ЧПС 300 уд/мин. ) с ЧСС 150 уд/мин.  2:1||0|");
  writing(87, "Эпизод фибрилляции предсердий");
  tc[0][TcEpChSS] = 130, tc[1][TcEpChSS] = 110, tc[2][TcEpChSS] = 160;
  EXPECT_EQ(printed([] { WriteRuleTexts(); }), "|1|-Эпизод фибрилляции предсердий (110 - 130 - 160 уд/мин. )||0|");
}

TEST(WriteRuleTexts, TheExplanationNamesEachLeadOnce) {
  resetRules();
  parameter(1, 12, 4, 1.0f, 6, {II, III, aVF}, 2);
  parameter(2, 14, 4, 1.0f, 6, {III, aVF}, 2);
  parameter(3, 12, 2, -1.0f, 6, {V5, V6}, 2);
  Usl7& r = writing(14, "Подъём ST", {{2, 1, 2}, {2, 2, 2}, {2, 3, 5}});
  r.Obasn7 = 1;
  Sl.W7[14] = 5, Ml[14][2] = 1;
  for (int i = 1; i <= 3; ++i) Su[14][i] = 1;
  Sl.V2[1] = 3, Sl.V2[2] = 2, Sl.V2[3] = 2;
  Y2[1][1] = II, Y2[1][2] = III, Y2[1][3] = aVF;
  Y2[2][1] = III, Y2[2][2] = aVF;
  Y2[3][1] = V5, Y2[3][2] = V6;
  EXPECT_EQ(printed([] { WriteRuleTexts(); }),
            "|1|-Подъём ST нижней обл. ||0| ST >=  1.0 мм  в отв II III AVF | ST ниже -1.0 мм  в отв V5 V6 |");
  EXPECT_EQ(Sl.V2[2], 2);  // named by the first: not printed
}
