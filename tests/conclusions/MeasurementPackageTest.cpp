// Files of the measurement package written from a real database and read
// back with independent readers: res.xml of a predecessor or base study
// and the UTF-8 data.xml of a measurement folder (xmllint).
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/Glob.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "service/conclusions/DecisionItems.h"
#include "tests/backend/Seed.h"

using namespace q12;
namespace fs = std::filesystem;

namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A history of the given editions (documents as text), made by the
// system's own history writer.
Bytes historyOf(const std::vector<std::string>& documents) {
  plat::xml::Doc h = DecisionHistory::create();
  for (std::size_t i = 0; i < documents.size(); ++i) {
    DecisionHistory::NewEdition e;
    e.expertId = 3;
    e.expert = "Петров";
    e.date = 45000.5;
    e.document = bytesOf(documents[i]);
    e.signature = "sig";
    DecisionHistory::append(h.get(), static_cast<std::int32_t>(i + 1), e);
  }
  return SystemXml::save(h.get());
}

class ResXml : public backendtest::Seeded {
protected:
  std::int32_t st = 0;
  fs::path out = dir / "pred";
  void SetUp() override {
    Seeded::SetUp();
    st = study(patient("Сидоров", "С", "С"), {2024, 5, 8, 10, 11, 12, 0});
    fs::create_directories(out);
  }
  void storeDecision(const std::optional<Bytes>& d) {
    if (d)
      testsupport::scalar(db(), "update study set decision=:d where id=:id returning id",
                          {{"d", *d}, {"id", std::int64_t{st}}});
    else
      testsupport::scalar(db(), "update study set decision=null where id=:id returning id", {{"id", std::int64_t{st}}});
  }
  // The decoded Zakl of res.xml as xmllint reads it; nullopt without a file.
  std::optional<std::string> zakl() {
    const fs::path file = out / "res.xml";
    if (!fs::exists(file)) return std::nullopt;
    std::string lint;
    EXPECT_EQ(testsupport::runCommand("xmllint --noout '" + file.string() + "' 2>&1", &lint), 0) << lint;
    std::string attrs;
    testsupport::runCommand("xmllint --xpath 'string(/ROOT/Zakl/@*[local-name()=\"dt\"])' '" + file.string() + "'",
                            &attrs);
    EXPECT_EQ(attrs, "bin.base64\n");
    std::string text;
    testsupport::runCommand("xmllint --xpath 'string(/ROOT/Zakl)' '" + file.string() + "'", &text);
    const std::vector<std::uint8_t> b = plat::base64Decode(text);
    return std::string(b.begin(), b.end());
  }
};

} // namespace

// Which document res.xml carries for each form of the stored conclusion.
TEST_F(ResXml, CarriesTheLastConclusionDocument) {
  const std::string cyr = plat::toCp1251("Синусовый ритм");
  // A history whose declaration names no encoding while its text is
  // Windows-1251: unreadable until the encoding is supplied.
  const std::string noEncoding =
      "<?xml version=\"1.0\"?><History><Version>1</Version><Edition>2</Edition>"
      "<Item1><Data>" +
      plat::base64Encode(bytesOf("first")) + "</Data></Item1><Item2><Expert>" + cyr + "</Expert><Data>" +
      plat::base64Encode(bytesOf(cyr)) + "</Data></Item2></History>";
  const std::string noData =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><History><Edition>1</Edition>"
      "<Item1><Expert>x</Expert></Item1></History>";
  struct Case {
    const char* what;
    std::optional<Bytes> stored;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"no conclusion", std::nullopt, std::nullopt},
      {"empty conclusion", Bytes{}, std::nullopt},
      {"document without history", bytesOf("{\\rtf1 old}"), "{\\rtf1 old}"},
      {"one edition", historyOf({"<ROOT>one</ROOT>"}), "<ROOT>one</ROOT>"},
      {"current of two editions", historyOf({"<ROOT>one</ROOT>", "<ROOT>two</ROOT>"}), "<ROOT>two</ROOT>"},
      {"history without encoding", bytesOf(noEncoding), cyr},
      {"item without data", bytesOf(noData), noData},
      {"broken history", bytesOf("<?xml version=\"1.0\"?><History><Item1>"), std::nullopt},
  };
  for (const auto& c : cases) {
    fs::remove(out / "res.xml");
    storeDecision(c.stored);
    base().CreatePredResXML(st, out.string());
    EXPECT_EQ(zakl(), c.expected) << c.what;
  }
}

namespace {

// The text of an XPath expression over the file as xmllint reads it.
std::string xpath(const fs::path& file, const std::string& expr) {
  std::string text;
  testsupport::runCommand("xmllint --xpath '" + expr + "' '" + file.string() + "' 2>/dev/null", &text);
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

class TekDataXml : public backendtest::Seeded {
protected:
  std::int32_t pat = 0, st = 0;
  fs::path out = dir / "meas";
  void SetUp() override {
    Seeded::SetUp();
    pat = patient("Сидоров", "Иван", "Петрович", {1950, 3, 4}, 1);
    st = study(pat, {2024, 5, 8, 10, 11, 12, 0});
    fs::create_directories(out);
  }
  void exec(const std::string& sql, const std::vector<std::pair<std::string, plat::db::Value>>& params) {
    testsupport::rows(db(), sql, params);
  }
  void setCodes(std::int16_t c1, std::int16_t c2) {
    const plat::db::Bytes kd{static_cast<std::uint8_t>(c1 & 0xFF), static_cast<std::uint8_t>((c1 >> 8) & 0xFF),
                             static_cast<std::uint8_t>(c2 & 0xFF), static_cast<std::uint8_t>((c2 >> 8) & 0xFF)};
    exec("update study set kd=:kd where id=:id", {{"kd", kd}, {"id", std::int64_t{st}}});
  }
  fs::path file() const { return out / "data.xml"; }
  // Checks the file with xmllint and answers the text of each path.
  std::string at(const std::string& path) { return xpath(file(), "string(" + path + ")"); }
  bool has(const std::string& path) { return xpath(file(), "count(" + path + ")") == "1"; }
};

} // namespace

// The fields of the UTF-8 data.xml for a set of study forms; each case
// changes one thing of the same study.
TEST_F(TekDataXml, CarriesThePatientAndStudyFields) {
  exec("update pacient set address=:a, mip_id_num=:m where id=:id",
       {{"a", std::string("Москва, ул. Ленина 1")}, {"m", std::string("77")}, {"id", std::int64_t{pat}}});
  exec("update study set kons=2, regnum=15, operatorid='op1', operatorphonenumber='+7 900' where id=:id",
       {{"id", std::int64_t{st}}});
  exec("insert into diagn (kd, name) values (30, :n)", {{"n", std::string("Гипертония")}});
  // The nurse of id 1 stands for "none" and is never looked up.
  testsupport::rows(db(), "insert into medsister (name) values (:n)", {{"n", std::string("Нет")}});
  const std::int64_t nurse = testsupport::intOf(testsupport::scalar(
      db(), "insert into medsister (name) values (:n) returning id", {{"n", std::string("Иванова")}}));
  ASSERT_GT(nurse, 1);
  ecg(st, 0, 0, 500, 0);

  struct Case {
    const char* what;
    std::function<void()> change;
    TTekDataXMLOptions options;
    std::vector<std::pair<std::string, std::string>> values;  // path, text
    std::vector<std::string> absent;
    bool pacemaker;
  };
  const auto sid = std::int64_t{st};
  const Case cases[] = {
      {"plain study",
       [] {},
       {},
       {{"/ROOT/Object/ID", std::to_string(pat)},
        {"/ROOT/Object/DATA/Name", "Сидоров Иван Петрович"},
        {"/ROOT/Object/DATA/BirthDate", "04.03.1950"},
        {"/ROOT/Object/DATA/Gender", "М"},
        {"/ROOT/Object/DATA/Address", "Москва, ул. Ленина 1"},
        {"/ROOT/Object/DATA/Constitution", "Астеник"},
        {"/ROOT/Object/DATA/Diagnose1", "0"},
        {"/ROOT/Object/DATA/IVR", "0"},
        {"/ROOT/RegNum", "15"},
        {"/ROOT/LocalNumber", "0"},
        {"/ROOT/OperatorID", "op1"},
        {"/ROOT/OperatorPhoneNumber", "+7 900"},
        {"/ROOT/MIP_ID_Num", "77"},
        {"/ROOT/Transformed", "1"},
        {"/ROOT/Type", "0"},
        {"/ROOT/Frequency", "500"},
        {"/ROOT/Amplitude", "100"}},
       {"/ROOT/EMIASKIS", "/ROOT/SNILS", "/ROOT/Medsister", "/ROOT/Object/DATA/DiagnoseText1",
        "/ROOT/ParusXMLFileName"},
       false},
      {"pacemaker code and a named code",
       [&] { setCodes(21, 30); },
       {},
       {{"/ROOT/Object/DATA/Diagnose1", "21"},
        {"/ROOT/Object/DATA/Diagnose2", "30"},
        {"/ROOT/Object/DATA/DiagnoseText2", "Гипертония"},
        {"/ROOT/Object/DATA/IVR", "1"}},
       {"/ROOT/Object/DATA/DiagnoseText1"},
       true},
      {"code 22 has no name element",
       [&] { setCodes(22, 0); },
       {},
       {{"/ROOT/Object/DATA/Diagnose1", "22"}, {"/ROOT/Object/DATA/IVR", "0"}},
       {"/ROOT/Object/DATA/DiagnoseText1", "/ROOT/Object/DATA/DiagnoseText2"},
       false},
      {"order data and a nurse",
       [&] {
         base().saveExternalID(st, "EXT-1");
         base().saveLocalNumber(st, 42);
         base().saveOrganizationOID(st, "1.2.3");
         exec("update study set medsister_id=:m, parusxmlfilename='p.xml' where id=:id", {{"m", nurse}, {"id", sid}});
         base().saveSNILS(pat, "123-456");
       },
       {},
       {{"/ROOT/EMIASKIS/ExternalID", "EXT-1"},
        {"/ROOT/LocalNumber", "42"},
        {"/ROOT/OrganizationOID", "1.2.3"},
        {"/ROOT/Medsister", "Иванова"},
        {"/ROOT/ParusXMLFileName", "p.xml"},
        {"/ROOT/SNILS", "123-456"}},
       {"/ROOT/OrganizationOGRN"},
       false},
      {"rebuild form: no nurse, constitution of the caller, patient of the folder",
       [] {},
       {.patientId = 777, .kons = 1, .withMedsister = false},
       {{"/ROOT/Object/ID", "777"}, {"/ROOT/Object/DATA/Constitution", "Гиперстеник"}},
       {"/ROOT/Medsister"},
       false},
      {"the nurse of id 1 is none",
       [&] {
         exec("update study set medsister_id=1 where id=:id", {{"id", sid}});
       },
       {},
       {{"/ROOT/EMIASKIS/ExternalID", "EXT-1"}},
       {"/ROOT/Medsister"},
       false},
      {"a 12-lead row of type 20 with its own amplitude",
       [&] {
         exec("delete from ecg where study_id=:id", {{"id", sid}});
         ecg(st, 20, 0, 1000, 50);
       },
       {},
       {{"/ROOT/Type", "1"}, {"/ROOT/Frequency", "1000"}, {"/ROOT/Amplitude", "50"}},
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file());
    fs::remove(out / "PacemakerFile.xml");
    c.change();
    base().CreateTekDataXML(out.string(), st, c.options);
    std::string lint;
    ASSERT_EQ(testsupport::runCommand("xmllint --noout '" + file().string() + "' 2>&1", &lint), 0) << lint;
    EXPECT_TRUE(testsupport::readFile(file()).starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    for (const auto& [path, text] : c.values) EXPECT_EQ(at(path), text) << path;
    for (const std::string& path : c.absent) EXPECT_FALSE(has(path)) << path;
    EXPECT_EQ(fs::exists(out / "PacemakerFile.xml"), c.pacemaker);
    if (c.pacemaker) {
      EXPECT_EQ(fs::file_size(out / "PacemakerFile.xml"), 0u);
    }
  }
  // The codes of the last case (21, 30 were set earlier, 22 and 0 later).
  EXPECT_EQ(static_cast<int>(ish.kd1), 22);
  EXPECT_EQ(static_cast<int>(ish.kd2), 0);
}
