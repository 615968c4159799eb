// The engine library as its hosts use it: loaded with dlopen by a C++ host
// that calls ProcessListECGMS with the request's length before its first
// byte and reads result.json, and loaded by a real JVM through the Java
// class com.qxw.processor.ecg.TEcgEngine (run with -Xcheck:jni).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "core/Base64.h"
#include "platform/Cp1251.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EdfBuilder.h"
#include "tools/support/EngineRequests.h"
#include "tools/support/SyntheticEcg.h"

using namespace testsupport;
using enginetest::ecgEdf;
using enginetest::item;
using enginetest::itemJson;
using enginetest::listRequest;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

std::filesystem::path libraryPath() { return binaryDir() / "lib" / "libEcgEngine.so"; }

using ProcessListECGMSFn = std::int32_t (*)(std::int32_t, std::int32_t, const std::uint8_t*);

struct Library {
  void* handle = nullptr;
  ProcessListECGMSFn process = nullptr;
  Library() {
    handle = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) process = reinterpret_cast<ProcessListECGMSFn>(dlsym(handle, "ProcessListECGMS"));
  }
  ~Library() {
    if (handle != nullptr) dlclose(handle);
  }
  // The caller's counted byte array: the length, the request, then bytes
  // that are not part of it.
  std::int32_t call(const std::string& request, const std::string& after = "<not part of the request>") const {
    std::string buffer(4, '\0');
    const auto n = static_cast<std::uint32_t>(request.size());
    std::memcpy(buffer.data(), &n, 4);
    buffer += request + after;
    return process(0, 0, reinterpret_cast<const std::uint8_t*>(buffer.data() + 4));
  }
};

const Library& library() {
  static const Library lib;
  return lib;
}

// A 10-s 12-lead ECG of regular beats at 500 Hz (the synthetic samples are in
// 0.01 mV, the EDF digits in uV).
std::string twelveLeadEdf(const std::string& day = "03.04.21") {
  testsupport::SyntheticEcgShape shape;
  shape.rate = 500;
  static const testsupport::SyntheticEcg ecg = testsupport::makeSyntheticEcg(shape);
  auto sample = [](int lead, int i) {
    return static_cast<std::int16_t>(10 *
                                     ecg.channels[static_cast<std::size_t>(lead - 1)][static_cast<std::size_t>(i)]);
  };
  return ecgEdf(12, 500, 10, sample, "X F 02-May-1951 X", day + " 10.20.30");
}

// A folder for one request, and the host's current folder kept as it was.
struct Request : ::testing::Test {
  TempDir dir;
  std::filesystem::path before;
  void SetUp() override {
    ASSERT_NE(library().process, nullptr) << "cannot load " << libraryPath() << ": " << dlerror();
    before = std::filesystem::current_path();
    std::filesystem::create_directories(dir / "us");  // a reference folder without tables
  }
  void TearDown() override { std::filesystem::current_path(before); }
  std::string result() const { return readFile(dir / "result.json"); }
  std::string run(const std::vector<std::string>& items) {
    EXPECT_EQ(library().call(listRequest(items, dir.path().string())), 0);
    EXPECT_EQ(std::filesystem::current_path(), before);  // the host's folder is never changed
    return result();
  }
};

} // namespace

TEST(EngineLibrary, ExportsOnlyItsEntryPoints) {
  std::string out;
  ASSERT_EQ(runCommand("nm -D --defined-only " + libraryPath().string(), &out), 0);
  std::set<std::string> exported;
  std::istringstream in(out);
  std::string address, kind, name;
  while (in >> address >> kind >> name) exported.insert(name);
  const std::set<std::string> expected{"JNI_OnLoad",
                                       "JNI_OnUnload",
                                       "Java_com_qxw_processor_ecg_TEcgEngine_getVersion",
                                       "Java_com_qxw_processor_ecg_TEcgEngine_summ",
                                       "Java_com_qxw_processor_ecg_TEcgEngine_Initialize",
                                       "Java_com_qxw_processor_ecg_TEcgEngine_Finalize",
                                       "Java_com_qxw_processor_ecg_TEcgEngine_ProcessShortECG",
                                       "Java_com_qxw_processor_ecg_TEcgEngine_ProcessListECG",
                                       "ProcessListECGMS"};
  EXPECT_EQ(exported, expected);
}

TEST_F(Request, OneItemGivesTheResultDocumentInTheNamedFolder) {
  const std::string text = run({item(twelveLeadEdf())});
  const ojson d = ojson::parse(text);
  EXPECT_EQ(enginetest::memberNames(d), enginetest::membersAlone());
  EXPECT_EQ(d["anamnesis"]["gender"], "0");
  EXPECT_EQ(d["anamnesis"]["age"], "69");
  EXPECT_EQ(d["anamnesis"]["clientType"], "1");
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
}

TEST_F(Request, ExactlyTheCountedBytesAreRead) {
  const std::string request = listRequest({item(twelveLeadEdf())}, dir.path().string());
  ASSERT_EQ(request.back(), '}');
  // The bytes after the request would make it unreadable if they were read.
  EXPECT_EQ(library().call(request, "}}} trailing bytes"), 0);
  EXPECT_EQ(result().front(), '{');
  // One byte fewer: the closing brace is missing, so the request cannot be read;
  // the folder is unknown, so the failure goes to the host's current folder.
  std::filesystem::current_path(dir.path());
  std::filesystem::remove(dir / "result.json");
  EXPECT_EQ(library().call(request.substr(0, request.size() - 1), "}"), 1);
  EXPECT_EQ(result(), "ERROR processing list ECG");
}

TEST_F(Request, ListOfThreeComparesTheNewestWithTheOneBefore) {
  const std::string text = run({item(twelveLeadEdf("01.03.21"), "01.03.2021 10:20:30", 1),
                                item(twelveLeadEdf("02.03.21"), "02.03.2021 10:20:30", 2),
                                item(twelveLeadEdf("05.03.21"), "05.03.2021 10:20:30", 3)});
  const ojson d = ojson::parse(text);
  EXPECT_EQ(enginetest::memberNames(d), enginetest::membersWithPrevious());
  EXPECT_EQ(d["dynamicDecision"]["ecgheader"]["num"], "2");
  EXPECT_EQ(d["dynamicDecision"]["ecgheader"]["date"], "02.03.2021");
  // Without reference tables every ECG is refused: the pair was not
  // compared, and its dynamic recommendation is the refusal, not "no change".
  EXPECT_EQ(d["dynamicRec"]["code"], "0");
  EXPECT_EQ(d["dynamicRec"]["text"], "Отказ ");
}

TEST_F(Request, TwentyOneItemsAreAnalysed) {
  std::vector<std::string> items;
  for (int i = 0; i < 21; ++i) items.push_back(item(twelveLeadEdf(), "03.04.2021 10:20:30", i + 1));
  const ojson d = ojson::parse(run(items));
  EXPECT_EQ(d["dynamicDecision"]["ecgheader"]["num"], "20");
}

TEST_F(Request, FailuresGiveTheirReplies) {
  json noData = itemJson(twelveLeadEdf());
  noData.erase("Data");
  json badDate = itemJson(twelveLeadEdf(), "2021-04-03");
  const auto without = [](const char* key) {
    json j = itemJson(twelveLeadEdf());
    j.erase(key);
    return j.dump();
  };
  struct Case {
    const char* name;
    std::string request;
    const char* reply;
  };
  const std::string good = item(twelveLeadEdf());
  const std::string folder = dir.path().string();
  // Two signals in three lead groups: a group of no signal.
  std::string threeGroups = ecgEdf(2, 500, 10);
  patchEdf(threeGroups, 88, 80, "G1(a)G2(b)G3(c)");
  const Case cases[] = {
      {"more lead groups than signals", listRequest({item(threeGroups)}, folder), "ERROR Processing List ECG"},
      {"no items", listRequest({}, folder), "ERROR Processing List ECG"},
      {"broken EDF", listRequest({item("not an EDF recording")}, folder), "ERROR Processing List ECG"},
      {"broken previous EDF", listRequest({item("broken"), good}, folder), "ERROR Processing List ECG"},
      {"item without Data", listRequest({noData.dump()}, folder),
       "ERROR Processing List ECG: \"Item0\" has no \"Data\""},
      {"previous item without Data", listRequest({noData.dump(), good}, folder),
       "ERROR Processing List ECG: \"Item0\" has no \"Data\""},
      {"current item without Description", listRequest({good, without("Description")}, folder),
       "ERROR Processing List ECG: \"Item1\" has no \"Description\""},
      {"current item without PrintFrom", listRequest({without("PrintFrom")}, folder),
       "ERROR Processing List ECG: \"Item0\" has no \"PrintFrom\""},
      {"current item without Type", listRequest({without("Type")}, folder),
       "ERROR Processing List ECG: \"Item0\" has no \"Type\""},
      {"earlier item without InputDateTime", listRequest({without("InputDateTime"), good}, folder),
       "ERROR processing list ECG: \"Item0\" has no \"InputDateTime\""},
      {"bad InputDateTime", listRequest({good, badDate.dump()}, folder), "ERROR processing list ECG"},
      {"item not JSON", listRequest({"{\"Data\":"}, folder), "ERROR processing list ECG"},
      {"no ItemsCount", json{{"CurrentDir", folder}, {"Item0", good}}.dump(),
       "ERROR processing list ECG: the request has no \"ItemsCount\""},
      {"negative ItemsCount", json{{"CurrentDir", folder}, {"ItemsCount", "-1"}}.dump(), "ERROR processing list ECG"},
      {"ItemsCount not a number", json{{"CurrentDir", folder}, {"ItemsCount", "2x"}}.dump(),
       "ERROR processing list ECG"},
      {"named item missing", json{{"CurrentDir", folder}, {"ItemsCount", 2}, {"Item0", good}}.dump(),
       "ERROR processing list ECG: the request has no \"Item1\""},
  };
  for (const Case& c : cases) {
    writeFile(dir / "result.json", "an earlier result");
    EXPECT_EQ(library().call(c.request), 0) << c.name;
    EXPECT_EQ(result(), c.reply) << c.name;
  }
  // A number as ItemsCount is read as its text.
  writeFile(dir / "result.json", "");
  EXPECT_EQ(library().call(json{{"CurrentDir", folder}, {"ItemsCount", 1}, {"Item0", good}}.dump()), 0);
  EXPECT_EQ(result().front(), '{');
  // Without the reference tables no ECG is answered as if it had no finding:
  // the failure names the folder that is missing.
  std::filesystem::remove_all(dir / "us");
  EXPECT_EQ(library().call(listRequest({good}, folder)), 0);
  EXPECT_EQ(result(),
            "ERROR processing list ECG: the reference tables folder \"" + (dir / "us").string() + "\" does not exist");
}

TEST_F(Request, RequestWithoutAUsableFolderAnswersInTheHostsFolder) {
  TempDir host;
  std::filesystem::current_path(host.path());
  for (const std::string& request : {std::string("not JSON"), listRequest({item(twelveLeadEdf())}),
                                     listRequest({item(twelveLeadEdf())}, (dir / "missing").string()), std::string()}) {
    writeFile(host / "result.json", "an earlier result");
    EXPECT_EQ(library().call(request), 1);
    EXPECT_EQ(readFile(host / "result.json"), "ERROR processing list ECG");
    EXPECT_EQ(std::filesystem::current_path(), host.path());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(Request, RelativeFolderCountsFromTheHostsFolder) {
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directories(dir / "sub" / "us");  // a reference folder without tables
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(library().call(listRequest({item(twelveLeadEdf())}, "sub")), 0);
  EXPECT_EQ(readFile(dir / "sub" / "result.json").front(), '{');
  EXPECT_EQ(std::filesystem::current_path(), dir.path());
}

TEST_F(Request, ConcurrentCallersAreServedOneAfterTheOther) {
  TempDir other;
  std::filesystem::create_directories(other / "us");  // a reference folder without tables
  const std::string a = listRequest({item(twelveLeadEdf())}, dir.path().string());
  json bItem = itemJson(ecgEdf(12, 500, 10, enginetest::sine, "X M 05-Jun-1980 X"));
  const std::string b = listRequest({bItem.dump()}, other.path().string());
  std::int32_t ra = -9, rb = -9;
  std::thread t1([&] {
    for (int i = 0; i < 5; ++i) ra = library().call(a);
  });
  std::thread t2([&] {
    for (int i = 0; i < 5; ++i) rb = library().call(b);
  });
  t1.join();
  t2.join();
  EXPECT_EQ(ra, 0);
  EXPECT_EQ(rb, 0);
  EXPECT_EQ(json::parse(result())["anamnesis"]["gender"], "0");
  EXPECT_EQ(json::parse(readFile(other / "result.json"))["anamnesis"]["gender"], "1");
}

TEST_F(Request, EveryRecordingOfTheSharedDataAloneAndAsAList) {
  Q12_REQUIRE_SHARED_DATA();
  std::vector<std::string> items;
  for (const char* name :
       {"edf/ptb_s0010_1000hz_38s.edf", "edf/ptb_s0010_500hz_10s.edf", "edf/mitdb100_500hz_60s_w0.edf",
        "edf/mitdb100_500hz_60s_w1.edf", "edf/mitdb100_500hz_60s_w2.edf"}) {
    const std::string it = item(readFile(sharedFile(name)), "01.01.1999 00:00:00", static_cast<int>(items.size()) + 1);
    items.push_back(it);
    EXPECT_EQ(ojson::parse(run({it}))["abnormalityCodes"], "0") << name;
  }
  EXPECT_EQ(ojson::parse(run(items))["dynamicDecision"]["ecgheader"]["num"], "4");
}

// The comparison and the series conclusion with the default reference
// tables of an installation, on the real recordings: a list of three gives
// the three comparison objects, and a second patient's list analysed right
// after the first gives what it gives alone.
TEST_F(Request, ListsWithTheDefaultTablesAndTheirComparisons) {
  Q12_REQUIRE_SHARED_DATA();
  std::filesystem::copy(binaryDir() / "bin" / "US", dir / "us",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const auto list = [](std::initializer_list<const char*> names, const char* day) {
    std::vector<std::string> items;
    for (const char* name : names)
      items.push_back(
          item(readFile(sharedFile(name)), std::string(day) + " 10:00:00", static_cast<int>(items.size()) + 1));
    return items;
  };
  const auto mitdb =
      list({"edf/mitdb100_500hz_60s_w0.edf", "edf/mitdb100_500hz_60s_w1.edf", "edf/mitdb100_500hz_60s_w2.edf"},
           "01.01.1999");
  const auto ptb = list({"edf/ptb_s0010_500hz_10s.edf", "edf/ptb_s0010_1000hz_38s.edf"}, "02.02.2002");
  const ojson three = ojson::parse(run(mitdb));
  for (const char* key : {"dynamicDecision", "dynamicDecisionwithBaseECG", "dynamicDecisionwitSeriesECG", "dynamicRec"})
    EXPECT_TRUE(three.contains(key)) << key;
  EXPECT_EQ(three["dynamicDecision"]["ecgheader"]["num"], "2");
  EXPECT_EQ(three["dynamicDecisionwithBaseECG"]["ecgheader"]["num"], "1");  // the base: the first of the three
  EXPECT_FALSE(three["dynamicDecisionwitSeriesECG"]["recomendationComment"]["text"].get<std::string>().empty());
  EXPECT_NE(three["dynamicRec"]["text"], "Отказ ");

  const std::string ptbAlone = run(ptb);
  run(mitdb);
  EXPECT_EQ(run(ptb), ptbAlone);
  const std::string mitdbAlone = run(mitdb);
  run(ptb);
  EXPECT_EQ(run(mitdb), mitdbAlone);
}

// ---------------------------------------------------------------------------
// A real JVM.

namespace {

std::string decodeValue(const std::string& v) {
  const auto colon = v.find(':');
  return colon == std::string::npos ? v : q12::DecodeBase64Stream(v.substr(colon + 1));
}

} // namespace

TEST(EngineJni, JavaHostGetsTheRepliesAndExceptions) {
  const std::filesystem::path jdk = Q12_JDK_HOME;
  TempDir work;
  const std::filesystem::path classes = work / "classes";
  std::filesystem::create_directories(classes);
  const std::string javac = (jdk / "bin" / "javac").string();
  const std::string java = (jdk / "bin" / "java").string();
  std::string out;
  ASSERT_EQ(runCommand(javac + " -encoding UTF-8 -d " + classes.string() + " " +
                           (sourceDir() / "engine/java/com/qxw/processor/ecg/TEcgEngine.java").string() + " " +
                           (sourceDir() / "tests/engine_library/EngineJniCheck.java").string() + " 2>&1",
                       &out),
            0)
      << out;

  std::filesystem::create_directories(work / "us");  // a reference folder without tables
  writeFile(work / "item.json", item(twelveLeadEdf()));
  writeFile(work / "list.json", listRequest({item(twelveLeadEdf(), "01.04.2021 10:00:00", 1), item(twelveLeadEdf())}));
  writeFile(work / "empty.json", listRequest({}));
  writeFile(work / "broken.json", item("this is no EDF"));
  // 20 KB: an item nested 10,000 deep instead of a text.
  writeFile(work / "nested.json",
            "{\"ItemsCount\":\"1\",\"Item0\":" + std::string(10000, '[') + std::string(10000, ']') + "}");

  std::string runOut;
  // The JNI exports read the reference tables from the host's current folder.
  const int rc = runCommand("cd " + work.path().string() + " && " + Q12_JAVA_ENV + java +
                                " -Xcheck:jni -Djava.library.path=" + (binaryDir() / "lib").string() + " -cp " +
                                classes.string() + " EngineJniCheck " + work.path().string() + " 2>&1",
                            &runOut);
  ASSERT_EQ(rc, 0) << runOut;
  std::map<std::string, std::string> r;
  std::istringstream lines(runOut);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
    // -Xcheck:jni reports misuse as warnings on the same output.
    EXPECT_EQ(line.find("WARNING in native method"), std::string::npos) << line;
  }

  EXPECT_EQ(r["version"], "int:20220705");
  EXPECT_EQ(r["summMax"], "int:-2147483648");
  EXPECT_EQ(r["summNeg"], "int:-2");
  EXPECT_EQ(r["finalizeNone"], "ok");

  // Before Initialize: JSON replies.
  ASSERT_EQ(r["shortJson"].rfind("bytes:", 0), 0u) << r["shortJson"];
  EXPECT_EQ(ojson::parse(decodeValue(r["shortJson"]))["anamnesis"]["age"], "69");
  const ojson list = ojson::parse(decodeValue(r["listJson"]));
  EXPECT_EQ(list["dynamicDecision"]["ecgheader"]["num"], "1");
  EXPECT_EQ(r["listEmptyRequest"], "null");
  EXPECT_EQ(decodeValue(r["listNoItems"]), "ERROR Processing List ECG");
  EXPECT_EQ(decodeValue(r["listNested"]), "ERROR processing list ECG");

  // The error reply of a broken item: fixed XML with the message in Log.
  const std::string broken = decodeValue(r["shortBroken"]);
  const std::string prefix =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><ROOT><Items><I0><ID>1_2_3</ID><Value>0</Value>"
      "<Code>0</Code></I0>";
  EXPECT_EQ(broken.rfind(prefix, 0), 0u) << broken;
  EXPECT_NE(broken.find("<I7><ID>1_2_9</ID><Value>0</Value><Code>?</Code></I7>"), std::string::npos);
  EXPECT_NE(broken.find("<I11><ID>2_1_1_1</ID><Exists>0</Exists><Value>нет</Value><Code>at0002</Code></I11>"),
            std::string::npos);
  EXPECT_NE(broken.find("<I35><ID>999</ID><Value>0L7RiNC40LHQutCwINC+0LHRgNCw0LHQvtGC0LrQuCDQrdCa0JMuINCe0YLQutCw0Lcu"
                        "</Value></I35></Items><RRIntervals></RRIntervals><Log>"),
            std::string::npos);
  const auto logAt = broken.find("<Log>") + 5;
  const std::string log = q12::DecodeBase64Stream(broken.substr(logAt, broken.find("</Log>") - logAt));
  EXPECT_EQ(log.rfind("Error: ошибка обработки ЭКГ. Отказ. ERROR LoadECGDataVUVUZ ERROR edfimporthelper ", 0), 0u)
      << log;
  EXPECT_EQ(broken.substr(broken.size() - 13), "</Log></ROOT>");
  EXPECT_EQ(q12::DecodeBase64Stream("0L7RiNC40LHQutCwINC+0LHRgNCw0LHQvtGC0LrQuCDQrdCa0JMuINCe0YLQutCw0Lcu"),
            "ошибка обработки ЭКГ. Отказ.");
  EXPECT_NE(decodeValue(r["shortNull"]).find("<Log>"), std::string::npos);

  // Initialize: the exact exception text, then XML replies for the rest of the process.
  EXPECT_EQ(r["initNull"].rfind("exception:", 0), 0u);
  EXPECT_EQ(decodeValue(r["initNull"]), "Ошибка инициализации, no byte array given");
  EXPECT_EQ(r["init"], "ok");
  for (const char* name : {"shortXml", "listXml", "listXmlAfterFinalize"}) {
    const std::string xml = decodeValue(r[name]);
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><ComputerDiagnose1251 ", 0), 0u)
        << name << ": " << xml.substr(0, 200);
    const auto a = xml.find("bin.base64\">") + 12;
    const std::string t = xml.substr(a, xml.find("</ComputerDiagnose1251>") - a);
    EXPECT_NE(xml.find("<Diagnose1251 xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"bin.base64\">" + t +
                       "</Diagnose1251></ROOT>"),
              std::string::npos)
        << name;
    const std::string html = plat::fromCp1251(q12::DecodeBase64Stream(t));
    EXPECT_NE(html.find("Эл.ось "), std::string::npos) << name;
    EXPECT_NE(html.find("</body>"), std::string::npos) << name;
  }
  EXPECT_EQ(r["finalize"], "ok");
  // The host ended after an Initialize without Finalize: the engine object
  // it left was freed when the library was unloaded at exit, and the JVM
  // still ended cleanly (exit code 0 above).
  EXPECT_EQ(r["initAtEnd"], "ok");
}

// A later ECG in which an infarction has appeared (MIT-BIH record 100, then
// the PTB recording of an acute infarction) is urgent: the comparison's own
// recommendation says so, and the overall one is never less urgent than
// that of the same ECG alone.
TEST_F(Request, ANewInfarctionAgainstAnEarlierEcgIsUrgent) {
  Q12_REQUIRE_SHARED_DATA();
  std::filesystem::copy(binaryDir() / "bin" / "US", dir / "us",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const std::string earlier = item(readFile(sharedFile("edf/mitdb100_500hz_60s_w1.edf")), "01.01.1999 10:00:00", 1);
  const std::string later = item(readFile(sharedFile("edf/ptb_s0010_500hz_10s.edf")), "02.01.1999 10:00:00", 2);
  const ojson alone = ojson::parse(run({later}));
  const ojson pair = ojson::parse(run({earlier, later}));
  bool appeared = false;
  for (const auto& [key, value] : pair["dynamicDecision"]["abnormalities"].items())
    appeared =
        appeared || (value.is_string() && value.get<std::string>().find("появление Инфаркт") != std::string::npos);
  ASSERT_TRUE(appeared) << pair["dynamicDecision"].dump();
  EXPECT_EQ(alone["commonRec"]["code"], "7");
  EXPECT_EQ(pair["dynamicRec"]["code"], "7");
  EXPECT_EQ(pair["dynamicRec"]["text"], "СРОЧНО отправьте ЭКГ врачу-функционалисту");
  EXPECT_EQ(pair["dynamicDecision"]["cito"], "true");
  EXPECT_GE(std::stoi(pair["commonRec"]["code"].get<std::string>()),
            std::stoi(alone["commonRec"]["code"].get<std::string>()));
}

namespace {

// Noise of one kind on every lead, in uV: uniform white noise of +-a,
// Gaussian white noise of rms a, noise limited to a band (the sum of 40
// sines of random frequencies and phases in [lo, hi] Hz, scaled to a peak
// of a), mains hum of amplitude a alone, electrode pops on a flat line (a
// jump of 0.5 to 3 mV that decays in 50 ms, twelve per lead), or one noise
// on all leads alike.
enum class Noise { Uniform, Gaussian, Band, Mains, Pops, Common };
struct NoiseCase {
  const char* name;
  Noise kind;
  double a;
  int rate;
  double lo = 0, hi = 0;
};

std::vector<std::vector<double>> noiseChannels(const NoiseCase& c, int seconds) {
  const std::size_t n = static_cast<std::size_t>(c.rate) * static_cast<std::size_t>(seconds);
  std::vector<std::vector<double>> out(12, std::vector<double>(n, 0.0));
  for (int lead = 0; lead < 12; ++lead) {
    std::mt19937 random(static_cast<unsigned>(101 + (c.kind == Noise::Common ? 0 : lead)));
    std::uniform_real_distribution<double> uniform(-1, 1);
    std::normal_distribution<double> gauss(0, 1);
    auto& x = out[static_cast<std::size_t>(lead)];
    switch (c.kind) {
      case Noise::Uniform:
      case Noise::Common:
        for (double& v : x) v = c.a * uniform(random);
        break;
      case Noise::Gaussian:
        for (double& v : x) v = c.a * gauss(random);
        break;
      case Noise::Band: {
        std::uniform_real_distribution<double> frequency(c.lo, c.hi), phase(0, 2 * M_PI);
        for (int k = 0; k < 40; ++k) {
          const double f = frequency(random), p = phase(random);
          for (std::size_t i = 0; i < n; ++i) x[i] += std::sin(2 * M_PI * f * static_cast<double>(i) / c.rate + p);
        }
        double peak = 0;
        for (const double v : x) peak = std::max(peak, std::fabs(v));
        for (double& v : x) v *= c.a / peak;
        break;
      }
      case Noise::Mains:
        for (std::size_t i = 0; i < n; ++i)
          x[i] = c.a * std::sin(2 * M_PI * 50 * static_cast<double>(i) / c.rate + lead);
        break;
      case Noise::Pops: {
        std::uniform_int_distribution<std::size_t> at(0, n - 1);
        std::uniform_real_distribution<double> jump(500, 3000);
        for (int k = 0; k < 12; ++k) {
          const std::size_t t = at(random);
          const double j = (k % 2 == 0 ? 1 : -1) * jump(random);
          for (std::size_t i = t; i < n && i < t + static_cast<std::size_t>(c.rate); ++i)
            x[i] += j * std::exp(-static_cast<double>(i - t) / (0.05 * c.rate));
        }
        break;
      }
    }
  }
  return out;
}

} // namespace

// A record that is noise, of any kind and level, gets the refusal: no
// rhythm, no code, no urgency; its text is the refusal's. (Uniform white
// noise of +-0.3 mV was read as tachysystolic atrial fibrillation.)
TEST_F(Request, NoiseGetsTheRefusalNeverARhythm) {
  std::filesystem::copy(binaryDir() / "bin" / "US", dir / "us",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const NoiseCase cases[] = {
      {"white +-0.15 mV", Noise::Uniform, 150, 500},
      {"white +-0.3 mV", Noise::Uniform, 300, 500},
      {"white +-0.5 mV", Noise::Uniform, 500, 500},
      {"white +-0.7 mV", Noise::Uniform, 700, 500},
      {"white +-1 mV", Noise::Uniform, 1000, 500},
      {"white +-3 mV", Noise::Uniform, 3000, 500},
      {"white +-0.3 mV at 250 per second", Noise::Uniform, 300, 250},
      {"white +-0.5 mV at 1000 per second", Noise::Uniform, 500, 1000},
      {"Gaussian 0.2 mV", Noise::Gaussian, 200, 500},
      {"band 1-15 Hz, 0.5 mV", Noise::Band, 500, 500, 1, 15},
      {"band 5-15 Hz, 0.5 mV", Noise::Band, 500, 500, 5, 15},
      {"band 5-40 Hz, 0.3 mV", Noise::Band, 300, 500, 5, 40},
      {"band 10-40 Hz, 1 mV", Noise::Band, 1000, 500, 10, 40},
      {"band 15-100 Hz, 0.5 mV", Noise::Band, 500, 500, 15, 100},
      {"band 0.5-5 Hz, 0.5 mV", Noise::Band, 500, 500, 0.5, 5},
      {"band 1-5 Hz, 0.5 mV", Noise::Band, 500, 500, 1, 5},
      {"band 2-8 Hz, 0.5 mV", Noise::Band, 500, 500, 2, 8},
      {"band 3-10 Hz, 0.5 mV", Noise::Band, 500, 500, 3, 10},
      {"band 2-20 Hz, 0.5 mV at 1000 per second", Noise::Band, 500, 1000, 2, 20},
      {"mains 50 Hz, 0.5 mV, alone", Noise::Mains, 500, 500},
      {"electrode pops on a flat line", Noise::Pops, 0, 500},
      {"one white noise of +-0.3 mV on all leads", Noise::Common, 300, 500},
  };
  for (const NoiseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto channels = noiseChannels(c, 10);
    const std::string edf = ecgEdf(12, c.rate, 10, [&](int lead, int i) {
      return static_cast<std::int16_t>(
          std::lround(channels[static_cast<std::size_t>(lead - 1)][static_cast<std::size_t>(i)]));
    });
    const ojson d = ojson::parse(run({item(edf)}));
    EXPECT_EQ(d["shortComment"], "отказ");
    EXPECT_EQ(d["abnormalityCodes"], "0");
    EXPECT_EQ(d["commonRec"]["code"], "0");
    EXPECT_FALSE(d.contains("EKCodes"));
    for (const auto& [key, value] : d["decision"]["abnormalities"].items()) {
      if (key.rfind("abnormality", 0) != 0) continue;
      EXPECT_TRUE(value == "Мало нормальных комплексов, ЭКГ не подлежит анализу" ||
                  value.get<std::string>().rfind("Трудно разобраться с отв.", 0) == 0)
          << value;
    }
  }
}

namespace {

// A made-up ECG as clinics send them, of a known rhythm: complexes every
// `rr` seconds (varied by up to `jitter` of it in a fixed pattern), narrow
// with P waves or wide ventricular ones, with atrial fibrillation waves,
// scaled, with pacing spikes before the complexes.
struct ClinicEcg {
  const char* name;
  int rate;
  double rr;
  bool ventricular = false;
  double scale = 1, fibrillation = 0, jitter = 0.01, noise = 3;
  bool paced = false, sixLeadGroups = false;
  int heartRate = 0;  // the rate the record is to report (0: not checked)
};

std::vector<std::vector<int>> clinicChannels(const ClinicEcg& c) {
  static constexpr double kPattern[] = {0.0, 0.7, -0.4, 1.0, -0.9, 0.3, -1.0, 0.5, -0.2};
  RhythmEcgShape shape;
  shape.rate = c.rate;
  shape.fibrillation = c.fibrillation;
  shape.noiseRms = c.noise;
  int k = 0;
  for (double t = 0.4; t < 9.5; t += c.rr * (1 + c.jitter * kPattern[k++ % 9])) {
    shape.qrs.push_back({t, c.ventricular});
    if (!c.ventricular && c.fibrillation == 0) shape.p.push_back({t - 0.16});
  }
  std::vector<std::vector<int>> channels = makeRhythmEcg(shape);
  for (auto& lead : channels)
    for (int& v : lead) v = static_cast<int>(std::lround(c.scale * v));
  if (c.paced)
    for (const auto& q : shape.qrs)
      for (auto& lead : channels) lead[static_cast<std::size_t>(std::lround((q.onset - 0.002) * c.rate))] += 300;
  return channels;
}

} // namespace

// Made-up ECGs of the kinds clinics send are analysed, none refused as
// noise: a ventricular tachycardia, whose wide complexes fill their cycles
// so that they stand out little of the signal, at 250, 500 and 1,000 per
// second, small and in six-lead groups too (each was refused, and lost its
// urgency); a slow ventricular rhythm, a paced rhythm, complexes of 0.3 mV,
// fine and coarse atrial fibrillation, strong tremor, a lead of noise.
TEST_F(Request, MadeUpEcgsOfTheKindsClinicsSendAreNoNoise) {
  std::filesystem::copy(binaryDir() / "bin" / "US", dir / "us",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const auto vt = [](const char* name, int rate, double rr, int heartRate) {
    ClinicEcg c{name, rate, rr};
    c.ventricular = true;
    c.heartRate = heartRate;
    return c;
  };
  std::vector<ClinicEcg> cases{
      vt("ventricular tachycardia of 176 per minute at 250 per second", 250, 0.34, 176),
      vt("ventricular tachycardia of 176 per minute at 500 per second", 500, 0.34, 176),
      vt("ventricular tachycardia of 176 per minute at 1000 per second", 1000, 0.34, 176),
      vt("ventricular tachycardia of 200 per minute at 250 per second", 250, 0.30, 200),
      vt("ventricular tachycardia of 200 per minute at 500 per second", 500, 0.30, 200),
      vt("ventricular tachycardia of 200 per minute at 1000 per second", 1000, 0.30, 200),
      vt("ventricular tachycardia of 222 per minute at 500 per second", 500, 0.27, 222),
      vt("ventricular tachycardia of 222 per minute at 1000 per second", 1000, 0.27, 222),
  };
  ClinicEcg small = vt("ventricular tachycardia of 200 per minute, 0.6 mV", 500, 0.30, 200);
  small.scale = 0.4;
  small.noise = 1.5;
  ClinicEcg grouped = vt("ventricular tachycardia of 200 per minute, six-lead groups", 500, 0.30, 200);
  grouped.sixLeadGroups = true;
  ClinicEcg slow = vt("slow ventricular rhythm of 40 per minute", 500, 1.5, 40);
  ClinicEcg paced = vt("paced rhythm of 70 per minute", 500, 0.857, 0);
  paced.paced = true;
  ClinicEcg low250{"complexes of 0.3 mV at 250 per second", 250, 0.8, false, 0.2};
  ClinicEcg low1000{"complexes of 0.3 mV at 1000 per second", 1000, 0.8, false, 0.2};
  ClinicEcg fine{"atrial fibrillation, fine waves", 500, 0.7, false, 1, 5, 0.35};
  ClinicEcg coarse{"atrial fibrillation, coarse waves, fast", 500, 0.45, false, 1, 30, 0.35};
  ClinicEcg tremor{"strong tremor (white noise of 0.1 mV rms)", 500, 0.8, false, 1, 0, 0.03, 10};
  for (const ClinicEcg& c : {small, grouped, slow, paced, low250, low1000, fine, coarse, tremor}) cases.push_back(c);

  for (const ClinicEcg& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<int>> channels = clinicChannels(c);
    const std::string edf = ecgEdf(12, c.rate, 10, [&](int lead, int i) {
      return static_cast<std::int16_t>(10 * channels[static_cast<std::size_t>(lead - 1)][static_cast<std::size_t>(i)]);
    });
    json j = itemJson(edf);
    if (c.paced) j["ivr"] = "1";
    if (c.sixLeadGroups) j["IsGroup"] = 1;
    const ojson d = ojson::parse(run({j.dump()}));
    // "shortComment" is left out when the record's short text is empty.
    EXPECT_NE(d.value("shortComment", std::string()), "отказ");
    for (const auto& [key, value] : d.at("decision").at("abnormalities").items()) {
      EXPECT_NE(value, "Мало нормальных комплексов, ЭКГ не подлежит анализу") << key;
    }
    if (c.heartRate > 0) {
      EXPECT_NEAR(d["parametersTable"]["Tc_0_31"].get<double>(), c.heartRate, 0.1 * c.heartRate);
    }
  }
}
