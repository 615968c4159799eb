// The EDF information request on request folders: the recording read by the
// request's own reader (patient field, start date, scale), analysed by the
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
  TPacientInfo& record() { return *base().Vyru_DB->Pacient(); }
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patient);
    base().readEDFFile(request(c.patient, small(c.patient, c.start)).string());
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
  EXPECT_THROW(base().readEDFFile(request("cut", cut).string()), std::exception);
  EXPECT_THROW(base().readEDFFile(request("day", small("X", "31.04.20")).string()), std::exception);
  // A header alone whose records x signals x samples x 2 bytes make 2^64
  // (2^26 records of 2048 signals of 2^26 samples): short all the same.
  testsupport::EdfRecipe huge;
  huge.records = 0;
  huge.signals.assign(2048, testsupport::EdfSignal{});
  huge.signals[0].samplesPerRecord = 1 << 26;
  std::string header = testsupport::buildEdf(huge);
  header.replace(236, 8, testsupport::edfField(std::to_string(1 << 26), 8));
  try {
    base().readEDFFile(request("huge", header).string());
    ADD_FAILURE() << "read";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("shorter than the data it announces"), std::string::npos) << e.what();
  }
  // A missing file writes nothing and raises nothing.
  EXPECT_NO_THROW(base().processECGEDF((dir / "none/ecg.edf").string()));
  EXPECT_FALSE(fs::exists(dir / "none"));
}

// Of a file far longer than its recording only the header and the samples
// the record holds are read: with room for a few megabytes more, a
// recording of 10 s followed by a gigabyte is read as the 10 s alone.
TEST_F(EdfInformation, OnlyTheHeaderAndTheRecordedSamplesAreRead) {
#if defined(__SANITIZE_ADDRESS__)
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
    try {
      base().readEDFFile(edf.string());
      ok = ok && record().LenghtECGSec == 10 && record().FT_WithOut_Filter[1][5000] == 100 &&
           record().FT_WithOut_Filter[1][5001] == 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      ok = false;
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
    base().processECGEDF(edf.string());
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

} // namespace
