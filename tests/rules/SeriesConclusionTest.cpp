// The series conclusion over the items of a list request: the base choice,
// the series counters, the series rows and the recommendation, with the
// default tables and an engine object whose pair driver codes measurement
// records built in code (the analysis stages are tested elsewhere).
#include <cstring>
#include <functional>

#include "engine/rules/EcgSeries.h"
#include "engine/rules/SeriesPhrases.h"
#include "engine/state/SeriesState.h"
#include "tests/rules/DefaultRecords.h"

using namespace rulestest;

namespace {

// Item i of the request is the text "i"; its record is the normal record
// with the item's change, recorded on the item's date with the item's leads.
struct Series : TSeriesHost {
  std::vector<std::function<void()>> changes;
  std::vector<int> leadCount;
  std::vector<char> refused;  // the analysis of the item fails

  explicit Series(int n) {
    Current = std::make_unique<TPacientInfo>();
    Previous = std::make_unique<TPacientInfo>();
    for (int i = 0; i < n; ++i) Items.push_back(std::to_string(i));
    changes.assign(static_cast<std::size_t>(n), [] {});
    leadCount.assign(static_cast<std::size_t>(n), 12);
    refused.assign(static_cast<std::size_t>(n), 0);
    DinamicParams.assign(static_cast<std::size_t>(n), TDinamicParams{});
    SeriesDates.clear();
    for (int i = 0; i < n; ++i) SeriesDates.push_back(plat::encodeDateTime({2021, 3, 1, 10, 0, 0, 0}) + i);
  }

  static int itemOf(const TPacientInfo& rec) { return static_cast<int>(rec.PacientNum()) - 1; }

  void parse(std::string_view item, TPacientInfo& rec) {
    const int i = std::stoi(std::string(item));
    rec.SetPacientNum(static_cast<std::uint32_t>(i + 1));
    rec.SetInputDate(SeriesDates.at(static_cast<std::size_t>(i)));
    plat::zeroFill(rec.FOO);
    rec.FOO.Strok1 = 12;
    for (int l = 1; l <= leadCount.at(static_cast<std::size_t>(i)); ++l) rec.FOO.Ot1[l] = l;
  }
  void LoadECGDataVUVUZ(std::string_view item, TPacientInfo& rec) override { parse(item, rec); }
  void ParsePreviousECGItem(std::string_view item, TPacientInfo& rec) override { parse(item, rec); }

  // The record of item i coded as the pair driver codes it.
  void code(int i) {
    normalRecord();
    changes.at(static_cast<std::size_t>(i))();
    const int leads = leadCount.at(static_cast<std::size_t>(i));
    for (int l = 1; l <= 12; ++l) LeadOrder[l] = l <= leads ? l : 0;
    LeadCount = leads;
    ApplyCodingRules();
  }

  void ProcessECGPair() override {
    ConclLogger::Clear(ONEECG);
    ClearPairState();
    ErrorFlag = 0;
    if (Previous->PacientNum() > 0 && refused.at(static_cast<std::size_t>(itemOf(*Previous))) == 0) {
      PrevState = 1;
      PrevEcgNumber = static_cast<std::int32_t>(Previous->PacientNum());
      PrevEcgDate = Previous->InputDate();
      code(itemOf(*Previous));
      tpr2 = tpr;
      PrevLeadTotal = LeadCount.v;
      for (long l = 1; l <= 13; ++l) PrevLeadPresent[l] = 0;
      for (long j = 1; j <= LeadCount; ++j) PrevLeadPresent[LeadOrder[j]] = 1;
      Din2 = Din1;
      PrevState = 2;
    }
    ConclLogger::Clear(ONEECG);
    CurEcgDate = Current->InputDate();
    if (refused.at(static_cast<std::size_t>(itemOf(*Current))) != 0) {
      ErrorFlag = 1;
      plat::zeroFill(zu);
      return;
    }
    code(itemOf(*Current));
  }

  // The series pass over every item that is not refused (a refused item
  // gets no series conclusion); the channel-2 lines of each item.
  std::vector<std::vector<std::string>> run() {
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < static_cast<int>(Items.size()); ++i) {
      DinamicParams.at(static_cast<std::size_t>(i)).oo = [&] {
        TPacientInfo r;
        parse(Items[static_cast<std::size_t>(i)], r);
        return r.FOO;
      }();
      ConclLogger::Clear(TAKTECG);
      if (refused.at(static_cast<std::size_t>(i)) == 0) BuildSeriesConclusion(i, *this);
      TConclLogger::Lines l;
      ConclLogger::GetStrings(TAKTECG, &l);
      std::vector<std::string> lines;
      for (const std::string& s : l)
        if (!s.empty()) lines.push_back(s);
      out.push_back(lines);
    }
    return out;
  }
};

// The series class the writer left for item i (counted with item i + 1).
int SeriesClassAfter(const Series& s, int i) {
  const stat_rez& before = s.DinamicParams.at(static_cast<std::size_t>(i)).Counters;
  const stat_rez& after = s.DinamicParams.at(static_cast<std::size_t>(i) + 1).Counters;
  for (long c = 0; c <= 7; ++c)
    if (after.stat_r_din[c] != before.stat_r_din[c]) return static_cast<int>(c);
  return -1;
}

void stDepression() { stLevel({LeadV5, LeadV6}, -1.5f, 1); }

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += s + "\n";
  return out;
}

TEST(SeriesConclusion, FirstItemAndAnUnchangedSecond) {
  loadDefaultTables();
  Series s(2);
  const auto lines = s.run();
  EXPECT_TRUE(lines[0].empty());
  EXPECT_EQ(s.DinamicParams[0].BaseNumber, 0);
  EXPECT_EQ(s.DinamicParams[0].Counters.stat_zakl[41], 1);  // sinus rhythm counted
  EXPECT_EQ(lines[1], (std::vector<std::string>{"3", "     По сравнению с предыдущей ЭКГ от 01.03.21 без динамики", "9",
                                                "3", "Динамика ЭКГ не требует обращения к врачу-функционалисту"}))
      << joined(lines[1]);
  EXPECT_EQ(s.DinamicParams[1].BaseNumber, 1);
  EXPECT_EQ(s.DinamicParams[1].Counters.stat_zakl[41], 2);
  EXPECT_EQ(s.DinamicParams[1].Counters.stat_r_din[0], 1);  // the class of item 0 (none) counted with item 1
}

TEST(SeriesConclusion, BaseChoice) {
  struct Case {
    const char* name;
    int items;
    std::function<void(Series&)> setup;
    int base;  // of the last item
  };
  const Case cases[] = {
      {"item 1: item 0", 2, [](Series&) {}, 0},
      {"item 2: item 0 when it had every lead", 3, [](Series&) {}, 0},
      {"item 2: item 1 when item 0 lacked a lead", 3, [](Series& s) { s.leadCount[0] = 6; }, 1},
      {"fewer leads now: an older ECG with more serves", 3, [](Series& s) { s.leadCount[2] = 6; }, 0},
      {"50 days after the item before, rate 70: the item before", 4,
       [](Series&) { SeriesDates[3] = SeriesDates[2] + 50; }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadDefaultTables();
    Series s(c.items);
    c.setup(s);
    s.run();
    EXPECT_EQ(SeriesBaseIndex, c.base);
    EXPECT_EQ(s.DinamicParams.back().BaseNumber, c.base + 1);
  }
}

// Twenty daily ECGs: normal until item 9, a lateral ST depression from item
// 10 on, gone again at item 18.
void twentyItems(Series& s) {
  for (std::size_t i = 10; i < 18 && i < s.changes.size(); ++i) s.changes[i] = stDepression;
}

TEST(SeriesConclusion, TwentyItemSeries) {
  loadDefaultTables();
  Series s(20);
  twentyItems(s);
  const auto lines = s.run();
  using V = std::vector<std::string>;
  // Items 1..9: nothing changed against the item before nor the base.
  EXPECT_EQ(lines[9], (V{"3", "     По сравнению с предыдущей ЭКГ от 09.03.21 без динамики",
                         "     По сравнению с базовой ЭКГ  от 08.03.21 без динамики", "9", "3",
                         "Динамика ЭКГ не требует обращения к врачу-функционалисту"}))
      << joined(lines[9]);
  // Item 10: the new ST depression (class 6 of its ud92 entry, the main row
  // after the recommendation) and the new ST worsening of the lateral leads
  // against both comparison ECGs (class 5), whose leads never had such ST.
  EXPECT_EQ(lines[10],
            (V{"3", "1",
               "-Появилось по сравнению с предыдущей ЭКГ и базовой ЭКГ от 09.03.21 Отрицательная динамика сегмента ST "
               "боковой обл.",
               "0", "3", " ранее такого нарушения не было ", "0",
               " такой уровень ST ранее регистрировался в отв. V5 ни разу   V6 ни разу   ", "9", "14",
               "Если ухудшилось самочувствие,cрочно, иначе в дневное время отправьте ЭКГ врачу-функционалисту", "1",
               "-по сравнению с предыдущей ЭКГ от 10.03.21 отмечается появление Ишемическая депрессия сегмента ST", "3",
               " ранее такого нарушения не было "}))
      << joined(lines[10]);
  EXPECT_EQ(SeriesClassAfter(s, 10), 6);
  EXPECT_EQ(s.DinamicParams[10].PredResult.kod_za[18], 5);
  EXPECT_EQ(s.DinamicParams[10].PredResult.T_92[50], 6);
  // Item 11: the finding persists since item 10.
  EXPECT_EQ(lines[11],
            (V{"3", "     По сравнению с предыдущей ЭКГ от 11.03.21 без динамики", "9", "14",
               "Если ухудшилось самочувствие,cрочно, иначе в дневное время отправьте ЭКГ врачу-функционалисту", "1",
               "-Сохраняется нарушение, возникшее 11.03.21 Ишемическая депрессия сегмента ST", "3",
               " ранее такого нарушения не было "}))
      << joined(lines[11]);
  // The counts stored with an item describe the comparisons up to the item
  // before; the series class of item 10 is counted with item 11.
  EXPECT_EQ(s.DinamicParams[10].Counters.stat_T_92[50], 0);
  EXPECT_EQ(s.DinamicParams[11].Counters.stat_T_92[50], 1);
  EXPECT_EQ(s.DinamicParams[11].Counters.stat_r_din[6], 1);
  EXPECT_EQ(s.DinamicParams[11].Counters.stat_zakl[100], 2);
  EXPECT_EQ(s.DinamicParams[19].Counters.stat_zakl[100], 8);
  EXPECT_EQ(s.DinamicParams[19].Counters.stat_zakl[41], 20);
  // Item 18: the depression is no longer found.
  EXPECT_EQ(lines[18], (V{"3", "3", "     По сравнению с предыдущей ЭКГ от 18.03.21", "0",
                          "-Не регистрируется Ишемическая депрессия сегмента ST", "9", "3",
                          "Динамика ЭКГ не требует обращения к врачу-функционалисту"}))
      << joined(lines[18]);
}

// Two patients' lists analysed one after the other: the second gets the
// same series texts and counts as when it is analysed alone, whatever the
// first left in the comparison state (its comparisons, its series class).
TEST(SeriesConclusion, ASecondPatientsListIsNotAffectedByTheFirst) {
  const auto analyse = [](bool afterOther) {
    loadDefaultTables();
    if (afterOther) {
      Series first(12);
      twentyItems(first);  // ends with the depression at items 10 and 11
      first.run();
    }
    Series second(4);
    second.changes[1] = [] { tpr.Tc[0][TcPQ] = 0.24f; };
    const auto lines = second.run();
    std::vector<stat_rez> counts;
    for (const TDinamicParams& d : second.DinamicParams) counts.push_back(d.Counters);
    return std::pair{lines, counts};
  };
  const auto alone = analyse(false);
  const auto after = analyse(true);
  EXPECT_EQ(after.first, alone.first);
  for (std::size_t i = 0; i < alone.second.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::memcmp(&after.second[i], &alone.second[i], sizeof(stat_rez)), 0);
    EXPECT_EQ(after.second[i].stat_T_92[50], 0);
  }
}

// An item whose predecessor was refused is not compared with it: its
// comparison with the item before is empty, not one left from an earlier
// pair (here item 2's comparison with its base, the new ST depression).
TEST(SeriesConclusion, AnItemAfterARefusedOneHasNoComparisonWithIt) {
  loadDefaultTables();
  Series s(5);
  s.changes[2] = stDepression;
  s.refused[3] = 1;
  const auto lines = s.run();
  EXPECT_EQ(s.DinamicParams[2].BaseNumber, 1);
  EXPECT_EQ(s.DinamicParams[2].BaseResult.T_92[50], 6);  // against item 0
  EXPECT_TRUE(lines[3].empty());
  const din_rez& pred = s.DinamicParams[4].PredResult;
  EXPECT_EQ(pred.r_din, 0);
  EXPECT_EQ(pred.T_92[50], 0);
  EXPECT_EQ(pred.kod_za[18], 0);
  EXPECT_EQ(joined(lines[4]).find("Ишемическая депрессия"), std::string::npos) << joined(lines[4]);
}

TEST(SeriesPhrases, DateMentions) {
  loadDefaultTables();
  Series s(4);
  MentionedDates[1] = -1, MentionedDates[2] = -1;
  // The first item stays remembered; of the later ones only the last.
  EXPECT_EQ(series::DateMention(2), " от 03.03.21");
  EXPECT_EQ(series::DateMention(2), "");
  EXPECT_EQ(series::DateMention(1), " от 02.03.21");
  EXPECT_EQ(series::DateMention(0), " от 01.03.21");
  EXPECT_EQ(series::DateMention(1), " от 02.03.21");
  EXPECT_EQ(series::DateMention(2), "");
}

TEST(SeriesPhrases, SiteTexts) {
  struct Case {
    std::vector<int> marked;
    const char* text;
  };
  const Case cases[] = {
      {{1, 2, 3, 5}, " обширн. передне-нижн. обл."},
      {{1, 2, 5}, " циркулярно-верхушечн. обл."},
      {{1, 3, 5}, " обширн. передн. обл."},
      {{2, 5}, " нижней, боковой обл."},
      {{4, 6, 7}, " верхушечной, высокой боковой, задней обл."},
      {{}, ""},
  };
  loadDefaultTables();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (long z = 1; z <= 7; ++z) SiteMarks[z] = 0;
    for (int z : c.marked) SiteMarks[z] = 1;
    RowCount = 1, CellIndex = 2;
    SeriesRows[1][2].clear();
    series::SiteText();
    EXPECT_EQ(SeriesRows[1][2], c.text);
  }
}

TEST(SeriesPhrases, TenRowsAtMost) {
  loadDefaultTables();
  RowCount = 0;
  for (int i = 0; i < 10; ++i) series::AddRow(true);
  EXPECT_THROW(series::AddRow(true), series::RowsFull);
  EXPECT_EQ(RowCount, 10);
  // A text past the tenth cell of a row is dropped.
  CellIndex = 11;
  series::Cell() = "dropped";
  for (long c = 1; c <= 10; ++c) EXPECT_NE(SeriesRows[10][c], "dropped");
}

TEST(SeriesPhrases, FirstEcgWithSuchLeadsAndUrgency) {
  // The current ECG has leads that neither comparison ECG had: with an
  // urgency above every row, the series class is the urgency and every row
  // stands before "9".
  loadDefaultTables();
  Series s(3);
  s.leadCount[0] = 6, s.leadCount[1] = 6;
  s.changes[2] = [] {  // an AV-junctional rhythm (urgency 4): no P wave, narrow QRS
    for (int l = 1; l <= 12; ++l) tpr.Tp[l][TpP] = 1;
    tpr.Tc[0][TcPQ] = 0;
  };
  const auto lines = s.run();
  const std::vector<std::string>& last = lines[2];
  EXPECT_EQ(s.DinamicParams[2].zu.cito, 4);
  EXPECT_EQ(last, (std::vector<std::string>{"3",
                                            "На основании впервые зарегистрированной ЭКГ в таких отведениях (см. комп. "
                                            "закл.)",
                                            "     По сравнению с предыдущей ЭКГ от 02.03.21 без динамики", "9", "12",
                                            "Отправьте ЭКГ врачу-функционалисту в дневное время"}))
      << joined(last);
}

} // namespace
