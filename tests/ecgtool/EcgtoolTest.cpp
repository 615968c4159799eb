// ecgtool as people and scripts run it: JSON for a real recording checked
// against EDFlib, clear errors with non-zero exit codes for files that are
// not readable ECG recordings, and made-up tables the loader loads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/Glob.h"
#include "core/Us_glob.h"
#include "tests/support/EdflibReader.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EdfBuilder.h"

using namespace testsupport;
using json = nlohmann::json;

namespace {

// Runs the tool's edf, tables and protocol commands as child processes and checks what they
// produce with other readers: EDFlib for the samples, the engine's own table loader for the
// tables, and qpdf, pdfinfo and pdftotext for the printed protocol. Failures are told apart by
// exit code, 1 for a file that cannot be read and 2 for a wrong call.
std::string ecgtool() { return (binaryDir() / "bin" / "ecgtool").string(); }

// Merges standard error into the output, which the error tests search for messages.
int run(const std::string& args, std::string* out) { return runCommand(ecgtool() + " " + args + " 2>&1", out); }

} // namespace

TEST(Ecgtool, EdfPrintsWhatTheReaderMakesOfARecording) {
  Q12_REQUIRE_SHARED_DATA();
  const auto file = sharedFile("edf/ptb_s0010_500hz_10s.edf");
  std::string out;
  // Calls runCommand directly, without the redirection that run() adds, so messages on standard
  // error are not mixed into the JSON on purpose.
  ASSERT_EQ(runCommand(ecgtool() + " edf --samples 25 " + file.string(), &out), 0) << out;
  const json j = json::parse(out);
  EXPECT_EQ(j["file"], file.string());
  EXPECT_EQ(j["signals"], 12);
  EXPECT_EQ(j["records"], 10);
  EXPECT_EQ(j["groups"], 1);
  EXPECT_EQ(j["ampKoef"], 10.0);
  EXPECT_EQ(j["signalHeaders"][3]["name"], "aVR");
  EXPECT_EQ(j["signalHeaders"][3]["dimension"], "mV");
  const json& ecg = j["ecg"];
  EXPECT_EQ(ecg["typeName"], "MAIN_ECG");
  EXPECT_EQ(ecg["channels"], 12);
  EXPECT_EQ(ecg["frequency"], 500);
  EXPECT_EQ(ecg["samplesPerChannel"], 5000);
  ASSERT_EQ(ecg["leads"].size(), 12u);

  const EdflibRecording ref = readWithEdflib(file);
  // Without a good reference the sample comparison would index empty signals, so this check is
  // fatal.
  ASSERT_EQ(ref.error, 0);
  for (int c = 0; c < 12; ++c) {
    const json& lead = ecg["leads"][static_cast<std::size_t>(c)];
    EXPECT_EQ(lead["code"], c + 1);
    ASSERT_EQ(lead["first"].size(), 25u);
    // EDFlib gives physical values in mV, the tool whole numbers of a hundredth of a mV: 0.25 mV
    // becomes 25. Both arrays count from zero, so no index is shifted.
    for (int t = 0; t < 25; ++t)
      EXPECT_EQ(lead["first"][static_cast<std::size_t>(t)].get<long long>(),
                roundReference(ref.signals[static_cast<std::size_t>(c)].physical[static_cast<std::size_t>(t)] * 100))
          << c << " " << t;
  }
  EXPECT_EQ(j["start"], "1990-10-01 10:00:00");
}

// Header texts in Windows-1251 ("µV" as 0xB5, "°" as 0xB0, a Cyrillic
// label) are printed as UTF-8.
TEST(Ecgtool, EdfPrintsHeaderTextsOfTheCodePageAsUtf8) {
  TempDir dir;
  EdfRecipe s;
  // Raw Windows-1251 bytes, one for each letter, as an old recorder's header would hold them.
  s.patient = "\xC8\xE2\xE0\xED\xEE\xE2 X X X";
  s.signals = {systemSignal("I", 250, std::vector<std::int16_t>(250, 10)),
               systemSignal("II", 250, std::vector<std::int16_t>(250, 10))};
  s.signals[0].dimension = "\xB5V";
  // The limits are in the signal's own unit, which was just changed to microvolts: 12000 µV is 12
  // mV.
  s.signals[0].physMin = "-12000", s.signals[0].physMax = "12000";
  s.signals[1].dimension = "\xB0";
  s.signals[1].label = "\xDD\xCA\xC3 II";
  writeFile(dir / "cp1251.edf", buildEdf(s));
  std::string out;
  ASSERT_EQ(run("edf " + (dir / "cp1251.edf").string(), &out), 0) << out;
  // The parser rejects strings that are not valid UTF-8, so a header byte passed through
  // unconverted would already fail here.
  const json j = json::parse(out);
  EXPECT_EQ(j["patient"], "Иванов X X X");
  EXPECT_EQ(j["signalHeaders"][0]["dimension"], "µV");
  EXPECT_EQ(j["signalHeaders"][1]["dimension"], "°");
  EXPECT_EQ(j["signalHeaders"][1]["label"], "ЭКГ II");
  // The label keeps its whole text while the lead name is what remains without the prefix.
  EXPECT_EQ(j["signalHeaders"][1]["name"], "II");
}

TEST(Ecgtool, UnreadableFilesGiveAClearErrorAndANonZeroExit) {
  TempDir dir;
  // 500 samples over two records, 250 in each. The bytes are the base for the truncated case and
  // are written out whole at the end.
  const std::string good = buildEdf([] {
    EdfRecipe s;
    s.records = 2;
    s.signals = {systemSignal("I", 250, std::vector<std::int16_t>(500, 10))};
    return s;
  }());
  // The truncated case loses its last 10 bytes, five 16-bit samples, so its header is still intact
  // and only the data falls short. The text case is long enough to hold a header but contains
  // none.
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {{"empty.edf", "", "the file is empty"},
               {"truncated.edf", good.substr(0, good.size() - 10), "truncated"},
               {"text.edf", std::string(2000, 'a'), "not an EDF recording"}};
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    writeFile(path, c.bytes);
    std::string out;
    EXPECT_EQ(run("edf " + path.string(), &out), 1) << c.name;
    // The message has to name the file, not just the reason.
    EXPECT_NE(out.find(path.string()), std::string::npos) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(out.find('{'), std::string::npos) << out;  // no JSON on failure
  }
  std::string out;
  // This path was never written; it shares exit code 1 with the unreadable files, while the
  // missing argument below gives 2.
  EXPECT_EQ(run("edf " + (dir / "missing.edf").string(), &out), 1);
  EXPECT_NE(out.find("Cannot open file"), std::string::npos) << out;
  EXPECT_EQ(run("edf", &out), 2);
  EXPECT_NE(out.find("usage"), std::string::npos) << out;
  EXPECT_EQ(run("nosuchcommand", &out), 2);
  // The uncut bytes are accepted, which ties the truncated failure above to the missing bytes
  // alone.
  writeFile(dir / "good.edf", good);
  ASSERT_EQ(run("edf --samples 0 " + (dir / "good.edf").string(), &out), 0) << out;
  EXPECT_TRUE(json::parse(out)["ecg"]["leads"][0]["first"].empty());
}

TEST(Ecgtool, TablesWritesASetTheLoaderLoads) {
  TempDir dir;
  std::string out;
  ASSERT_EQ(run("tables " + (dir / "US").string(), &out), 0) << out;
  // Loadus takes no argument, so the folder has to be set in this global first. The setting
  // outlives the test, though the temporary folder does not.
  q12::Path2 = (dir / "US").string();
  q12::Loadus();
  EXPECT_EQ(q12::ku[7], 127);
  EXPECT_EQ(q12::MU7[1].Text7.str(), "Заключение 1");
  EXPECT_EQ(q12::MD91[1].Text91.str(), "Перегрузка 1");
}

TEST(Ecgtool, ProtocolWritesThePrintedProtocolOfARecording) {
  Q12_REQUIRE_SHARED_DATA();
  TempDir dir;
  const std::string edf = sharedFile("edf/ptb_s0010_500hz_10s.edf").string();
  // The arguments go to the shell as they stand, so the doctor's text carries its own single
  // quotes, which keep its spaces and line break in one argument. The page size is in points as
  // pdfinfo prints it: A4 upright for the standard protocol, on its side for the books.
  struct Case {
    std::string args;
    std::string pageSize;
  };
  const Case cases[] = {{"", "595.32 x 841.92"},
                        {"--book 1 --scale 2", "841.92 x 595.32"},
                        {"--book 2 --doctor 'Синусовый ритм.\nИнфаркт миокарда нижней стенки.'", "841.92 x 595.32"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto pdf = dir / "p.pdf";
    // All cases write to the same path; without this, a run that wrote nothing could pass on the
    // previous case's file.
    std::filesystem::remove(pdf);
    std::string out;
    ASSERT_EQ(run("protocol " + c.args + " " + edf + " " + pdf.string(), &out), 0) << out;
    // Only the exit code counts here, so the checker's report is dropped.
    EXPECT_EQ(runCommand("qpdf --check '" + pdf.string() + "' >/dev/null"), 0);
    std::string info, text;
    ASSERT_EQ(runCommand("pdfinfo '" + pdf.string() + "'", &info), 0);
    EXPECT_NE(info.find(c.pageSize), std::string::npos) << info;
    ASSERT_EQ(runCommand("pdftotext '" + pdf.string() + "' -", &text), 0);
    EXPECT_NE(text.find("ИВАНОВА МАРИЯ ПЕТРОВНА"), std::string::npos);
    // The standard protocol's caption carries the version banner the
    // server prints there.
    if (c.args.empty()) {
      EXPECT_NE(text.find("\"Velunor-12 "), std::string::npos) << text;
      EXPECT_EQ(text.find("\"\""), std::string::npos) << text;
    }
    if (c.args.find("--doctor") != std::string::npos) {
      EXPECT_NE(text.find("ВРАЧЕБНОЕ ЗАКЛЮЧЕНИЕ"), std::string::npos) << text;
      EXPECT_NE(text.find("Инфаркт миокарда нижней стенки."), std::string::npos) << text;
      // The conclusion must reach the page as plain text, without the markup of list items.
      EXPECT_EQ(text.find("<Item"), std::string::npos);
    } else {
      EXPECT_NE(text.find("КОМПЬЮТЕРНОЕ ЗАКЛЮЧЕНИЕ"), std::string::npos) << text;
    }
    // Compared as two truth values, so the caption must appear at double scale and must be absent
    // otherwise. Twice the height means that one centimetre stands for 0.5 mV.
    const bool doubled = c.args.find("--scale 2") != std::string::npos;
    EXPECT_EQ(text.find("0.5mV/см") != std::string::npos, doubled);
  }
  std::string out;
  EXPECT_EQ(run("protocol --book 3 " + edf + " x.pdf", &out), 2) << out;
  // With the output path left out, the call itself is wrong and no recording is opened for
  // printing.
  EXPECT_EQ(run("protocol " + edf, &out), 2) << out;
  EXPECT_EQ(run("protocol " + (dir / "missing.edf").string() + " " + (dir / "x.pdf").string(), &out), 1) << out;
  // A failed run must not leave a file that could be taken for a protocol.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.pdf"));
}
