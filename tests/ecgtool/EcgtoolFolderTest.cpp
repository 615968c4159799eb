// `ecgtool folder` as people and scripts run it: a measurement folder whose
// Data.bin carries a real recording (written by the fixture writer from the
// EDF reader's samples) comes out as JSON with the patient, the channel and
// lead tables, the ECG header and the first samples; the folder is left as
// it was; folders the readers refuse give a clear error and exit code 1.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/Q12ECG.h"
#include "core/UEDFImportHelper.h"
#include "tests/support/MeasurementFolderBuilder.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;
using json = nlohmann::json;

namespace {

// Drives the built command-line tool as a child process on folders made up in a temporary
// directory, and judges it only by exit code and printed text. The first test reads one recording
// in process, writes the same samples into a folder and compares the tool's JSON with the
// in-process values. The second walks a table of broken folders, each with its own builder and
// expected message, then checks the argument errors and one good folder.
std::string ecgtool() { return (binaryDir() / "bin" / "ecgtool").string(); }
// Standard error is merged into the captured text, so error messages can be searched in it. On
// success it also means that a stray warning would break the JSON parse.
int run(const std::string& args, std::string* out) { return runCommand(ecgtool() + " " + args + " 2>&1", out); }

// The position in this list decides a channel's number: index c becomes lead code c + 1, so index
// 3, aVR, is code 4.
const std::vector<std::string> kTwelve = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};

// The frequency written here must suit the samples put into Data.bin, as the signal file is made
// separately. Callers may chain further fields onto the returned writer.
DataXmlWriter patientXml(int frequency) {
  return DataXmlWriter()
      .root("STROK", "12")
      .root("FREQUENCY", std::to_string(frequency))
      .root("ForConsulting", "1")
      .objectId("42")
      .patient("Name", "Петрова.А.А.")
      .patient("BIRTHDATE", "17.06.1944")
      .patient("GENDER", "ж")
      .patient("CARD", "K-7");
}

} // namespace

TEST(EcgtoolFolder, PrintsWhatTheReadersMakeOfARealRecording) {
  Q12_REQUIRE_SHARED_DATA();
  const auto edf = sharedFile("edf/ptb_s0010_500hz_10s.edf");
  q12::TEDFImportHelper reader;
  reader.readEDF(edf.string());
  // A reference into what the reader holds, so the reader has to stay in scope as long as the
  // lambda and the comparisons below use it.
  const q12::TQ12ECGObj& ref = *reader.getQ12ECG();
  // Fatal checks, because the loops below index twelve leads and the folder is filled with 5000
  // frames from this object.
  ASSERT_EQ(ref.LeadsCount(), 12);
  ASSERT_EQ(ref.LenghtECG(), 5000);

  TempDir dir;
  const auto folder = dir / "Devices/7/Measurements/050324090703";
  std::filesystem::create_directories(folder);
  // The writer counts channels from zero and GetECG counts leads from one, hence c + 1. The sample
  // number is handed on unchanged.
  const SampleFn real = [&](std::size_t c, long k) {
    return static_cast<std::int16_t>(ref.GetECG(static_cast<int>(c) + 1, k));
  };
  writeFile(folder / "Data.bin", DataBinWriter(binChannels(kTwelve)).frames(5000, real));
  patientXml(500).write(folder / "DATA.xml");
  // Taken before the run, so that the byte comparison at the end shows whether the tool wrote to
  // the file.
  const std::string xmlBefore = readFile(folder / "DATA.xml");

  std::string out;
  ASSERT_EQ(run("folder --samples 40 " + folder.string(), &out), 0) << out;
  const json j = json::parse(out);
  // Each dot of the stored name comes out as a space, the last one included, so the expected text
  // ends in a space.
  EXPECT_EQ(j["patient"]["name"], "Петрова А А ");
  EXPECT_EQ(j["patient"]["birthDate"], "1944-06-17");
  EXPECT_EQ(j["patient"]["gender"], "female");
  EXPECT_EQ(j["patient"]["card"], "K-7");
  EXPECT_EQ(j["patient"]["objectId"], "42");
  EXPECT_EQ(j["study"]["frequency"], 500);
  EXPECT_EQ(j["study"]["forConsulting"], 1);
  // Only Data.bin and DATA.xml were put into the folder.
  EXPECT_FALSE(j["pacientDta"]["present"]);
  EXPECT_EQ(j["signal"]["source"], "Data.bin");
  EXPECT_EQ(j["signal"]["frames"], 5000);
  ASSERT_EQ(j["signal"]["channelTable"].size(), 12u);
  EXPECT_EQ(j["signal"]["channelTable"][3]["name"], "aVR");
  EXPECT_EQ(j["signal"]["channelTable"][3]["range"], 6);
  EXPECT_EQ(j["leadTable"]["strok1"], 12);
  const json& ecg = j["ecg"];
  EXPECT_EQ(ecg["typeName"], "MAIN_ECG");
  EXPECT_EQ(ecg["channels"], 12);
  EXPECT_EQ(ecg["frequency"], 500);
  // 5000 frames at 500 per second.
  EXPECT_EQ(ecg["seconds"], 10);
  EXPECT_EQ(ecg["amplitude"], 100);
  ASSERT_EQ(ecg["leads"].size(), 12u);
  for (int c = 0; c < 12; ++c) {
    const json& lead = ecg["leads"][static_cast<std::size_t>(c)];
    EXPECT_EQ(lead["code"], c + 1);
    EXPECT_EQ(j["leadTable"]["codes"][static_cast<std::size_t>(c)], c + 1);
    ASSERT_EQ(lead["first"].size(), 40u);
    // The JSON array starts at zero and GetECG at sample one: first[0] is sample 1, first[39] is
    // sample 40.
    for (int t = 0; t < 40; ++t)
      EXPECT_EQ(lead["first"][static_cast<std::size_t>(t)].get<int>(), ref.GetECG(c + 1, t + 1)) << c << " " << t;
  }
  // Looking changes nothing: ForConsulting stays 1.
  EXPECT_EQ(readFile(folder / "DATA.xml"), xmlBefore);
}

TEST(EcgtoolFolder, FoldersTheReadersRefuseGiveAClearError) {
  TempDir dir;
  const auto good = dir / "good";
  std::filesystem::create_directories(good);
  patientXml(250).write(good / "DATA.xml");
  // 2500 frames at 250 per second are 10 seconds, well above the 1250 frames that the last case
  // below falls short of.
  writeFile(good / "Data.bin", DataBinWriter(binChannels({"I"})).frames(2500));

  // The name serves both as folder name and as label in failures. An empty make leaves the folder
  // uncreated, and says is a part of the expected message, not all of it.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* says;
  } cases[] = {
      {"missing", nullptr, "no such folder"},
      {"no signal", [](const std::filesystem::path& f) { patientXml(250).write(f / "DATA.xml"); },
       "neither Data.edf nor Data.bin"},
      {"broken xml",
       [](const std::filesystem::path& f) {
         // STROK is never closed, so the document is not well-formed. Only the file name is
         // expected in the message, not the XML parser's wording.
         writeFile(f / "DATA.xml", "<DATA><STROK>12</DATA>");
         writeFile(f / "Data.bin", DataBinWriter(binChannels({"I"})).frames(10));
       },
       "DATA.xml"},
      {"thirteen channels",
       [](const std::filesystem::path& f) {
         patientXml(250).write(f / "DATA.xml");
         // A copy, as the shared list is constant; the extra name makes thirteen, one above the
         // limit.
         std::vector<std::string> names = kTwelve;
         names.push_back("V7");
         writeFile(f / "Data.bin", DataBinWriter(binChannels(names)).frames(10));
       },
       "Data.bin: 13 channels; at most 12 are read"},
      {"truncated table",
       [](const std::filesystem::path& f) {
         patientXml(250).write(f / "DATA.xml");
         // The header is cut after 40 bytes, inside the table that describes twelve channels, and
         // no frames follow.
         writeFile(f / "Data.bin", DataBinWriter(binChannels(kTwelve)).header().substr(0, 40));
       },
       "Data.bin: the channel table runs past the end of the file"},
      // UTF-8 under a windows-1251 declaration: "И" holds a byte that the
      // code page cannot decode, "Пётр" decodes into other letters.
      {"utf-8 that windows-1251 cannot decode",
       [](const std::filesystem::path& f) {
         writeFile(f / "DATA.xml", patientXml(250).patient("NAME", "Иванов Иван").text());
         writeFile(f / "Data.bin", DataBinWriter(binChannels({"I"})).frames(2500));
       },
       "DATA.xml: OBJECT/DATA/NAME is written in UTF-8, the document declares windows-1251"},
      {"utf-8 that windows-1251 misreads",
       [](const std::filesystem::path& f) {
         // Every byte of this name has some letter in windows-1251, so decoding alone raises no
         // error; the UTF-8 has to be recognised as such.
         writeFile(f / "DATA.xml", DataXmlWriter().objectId("42").patient("NAME", "Петров Пётр").text());
         writeFile(f / "Data.bin", DataBinWriter(binChannels({"I"})).frames(2500));
       },
       "DATA.xml: OBJECT/DATA/NAME is written in UTF-8, the document declares windows-1251"},
      {"a byte windows-1251 has no letter for",
       [](const std::filesystem::path& f) {
         std::string bytes = plat::toCp1251(patientXml(250).patient("NAME", "Ив#").text());
         // The placeholder is swapped after the conversion, since no character converts to 0x98.
         // The first # in the text must be the one in the name.
         bytes[bytes.find('#')] = '\x98';
         writeFile(f / "DATA.xml", bytes);
         writeFile(f / "Data.bin", DataBinWriter(binChannels({"I"})).frames(2500));
       },
       "DATA.xml: input conversion failed due to input error"},
      {"object id beyond 32 bits",
       [](const std::filesystem::path& f) {
         // 99999999999 is above 4294967295, the largest number that 32 bits hold.
         DataXmlWriter().objectId("99999999999").patient("NAME", "Петров П П").write(f / "DATA.xml");
         writeFile(f / "Data.bin", DataBinWriter(binChannels({"I"})).frames(2500));
       },
       "OBJECT/ID: the object id is not a number of 32 bits: 99999999999"},
      {"no frame of twelve channels",
       [](const std::filesystem::path& f) {
         patientXml(250).write(f / "DATA.xml");
         // Unlike the truncated case the channel table is whole here; what is short is the signal,
         // 0 frames against 5 x 250 = 1250.
         writeFile(f / "Data.bin", DataBinWriter(binChannels(kTwelve)).frames(0));
       },
       "Data.bin: 0 frames, under the 1250 of the 5-second record at 250 per second"},
  };
  for (const Case& c : cases) {
    const auto folder = dir / c.name;
    if (c.make) {
      std::filesystem::create_directories(folder);
      c.make(folder);
    }
    std::string out;
    // The quotes are needed because the case names, and so the folders, contain spaces.
    EXPECT_EQ(run("folder \"" + folder.string() + "\"", &out), 1) << c.name << ": " << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.name << ": " << out;
    EXPECT_EQ(out.find('{'), std::string::npos) << c.name << ": " << out;
    // One line: no library prints messages of its own beside it.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.name << ": " << out;
  }
  std::string out;
  // A wrong call exits with 2, a folder that cannot be read with 1, so scripts can tell them
  // apart.
  EXPECT_EQ(run("folder", &out), 2);
  EXPECT_NE(out.find("usage"), std::string::npos) << out;
  // Zero samples is a valid request: the lead stays in the output with an empty array.
  ASSERT_EQ(run("folder --samples 0 " + good.string(), &out), 0) << out;
  const json j = json::parse(out);
  EXPECT_EQ(j["ecg"]["channels"], 1);
  EXPECT_TRUE(j["ecg"]["leads"][0]["first"].empty());
}
