// One file, one name: measurement folders whose files are named in upper,
// lower and mixed letter case (as devices and workstations on file systems
// that compare names without regard to case leave them) are registered,
// compared with the patient's earlier ECGs, packaged, rebuilt and
// concluded, on a fresh embedded database with the real engine library;
// afterwards no folder of the installation holds two names that differ
// only in letter case, and the files those steps write replace the
// folders' own.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/Base64.h"
#include "platform/DateTime.h"
#include "platform/Text.h"
#include "service/conclusions/ExpertConclusion.h"
#include "service/conclusions/FolderRebuild.h"
#include "service/conclusions/MeasurementPackage.h"
#include "service/holter/HolterMeasurement.h"
#include "tests/intake/Installation.h"
#include "tests/intake/ProbeList.h"
#include "tests/support/MeasurementFolderBuilder.h"

using namespace q12;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRecording = "edf/ptb_s0010_500hz_10s.edf";

class LetterCase : public testsupport::Installation {
protected:
  void SetUp() override {
    Installation::SetUp();
    device = data / "Devices/DEV1";
    measurements = data / "Objects/17/Measurements";
    seedPatient(17, "ИВАНОВ", "ИВАН", "ИВАНОВИЧ", {1950, 6, 17}, 1);
    testsupport::writeDeviceDescription(device, "Кардиограф 1", "01", "DATA.XML");
  }

  // A measurement folder of the device whose files carry the given names:
  // the description (patient 17, more root elements) and, unless empty, the
  // real recording as its EDF file.
  fs::path folder(const std::string& timeId, const std::string& description, const std::string& signal,
                  const std::vector<std::pair<std::string, std::string>>& more = {}) {
    const fs::path m = device / "Measurements" / timeId;
    fs::create_directories(m);
    testsupport::DataXmlWriter x;
    x.root("OPERATORID", timeId);  // a description of its own
    for (const auto& [n, v] : more) x.root(n, v);
    x.objectId("17")
        .patient("NAME", "Иванов Иван Иванович")
        .patient("BIRTHDATE", "17.06.1950")
        .patient("GENDER", "М")
        .write(m / description);
    if (!signal.empty()) fs::copy_file(testsupport::sharedFile(kRecording), m / signal);
    return m;
  }
  std::int32_t registered(const fs::path& m) {
    TRegistration reg;
    regqxw(base(), reg, m.string());
    return reg.MesID;
  }
  // A zip archive of the entries, written by Python's zipfile.
  std::vector<std::uint8_t> package(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
    int i = 0;
    for (const auto& [name, content] : entries) {
      const fs::path f = dir / ("entry" + std::to_string(i++));
      testsupport::writeFile(f, content);
      script += "z.write(r'" + f.string() + "', r'" + name + "')\n";
    }
    testsupport::writeFile(dir / "make.py", script + "z.close()\n");
    std::string out;
    EXPECT_EQ(testsupport::runCommand(
                  "python3 '" + (dir / "make.py").string() + "' '" + (dir / "p.zip").string() + "' 2>&1", &out),
              0)
        << out;
    const std::string bytes = testsupport::readFile(dir / "p.zip");
    return {bytes.begin(), bytes.end()};
  }
  // Every folder below the data folder, and the names in it that another
  // name of the same folder equals without regard to letter case.
  std::map<std::string, std::vector<std::string>> twins() const {
    std::map<std::string, std::vector<std::string>> out;
    std::vector<fs::path> folders{data};
    for (const auto& e : fs::recursive_directory_iterator(data))
      if (e.is_directory()) folders.push_back(e.path());
    for (const fs::path& f : folders) {
      std::map<std::string, std::vector<std::string>> byName;
      for (const auto& e : fs::directory_iterator(f))
        byName[plat::upperRu(e.path().filename().string())].push_back(e.path().filename().string());
      for (const auto& [upper, names] : byName)
        if (names.size() > 1)
          for (const std::string& n : names) out[fs::relative(f, data).string()].push_back(n);
    }
    return out;
  }

  fs::path device, measurements;
};

TEST_F(LetterCase, NoFolderHoldsTwoNamesOfOneFile) {
  Q12_REQUIRE_SHARED_DATA();
  // Three ECGs at rest of one patient, the files of each in another letter
  // case, each with what an earlier registration or workstation left.
  const fs::path upper = folder("050324090703", "DATA.XML", "DATA.EDF");
  testsupport::writeFile(upper / "RESULT.XML", "<ROOT>stale</ROOT>");
  testsupport::writeFile(upper / "RESULT.TXT", "stale");
  testsupport::writeFile(upper / "PROTOCOL.PDF", "%PDF stale");
  const fs::path lower = folder("060324090703", "data.xml", "data.edf");
  testsupport::writeFile(lower / "result.xml", "<ROOT>stale</ROOT>");
  testsupport::writeFile(lower / "resultrv.txt", "{\\rtf1 stale}");
  testsupport::writeFile(lower / "probes.xml", intaketest::probeList({{0, 3}}));
  const fs::path mixed =
      folder("070324090703", "Data.Xml", "Data.Edf", {{"PARUS", "1"}, {"PARUSXMLFILENAME", "answer.xml"}});
  testsupport::writeFile(mixed / "Result.XML", "<ROOT>stale</ROOT>");
  testsupport::writeFile(mixed / "ANSWER.XML", "<ROOT/>");
  // A folder without a signal, with the error file an earlier try left.
  const fs::path none = folder("080324090703", "DATA.XML", "");
  testsupport::writeFile(none / "TEXT.ERR", "stale");
  // A long-term recording with its recorder's files, and a portion of it
  // sent while it runs.
  const fs::path longTerm = folder("090324080000", "DATA.XML", "", {{"TYPE", "1"}});
  testsupport::writeFile(longTerm / "PACIENT.DTA", "[Common]\r\nLEADSCOUNT=3\r\n");
  testsupport::writeFile(longTerm / "UID.DTA", std::string("\x01\x00\x07\x00\x00\x00", 6) + std::string(8, '\0'));
  testsupport::writeFile(longTerm / "HOL.DTA", std::string(1610, '\0'));
  const fs::path portion = folder("090324080000.1", "DATA.XML", "", {{"TYPE", "1"}, {"PORTIONNUMBER", "1"}});
  testsupport::writeFile(portion / "RESULT.XML", "<ROOT>stale</ROOT>");

  // Registered in turn, each later ECG compared with the earlier ones.
  const std::int32_t first = registered(upper), second = registered(lower), third = registered(mixed);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, first);
  ASSERT_GT(third, second);
  EXPECT_EQ(registered(none), 0);
  const std::int32_t holter = registered(longTerm);
  ASSERT_GT(holter, third);
  testsupport::writeFile(measurements / "090324080000/Result.xml", "<ROOT>main</ROOT>");
  EXPECT_EQ(registered(portion), 0);
  // The long-term study's folder as the recording's client makes it again.
  EXPECT_EQ(q12::holter::CheckMeasurement(base(), 17, 1, plat::encodeDateTime({2024, 3, 9, 8, 0, 0, 0}), 1), holter);

  // Packaged, rebuilt and concluded.
  EXPECT_FALSE(GroupProcess(base(), third, 0).empty());
  UpdatePatient(base(), (data / "Objects/17").string(), true, true);
  UpdateMeasurement(base(), (data / "Objects/17").string(), "060324090703");
  std::string expert = "Петров";
  const std::string pdf = "%PDF-1.4 conclusion";
  SetDiagnosys1(base(), first,
                "1xml<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><Items/><PDFFileName>protocol.pdf"
                "</PDFFileName><PDFContent>" +
                    plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size())) +
                    "</PDFContent></ROOT>",
                expert, "SIG", "E1");
  for (const char* report : {"report.rtf", "REPORT.RTF"})
    SetHolterDiagnosys(base(), holter,
                       package({{std::string("090324080000/") + report, std::string("{\\rtf1 ") + report + "}"},
                                {"090324080000/pacient.dta", "[DB]\r\nStartXmlFileName=\r\n"}}),
                       "Сидоров", "");

  EXPECT_EQ(twins(), (std::map<std::string, std::vector<std::string>>{}));
  // What the steps wrote stands under the folders' own names.
  EXPECT_NE(testsupport::readFile(upper / "RESULT.XML").find("<MeasID>" + std::to_string(first) + "</MeasID>"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(upper / "RESULT.TXT"));
  EXPECT_NE(testsupport::readFile(mixed / "Result.XML").find("<MeasID>" + std::to_string(third) + "</MeasID>"),
            std::string::npos);
  EXPECT_EQ(testsupport::readFile(none / "TEXT.ERR"), "Не получен файл с ЭКГ!\r\n");
  EXPECT_EQ(testsupport::readFile(portion / "RESULT.XML"), "<ROOT>main</ROOT>");
  EXPECT_EQ(testsupport::readFile(measurements / "050324090703/PROTOCOL.PDF"), pdf);
  EXPECT_NE(testsupport::readFile(measurements / "090324080000/PACIENT.DTA").find("StartXmlFileName"),
            std::string::npos);
  EXPECT_EQ(testsupport::readFile(measurements / "090324080000/report.rtf"), "{\\rtf1 REPORT.RTF}");
  // The first study's folder keeps its own description (the later
  // studies' comparisons leave it be), and the long-term folder its
  // recorder's files under their names.
  EXPECT_EQ(testsupport::readFile(measurements / "050324090703/DATA.XML"), testsupport::readFile(upper / "DATA.XML"));
  for (const char* own : {"HOL.DTA", "PACIENT.DTA", "UID.DTA"})
    EXPECT_TRUE(fs::exists(measurements / "090324080000" / own)) << own;
}

} // namespace
