// fuzz_seeds: writes the seed corpus of the fuzz targets.
//   fuzz_seeds SHARED_DATA SOURCE_DIR OUT_DIR
// OUT_DIR/edf_reader: the shared EDF recordings cut to their first data
//   record, and made-up files of the lead layouts the reader tells apart
//   (Windows-1251 labels in three lead groups, a duplicate lead, an unknown
//   lead, six leads in two groups, a 400-Hz recording, an annotation signal
//   after the ECG and one ahead of it, three lead groups of two signals and
//   of one, an annotation signal of 99,999,999 samples a record beside an
//   ECG signal of 60,000 records, the largest data a header can announce
//   to the reader's size checks).
// OUT_DIR/request_parse: list requests of those files as the server sends
//   them, items given as JSON objects, and an item nested 100,000 deep.
// OUT_DIR/edf_reader.whole, OUT_DIR/request_parse.whole: inputs too large
//   to be mutated without slowing the target down (libFuzzer's longest
//   input follows its largest seed), which scripts/fuzz runs once, whole,
//   before fuzzing: a header whose sizes multiply past 64 bits (2^26
//   records of 2^26 samples for 2,048 signals, 524,544 bytes), alone and in
//   a list request.
// OUT_DIR/sql_script: the schema scripts of SOURCE_DIR/core/sql and short
//   scripts of the splitter's cases.
// OUT_DIR/rich_text: RTF documents of our writer, foreign and broken ones,
//   and characters no XML document holds (\u-1, \u1, \'01, \u65534).
// OUT_DIR/request_frames: frame streams of requests of every operation,
//   Base64 fields in lines and not Base64, zero and negative counts, a
//   frame cut short and one above the limit; conclusions the store refuses
//   (control characters, U+FFFE, none; a control character in an expert's
//   id or a Holter expert's name) and look-ups of a study and a patient that
//   do not exist.
// A missing shared data folder leaves out only the seeds made from it.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "tools/support/EdfBuilder.h"
#include "tools/support/EngineRequests.h"

namespace fs = std::filesystem;
using testsupport::EdfRecipe;
using testsupport::EdfSignal;

namespace {

void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  plat::writeFileAtomic(dir / name, bytes);
}

// The file with its first data record only (the header's record count set
// to 1); the file as it is when its header cannot be read.
std::string firstRecord(const std::string& edf) {
  if (edf.size() < 256) return edf;
  const std::size_t ns = std::stoul(edf.substr(252, 4));
  const std::size_t header = 256 + 256 * ns;
  if (edf.size() < header) return edf;
  std::size_t recordBytes = 0;
  for (std::size_t i = 0; i < ns; ++i) recordBytes += 2 * std::stoul(edf.substr(testsupport::edfSamplesAt(ns, i), 8));
  std::string cut = edf.substr(0, std::min(edf.size(), header + recordBytes));
  testsupport::patchEdf(cut, 236, 8, "1");
  return cut;
}

EdfSignal signal(const std::string& label, int rate, int seconds) {
  EdfSignal g;
  g.label = label;
  g.samplesPerRecord = rate;
  for (int i = 0; i < rate * seconds; ++i) g.samples.push_back(static_cast<std::int16_t>((i * 37) % 2001 - 1000));
  return g;
}

std::vector<std::pair<std::string, std::string>> madeUpRecordings() {
  const std::vector<std::string>& leads = enginetest::standardLeads();
  std::vector<std::pair<std::string, std::string>> out;
  auto add = [&](const std::string& name, EdfRecipe r) { out.emplace_back(name, testsupport::buildEdf(r)); };

  EdfRecipe cyrillic;  // 12 leads in three groups of four, labels "ЭКГ I" .. "ЭКГ V6" in Windows-1251
  cyrillic.records = 2;
  cyrillic.recording = "G1(I,II,III,aVR) G2(aVL,aVF,V1,V2) G3(V3,V4,V5,V6)";
  for (const std::string& l : leads) cyrillic.signals.push_back(signal(plat::toCp1251("ЭКГ " + l), 100, 2));
  add("cyrillic-three-groups.edf", cyrillic);

  EdfRecipe duplicate;  // "ECG I" twice
  duplicate.records = 2;
  for (const std::string& l : {"I", "I", "II", "III"})
    duplicate.signals.push_back(signal("ECG " + std::string(l), 100, 2));
  add("duplicate-lead.edf", duplicate);

  EdfRecipe unknown;  // a lead the reader does not know
  unknown.records = 2;
  for (const std::string& l : {"I", "II", "V7"})
    unknown.signals.push_back(signal("ECG " + std::string(l) + "-Ref", 100, 2));
  add("unknown-lead.edf", unknown);

  EdfRecipe six;  // six leads in two groups of three
  six.records = 2;
  six.recording = "G1(I,II,III) G2(aVR,aVL,aVF)";
  for (int l = 0; l < 6; ++l) six.signals.push_back(signal("ECG " + leads[l] + "-Ref", 100, 2));
  add("six-leads-two-groups.edf", six);

  EdfRecipe rate400;  // converted to 500 per second by the server build
  rate400.records = 1;
  for (int l = 0; l < 3; ++l) rate400.signals.push_back(signal("ECG " + leads[l] + "-Ref", 400, 1));
  add("rate-400.edf", rate400);

  EdfRecipe annotated;  // an EDF+ annotation signal beside the ECG
  annotated.records = 1;
  annotated.reserved = "EDF+C";
  annotated.signals.push_back(signal("ECG II-Ref", 100, 1));
  EdfSignal notes = signal("EDF Annotations", 30, 1);
  notes.dimension = "";
  annotated.signals.push_back(notes);
  add("annotation-signal.edf", annotated);

  // The annotation signal ahead of the ECG signals, of another rate.
  EdfRecipe annotationFirst;
  annotationFirst.records = 2;
  annotationFirst.reserved = "EDF+C";
  annotationFirst.signals.push_back(notes);
  for (int l = 0; l < 3; ++l) annotationFirst.signals.push_back(signal("ECG " + leads[l] + "-Ref", 100, 2));
  add("annotation-signal-first.edf", annotationFirst);

  // The header alone, announcing 60,000 one-second records of one sample
  // of an ECG signal and 99,999,999 of an annotation signal: 12 * 10^12
  // bytes of data.
  EdfRecipe largest;
  largest.reserved = "EDF+C";
  largest.signals = {signal("ECG II-Ref", 0, 0), notes};
  largest.signals[1].samplesPerRecord = 0;
  std::string header = testsupport::buildEdf(largest);
  testsupport::patchEdf(header, 236, 8, "60000");
  testsupport::patchEdf(header, testsupport::edfSamplesAt(2, 0), 8, "1");
  testsupport::patchEdf(header, testsupport::edfSamplesAt(2, 1), 8, "99999999");
  out.emplace_back("largest-data.edf", header);

  // More lead groups than ECG signals: a group of no signal.
  EdfRecipe groupsOfTwo;
  groupsOfTwo.recording = "G1(a)G2(b)G3(c)";
  for (const char* l : {"II", "V5"}) groupsOfTwo.signals.push_back(signal("ECG " + std::string(l) + "-Ref", 100, 1));
  add("three-groups-two-signals.edf", groupsOfTwo);
  EdfRecipe groupsOfOne;
  groupsOfOne.recording = "G3( G2( G1(";
  groupsOfOne.signals.push_back(signal("ECG II-Ref", 100, 1));
  add("three-groups-one-signal.edf", groupsOfOne);
  return out;
}

// The header alone, announcing 2^26 records of 2^26 samples for each of
// 2,048 signals: twice their product is 2^64, which wraps to 0.
std::string wrappingSizes() {
  EdfRecipe wrapping;
  constexpr std::size_t kWrappingSignals = 2048;
  for (std::size_t l = 0; l < kWrappingSignals; ++l) wrapping.signals.push_back(signal("ECG I-Ref", 0, 0));
  std::string header = testsupport::buildEdf(wrapping);
  testsupport::patchEdf(header, 236, 8, "67108864");
  for (std::size_t i = 0; i < kWrappingSignals; ++i)
    testsupport::patchEdf(header, testsupport::edfSamplesAt(kWrappingSignals, i), 8, "67108864");
  return header;
}

std::string nestedItem(int depth) {
  return "{\"ItemsCount\":\"1\",\"Item0\":" + std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']') + "}";
}

int run(const fs::path& shared, const fs::path& source, const fs::path& out) {
  const fs::path edfDir = out / "edf_reader", requestDir = out / "request_parse", sqlDir = out / "sql_script";
  std::vector<std::pair<std::string, std::string>> recordings = madeUpRecordings();
  for (const char* sub : {"edf", "wfdb"}) {
    const fs::path dir = shared / sub;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".edf")
        recordings.emplace_back(e.path().filename().string(), firstRecord(plat::readFileBytes(e.path())));
  }
  for (const auto& [name, bytes] : recordings) put(edfDir, name, bytes);

  // Requests: one per recording (alone, and after the made-up six-lead one
  // as its previous ECG), items as objects, and the failure forms.
  const std::string previous = enginetest::item(recordings[3].second, "02.04.2021 09:00:00", 1);
  for (const auto& [name, bytes] : recordings) {
    put(requestDir, name + ".json", enginetest::listRequest({enginetest::item(bytes)}, "/tmp"));
    put(requestDir, name + "-pair.json",
        enginetest::listRequest({previous, enginetest::item(bytes, "03.04.2021 10:20:30", 2)}));
  }
  nlohmann::json asObject;
  asObject["ItemsCount"] = 1;
  asObject["Item0"] = enginetest::itemJson(recordings[0].second);
  put(requestDir, "item-as-object.json", asObject.dump());
  put(requestDir, "no-items.json", "{\"ItemsCount\":\"0\"}");
  put(requestDir, "count-beyond-items.json", "{\"ItemsCount\":\"3\",\"Item0\":\"{}\"}");
  put(requestDir, "not-an-object.json", "[1,2,3]");
  put(requestDir, "nested-item.json", nestedItem(100000));

  // Run once, whole.
  const std::string wrapping = wrappingSizes();
  put(out / "edf_reader.whole", "sizes-wrapping.edf", wrapping);
  put(out / "request_parse.whole", "sizes-wrapping.edf.json",
      enginetest::listRequest({enginetest::item(wrapping)}, "/tmp"));

  // SQL scripts.
  const fs::path sql = source / "core" / "sql";
  if (fs::is_directory(sql))
    for (const auto& e : fs::directory_iterator(sql))
      if (e.path().extension() == ".sql") put(sqlDir, e.path().filename().string(), plat::readFileBytes(e.path()));
  put(sqlDir, "set-term.sql", "SET TERM ^ ;\nCREATE PROCEDURE P AS BEGIN EXIT; END^\nSET TERM ; ^\nCOMMIT;\n-- done\n");
  put(sqlDir, "literals.sql", "INSERT INTO T VALUES ('it''s; not the end', \"A;B\"); /* c; */ SELECT 1 FROM X -- ;\n;");
  put(sqlDir, "unclosed.sql", "SELECT 'open; literal");
  put(sqlDir, "set-term-without-terminator.sql", "SET TERM\nSELECT 1;");

  // RTF documents: our own writer's, foreign forms, broken ones.
  const fs::path rtfDir = out / "rich_text";
  put(rtfDir, "written.rtf",
      "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1\n{\\fonttbl{\\f0\\fnil\\fcharset204 Times New Roman;}}\n"
      "{\\colortbl\\red0\\green0\\blue0;\\red128\\green0\\blue0;}\n\\pard\\qc\\li360 {\\f0\\fs24\\b\\cf1 "
      "\\'c2\\'f0\\'e0\\'f7 \\u945?}\\par\n\\trowd\\trgaph60\\cellx2000\\cellx3200\n\\pard\\intbl {a}\\cell\n"
      "\\pard\\intbl {b}\\cell\n\\row\n\\pard\n}");
  put(rtfDir, "foreign.rtf",
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset204{\\*\\panose 0}Times;}}"
      "{\\*\\generator W;}\\f1\\'d2\\f0 caf\\'e9\\uc2\\u1071\\'3f\\'3f\\line x\\tab y{\\pict\\pngblip 89}\\par}");
  put(rtfDir, "unbalanced.rtf", "{\\rtf1 {\\b open");
  put(rtfDir, "after-the-end.rtf", "{\\rtf1 abc}{\\b x}");
  put(rtfDir, "short-hex.rtf", "{\\rtf1 {a\\'3}b}");
  // Characters no XML document holds, which the conclusion store refuses.
  put(rtfDir, "u-minus-1.rtf", "{\\rtf1 \\'d0\\'e8\\'f2\\'ec \\u-1?}");
  put(rtfDir, "u-1.rtf", "{\\rtf1 a\\u1?b}");
  put(rtfDir, "hex-01.rtf", "{\\rtf1 a\\'01b}");
  put(rtfDir, "u-65534.rtf", "{\\rtf1 a\\u65534?b\\u-2?}");
  put(rtfDir, "bold-word.rtf",
      "{\\rtf1\\ansi\\ansicpg1251 \\'d0\\'e8\\'f2\\'ec {\\b \\'ed\\'ee\\'f0\\'ec\\'e0}, 70\\par}");
  put(rtfDir, "no-text.rtf", "{\\rtf1\\ansi {\\b }\\par}");

  // Frame streams of the TCP protocol.
  const fs::path framesDir = out / "request_frames";
  const auto frame = [](const std::string& payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string f{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
                  static_cast<char>(n >> 24)};
    return f + payload;
  };
  const std::string b = "\"dA==\"";  // Base64 of "t"
  // A conclusion of the Base64 text and expert name.
  const auto store = [&](const std::string& type, const std::string& diagnosys, const std::string& name) {
    return "{\"Type\": \"" + type + "\", \"MeasurementID\": 1, \"Diagnosys\": \"" + diagnosys +
           "\", \"ExpertName\": \"" + name + "\", \"ExpertSignature\": " + b + ", \"ExpertID\": " + b + "}";
  };
  const std::vector<std::string> requests = {
      "{\"Type\": \"Check\", \"Code\": 7}",
      "{\"Type\": \"Initialize\"}",
      "{\"Type\": \"GetPatientIDsList\", \"str\": " + b + "}",
      "{\"Type\": \"UpdatePatientFolder\", \"PatientFolder\": " + b +
          ", \"UpdateFiles\": true, \"UpdateSubFolders\": false}",
      "{\"Type\": \"ProcessMeasurementFolder\", \"MeasurementFolder\": \"L3RtcA==\"}",
      "{\"Type\": \"SetMeasurementHolterDiagnosys\", \"MeasurementID\": 1, \"Diagnosys\": \"L2V0Yy9wYXNzd2Q=\", "
      "\"ExpertName\": " +
          b + ", \"ExpertSignature\": " + b + "}",
      "{\"Type\": \"CheckCreateMeasurement\", \"ObjectID\": 1, \"MeasurementType\": 1, \"MeasurementTimeID\": 4.5e4, "
      "\"MeasurementFormat\": 1}",
      "{\"Type\": \"ProcessMeasurementFragment\", \"MeasurementID\": 1, \"MeasurementFragment\": \"AAEC\"}",
      "{\"Type\": \"GetPatientInfo\", \"MeasurementID\": 2147483647}",
      "{\"Type\": \"SetMeasurementDiagnosys1\", \"MeasurementID\": 1, \"Diagnosys\": \"!!!!\", \"ExpertName\": " + b +
          ", \"ExpertSignature\": " + b + ", \"ExpertID\": " + b + "}",
      // A text in lines of 76 characters, as peers write them.
      "{\"Type\": \"GetPatientIDsList\", \"str\": "
      "\"0JjQstCw0L3QvtCyINCY0LLQsNC9INCY0LLQsNC90L7QstC40Ycg0LjQtyDQnNC+0YHQutCy0Yss\\r\\n"
      "INGD0LvQuNGG0LAg0JvQtdC90LjQvdCw\"}",
      "{\"Type\": \"ProcessRequest\", \"Request\": \"dA==dA==\"}",
      // Conclusions the store refuses: control characters (a vertical tab,
      // RTF \\u1), U+FFFE, nothing; and look-ups of a study that is none.
      store("SetMeasurementDiagnosys1", "0KDQuNGC0Lwg0YHQuNC90YPRgdC+0LLRi9C5", "dAt0"),
      store("SetMeasurementDiagnosys1", "dAt0", "dA=="),
      store("SetMeasurementDiagnosys", "e1xydGYxIGFcdTE/Yn0=", "dA=="),
      store("SetMeasurementDiagnosys", "dO+/vg==", "dA=="),
      store("SetMeasurementDiagnosys1", "", "dA=="),
      // An expert's id and a Holter expert's name with a vertical tab.
      "{\"Type\": \"SetMeasurementDiagnosys1\", \"MeasurementID\": 1, \"Diagnosys\": " + b + ", \"ExpertName\": " + b +
          ", \"ExpertSignature\": " + b + ", \"ExpertID\": \"RQs3\"}",
      "{\"Type\": \"SetMeasurementHolterDiagnosys\", \"MeasurementID\": 1, \"Diagnosys\": \"L3RtcC9wLnppcA==\", "
      "\"ExpertName\": \"0JjQstCw0L3QvtCyC9CY\", \"ExpertSignature\": " +
          b + "}",
      "{\"Type\": \"GetMeasurementInfo\", \"MeasurementID\": 999, \"Version\": 1}",
      "{\"Type\": \"UpdatePatientFolder\", \"PatientFolder\": \"REFUQS9PYmplY3RzLzk5OTk5\", \"UpdateFiles\": true, "
      "\"UpdateSubFolders\": true}",
  };
  std::string all;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    put(framesDir, "request-" + std::to_string(i) + ".bin", frame(requests[i]));
    all += frame(requests[i]);
  }
  put(framesDir, "all-then-close.bin", all + frame("") + std::string("\xFF\xFF\xFF\xFF", 4));
  put(framesDir, "cut-short.bin", frame("{\"Type\": \"Check\", \"Code\": 1}").substr(0, 12));
  put(framesDir, "above-limit.bin", std::string("\x00\x00\x02\x00", 4) + "{}");
  put(framesDir, "not-utf8.bin", frame("{\"Type\": \"\xC3\x28\"}"));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fuzz_seeds SHARED_DATA SOURCE_DIR OUT_DIR\n");
    return 2;
  }
  try {
    return run(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
    return 1;
  }
}
