// The Holter conclusion package on a real database and real zip archives
// made by Python's zipfile, an independent writer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "service/conclusions/ExpertConclusion.h"
#include "tests/backend/Seed.h"
#include "tests/conclusions/MisDatabase.h"
#include "tests/support/ErrorLogFolder.h"

using namespace q12;
namespace fs = std::filesystem;

Q12_ERROR_LOG_FOLDER();

namespace {

class HolterConclusion : public backendtest::Seeded {
protected:
  std::int32_t pat = 0, st = 0;
  std::string timeId;
  fs::path measurements, folder;
  void SetUp() override {
    Seeded::SetUp();
    pat = patient("Петров", "Пётр", "Петрович");
    st = study(pat, {2024, 5, 8, 10, 11, 12, 0}, "", -1, 1);
    testsupport::scalar(db(), "insert into studystatistic (study_id) values (:s) returning id",
                        {{"s", std::int64_t{st}}});
    timeId = base().ConvertID(std::to_string(st));
    measurements = root / "DATA/Objects" / std::to_string(pat) / "Measurements";
    folder = measurements / timeId;
  }

  // A zip archive written by Python with the entries (name, content), the
  // names exactly as given, deflated.
  Bytes package(const std::vector<std::pair<std::string, std::string>>& entries) {
    const fs::path zip = dir / "package.zip";
    std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n";
    int i = 0;
    for (const auto& [name, content] : entries) {
      const fs::path f = dir / ("entry" + std::to_string(i++));
      testsupport::writeFile(f, content);
      script += "i=zipfile.ZipInfo(r'" + name + "')\ni.compress_type=zipfile.ZIP_DEFLATED\n";
      script += "z.writestr(i, open(r'" + f.string() + "','rb').read())\n";
    }
    script += "z.close()\n";
    testsupport::writeFile(dir / "make.py", script);
    std::string out;
    EXPECT_EQ(testsupport::runCommand("python3 '" + (dir / "make.py").string() + "' '" + zip.string() + "' 2>&1", &out),
              0)
        << out;
    const std::string bytes = testsupport::readFile(zip);
    return Bytes(bytes.begin(), bytes.end());
  }
  std::string entry(const std::string& name) { return timeId + "/" + name; }
  std::vector<std::string> filesIn(const fs::path& p) {
    std::vector<std::string> out;
    if (!fs::exists(p)) return out;
    for (const auto& e : fs::recursive_directory_iterator(p)) out.push_back(fs::relative(e.path(), p).string());
    std::sort(out.begin(), out.end());
    return out;
  }
  plat::db::Row studyRow() {
    return testsupport::rows(db(), "select consulting, doctor_id, consultant_id, decision, state from study where id=" +
                                       std::to_string(st))[0];
  }
};

} // namespace

TEST_F(HolterConclusion, PackageIsUnpackedAndReplacedReportKeptUnderStampedName) {
  SetHolterDiagnosys(base(), st, package({{entry("report.rtf"), "{\\rtf1 first}"}, {entry("sign.dta"), "S"}}),
                     "Ivanov I.I.", "");
  EXPECT_EQ(testsupport::readFile(folder / "report.rtf"), "{\\rtf1 first}");
  auto row = studyRow();
  EXPECT_EQ(row.asInt(0), 1);
  EXPECT_GT(row.asInt(1), 0);
  EXPECT_GT(row.asInt(2), 0);
  EXPECT_TRUE(row.isNull(3));  // no decision history
  EXPECT_TRUE(row.isNull(4));  // state untouched
  EXPECT_EQ(testsupport::rows(db(), "select name from doctor where id=" + std::to_string(row.asInt(1)))[0].asText(0),
            "IVANOV I.I.");
  EXPECT_FALSE(fs::exists(measurements / "tmp.zip"));

  SetHolterDiagnosys(base(), st, package({{entry("report.rtf"), "{\\rtf1 second}"}}), "Ivanov I.I.", "");
  EXPECT_EQ(testsupport::readFile(folder / "report.rtf"), "{\\rtf1 second}");
  std::vector<std::string> kept;
  for (const auto& f : filesIn(folder))
    if (f.starts_with("report_") || f.starts_with("sign_")) kept.push_back(f);
  ASSERT_EQ(kept.size(), 2u) << ::testing::PrintToString(filesIn(folder));
  for (const auto& f : kept)
    EXPECT_EQ(testsupport::readFile(folder / f), f.starts_with("report_") ? "{\\rtf1 first}" : "S") << f;
}

// The patient's folder, or the measurement folder, put in the data tree as
// a link to a folder outside it: the package is refused with an error, and
// nothing outside the tree is unpacked, copied or changed.
TEST_F(HolterConclusion, APackageIsNeverUnpackedThroughALinkOutOfTheDataTree) {
  const fs::path outside = root / "outside";
  const fs::path patientFolder = measurements.parent_path();
  for (const bool linkedPatient : {true, false}) {
    SCOPED_TRACE(linkedPatient ? "the patient's folder is a link" : "the measurement folder is a link");
    fs::remove_all(outside);
    fs::remove_all(patientFolder);
    fs::create_directories(outside / "Measurements" / timeId);
    testsupport::writeFile(outside / "report.rtf", "{\\rtf1 outside}");
    testsupport::writeFile(outside / "Measurements" / timeId / "report.rtf", "{\\rtf1 outside}");
    if (linkedPatient) {
      fs::create_directories(patientFolder.parent_path());
      fs::create_directory_symlink(outside, patientFolder);
    } else {
      fs::create_directories(measurements);
      fs::create_directory_symlink(outside, folder);
    }
    const std::vector<std::string> before = filesIn(outside);
    try {
      SetHolterDiagnosys(base(), st, package({{entry("report.rtf"), "{\\rtf1 new}"}}), "Ivanov I.I.", "");
      ADD_FAILURE() << "the package was unpacked";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("lies outside"), std::string::npos) << e.what();
    }
    EXPECT_EQ(filesIn(outside), before);
    EXPECT_EQ(testsupport::readFile(outside / "report.rtf"), "{\\rtf1 outside}");
    EXPECT_EQ(testsupport::readFile(outside / "Measurements" / timeId / "report.rtf"), "{\\rtf1 outside}");
  }
}

TEST_F(HolterConclusion, ReportOrDataFileIsRequired) {
  const std::string id = std::to_string(st);
  SetHolterDiagnosys(base(), st, package({{entry("data" + id + ".bpw"), "BPW"}}), "Ivanov", "");
  EXPECT_EQ(studyRow().asInt(0), 1);

  const std::int32_t other = study(pat, {2024, 5, 9, 8, 0, 0, 0});
  try {
    SetHolterDiagnosys(base(), other, package({{base().ConvertID(std::to_string(other)) + "/device.info", "D"}}),
                       "Ivanov", "");
    FAIL();
  } catch (const TMyException& e) {
    EXPECT_NE(std::string(e.what()).find("report.rtf не существует!"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(testsupport::rows(db(), "select consulting from study where id=" + std::to_string(other))[0].isNull(0));
}

// Entries that climb out of the study's folders or name absolute paths
// refuse the whole package: nothing of it is written, and an older report
// already in the folder does not make the request pass.
TEST_F(HolterConclusion, UnsafeOrDamagedPackagesFailWithNothingWritten) {
  fs::create_directories(folder);
  testsupport::writeFile(folder / "report.rtf", "{\\rtf1 old}");
  const std::vector<std::string> before = filesIn(root);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"climbs out", package({{entry("report.rtf"), "{\\rtf1 new}"}, {"../../x", "escaped"}})},
      {"absolute", package({{entry("report.rtf"), "{\\rtf1 new}"}, {"/tmp/q12-holter-absolute", "escaped"}})},
      {"damaged", Bytes{'P', 'K', 3, 4, 'b', 'r', 'o', 'k', 'e', 'n'}},
  };
  for (const auto& c : cases) {
    try {
      SetHolterDiagnosys(base(), st, c.bytes, "Ivanov", "");
      ADD_FAILURE() << c.what;
    } catch (const TMyException& e) {
      EXPECT_NE(std::string(e.what()).find(" str=" + measurements.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(testsupport::readFile(folder / "report.rtf"), "{\\rtf1 old}") << c.what;
    EXPECT_FALSE(fs::exists(root / "DATA/Objects/x")) << c.what;
    EXPECT_FALSE(fs::exists(root / "DATA/x")) << c.what;
    EXPECT_FALSE(fs::exists("/tmp/q12-holter-absolute")) << c.what;
    EXPECT_TRUE(studyRow().isNull(0)) << c.what;
  }
  // Only the stamped copies of the old report were added.
  std::vector<std::string> after = filesIn(root);
  std::erase_if(after, [](const std::string& f) { return f.find("report_") != std::string::npos; });
  std::vector<std::string> expected = before;
  std::erase_if(after, [](const std::string& f) { return f.find("Operations.log") != std::string::npos; });
  std::erase_if(expected, [](const std::string& f) { return f.find("Operations.log") != std::string::npos; });
  std::erase_if(after, [](const std::string& f) { return f.find("LOGs") != std::string::npos; });
  std::erase_if(expected, [](const std::string& f) { return f.find("LOGs") != std::string::npos; });
  EXPECT_EQ(after, expected);
}

namespace {

// Settings of the server for one test.
struct ServerSettingsFor {
  TServerSettings saved = Base::ServerSettings;
  ~ServerSettingsFor() { Base::ServerSettings = saved; }
};

} // namespace

// A small package that unpacks to more than the settings allow (one file,
// or all of them together) is refused whole: nothing of it is unpacked, no
// stamped copy is left for it, and the old report stays.
TEST_F(HolterConclusion, APackageThatUnpacksBeyondTheLimitsIsRefusedWithNothingLeft) {
  const ServerSettingsFor settings;
  Base::ServerSettings.UnpackEntryLimitMB = 1;
  Base::ServerSettings.UnpackLimitMB = 2;
  fs::create_directories(folder);
  testsupport::writeFile(folder / "report.rtf", "{\\rtf1 old}");
  const std::vector<std::string> before = filesIn(folder);
  const std::string part(800 << 10, 'p');
  const struct {
    const char* what;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"a file beyond its limit",
       package({{entry("report.rtf"), "{\\rtf1 new}"}, {entry("report.pdf"), std::string(3 << 20, '\0')}}),
       "unpacks to more than the 1 MiB an entry may hold"},
      {"files beyond the package's limit",
       package({{entry("report.rtf"), part}, {entry("report.pdf"), part}, {entry("sign.dta"), part}}),
       "its entries unpack to more than the 2 MiB an archive may hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LT(c.bytes.size(), 64u << 10);
    try {
      SetHolterDiagnosys(base(), st, c.bytes, "Ivanov", "");
      ADD_FAILURE() << "unpacked";
    } catch (const TMyException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(filesIn(folder), before);
    EXPECT_EQ(filesIn(measurements), (std::vector<std::string>{timeId, timeId + "/report.rtf"}));
    EXPECT_EQ(testsupport::readFile(folder / "report.rtf"), "{\\rtf1 old}");
    EXPECT_TRUE(studyRow().isNull(0));
  }
}

// Each replaced report file keeps a stamped copy, but only the newest ones
// the settings keep stay: a folder does not grow by a copy with every package.
TEST_F(HolterConclusion, OnlyTheNewestStampedCopiesOfAReportStay) {
  const ServerSettingsFor settings;
  Base::ServerSettings.KeptReportCopies = 3;
  for (int v = 1; v <= 6; ++v) {
    SetHolterDiagnosys(base(), st, package({{entry("report.rtf"), "v" + std::to_string(v)}}), "Ivanov I.I.", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a stamp of its own for each copy
  }
  EXPECT_EQ(testsupport::readFile(folder / "report.rtf"), "v6");
  std::vector<std::string> kept;
  for (const auto& f : filesIn(folder))
    if (f.starts_with("report_")) kept.push_back(testsupport::readFile(folder / f));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"v3", "v4", "v5"}));
}

// A report the folder holds in capitals is replaced under its own name, and
// its stamped copies (named after it) are kept to the newest ones as well.
TEST_F(HolterConclusion, TheCopiesOfAReportNamedInCapitalsAreKeptToTheNewestToo) {
  const ServerSettingsFor settings;
  Base::ServerSettings.KeptReportCopies = 3;
  testsupport::writeFile(folder / "REPORT.RTF", "v0");
  for (int v = 1; v <= 6; ++v) {
    SetHolterDiagnosys(base(), st, package({{entry("report.rtf"), "v" + std::to_string(v)}}), "Ivanov I.I.", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a stamp of its own for each copy
  }
  EXPECT_EQ(testsupport::readFile(folder / "REPORT.RTF"), "v6");
  std::vector<std::string> kept;
  for (const auto& f : filesIn(folder)) {
    EXPECT_FALSE(f.starts_with("report")) << f;
    if (f.starts_with("REPORT_")) kept.push_back(testsupport::readFile(folder / f));
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"v3", "v4", "v5"}));
}

// An expert's name with a character no XML document holds would be the
// study's consultant that every answer naming it fails on: the package is
// refused, nothing unpacked, the study and the consultants unchanged.
TEST_F(HolterConclusion, AnExpertNameNoAnswerCouldHoldIsRefused) {
  const auto consultants = [&] { return testsupport::rows(db(), "select name from consultant").size(); };
  const std::size_t before = consultants();
  for (const std::string& name :
       std::vector<std::string>{"Иванов\vИ.И.", std::string("Ivanov\0I.", 9), "Ivanov \xEF\xBF\xBE"}) {
    try {
      SetHolterDiagnosys(base(), st, package({{entry("report.rtf"), "{\\rtf1 r}"}}), name, "");
      ADD_FAILURE() << name;
    } catch (const TMyException& e) {
      EXPECT_NE(std::string(e.what()).find("В имени эксперта недопустимый символ U+"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(folder / "report.rtf"));
    EXPECT_TRUE(studyRow().isNull(0));
    EXPECT_EQ(consultants(), before);
  }
}

// The PARUS start file named in pacient.dta is copied to the PARUS folder;
// without a folder set the copy is skipped (never to the file-system root),
// and a copy that cannot be made fails the request.
TEST_F(HolterConclusion, ParusStartFileCopy) {
  const std::string ini = plat::toCp1251("[DB]\r\nStartXmlFileName=start.xml\r\n");
  const std::string xml = "<?xml version=\"1.0\"?><ROOT><Code>C-1</Code></ROOT>";
  const auto pkg = [&] {
    return package({{entry("report.rtf"), "{\\rtf1 r}"}, {entry("pacient.dta"), ini}, {entry("start.xml"), xml}});
  };
  const fs::path parus = dir / "parus";
  fs::create_directories(parus);
  Base::ServerSettings.ParusFolder = parus.string();
  SetHolterDiagnosys(base(), st, pkg(), "Ivanov", "");
  EXPECT_EQ(testsupport::readFile(parus / "start.xml"), xml);

  Base::ServerSettings.ParusFolder = "";
  SetHolterDiagnosys(base(), st, pkg(), "Ivanov", "");
  EXPECT_FALSE(fs::exists("/start.xml"));
  EXPECT_GE(operationsEndingWith("ParusFolder is not set: start.xml is not copied"), 1u);

  Base::ServerSettings.ParusFolder = (dir / "missing/folder").string();
  EXPECT_THROW(SetHolterDiagnosys(base(), st, pkg(), "Ivanov", ""), TMyException);

  // A copy that cannot replace its target (a folder of that name) fails the
  // request too; a link there would be replaced, never written through.
  const fs::path full = dir / "full";
  fs::create_directories(full / "start.xml");
  Base::ServerSettings.ParusFolder = full.string();
  EXPECT_THROW(SetHolterDiagnosys(base(), st, pkg(), "Ivanov", ""), TMyException);
}

// The statistics of the package are imported for a study of holtertype 1
// only.
TEST_F(HolterConclusion, StatisticsOfTheFirstHolterTypeAreImported) {
  const std::string stats =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><R><COMMONDATA><ECGLength>86400</ECGLength>"
      "</COMMONDATA></R>";
  SetHolterDiagnosys(base(), st, package({{entry("report.rtf"), "{\\rtf1 r}"}, {entry("statistic.xml"), stats}}),
                     "Ivanov", "");
  const auto count = [&](std::int32_t id) {
    return testsupport::intOf(
        testsupport::scalar(db(), "select count(*) from holterstatistic where study_id=:s", {{"s", std::int64_t{id}}}));
  };
  EXPECT_EQ(count(st), 1);
  EXPECT_EQ(
      testsupport::rows(db(), "select ecglength from holterstatistic where study_id=" + std::to_string(st))[0].asInt(0),
      86400);
  const std::int32_t second = study(pat, {2024, 5, 9, 8, 0, 0, 0}, "", -1, 2);
  const std::string id2 = base().ConvertID(std::to_string(second));
  SetHolterDiagnosys(base(), second, package({{id2 + "/report.rtf", "{\\rtf1 r}"}, {id2 + "/statistic.xml", stats}}),
                     "Ivanov", "");
  EXPECT_EQ(count(second), 0);
}

// The PARUS start file is named by the package's own pacient.dta: a name
// that reaches outside the measurement folder is not taken, so no file of
// the server goes to the PARUS folder or into the MIS row; a plain name in
// another letter case is found.
TEST_F(HolterConclusion, StartFileNameOutsideTheFolderIsNotTaken) {
  const fs::path secret = dir / "secret.txt";
  testsupport::writeFile(secret, "<?xml version=\"1.0\"?><ROOT><Code>SECRET</Code></ROOT>");
  const fs::path parus = dir / "parus";
  fs::create_directories(parus);
  Base::ServerSettings.ParusFolder = parus.string();
  conclusionstest::MisDatabase mis(base(), dir.path());
  const auto mainRows = [&] {
    return testsupport::rows(mis.db(), "select xmlfilename, measurementid, card from MAIN");
  };

  const std::string climb = fs::relative(secret, folder).string();
  for (const std::string& name : {climb, secret.string(), std::string("..\\..\\secret.txt")}) {
    const std::string ini = "[DB]\r\nStartXmlFileName=" + name + "\r\n";
    SetHolterDiagnosys(base(), st, package({{entry("report.rtf"), "{\\rtf1 r}"}, {entry("pacient.dta"), ini}}),
                       "Ivanov", "");
    EXPECT_TRUE(fs::is_empty(parus)) << name;
    EXPECT_TRUE(mainRows().empty()) << name;
    EXPECT_GE(operationsEndingWith("StartXmlFileName is not a plain file name, not taken: " + name), 1u) << name;
  }
  EXPECT_EQ(studyRow().asInt(0), 1);  // the conclusion itself is stored

  // The file of the folder, whatever the letter case of its name.
  SetHolterDiagnosys(base(), st,
                     package({{entry("report.rtf"), "{\\rtf1 r}"},
                              {entry("pacient.dta"), "[DB]\r\nStartXmlFileName=start.xml\r\n"},
                              {entry("Start.XML"), "<?xml version=\"1.0\"?><ROOT><Code>C-2</Code></ROOT>"}}),
                     "Ivanov", "");
  EXPECT_TRUE(fs::exists(parus / "Start.XML"));
  const auto rows = mainRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].asText(0), "Start.XML");
  EXPECT_EQ(rows[0].asText(1), "C-2");
  EXPECT_EQ(rows[0].asText(2), "");  // a start file without DataPacient has no card
}
