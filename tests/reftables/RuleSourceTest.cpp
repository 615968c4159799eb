// The readable source of the reference tables: what its lines become in the
// loader's records, the mistakes it refuses with their file and line, and the
// repository's default set read whole.
#include <gtest/gtest.h>

#include <string>

#include "tools/reftables/RuleSource.h"
#include "tools/reftables/RuleTableCheck.h"

using namespace q12;
using namespace q12::reftables;

namespace {

// Takes the text as if it were the named file, without touching the disk. The name selects the
// table whose grammar applies and appears in the messages; completion then fills the gaps.
TableSet parsed(const char* file, const std::string& text) {
  TableSet t;
  ParseSourceFile(t, file, text);
  CompleteTables(t);
  return t;
}

// Gives the message of the refusal, or an empty string if the text was accepted. Any other
// exception passes through and fails the test.
std::string mistake(const char* file, const std::string& text) {
  try {
    parsed(file, text);
  } catch (const SourceError& e) {
    return e.what();
  }
  return "";
}

} // namespace

TEST(RuleSource, LinesBecomeTheirRecords) {
  const TableSet c = parsed("us2.txt", "15: 28/QRS >= 0.12 row\n40: 12/ST >= 1.0 any 2 of II,III,aVF  # inferior\n");
  // The highest number written sets the size here, so two lines give 40 records. The vector counts
  // from 0, and record 15 stands at index 14.
  ASSERT_EQ(c.us2.size(), 40u);
  EXPECT_EQ(c.us2[14].Nom2, 15);
  EXPECT_EQ(c.us2[14].Par2, 28);
  // The comparison >= is stored as code 4.
  EXPECT_EQ(c.us2[14].Sr2, 4);
  EXPECT_FLOAT_EQ(c.us2[14].Pred2, 0.12f);
  EXPECT_EQ(c.us2[14].F2, 0);
  // The form "any 2 of" is stored as 6, where "row" gave 0; R2 holds the required count. The leads
  // are stored from index 1 by their numbers, II as 2 and aVF as 6.
  EXPECT_EQ(c.us2[39].F2, 6);
  EXPECT_EQ(c.us2[39].R2, 2);
  EXPECT_EQ(c.us2[39].D2[1], 2);
  EXPECT_EQ(c.us2[39].D2[3], 6);
  EXPECT_EQ(c.us2[20].Nom2, 21);  // a gap is an empty record of its number
  EXPECT_EQ(c.us2[20].Gr2, 0);

  const TableSet k = parsed("us7.txt",
                            "27: \"Инфаркт миокарда\" short=\"ИМ\" cito=7 section=3\n"
                            "   when 5.60 at inferior unless 7.24 doubt-if 5.90\n"
                            "   when 5.61 at anteroseptal questionable\n"
                            "   unless 7.25\n"
                            "   refine 5\n");
  // Unlike us2, this table has its full 127 records even when only one is written.
  ASSERT_EQ(k.us7.size(), 127u);
  const Usl7& r = k.us7[26];
  EXPECT_EQ(r.Text7.str(), "Инфаркт миокарда");
  EXPECT_EQ(r.Sokr7.str(), "ИМ");
  EXPECT_EQ(r.Cito7, 7);
  EXPECT_EQ(r.razd7, 3);
  // A reference is split at the point: 5.60 becomes table 5 and entry 60.
  EXPECT_EQ(r.Tabl7[1], 5);
  EXPECT_EQ(r.Uss7[1], 60);
  EXPECT_EQ(r.Lok7[1], 2);
  // The conditions of a "when" line share one list in their written order. PodK7 tells them apart:
  // 0 for "unless", 1 for "doubt-if".
  EXPECT_EQ(r.PodT7[1][1], 7);
  EXPECT_EQ(r.PodU7[1][1], 24);
  EXPECT_EQ(r.PodK7[1][1], 0);
  EXPECT_EQ(r.PodU7[1][2], 90);
  EXPECT_EQ(r.PodK7[1][2], 1);
  EXPECT_EQ(r.Lok7[2], 3);
  EXPECT_EQ(r.isk7[2], 1);
  // An "unless" on a line of its own goes into a separate list and not into that of the "when"
  // above it.
  EXPECT_EQ(r.PodU70[1], 25);
  EXPECT_EQ(r.Utoc7[1], 5);
  EXPECT_EQ(k.us7[0].Text7.str(), " ");  // an unused code has the blank phrase

  const TableSet e =
      parsed("ud92.txt", "35: code=24 ref=5.722 keep=0 rek1=4,6 rek2=1,0 causes1=9.41 causes2=not 7.25,2.15\n");
  // This table is indexed by the entry number itself, so 35 needs no shift.
  EXPECT_EQ(e.ud92.Nom92[35], 24);
  EXPECT_EQ(e.ud92.Nom92[34], 0);  // an entry not written names no code
  EXPECT_EQ(e.ud92.Tabl92[35], 5);
  EXPECT_EQ(e.ud92.Uss92[35], 722);
  EXPECT_EQ(e.ud92.Rek92[35][1][0], 4);
  EXPECT_EQ(e.ud92.Rek92[35][1][1], 6);
  EXPECT_EQ(e.ud92.RekT92[35][1][1], 9);
  EXPECT_EQ(e.ud92.RekU92[35][1][1], 41);
  EXPECT_EQ(e.ud92.RekK92[35][1][1], 0);
  EXPECT_EQ(e.ud92.RekT92[35][2][1], 7);
  // "not" applies only to the reference right behind it: 7.25 is marked with 1, while 2.15 after
  // the comma stays 0.
  EXPECT_EQ(e.ud92.RekK92[35][2][1], 1);
  EXPECT_EQ(e.ud92.RekU92[35][2][2], 15);
  EXPECT_EQ(e.ud92.RekK92[35][2][2], 0);

  const TableSet l = parsed("us0.txt", "formulas 3 1..2\ncodes 41 8\n");
  // The lists share one array, each behind its negative marker: -5 for formulas, -7 for codes. The
  // range 1..2 is written out, giving -5, 3, 1, 2, -7, 41, 8, with 0 behind the last code.
  EXPECT_EQ(l.us0.Nom0[1], -5);
  EXPECT_EQ(l.us0.Nom0[2], 3);
  EXPECT_EQ(l.us0.Nom0[4], 2);
  EXPECT_EQ(l.us0.Nom0[5], -7);
  EXPECT_EQ(l.us0.Nom0[7], 8);
  EXPECT_EQ(l.us0.Nom0[8], 0);
}

TEST(RuleSource, MistakesAreRefusedWithTheirLine) {
  const struct {
    const char* file;
    const char* text;
    const char* message;
  } cases[] = {
      {"us2.txt", "1: 47 > 0 row", "us2.txt:1: no parameter 47"},
      {"us2.txt", "1: 28/QT > 0 row", "us2.txt:1: 28/QT: entry 28 is named QRS"},
      {"us2.txt", "1: 28 > 0.1 row\n\n1: 28 > 0.2 row", "us2.txt:3: record 1 is defined twice"},
      {"us2.txt", "1: 28 => 0.1 row", "us2.txt:1: a comparison"},
      {"us1.txt", "1: 21/Ритм is 0 row", "us1.txt:1: a value below 1 ends the list"},
      {"us1.txt", "1: 1/P is 2 in V7", "us1.txt:1: no lead V7"},
      {"us5.txt", "1: and 2.1 2.2 2.3 2.4 2.5 2.6", "us5.txt:1: at most 5 references"},
      {"us7.txt", "1: \"Ритм\" cito=9", "us7.txt:1: a value in 0..8 expected"},
      {"us7.txt", "1: \"Ритм ≈\" cito=1", "holds characters that Windows-1251 lacks"},
      {"us7.txt", "1: \"Ритм\" short=\"СлишкомДлинное\"", "is longer than 10 characters"},
      {"us7.txt", "1: \"Ритм\"\n   when 5.1 at middle", "us7.txt:2: no site middle"},
      {"us7.txt", "128: \"Ритм\"", "us7.txt:1: record 128 outside 1..127"},
      {"us7.txt", "1: \"Ритм", "us7.txt:1: a text without its closing quote"},
      {"us8.txt", "1: around", "us8.txt:1: a refinement stands after or before"},
      {"usp.txt", "order 41 128", "usp.txt:1: no code 128"},
      {"ud92.txt", "1: code=128", "ud92.txt:1: a conclusion code in 1..127 expected"},
      {"ud92.txt", "1: code=28 causes1=2.1,2.2,2.3", "ud92.txt:1: at most 2 causes"},
  };
  for (const auto& c : cases) {
    const std::string m = mistake(c.file, c.text);
    // Accepted text gives an empty message, in which no expected part is found, so a mistake that
    // slips through fails here too.
    EXPECT_NE(m.find(c.message), std::string::npos) << c.text << "\n -> " << m;
  }
}

TEST(RuleSource, TheDefaultSetReadsWholeAndPassesItsCheck) {
  const TableSet t = ReadRuleSource(std::string(Q12_SOURCE_DIR) + "/engine/rules/tables");
  // Comparing with an empty list, rather than asking whether it is empty, makes a failure print
  // the complaints themselves.
  EXPECT_EQ(CheckRuleTables(t), std::vector<std::string>{});
  EXPECT_EQ(t.us7.size(), 127u);
  EXPECT_EQ(t.usp.Nomp[1], 41);
  // The folder above the tables must be refused, not read as an empty set.
  EXPECT_THROW(ReadRuleSource(std::string(Q12_SOURCE_DIR) + "/engine/rules"), SourceError);
}
