// Files of the measurement package written from a real database and read
// back with independent readers: res.xml of a predecessor or base study
// and the UTF-8 data.xml of a measurement folder (xmllint).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>

#include "core/Glob.h"
#include "core/UEDFImportHelper.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/FloatText.h"
#include "service/backend/DecisionItems.h"
#include "service/conclusions/FolderRebuild.h"
#include "service/conclusions/MeasurementPackage.h"
#include "service/conclusions/ParusAnswer.h"
#include "service/intake/DataBin.h"
#include "service/record/VelunarECG_DB.h"
#include "tests/backend/Seed.h"
#include "tests/intake/Installation.h"
#include "tests/support/MeasurementFolderBuilder.h"
#include "tests/support/StudyRows.h"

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
    CreatePredResXML(base().MainDatabase(), st, out.string());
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
    CreateTekDataXML(base().MainDatabase(), out.string(), st, c.options);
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

// ---------------------------------------------------------------- the package request

namespace {

// 10 s of a real recording at 500 Hz as a study's main ECG: every step-th
// sample from offset on, relative to the window's first sample.
struct Recording {
  const char* file;
  long offset;
  int step;
};
const Recording kPtb500{"edf/ptb_s0010_500hz_10s.edf", 0, 1};
const Recording kPtb1000{"edf/ptb_s0010_1000hz_38s.edf", 20000, 2};

class Package : public testsupport::Installation {
protected:
  // A study of a new or the given patient at the time with the recording as
  // its main ECG ("норма" keeps it listed; "отказ" leaves it out).
  std::int32_t storeStudy(const std::string& fio, std::int32_t& patient, plat::DateTimeParts at, const Recording& rec,
                          const char* comment = "норма") {
    auto r = std::make_unique<TPacientInfo>();
    r->SetFIO(fio);
    r->SetSex(TSex::sFemale);
    r->FInfo.Gr = 1940;
    r->SetInputDate(plat::encodeDateTime(at));
    std::int32_t study = 0;
    EXPECT_EQ(r->SaveInfo(db(), patient, true, study), 0);
    TEDFImportHelper edf;
    edf.readEDF(testsupport::sharedFile(rec.file).string());
    const TQ12ECGObj* e = edf.getQ12ECG();
    testsupport::EcgRow row;
    const long from = rec.offset, step = rec.step;
    row.sample = [e, from, step](int c, long k) {
      return static_cast<std::int16_t>(e->GetECG(c, from + step * k) - e->GetECG(c, from + step));
    };
    testsupport::addEcg(db(), study, row);
    testsupport::rows(db(), "update study set comment=:c where id=:id",
                      {{"c", std::string(comment)}, {"id", std::int64_t{study}}});
    return study;
  }
  // Stores a one-edition conclusion history holding the document.
  void conclude(std::int32_t study, const std::string& document) {
    testsupport::rows(db(), "update study set decision=:d where id=:id",
                      {{"d", historyOf({document})}, {"id", std::int64_t{study}}});
  }
  std::string timeId(std::int32_t study) { return base().ConvertID(std::to_string(study)); }
  std::int64_t state(std::int32_t study) {
    return testsupport::rows(db(), "select state from study where id=:id", {{"id", std::int64_t{study}}})[0].asInt(0);
  }
  // The samples of the study's main ECG row as the ECG record reads them.
  std::vector<std::vector<std::int16_t>> storedSamples(std::int32_t study) {
    const plat::db::Row r = testsupport::rows(db(),
                                              "select leads_count, lenghtsec, frequency, amplitude, ecgdata "
                                              "from ecg where study_id=:id",
                                              {{"id", std::int64_t{study}}})[0];
    TQ12ECGObj ecg;
    ecg.SetAmplitude(static_cast<std::uint16_t>(r.asInt(3)));
    ecg.SetECGSize(static_cast<std::uint8_t>(r.asInt(0)), static_cast<std::uint16_t>(r.asInt(1)),
                   static_cast<std::uint16_t>(r.asInt(2)));
    const plat::db::Bytes data = r.asBytes(4);
    std::istringstream in(std::string(data.begin(), data.end()));
    EXPECT_GT(ecg.LoadFromStreamECG(in, r.asInt(3) != 1000), 0);
    std::vector<std::vector<std::int16_t>> leads(12);
    for (int c = 1; c <= 12; ++c)
      for (long s = 1; s <= r.asInt(1) * r.asInt(2); ++s)
        leads[static_cast<std::size_t>(c - 1)].push_back(ecg.GetECG(c, static_cast<std::int32_t>(s)));
    return leads;
  }
  // Samples of the package's data.bin (under the extracted folder) that
  // differ from the study's stored ones, read through the intake's reader.
  long differingSamples(const fs::path& file, std::int32_t study) {
    const auto held = std::make_unique<tarr>();
    LoadDATABin(file.string(), *held);
    const auto leads = storedSamples(study);
    long differing = 0;
    for (std::size_t c = 0; c < 12; ++c)
      for (std::size_t s = 0; s < leads[c].size(); ++s)
        differing += (*held)[static_cast<long>(c) + 1][static_cast<long>(s) + 1] != leads[c][s];
    return differing + ((*held)[1][static_cast<long>(leads[0].size()) + 1] != 0);
  }

  // The package as a zip file: unzip -t passes, its entry names in order,
  // and its files extracted below unpacked.
  std::vector<std::string> unpack(const Bytes& zip) {
    const fs::path file = dir / "package.zip";
    fs::remove_all(unpacked);
    testsupport::writeFile(file, std::string(zip.begin(), zip.end()));
    std::string out;
    EXPECT_EQ(testsupport::runCommand("unzip -t '" + file.string() + "' 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    testsupport::runCommand("unzip -Z1 '" + file.string() + "'", &out);
    EXPECT_EQ(testsupport::runCommand("unzip -q '" + file.string() + "' -d '" + unpacked.string() + "'"), 0);
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) names.push_back(l);
    return names;
  }
  void expectWellFormed(const fs::path& xml) {
    std::string lint;
    EXPECT_EQ(testsupport::runCommand("xmllint --noout '" + xml.string() + "' 2>&1", &lint), 0) << xml << lint;
  }
  fs::path unpacked = dir / "unpacked";
};

} // namespace

// Packages over the patient's study lists: the entries in their order, the
// package's data.xml and result.xml, the data.bin files read back through
// the intake's reader with the stored samples; each case a patient of its own.
TEST_F(Package, HoldsTheStudyFilesInTheirOrder) {
  Q12_REQUIRE_SHARED_DATA();
  struct Studies {
    std::int32_t study = 0, pred = 0, base = 0;  // the package's study, its predecessor and base study
  };
  struct Case {
    const char* what;
    const char* name;
    // Stores the patient's studies.
    std::function<Studies(const std::string& name, std::int32_t& patient)> store;
    bool doctor;  // the package's study and its predecessor hold expert conclusions
  };
  const Case cases[] = {
      {"first study", "Первая Анна Сергеевна",
       [&](const std::string& n, std::int32_t& p) {
         return Studies{storeStudy(n, p, {2024, 3, 5, 9, 0, 0, 0}, kPtb500)};
       },
       false},
      {"second study with concluded predecessor", "Вторая Анна Сергеевна",
       [&](const std::string& n, std::int32_t& p) {
         const std::int32_t first = storeStudy(n, p, {2024, 3, 5, 9, 1, 0, 0}, kPtb500);
         conclude(first, "{\\rtf1 earlier conclusion}");
         const std::int32_t second = storeStudy(n, p, {2024, 3, 6, 9, 1, 0, 0}, kPtb1000);
         conclude(second, "{\\rtf1 sinus rhythm}");
         return Studies{second, first};
       },
       true},
      {"third study: predecessor and the base study the analysis names", "Третья Анна Сергеевна",
       [&](const std::string& n, std::int32_t& p) {
         const std::int32_t first = storeStudy(n, p, {2024, 3, 5, 9, 2, 0, 0}, kPtb500);
         conclude(first, "{\\rtf1 first conclusion}");
         const std::int32_t second = storeStudy(n, p, {2024, 3, 6, 9, 2, 0, 0}, kPtb1000);
         conclude(second, "{\\rtf1 earlier conclusion}");
         const std::int32_t third = storeStudy(n, p, {2024, 3, 7, 9, 2, 0, 0}, kPtb500);
         conclude(third, "{\\rtf1 sinus rhythm}");
         return Studies{third, second, first};
       },
       true},
      {"refused study follows the newest listed one", "Четвёртая Анна Сергеевна",
       [&](const std::string& n, std::int32_t& p) {
         const std::int32_t first = storeStudy(n, p, {2024, 3, 5, 9, 3, 0, 0}, kPtb500);
         const std::int32_t newest = storeStudy(n, p, {2024, 3, 6, 9, 3, 0, 0}, kPtb1000);
         const std::int32_t refused = storeStudy(n, p, {2024, 3, 4, 9, 3, 0, 0}, kPtb500, "отказ");
         return Studies{refused, newest, first};
       },
       false},
      {"base study of the package study's own second is dropped", "Десятая Анна Сергеевна",
       [&](const std::string& n, std::int32_t& p) {
         storeStudy(n, p, {2024, 3, 5, 9, 6, 0, 100}, kPtb500);
         const std::int32_t newest = storeStudy(n, p, {2024, 3, 6, 9, 6, 0, 0}, kPtb500);
         const std::int32_t refused = storeStudy(n, p, {2024, 3, 4, 9, 6, 0, 0}, kPtb1000, "отказ");
         // Registered again within the same second as the first study.
         testsupport::rows(db(), "update study set inputdatetime=:t where id=:id",
                           {{"t", plat::db::Timestamp{2024, 3, 5, 9, 6, 0, 6000}}, {"id", std::int64_t{refused}}});
         return Studies{refused, newest};
       },
       false},
      {"predecessor of the same second is dropped", "Пятая Анна Сергеевна",
       [&](const std::string& n, std::int32_t& p) {
         storeStudy(n, p, {2024, 3, 5, 9, 4, 0, 100}, kPtb500);
         const std::int32_t later = storeStudy(n, p, {2024, 3, 5, 9, 5, 0, 0}, kPtb1000);
         // Registered again within the same second as the first.
         testsupport::rows(db(), "update study set inputdatetime=:t where id=:id",
                           {{"t", plat::db::Timestamp{2024, 3, 5, 9, 4, 0, 7000}}, {"id", std::int64_t{later}}});
         return Studies{later};
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int32_t patient = 0;
    const Studies s = c.store(c.name, patient);
    const std::string pid = std::to_string(patient), tek = timeId(s.study);
    const fs::path folder = data / "Objects" / pid / "Measurements" / tek;
    fs::create_directories(folder);
    testsupport::writeFile(folder / "b.json", "{}");
    testsupport::writeFile(folder / "a.json", "[]");
    testsupport::writeFile(folder / "PROBES.XML", "<ROOT/>");

    const Bytes zip = GroupProcess(base(), s.study, 0);
    EXPECT_EQ(state(s.study), 4);
    const std::string m = pid + "/Measurements/";
    std::vector<std::string> expected{m + tek + "/a.json", m + tek + "/b.json", m + tek + "/probes.xml",
                                      m + tek + "/result.xml", m + tek + "/data.bin"};
    if (s.pred) expected.push_back(m + timeId(s.pred) + "/data.bin");
    if (s.base) expected.push_back(m + timeId(s.base) + "/data.bin");
    expected.push_back(pid + "/data.xml");
    if (s.pred && c.doctor) expected.push_back(m + timeId(s.pred) + "/res.xml");
    if (s.base && c.doctor) expected.push_back(m + timeId(s.base) + "/res.xml");
    expected.push_back(m + tek + "/data.xml");
    ASSERT_EQ(unpack(zip), expected);
    for (const std::string& e : expected)
      if (e.ends_with(".xml")) expectWellFormed(unpacked / e);
    for (const std::int32_t id : {s.study, s.pred, s.base})
      if (id) {
        EXPECT_EQ(differingSamples(unpacked / m / timeId(id) / "data.bin", id), 0) << id;
      }

    const fs::path dataXml = unpacked / pid / "data.xml";
    EXPECT_EQ(xpath(dataXml, "string(/ROOT/ID)"), pid);
    EXPECT_EQ(xpath(dataXml, "string(/ROOT/Name)"), plat::upperRu(c.name));
    EXPECT_EQ(xpath(dataXml, "string(/ROOT/PredECGID)"), std::to_string(s.pred));
    EXPECT_EQ(xpath(dataXml, "string(/ROOT/BaseECGID)"), std::to_string(s.base));
    EXPECT_EQ(xpath(dataXml, "count(/ROOT/PredX6)"), s.pred ? "1" : "0");
    EXPECT_EQ(xpath(dataXml, "count(/ROOT/BaseRR)"), s.base ? "1" : "0");
    EXPECT_EQ(plat::base64Decode(xpath(dataXml, "string(/ROOT/TekX6)")).size(), 1800u);
    EXPECT_EQ(plat::base64Decode(xpath(dataXml, "string(/ROOT/TekRR)")).size(), 1806u);

    const fs::path resultXml = unpacked / m / tek / "result.xml";
    EXPECT_EQ(xpath(resultXml, "string(/ROOT/MeasurementID)"), m + tek);
    EXPECT_EQ(xpath(resultXml, "string(/ROOT/PatientID)"), pid);
    EXPECT_EQ(xpath(resultXml, "count(/ROOT/DinamPred)"), s.pred ? "1" : "0");
    EXPECT_EQ(xpath(resultXml, "count(/ROOT/DinamBase)"), s.base ? "1" : "0");
    EXPECT_EQ(xpath(resultXml, "count(/ROOT/History)"), c.doctor ? "1" : "0");
    const std::string diagnose = xpath(resultXml, "string(/ROOT/Diagnose)");
    EXPECT_NE(diagnose.find(c.doctor ? "ВРАЧЕБНОЕ  ЗАКЛЮЧЕНИЕ" : "КОМПЬЮТЕРНОЕ  ЗАКЛЮЧЕНИЕ"), std::string::npos);
    EXPECT_EQ(diagnose.find("sinus rhythm") != std::string::npos, c.doctor);
    EXPECT_NE(diagnose.find("<A HREF=\"" + m + tek + "\">"), std::string::npos);
    // The measurement table is the one the re-analysis stored with the study.
    const Bytes tpr = plat::base64Decode(xpath(resultXml, "string(/ROOT/TPR)"));
    ASSERT_EQ(tpr.size(), 2824u);
    Tpar table{};
    std::memcpy(&table, tpr.data(), sizeof table);
    EXPECT_GT(table.Tc[0][TcChSS], 50.0f);  // the heart rate of the real recordings
    EXPECT_LT(table.Tc[0][TcChSS], 130.0f);
    EXPECT_EQ(
        tpr,
        testsupport::rows(db(), "select tpr from study where id=:id", {{"id", std::int64_t{s.study}}})[0].asBytes(0));
  }
}

// Requests that build no package: the study is marked as taken in every
// case, and nothing is written into the data folder.
TEST_F(Package, RequestsWithoutAPackageWriteNothing) {
  Q12_REQUIRE_SHARED_DATA();
  std::int32_t patient = 0;
  const std::int32_t listed = storeStudy("Шестая Анна Сергеевна", patient, {2024, 3, 5, 9, 0, 0, 0}, kPtb500);
  const std::int32_t withoutEcg = storeStudy("Шестая Анна Сергеевна", patient, {2024, 3, 6, 9, 0, 0, 0}, kPtb500);
  testsupport::rows(db(), "delete from ecg where study_id=:id", {{"id", std::int64_t{withoutEcg}}});
  struct Case {
    const char* what;
    std::int32_t study, processType;
    const char* fails;  // the start of the failure's text; nullptr: an empty answer
  };
  const Case cases[] = {
      {"other process type", listed, 2, nullptr},
      {"study that does not exist", 9999, 0, "Исследование № 9999 не найдено"},
      {"study without a main ECG", withoutEcg, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data / "Objects");
    testsupport::rows(db(), "update study set state=0");
    if (c.fails) {
      try {
        GroupProcess(base(), c.study, c.processType);
        ADD_FAILURE() << "no failure";
      } catch (const TMyException& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(c.fails)) << e.what();
      }
    } else {
      EXPECT_TRUE(GroupProcess(base(), c.study, c.processType).empty());
    }
    if (c.study != 9999) {
      EXPECT_EQ(state(c.study), 4);
    }
    // Nothing but the study's own folder (made before its data.bin failed).
    std::size_t files = 0;
    if (fs::exists(data / "Objects"))
      for (const auto& e : fs::recursive_directory_iterator(data / "Objects")) files += e.is_regular_file();
    EXPECT_EQ(files, 0u);
    // The closing line is the newest one of the log (appended at its end).
    const std::string log = testsupport::readFile(program / "Operations.log");
    EXPECT_EQ(log.rfind(", end MeasurementID=" + std::to_string(c.study)), log.rfind(", end MeasurementID="));
    EXPECT_NE(log.rfind(", end MeasurementID="), std::string::npos);
  }
}

// The measurement folder's data.xml stays while it carries the study's
// external id (or the study has none); otherwise the UTF-8 form replaces it.
TEST_F(Package, MeasurementDataXmlFollowsTheExternalId) {
  Q12_REQUIRE_SHARED_DATA();
  std::int32_t patient = 0;
  const std::int32_t study = storeStudy("Седьмая Анна Сергеевна", patient, {2024, 3, 5, 9, 0, 0, 0}, kPtb500);
  const fs::path file = data / "Objects" / std::to_string(patient) / "Measurements" / timeId(study) / "data.xml";
  const auto deviceFile = [](const std::string& id) {
    return plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><Прибор>1</Прибор>" +
                          (id.empty() ? std::string() : "<emiaskis><externalid>" + id + "</externalid></emiaskis>") +
                          "</ROOT>");
  };
  struct Case {
    const char* what;
    std::string studyId;               // "" for none
    std::optional<std::string> file;   // the folder's data.xml before, nullopt: none
    bool kept;
  };
  const Case cases[] = {
      {"no data.xml", "", std::nullopt, false},
      {"study without external id", "", deviceFile("A-1"), true},
      {"same external id", "A-1", deviceFile("A-1"), true},
      {"other external id", "A-2", deviceFile("A-1"), false},
      {"file without external id", "A-2", deviceFile(""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::rows(db(), "delete from studydata");
    if (!c.studyId.empty()) base().saveExternalID(study, c.studyId);
    fs::create_directories(file.parent_path());
    fs::remove(file);
    if (c.file) testsupport::writeFile(file, *c.file);
    fs::remove(program / "Operations.log");
    const Bytes zip = GroupProcess(base(), study, 0);
    const std::string now = testsupport::readFile(file);
    if (c.kept) {
      EXPECT_EQ(now, *c.file);
    } else {
      EXPECT_TRUE(now.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
      EXPECT_EQ(xpath(file, "string(/ROOT/EMIASKIS/ExternalID)"), c.studyId);
    }
    // The package carries the folder's data.xml as it is now.
    const std::vector<std::string> names = unpack(zip);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), std::to_string(patient) + "/Measurements/" + timeId(study) + "/data.xml");
    EXPECT_EQ(testsupport::readFile(unpacked / names.back()), now);
    const bool logged = testsupport::readFile(program / "Operations.log").find("checkExternalID") != std::string::npos;
    EXPECT_EQ(logged, c.file && !c.kept) << "mismatch logged";
  }
}

// The conclusion parts of result.xml are the documents of the views the
// package laid out, read back by an independent RTF reader (unrtf):
// Taktika the tactics lines, Pac the patient summary of the work form,
// DinamPred the comparison with the predecessor, Table the amplitude table
// of the re-analysis; Zakl is the item stream of the main conclusion.
TEST_F(Package, ConclusionPartsAreTheLaidOutViews) {
  Q12_REQUIRE_SHARED_DATA();
  std::int32_t patient = 0;
  storeStudy("Одиннадцатая Анна Сергеевна", patient, {2024, 3, 5, 9, 0, 0, 0}, kPtb500);
  const std::int32_t study = storeStudy("Одиннадцатая Анна Сергеевна", patient, {2024, 3, 6, 9, 0, 0, 0}, kPtb1000);
  const Bytes zip = GroupProcess(base(), study, 0);
  const std::string m = std::to_string(patient) + "/Measurements/" + timeId(study);
  unpack(zip);
  const fs::path result = unpacked / m / "result.xml";
  expectWellFormed(result);
  const auto part = [&](const char* name) {
    const Bytes b = plat::base64Decode(xpath(result, std::string("string(/ROOT/") + name + ")"));
    return std::string(b.begin(), b.end());
  };
  const auto texts = [](const TDecisionLines& lines) {
    std::vector<std::string> t;
    for (const TDecisionLine& l : lines) t.push_back(testsupport::collapseBlanks(l.Text));
    return t;
  };
  const TVelunarECG_DB& vyru = base().Analysis();

  ASSERT_FALSE(vyru.DTakt.empty());
  EXPECT_TRUE(testsupport::containsInOrder(testsupport::unrtfText(part("Taktika")), texts(vyru.DTakt)));
  EXPECT_TRUE(testsupport::containsInOrder(testsupport::unrtfText(part("Pac")),
                                           {"Конституция: нормостеник", "Диагноз : обследование", "Возраст : 84"}));
  ASSERT_FALSE(vyru.DDin.empty());
  EXPECT_TRUE(testsupport::containsInOrder(testsupport::unrtfText(part("DinamPred")), texts(vyru.DDin)));

  // The table: its headings and lead names, and values of the re-analysis
  // (the measurement table result.xml carries as TPR).
  const std::string table = testsupport::unrtfText(part("Table"));
  const std::string tpr = part("TPR");
  ASSERT_EQ(tpr.size(), sizeof(Tpar));
  Tpar t{};
  std::memcpy(&t, tpr.data(), sizeof t);
  ASSERT_NE(t.Tc[1][TcR1], 0.0f);
  ASSERT_NE(t.Tc[12][TcQDur], 0.0f);
  EXPECT_TRUE(testsupport::containsInOrder(
      table, {"Отв.", "P+", "Длит Q", "T-", "Отв.", "I", plat::floatToStrFix(t.Tc[1][TcR1], 6, 2), "V1", "AVF", "V6",
              plat::floatToStrFix(t.Tc[12][TcQDur] * 1000.0, 6, 1)}))
      << table;

  const Bytes zakl = plat::base64Decode(xpath(result, "string(/ROOT/Zakl)"));
  ASSERT_FALSE(vyru.DMain.empty());
  testsupport::writeFile(dir / "zakl.xml", std::string(zakl.begin(), zakl.end()));
  EXPECT_EQ(xpath(dir / "zakl.xml", "string(/ROOT/Items/Item[1])"), vyru.DMain.front().Text);
  EXPECT_EQ(xpath(dir / "zakl.xml", "count(/ROOT/Items/Item)"), std::to_string(vyru.DMain.size()));
}

// A doctor's conclusion that cannot be read gives the package its header
// alone, never the conclusion of the package before it.
TEST_F(Package, UnreadableDoctorConclusionShowsNothingOfAnotherStudy) {
  Q12_REQUIRE_SHARED_DATA();
  std::int32_t first = 0, second = 0;
  const std::int32_t a = storeStudy("Восьмая Анна Сергеевна", first, {2024, 3, 5, 9, 0, 0, 0}, kPtb500);
  conclude(a, "{\\rtf1 conclusion of the first patient}");
  const std::int32_t b = storeStudy("Девятая Анна Сергеевна", second, {2024, 3, 5, 9, 1, 0, 0}, kPtb500);
  conclude(b, "-8 1 4\r\n\x01\x02 not a document this server reads");
  const auto diagnose = [&](std::int32_t study, std::int32_t patient) {
    GroupProcess(base(), study, 0);
    return xpath(data / "Objects" / std::to_string(patient) / "Measurements" / timeId(study) / "result.xml",
                 "string(/ROOT/Diagnose)");
  };
  EXPECT_NE(diagnose(a, first).find("conclusion of the first patient"), std::string::npos);
  const std::string other = diagnose(b, second);
  EXPECT_NE(other.find("ВРАЧЕБНОЕ  ЗАКЛЮЧЕНИЕ"), std::string::npos);
  EXPECT_EQ(other.find("conclusion of the first patient"), std::string::npos);
}

// The package form of the patient's data.xml: the study's department,
// doctor and nurse are looked up each on its own, so a study without one of
// them keeps the others and its operator's phone number.
TEST_F(TekDataXml, PackageDataXmlKeepsWhatTheStudyHas) {
  const auto named = [&](const char* table, const char* name) {
    return testsupport::intOf(testsupport::scalar(
        db(), std::string("insert into ") + table + " (name) values (:n) returning id", {{"n", std::string(name)}}));
  };
  const std::int64_t otdel = named("otdel", "Кардиология"), doctor = named("doctor", "Петров П. П."),
                     nurse = named("medsister", "Иванова");
  const plat::db::Bytes pacemaker{21, 0, 0, 0};
  exec("update pacient set kd=:kd, card='K-7', work_place='Завод' where id=:id",
       {{"kd", pacemaker}, {"id", std::int64_t{pat}}});
  ecg(st, 0, 18, 500, 100);
  base().SetPacientNum(st);
  Base::ForPacID = pat;
  TMeasurementPackage package(base());
  struct Case {
    const char* what;
    plat::db::Value otdel, doctor, nurse;
  };
  const Case cases[] = {
      {"all three", otdel, doctor, nurse},
      {"no nurse", otdel, doctor, plat::db::Value()},
      {"none", plat::db::Value(), plat::db::Value(), plat::db::Value()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exec("update study set otdel_id=:o, doctor_id=:d, medsister_id=:m, operatorphonenumber='+7 901' where id=:id",
         {{"o", c.otdel}, {"d", c.doctor}, {"m", c.nurse}, {"id", std::int64_t{st}}});
    package.CreateDataXML(out.string());
    std::string lint;
    ASSERT_EQ(testsupport::runCommand("xmllint --noout '" + file().string() + "' 2>&1", &lint), 0) << lint;
    EXPECT_EQ(at("/ROOT/OperatorPhoneNumber"), "+7 901");
    EXPECT_EQ(at("/ROOT/Otdel"), c.otdel.index() ? "Кардиология" : "");
    EXPECT_EQ(at("/ROOT/Doctor"), c.doctor.index() ? "Петров П. П." : "");
    EXPECT_EQ(at("/ROOT/Medsister"), c.nurse.index() ? "Иванова" : "");
    EXPECT_EQ(at("/ROOT/Name"), "Сидоров Иван Петрович");
    EXPECT_EQ(at("/ROOT/IVR"), "1");
    EXPECT_EQ(at("/ROOT/Card"), "K-7");
    EXPECT_EQ(at("/ROOT/Work_Place"), "Завод");
    EXPECT_EQ(at("/ROOT/Birthdate"), "04.03.1950");
    EXPECT_EQ(at("/ROOT/Gender"), "М");
    EXPECT_EQ(at("/ROOT/TekBreath"), "18");
    EXPECT_EQ(at("/ROOT/TekAmplitude"), "100");
    EXPECT_EQ(at("/ROOT/PredECGID"), "0");
    EXPECT_FALSE(has("/ROOT/ECGList"));
  }
}

// The zip of a package's files: a listed file that is missing fails the
// package with its name, and no temporary zip stays in Temp.
TEST_F(TekDataXml, ZipOfThePackageFiles) {
  const fs::path patientFolder = dir / "Objects/5", tek = patientFolder / "Measurements/010124101112";
  Base::ForPacID = 5;
  TMeasurementPackage package(base());
  package.DataPathStr = patientFolder.string() + "/";
  package.TekPathStr = tek.string();
  package.TekCatName = "010124101112";
  struct Case {
    const char* what;
    std::vector<std::string> files;  // written below the patient folder
    std::vector<std::string> entries;
    const char* missing;             // the file named by the failure; nullptr: none
    const char* probes = nullptr;    // the file packed as probes.xml
  };
  const std::string m = "5/Measurements/010124101112/";
  const Case cases[] = {
      {"whole package",
       {"Measurements/010124101112/result.xml", "Measurements/010124101112/data.bin", "data.xml",
        "Measurements/010124101112/Заключение.json"},
       {m + "Заключение.json", m + "result.xml", m + "data.bin", "5/data.xml"},
       nullptr,
       nullptr},
      {"json names that a client unpacks as paths stay out",
       {"Measurements/010124101112/result.xml", "Measurements/010124101112/data.bin", "data.xml",
        "Measurements/010124101112/..\\..\\..\\evil.json", "Measurements/010124101112/C:\\x.json",
        "Measurements/010124101112/b.json"},
       {m + "b.json", m + "result.xml", m + "data.bin", "5/data.xml"},
       nullptr,
       nullptr},
      {"probes.xml is the one just written beside older spellings",
       {"Measurements/010124101112/result.xml", "Measurements/010124101112/data.bin", "data.xml",
        "Measurements/010124101112/PROBES.XML", "Measurements/010124101112/probes.xml",
        "Measurements/010124101112/Probes.XML", "Measurements/010124101112/Probes.xml"},
       {m + "probes.xml", m + "result.xml", m + "data.bin", "5/data.xml"},
       nullptr,
       "Measurements/010124101112/Probes.xml"},
      {"data.bin missing", {"Measurements/010124101112/result.xml", "data.xml"}, {}, "data.bin", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(patientFolder);
    fs::create_directories(tek);
    for (const std::string& f : c.files) testsupport::writeFile(patientFolder / f, f);
    Bytes zip;
    if (c.missing) {
      try {
        package.CreateZIP(zip);
        ADD_FAILURE() << "no failure";
      } catch (const TMyException& e) {
        EXPECT_NE(std::string(e.what()).find(c.missing), std::string::npos) << e.what();
      }
    } else {
      package.CreateZIP(zip);
      const fs::path file = dir / "p.zip";
      testsupport::writeFile(file, std::string(zip.begin(), zip.end()));
      std::string out;
      EXPECT_EQ(testsupport::runCommand("unzip -t '" + file.string() + "' 2>&1", &out), 0) << out;
      testsupport::runCommand("unzip -Z1 '" + file.string() + "'", &out);
      std::string expected;
      for (const std::string& e : c.entries) expected += e + "\n";
      EXPECT_EQ(out, expected);
      if (c.probes) {
        testsupport::runCommand("unzip -p '" + file.string() + "' " + m + "probes.xml", &out);
        EXPECT_EQ(out, c.probes);
      }
    }
    for (const auto& e : fs::directory_iterator(program / "Temp"))
      EXPECT_FALSE(e.path().filename().string().starts_with("arch")) << e.path();
  }
}

namespace {

// The names in the folder (files only), lower-cased: a name that occurs
// twice is a pair of files that differ only in letter case.
std::vector<std::string> lowerNames(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) out.push_back(plat::lowerRu(e.path().filename().string()));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> repeated(std::vector<std::string> names) {
  std::vector<std::string> twice;
  for (std::size_t i = 1; i < names.size(); ++i)
    if (names[i] == names[i - 1]) twice.push_back(names[i]);
  return twice;
}

} // namespace

// A folder the registration made (the device's DATA.xml, Result.xml) gets
// the package's and the rebuild's files under the names it already holds:
// no two files differ only in letter case, the device's description is the
// one the external-id check sees, keeps and packs, and the rebuild rewrites
// the files the folder has.
TEST_F(Package, RegisteredFolderKeepsOneFileOfEachName) {
  Q12_REQUIRE_SHARED_DATA();
  const std::int32_t patient = static_cast<std::int32_t>(testsupport::intOf(testsupport::scalar(
      db(),
      "insert into pacient (fam, name, pname, birth_date, gender) values ('ИВАНОВ', 'ИВАН', 'ИВАНОВИЧ', "
      "'1950-06-17', 1) returning id")));
  const std::string timeId = "050324090703";
  const fs::path device = data / "Devices/DEV1";
  testsupport::writeFile(device / "Data.xml",
                         plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><DATA><NAME>Кардиограф "
                                        "1</NAME><ZONE>Район 1</ZONE></DATA>"));
  const fs::path incoming = device / "Measurements" / timeId;
  fs::create_directories(incoming);
  testsupport::DataXmlWriter x;
  x.root("STROK", "12").root("EMIASKIS/EXTERNALID", "A-7").objectId(std::to_string(patient));
  x.patient("NAME", "Иванов Иван Иванович").patient("BIRTHDATE", "17.06.1950").patient("GENDER", "М");
  x.write(incoming / "DATA.xml");
  fs::copy_file(testsupport::sharedFile(kPtb500.file), incoming / "Data.edf");
  registerFolder(incoming.string());
  const std::int32_t study = registered.MesID;
  ASSERT_GT(study, 0);
  ASSERT_EQ(base().GetPacID(study), patient);
  ASSERT_EQ(getExternalID(base().MainDatabase(), study), "A-7");

  const fs::path patientFolder = data / "Objects" / std::to_string(patient);
  const fs::path folder = patientFolder / "Measurements" / timeId;
  ASSERT_TRUE(fs::exists(folder / "Result.xml"));
  ASSERT_TRUE(fs::exists(folder / "DATA.xml"));
  // The patient folder's description as an older installation left it.
  testsupport::writeFile(patientFolder / "Data.xml", "<?xml version=\"1.0\"?><ROOT><ID>old</ID></ROOT>");
  const std::string device_description = testsupport::readFile(folder / "DATA.xml");

  const std::vector<std::string> names = unpack(GroupProcess(base(), study, 0));
  EXPECT_EQ(repeated(lowerNames(folder)), std::vector<std::string>{}) << ::testing::PrintToString(lowerNames(folder));
  EXPECT_EQ(repeated(lowerNames(patientFolder)), std::vector<std::string>{});
  // The package's files took the names the folder holds.
  EXPECT_NE(testsupport::readFile(folder / "Result.xml").find("<MeasurementID>"), std::string::npos);
  EXPECT_EQ(xpath(patientFolder / "Data.xml", "string(/ROOT/ID)"), std::to_string(patient));
  // The device's description carries the study's external id: kept and packed.
  EXPECT_EQ(testsupport::readFile(folder / "DATA.xml"), device_description);
  const std::string entry = std::to_string(patient) + "/Measurements/" + timeId + "/data.xml";
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), entry);
  EXPECT_EQ(testsupport::readFile(unpacked / entry), device_description);
  EXPECT_EQ(testsupport::readFile(unpacked / (std::to_string(patient) + "/Measurements/" + timeId + "/result.xml")),
            testsupport::readFile(folder / "Result.xml"));

  // The folder rebuild rewrites the same files.
  const std::string before = testsupport::readFile(folder / "Result.xml");
  UpdateMeasurement(base(), patientFolder.string(), timeId);
  EXPECT_EQ(repeated(lowerNames(folder)), std::vector<std::string>{}) << ::testing::PrintToString(lowerNames(folder));
  EXPECT_NE(testsupport::readFile(folder / "Result.xml"), before);
  EXPECT_NE(testsupport::readFile(folder / "DATA.xml"), device_description);
}
