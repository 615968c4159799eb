// The result-code tree built from the rule tables, and the plain routines of
// unit Base: the domain list, the ZONE of an XML file, the sub-folders of a
// folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Us_glob.h"
#include "core/unitMyException.h"
#include "service/backend/Base.h"
#include "tests/support/TestSupport.h"

using namespace q12;

namespace {

// The rule tables' listing order, groups and parts, set for one test.
class RuleTables : public ::testing::Test {
protected:
  void SetUp() override {
    Up = Uslp{};
    MU7 = {};
  }
  void TearDown() override { SetUp(); }
  // Code at listing position j, in part `part`, of class `cls`, in group g.
  void code(long j, int c, int part, int cls = 0, int g = 0) {
    Up.Nomp[j] = c;
    MU7[c].razd7 = part;
    MU7[c].iskl7 = static_cast<std::uint8_t>(cls);
    Up.gr_nar[c] = g;
  }
  void group(int g, std::vector<int> members) {
    for (std::size_t k = 0; k < members.size(); ++k) Up.N_gr[g][static_cast<long>(k + 1)] = members[k];
  }
  static std::vector<int> codes(const std::bitset<256>& set) {
    std::vector<int> out;
    for (int i = 0; i < 256; ++i)
      if (set[static_cast<std::size_t>(i)]) out.push_back(i);
    return out;
  }
};

struct Entry {
  int part, group, code, iskl7;
  std::vector<int> rc, rcdin;
  friend bool operator==(const Entry&, const Entry&) = default;
};
std::ostream& operator<<(std::ostream& o, const Entry& e) {
  o << "(" << e.part << "," << e.group << "," << e.code << "," << e.iskl7 << " rc";
  for (int c : e.rc) o << " " << c;
  o << " din";
  for (int c : e.rcdin) o << " " << c;
  return o << ")";
}

} // namespace

TEST_F(RuleTables, ResultCodeTreePartByPart) {
  code(1, 10, 2);            // no group
  code(2, 20, 5, 0, 3);      // group 3, its code in part 5
  code(3, 30, 2, 2);         // no group, a comparison finding
  code(4, 21, 2, 2, 3);      // group 3 again, in part 2: the group is listed there, with this code's class
  code(5, 40, 5, 2, 4);      // group 4 of comparison findings
  code(6, 11, 9);            // no part 1..7: not listed
  Up.Nomp[7] = 0;            // an empty place
  group(3, {20, 21, 0, 22});
  group(4, {40});

  TFBase base;
  base.fillResultCodes();
  std::vector<Entry> got;
  for (const TRes& r : base.ResList()) {
    got.push_back({r.Part, r.Groupe, r.Code, r.iskl7, codes(r.RC), codes(r.RCDin)});
    EXPECT_EQ(r.Count, 0);
  }
  const std::vector<Entry> expected = {
      {1, 0, 0, 1, {}, {}},           {2, 0, 0, 1, {10}, {20, 21, 22, 30}},
      {2, 0, 10, 0, {10}, {}},        {2, 0, 30, 2, {}, {30}},
      {2, 3, 0, 2, {}, {20, 21, 22}}, {2, 3, 20, 2, {}, {20}},
      {2, 3, 21, 2, {}, {21}},        {2, 3, 22, 2, {}, {22}},
      {3, 0, 0, 1, {}, {}},           {4, 0, 0, 1, {}, {}},
      {5, 0, 0, 1, {}, {40}},  // group 3 is not listed again
      {5, 4, 0, 2, {}, {40}},         {5, 4, 40, 2, {}, {40}},
      {6, 0, 0, 1, {}, {}},           {7, 0, 0, 1, {}, {}},
  };
  EXPECT_EQ(got, expected);

  base.fillResultCodes();  // built afresh
  EXPECT_EQ(base.ResList().size(), expected.size());
}

TEST(BaseRoutines, DomainList) {
  std::vector<std::string> list;
  Base::addDomainToList("north", list);
  Base::addDomainToList("North", list);  // case matters
  Base::addDomainToList("north", list);
  Base::addDomainToList("   ", list);
  Base::addDomainToList("", list);
  Base::addDomainToList(" south ", list);  // appended as given
  EXPECT_EQ(list, (std::vector<std::string>{"north", "North", " south "}));
}

TEST(BaseRoutines, ZoneOfAnXmlFile) {
  testsupport::TempDir dir;
  struct Case {
    const char* what;
    std::string xml;
    std::string zone;
  } cases[] = {
      {"two zones: the last", "<ROOT><Zone>a</Zone><Other/><ZONE>b</ZONE></ROOT>", "b"},
      {"lower case", "<ROOT><zone>c</zone></ROOT>", "c"},
      {"only children of the root", "<ROOT><X><ZONE>d</ZONE></X></ROOT>", ""},
      {"Windows-1251",
       "<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><ZONE>\xD1\xE5\xE2\xE5\xF0</ZONE></ROOT>", "Север"},
  };
  for (const Case& c : cases) {
    testsupport::writeFile(dir / "z.xml", c.xml);
    EXPECT_EQ(Base::getZone((dir / "z.xml").string()), c.zone) << c.what;
  }
  testsupport::writeFile(dir / "z.xml", "<ROOT><ZONE>");
  EXPECT_THROW(Base::getZone((dir / "z.xml").string()), TMyException);
  EXPECT_THROW(Base::getZone((dir / "none.xml").string()), std::exception);
}

TEST(BaseRoutines, SubFoldersOfAFolder) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir / "a/inner");
  std::filesystem::create_directories(dir / "b");
  testsupport::writeFile(dir / "file.txt", "x");
  std::vector<std::string> list{"kept"};
  const std::string rootDir = dir.path().string() + "/";
  Base::GetSubDirs(rootDir, list);
  std::sort(list.begin() + 1, list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"kept", rootDir + "a", rootDir + "b"}));
  Base::GetSubDirs(rootDir + "missing/", list);
  EXPECT_EQ(list.size(), 3u);
}
