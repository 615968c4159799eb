// The engine request builder on studies stored in fresh embedded databases:
// the request's form, the studies it carries, the engine library accepting
// it (loaded with dlopen and called through its export as the server calls
// it) and the engine's result read back by the result reader, whose base
// comparison counts from the first study the builder used.
#include "service/signal/ecgJSON.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Glob_ra.h"
#include "core/UECGManager.h"
#include "core/UEDFImportHelper.h"
#include "core/UStudyManager.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/DateTime.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/backend/katalog.h"
#include "service/intake/ECGWork.h"
#include "service/record/PacientInfo.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/EdflibReader.h"
#include "tests/support/EngineLibrary.h"
#include "tests/support/ErrorLogFolder.h"
#include "tests/support/Raised.h"
#include "tests/support/TestSupport.h"
#include "tools/support/RefTables.h"

using namespace q12;
using ojson = nlohmann::ordered_json;

namespace {

Q12_ERROR_LOG_FOLDER();

// What addStudy stores as the ECG row. When samples is set, its length and rate replace seconds
// and rate; type, strok and codes still apply.
struct Recording {
  int type = MAIN_ECG;
  int strok = 12;
  std::vector<std::uint8_t> codes;  // lead codes of the ECG row; empty: 1 .. 12
  const TQ12ECGObj* samples = nullptr;  // when null: a synthetic 12-lead ECG
  int seconds = 2;
  int rate = 250;
};

// Each test runs on its own program folder and database, but the code under test reads
// process-wide globals, so SetUp points them here and TearDown must put them back.
class EngineRequest : public ::testing::Test {
protected:
  testsupport::TempDir install;
  testsupport::FreshDatabase fresh;
  std::filesystem::path program;
  std::unique_ptr<TQ12ECGObj> buffer;  // the back-end's shared ECG buffer

  void SetUp() override {
    program = install / "root/a/b/c/1";
    std::filesystem::create_directories(program / "Temp");
    plat::setProgramFolder(program.string() + "/");
    Path = (program / "Temp").string();
    // The fixture lets go of the new database first, because FBase attaches the same path as its
    // main database.
    fresh.close();
    Base::FBase = std::make_unique<TFBase>();
    Base::FBase->AttachMainDatabase(plat::db::Database::attach(fresh.path()));
    Base::FBase->CreateAnalysis();
    Base::KatCreated = true;
    katalog::FKatalog = std::make_unique<TFKatalog>();
    isMedsisterTable = true;
    ProjectType = 0;
    Length_T = 0;
  }
  // The globals outlive the fixture object. FBase is released here, before the members holding the
  // database and the temporary folder are destroyed, and the catalogue goes before the base, in
  // reverse order of creation.
  void TearDown() override {
    katalog::FKatalog.reset();
    Base::FBase.reset();
    Base::KatCreated = false;
    Base::LastPatID = 0;
    Base::AddrStudyID = 0;
    Base::StudyList.clear();
    Length_T = 0;
    Path.clear();
    plat::setProgramFolder("");
  }

  plat::db::Database& db() { return Base::FBase->MainDatabase(); }
  // The analysis object shared by both directions: build leaves RequestFirstStudy and the current
  // record in it, and LoadDecisionFromJSON later reads an engine result into it.
  TVelunarECG_DB& vyru() { return Base::FBase->Analysis(); }

  // A study of the one patient, registered on `day` of March 2024, with one ECG row.
  std::int32_t addStudy(int day, const Recording& e, int diagnosis2 = 0) {
    auto r = std::make_unique<TPacientInfo>();
    r->SetFIO("ПЕТРОВА АННА СЕРГЕЕВНА");
    r->SetSex(TSex::sFemale);
    r->FInfo.Gr = 1940;
    r->FInfoEx.Mes_r = 2;
    r->FInfoEx.Den_r = 11;
    r->SetDiagnosCode2(diagnosis2);
    r->SetInputDate(plat::encodeDateTime({2024, 3, day, 9, 30, 0, 0}));
    std::int32_t patient = 0, study = 0;
    // SaveInfo hands back the patient and study numbers through its reference arguments; the study
    // number then links the ECG row to the study.
    EXPECT_EQ(r->SaveInfo(db(), patient, true, study), 0);

    TQ12ECGObj ecg;
    const int leads = 12;
    const int seconds = e.samples ? e.samples->LenghtECGSec() : e.seconds;
    const int rate = e.samples ? e.samples->Frequency() : e.rate;
    ecg.SetECGSize(leads, static_cast<std::uint16_t>(seconds), static_cast<std::uint16_t>(rate));
    ecg.SetECGType(static_cast<TECG_Type>(e.type));
    // This array counts leads and samples from 0, while GetECG counts both from 1, hence the
    // shifts by one in the loop below.
    TUnPackedECG s(leads, std::vector<std::int16_t>(static_cast<std::size_t>(seconds) * rate));
    // The synthetic signal is a sawtooth of 40 samples, raised by 10 for each lead: lead 1 runs
    // from -10 to 29 and lead 12 from 100 to 139, so swapped leads can be told apart.
    for (int c = 1; c <= leads; ++c)
      for (std::size_t k = 0; k < s[0].size(); ++k)
        s[static_cast<std::size_t>(c - 1)][k] = e.samples
                                                    ? e.samples->GetECG(c, static_cast<std::int32_t>(k) + 1)
                                                    : static_cast<std::int16_t>(c * 10 + static_cast<int>(k % 40) - 20);
    EXPECT_TRUE(ecg.AssignECG(s));
    std::ostringstream data;
    ecg.SaveToStreamECG(data, true);
    const std::string bytes = data.str();
    TECGObject row;
    row.SetSTUDY_ID(study);
    row.SetECGTYPE(static_cast<std::int16_t>(e.type));
    row.SetINPUTDATETIME(plat::encodeDateTime({2024, 3, day, 9, 30, 0, 0}));
    // Twelve leads are stored whatever the type says, even for a one-lead type.
    row.SetLEADS_COUNT(leads);
    row.SetSTROK(static_cast<std::int16_t>(e.strok));
    row.SetLENGTHSEC(static_cast<std::int16_t>(seconds));
    row.SetFREQUENCY(static_cast<std::int16_t>(rate));
    byte_array codes(e.codes.begin(), e.codes.end());
    if (codes.empty())
      for (int i = 1; i <= leads; ++i) codes.push_back(static_cast<std::uint8_t>(i));
    row.SetLEADS(codes);
    row.SetECGDATA(byte_array(bytes.begin(), bytes.end()));
    TECGManager::AddNewECGIntoDB(db(), row);
    return study;
  }

  // `last` is the index in StudyList, counted from 0, of the newest study to send, and it is
  // included; -1 asks for no study at all.
  std::optional<ojson> build(std::int32_t last) { return getECGListJson(vyru(), db(), Base::StudyList, last, buffer); }
};

// Each item is a JSON text held as a string inside the request, so it needs a parse of its own.
ojson item(const ojson& request, int k) { return ojson::parse(request["Item" + std::to_string(k)].get<std::string>()); }

// The decoded EDF is kept as a string so that the tests can cut fixed header fields out of it by
// byte offset.
std::string edfOf(const ojson& it) {
  const std::vector<std::uint8_t> b = plat::base64Decode(it["Data"].get<std::string>());
  return std::string(b.begin(), b.end());
}

} // namespace

TEST_F(EngineRequest, StudiesOfAFreshDatabaseAreAnalysedAndTheResultReadsBack) {
  Q12_REQUIRE_SHARED_DATA();
  ASSERT_TRUE(testsupport::engineLibrary().loaded()) << dlerror();
  // The tables have to be in place before the engine runs, under the folder that the request names
  // as CurrentDir.
  reftables::writeTables(reftables::madeUpTables(), program / "us");
  TEDFImportHelper real;
  real.readEDF(testsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf").string());
  const TQ12ECGObj* ptb = real.getQ12ECG();
  Recording twoGroups;
  twoGroups.samples = ptb;
  // Twelve leads in columns of 6 make two groups; the default of 12 makes one column.
  twoGroups.strok = 6;
  Recording oneColumn;
  oneColumn.samples = ptb;
  // The elements of a braced list are evaluated from left to right, so the studies are stored in
  // date order and the list runs from oldest to newest.
  Base::StudyList = {addStudy(1, oneColumn), addStudy(8, twoGroups), addStudy(15, oneColumn)};

  const std::optional<ojson> request = build(2);
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["CurrentDir"], plat::excludeTrailingSep(program.string()));
  EXPECT_EQ((*request)["ItemsCount"], "3");
  EXPECT_EQ(item(*request, 0)["InputDateTime"], "01.03.2024 09:30:00");
  // Id is the place in the request counted from 1, not the study's database number.
  EXPECT_EQ(item(*request, 2)["Id"], "3");
  EXPECT_EQ(vyru().RequestFirstStudy, 0u);
  // The current record and the shared buffer hold the newest study.
  EXPECT_EQ(vyru().Pacient()->PacientNum(), static_cast<std::uint32_t>(Base::StudyList[2]));
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->GetECG(5, 1000), ptb->GetECG(5, 1000) - ptb->GetECG(5, 1));  // the stored form starts at 0
  {
    // The two-group study travels in the two-group form with its leads.
    const std::string edf = edfOf(item(*request, 1));
    // Offset 88 follows the 8-byte version and the 80-byte patient field of the EDF header, which
    // is where the recording field begins.
    EXPECT_EQ(edf.substr(88, 42), "G G1(I,II,III,V1,V2,V3) G2(R,L,F,V4,V5,V6)");
    testsupport::TempDir d;
    testsupport::writeFile(d / "item.edf", edf);
    const testsupport::EdflibRecording r = testsupport::readWithEdflib(d / "item.edf");
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(r.signals.size(), 12u);
    EXPECT_EQ(r.signals[3].label.substr(0, 10), "ECG V1-Ref");
    // In group order V1 is the fourth signal, index 3, but its lead code is 7. The EDF holds ten
    // times the sample, measured from the lead's first one; digital index 2000 is sample 2001 in
    // GetECG's count.
    EXPECT_EQ(r.signals[3].digital[2000], 10 * (ptb->GetECG(7, 2001) - ptb->GetECG(7, 1)));
  }

  const std::string text = request->dump();
  ASSERT_EQ(testsupport::engineLibrary().run(text), 0);
  const std::string result = testsupport::readFile(program / "result.json");
  // A return code of 0 is not enough: the result file may still hold a text starting with ERROR,
  // which would not parse as JSON.
  ASSERT_EQ(result.rfind("ERROR", 0), std::string::npos) << result;
  const ojson doc = ojson::parse(result);
  // The engine found the sex and the birth date in the EDF patient text.
  EXPECT_EQ(doc["anamnesis"]["gender"], "0");
  // Born on 11 February 1940 and recorded in March 2024, after that year's birthday: 84.
  EXPECT_EQ(doc["anamnesis"]["age"], "84");
  // Counted from 1, this is the middle one of the three items, the study just before the newest.
  EXPECT_EQ(doc["dynamicDecision"]["ecgheader"]["num"], "2");

  // The reader fills the analysis object and also the globals Cikl and tpr, which are compared
  // with the raw JSON below.
  vyru().LoadDecisionFromJSON(std::vector<std::uint8_t>(result.begin(), result.end()));
  ASSERT_FALSE(vyru().DDin.empty());
  EXPECT_EQ(vyru().DDin.front().Style, 3);
  EXPECT_EQ(Cikl[1], static_cast<int>(SplitStringIntoArray(doc["rrIntervals"].get<std::string>(), ",").size()));
  // The JSON number is narrowed to float first, since an exact comparison with the unrounded
  // double could fail.
  EXPECT_EQ(tpr.Tc[0][TcChSS], static_cast<float>(doc["parametersTable"]["Tc_0_31"].get<double>()));
}

TEST_F(EngineRequest, AtMostTheNewestTwentyStudiesAndTheBaseCountsFromTheFirst) {
  // The study of day d lands at index d - 1, which the expected dates and indexes below rely on.
  for (int day = 1; day <= 25; ++day) Base::StudyList.push_back(addStudy(day, Recording{}));
  {
    // With 24 as the last index, twenty studies reach back to index 24 - 19 = 5, so item k carries
    // the date of March k + 6.
    const std::optional<ojson> request = build(24);
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["ItemsCount"], "20");
    // The twenty items plus CurrentDir and ItemsCount.
    EXPECT_EQ(request->size(), 22u);
    for (int k = 0; k < 20; ++k) {
      const ojson it = item(*request, k);
      EXPECT_EQ(it["Id"], std::to_string(k + 1));
      EXPECT_EQ(it["InputDateTime"],
                plat::formatDateTime("dd.mm.yyyy", plat::encodeDate(2024, 3, k + 6)) + " 09:30:00");
    }
    EXPECT_EQ(vyru().RequestFirstStudy, 5u);
  }
  {
    // A request that ends before the newest study: the base comparison
    // number 2 is the request's second study.
    const std::optional<ojson> request = build(22);
    ASSERT_TRUE(request);
    // The window moves with the last study: 22 - 19 = 3, and index 3 is 4 March.
    EXPECT_EQ(item(*request, 0)["InputDateTime"], "04.03.2024 09:30:00");
    EXPECT_EQ(vyru().RequestFirstStudy, 3u);
    const std::string doc = R"({ "dynamicDecision" : { "ecgheader" : { "num" : "19", "date" : "d" } },
      "dynamicDecisionwithBaseECG" : { "ecgheader" : { "num" : "2", "date" : "d" } } })";
    // The numbers in a result are resolved against the RequestFirstStudy left by the latest build,
    // so a result must be loaded before another request is built.
    vyru().LoadDecisionFromJSON(std::vector<std::uint8_t>(doc.begin(), doc.end()));
    // First study 3 plus number 2, less 1 because numbers start at 1, gives index 4. Counting from
    // the start of the list would wrongly give index 1.
    EXPECT_EQ(Base::FBase->BaseECGID(), Base::StudyList[4]);
  }
  {
    const std::optional<ojson> request = build(0);
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["ItemsCount"], "1");
    EXPECT_EQ(item(*request, 0)["Id"], "1");
    EXPECT_EQ(vyru().RequestFirstStudy, 0u);
  }
  {
    const std::optional<ojson> request = build(-1);  // an empty list
    ASSERT_TRUE(request);
    // The ordered JSON type keeps insertion order, so comparing the dumps checks the order of the
    // two keys as well as the absence of items.
    EXPECT_EQ(request->dump(),
              ojson({{"CurrentDir", plat::excludeTrailingSep(program.string())}, {"ItemsCount", "0"}}).dump());
  }
  // The list ends at index 24, so 25 is the first index past it and is refused with an exception.
  EXPECT_THROW(build(25), TMyException);
}

TEST_F(EngineRequest, TheItemsDescribeTheirECGs) {
  struct Case {
    int type;
    int strok;
    int diagnosis2;
    const char* description;
    const char* ivr;
  };
  // Only the second row has diagnosis code 21, and it alone expects ivr "1". The last row's
  // columns of 4 leads make three groups, yet its description equals that of the plain ECG.
  const Case cases[] = {{MAIN_ECG, 12, 0, "ЭКГ в 12-ти отведениях", "0"},
                        {KEFRA_ECG, 12, 21, "Дополнительное ЭКГ исследование в 3-х отведениях", "1"},
                        {ONE_ECG, 12, 0, "Регистрация ЭКГ в одном отведении для оценки ритма", "0"},
                        {WITHOUT_CHEST, 12, 0, "ЭКГ по Небу", "0"},
                        {L_F_V3_V5, 12, 0, "Физическая нагрузка в виде 20 приседаний", "0"},
                        {MAIN_3GROUP_ECG, 4, 0, "ЭКГ в 12-ти отведениях", "0"}};
  int day = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Recording e;
    e.type = c.type;
    e.strok = c.strok;
    // The list is replaced rather than extended, so index 0 is always the study of the current
    // case.
    Base::StudyList = {addStudy(++day, e, c.diagnosis2)};
    const std::optional<ojson> request = build(0);
    ASSERT_TRUE(request);
    const ojson it = item(*request, 0);
    EXPECT_EQ(it["Description"], c.description);
    EXPECT_EQ(it["ivr"], c.ivr);
    EXPECT_EQ(it["PrintFrom"], "1");
    // The same for every case, the one-lead type included, as addStudy stores twelve leads each
    // time.
    EXPECT_EQ(it["Type"], "12");
    std::vector<std::string> keys;
    for (auto i = it.begin(); i != it.end(); ++i) keys.push_back(i.key());
    // The order of the keys counts here, and the four pred keys must be present although a lone
    // study has no predecessor.
    EXPECT_EQ(keys, (std::vector<std::string>{"Id", "InputDateTime", "Description", "PrintFrom", "Type", "ivr", "Data",
                                              "predInputDateTime", "predDescription", "predType", "predData"}));
  }
}

TEST_F(EngineRequest, TwelveLeadsOfOneColumnTravelAsLeadsOneToTwelveAndEverySecondGoes) {
  Recording e;
  e.codes = {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};  // whatever the row says
  e.seconds = 30;
  Base::StudyList = {addStudy(3, e)};
  const std::optional<ojson> request = build(0);
  ASSERT_TRUE(request);
  // The row's codes run from 12 down to 1, so this holds only if the builder numbers the leads
  // itself for a single column of twelve.
  for (int j = 1; j <= 12; ++j) EXPECT_EQ(buffer->GetLeads(j), j);
  const std::string edf = edfOf(item(*request, 0));
  // The EDF header's count of data records, padded with blanks: 30 for the 30 seconds stored, so
  // nothing is cut off.
  EXPECT_EQ(edf.substr(236, 8), "30      ");
  EXPECT_EQ(edf.substr(256, 16), "ECG I-Ref       ");
}

TEST_F(EngineRequest, AStudyWithoutAMainECGIsRefusedNamingIt) {
  const std::int32_t good = addStudy(1, Recording{});
  Recording test;
  test.type = ADD_ECG_INSPIRATION;  // an additional registration only
  const std::int32_t without = addStudy(2, test);
  // The valid study comes first, so the refusal has to arise while the list is being walked and
  // must name the second study.
  Base::StudyList = {good, without};
  const testsupport::Raised r = testsupport::raisedBy([&] { build(1); });
  EXPECT_EQ(r.message, "the study has no main ECG");
  EXPECT_EQ(r.kind, ErrorKind::NotFound) << testsupport::kindName(r.kind);
  // The source text carries the study's database number as returned by addStudy, not its index in
  // the list.
  EXPECT_TRUE(r.sources.starts_with("getecglistjson LoadInfo StudyList[i]=" + std::to_string(without))) << r.sources;
}
