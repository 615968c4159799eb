// The EDF information request on request folders: the recording read by the
// system's EDF reader (patient field, start date, scale), analysed by the
// real engine as a request of that recording alone, and summarised in
// Responce/ecginfo.json and ecginfo.html. Two requests in a row report
// each its own recording's measurements.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/Glob.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "service/intake/EdfInformation.h"
#include "tests/intake/Installation.h"
#include "tests/support/ErrorLogFolder.h"
#include "tools/support/EdfBuilder.h"

using namespace q12;
namespace fs = std::filesystem;

namespace {

class EdfInformation : public testsupport::Installation {
protected:
  // A request folder holding the file.
  fs::path request(const std::string& name, const std::string& bytes) {
    const fs::path f = dir / "requests" / name;
    fs::create_directories(f);
    testsupport::writeFile(f / "ecg.edf", bytes);
    return f / "ecg.edf";
  }
  static std::string small(const std::string& patient, const std::string& start, std::int16_t raw = 1000) {
    testsupport::EdfRecipe r;
    r.patient = patient;
    r.startDate = start;
    r.records = 10;
    testsupport::EdfSignal s;
    s.label = "ECG I";
    s.physMin = "-32.768", s.physMax = "32.767", s.digMin = "-32768", s.digMax = "32767";
    s.samplesPerRecord = 500;
    s.samples.assign(5000, raw);
    r.signals = {s};
    return testsupport::buildEdf(r);
  }
  TPacientInfo& record() { return *base().Analysis().Pacient(); }
};

TEST_F(EdfInformation, TheReaderTakesPatientDateAndScale) {
  const struct {
    const char* patient;
    const char* start;
    TSex sex;
    plat::TDateTime birth;
    int year;
  } cases[] = {
      {"Ivanov_Ivan_Ivanovich_M_05.03.1960", "01.01.05", TSex::sMale, plat::encodeDate(1960, 3, 5), 2005},
      {"X_F_01.02.1970", "01.01.99", TSex::sFemale, plat::encodeDate(1970, 2, 1), 1999},
      {"nobody", "02.03.21", TSex::sMale, plat::encodeDate(2000, 1, 1), 2021},
      // The EDF+ form: code, sex, dd-MMM-yyyy, name ("_" inside the name).
      {"X F 01-JAN-1909 X", "01.10.90", TSex::sFemale, plat::encodeDate(1909, 1, 1), 1990},
      {"MCH-0234567 F 02-MAY-1951 Haagse_Harry", "02.03.21", TSex::sFemale, plat::encodeDate(1951, 5, 2), 2021},
      {"P7 F X Ivanova_Anna", "02.03.21", TSex::sFemale, plat::encodeDate(2000, 1, 1), 2021},
      {"X M 17-jun-1950 X extra", "02.03.21", TSex::sMale, plat::encodeDate(1950, 6, 17), 2021},
      // Not the EDF+ form (a one-digit day, an unknown month): split at "_".
      {"X F 1-JAN-1909 X_F_01.02.1970", "02.03.21", TSex::sFemale, plat::encodeDate(1970, 2, 1), 2021},
      {"X F 01-JNA-1909 X", "02.03.21", TSex::sMale, plat::encodeDate(2000, 1, 1), 2021},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patient);
    readEDFFile(base().Analysis(), request(c.patient, small(c.patient, c.start)).string());
    EXPECT_EQ(record().Sex(), c.sex);
    EXPECT_EQ(record().Birthday(), c.birth);
    EXPECT_EQ(plat::decodeDateTime(record().InputDate()).year, c.year);
    EXPECT_EQ(record().LenghtECGSec, 10);
    EXPECT_EQ(record().mainFrequency, 500);
    EXPECT_EQ(record().FT_WithOut_Filter[1][5000], 100);  // raw 1000 of 32.767 mV over 32767
    EXPECT_EQ(record().FT_WithOut_Filter[1][5001], 0);
  }
  // A file shorter than it announces and a day that does not exist fail.
  std::string cut = small("X", "01.01.20");
  cut.resize(cut.size() - 2);
  EXPECT_THROW(readEDFFile(base().Analysis(), request("cut", cut).string()), std::exception);
  EXPECT_THROW(readEDFFile(base().Analysis(), request("day", small("X", "31.04.20")).string()), std::exception);
  EXPECT_THROW(readEDFFile(base().Analysis(), request("birth", small("X F 31-FEB-1950 X", "01.01.20")).string()),
               std::exception);
  // A header alone whose records x signals x samples x 2 bytes make 2^64
  // (2^26 records of 2048 signals of 2^26 samples): refused by the reader.
  testsupport::EdfRecipe huge;
  huge.records = 0;
  huge.signals.assign(2048, testsupport::EdfSignal{});
  for (testsupport::EdfSignal& signal : huge.signals) signal.samplesPerRecord = 1 << 26;
  std::string header = testsupport::buildEdf(huge);
  header.replace(236, 8, testsupport::edfField(std::to_string(1 << 26), 8));
  try {
    readEDFFile(base().Analysis(), request("huge", header).string());
    ADD_FAILURE() << "read";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("EDF file \""), std::string::npos) << e.what();
  }
  // A missing file writes nothing and raises nothing.
  EXPECT_NO_THROW(processECGEDF(base(), (dir / "none/ecg.edf").string()));
  EXPECT_FALSE(fs::exists(dir / "none"));
}

// A file far longer than any recording a study holds is refused by its size
// before it is read: with room for a few hundred megabytes more, a recording
// of 10 s followed by a gigabyte fails cleanly, never by running out.
TEST_F(EdfInformation, AFileFarLongerThanARecordingIsRefusedUnread) {
#if Q12_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory does not bear an address-space limit";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path edf = request("long", small("X_F_01.02.1970", "01.01.20"));
  fs::resize_file(edf, 1ull << 30);  // sparse: no disk taken
  const auto readWithLittleRoom = [&] {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    const rlimit room{pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + (256u << 20), RLIM_INFINITY};
    bool ok = ::setrlimit(RLIMIT_AS, &room) == 0;
    // Larger than any EDF a study can need: refused by its size, unread.
    try {
      readEDFFile(base().Analysis(), edf.string());
      ok = false;
    } catch (const std::bad_alloc&) {
      ok = false;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      ok = ok && std::string(e.what()).find("such a file can need") != std::string::npos;
    }
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(readWithLittleRoom(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(EdfInformation, EachRequestReportsItsOwnRecording) {
  Q12_REQUIRE_SHARED_DATA();
  const char* files[] = {"edf/ptb_s0010_500hz_10s.edf", "edf/mitdb100_500hz_60s_w0.edf"};
  std::vector<std::string> rates;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const fs::path edf = request(fs::path(file).stem().string(), testsupport::readFile(testsupport::sharedFile(file)));
    processECGEDF(base(), edf.string());
    const fs::path answers = edf.parent_path() / "Responce";
    const auto info = nlohmann::json::parse(testsupport::readFile(answers / "ecginfo.json"));
    const auto engine = nlohmann::json::parse(testsupport::readFile(program / "result.json"));
    EXPECT_EQ(info["mainParameters"]["heartRate"]["value"], engine["mainParameters"]["heartRate"]["value"]);
    EXPECT_EQ(info["rrIntervals"].get<std::string>().empty(), false);
    EXPECT_TRUE(info.contains("abnormalitуCodes"));
    rates.push_back(info["mainParameters"]["heartRate"]["value"].get<std::string>());
    const std::string html = plat::fromCp1251(testsupport::readFile(answers / "ecginfo.html"));
    EXPECT_NE(html.find("ЧСС= "), std::string::npos);
    EXPECT_NE(html.find("КОМПЬЮТЕРНОЕ  ЗАКЛЮЧЕНИЕ"), std::string::npos);
    std::printf("[ figures  ] %s: heart rate %s\n", file, rates.back().c_str());
  }
  EXPECT_NE(rates[0], rates[1]);
}

// A recording longer than the engine keeps (38 s at 1,000 per second: its
// first 30 s) is analysed over its start, and the operation log says so; one
// analysed whole (60 s at 500 per second) leaves no such line.
TEST_F(EdfInformation, ARecordingAnalysedOverItsStartIsLogged) {
  Q12_REQUIRE_SHARED_DATA();
  struct Case {
    const char* file;
    bool cut;
  };
  for (const Case& c : {Case{"edf/ptb_s0010_1000hz_38s.edf", true}, Case{"edf/mitdb100_500hz_60s_w0.edf", false}}) {
    SCOPED_TRACE(c.file);
    fs::remove(program / "Operations.log");
    const fs::path edf =
        request(fs::path(c.file).stem().string(), testsupport::readFile(testsupport::sharedFile(c.file)));
    processECGEDF(base(), edf.string());
    const std::string log = testsupport::readFile(program / "Operations.log");
    const std::string line =
        "processECGEDF, " + edf.string() + ": the engine analyses the first 30.0 s of the 38.0 s recorded";
    EXPECT_EQ(log.find(c.cut ? line : "the engine analyses the first") != std::string::npos, c.cut) << log;
  }
}

} // namespace
