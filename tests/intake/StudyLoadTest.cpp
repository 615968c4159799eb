// The study loading for analysis (LoadInfo) and the catalogue's
// study loading and saving (TFKatalog::LoadInfo, SaveECG, SaveECGBin)
// against fresh embedded databases: a study registered by the study record
// with its main ECG, long leads and additional registrations reads back
// into the analysis record; the long-lead folders; the failures; the
// measurement summary lines and the list of earlier studies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Q12ECG.h"
#include "core/UEDFImportHelper.h"
#include "core/UStudyManager.h"
#include "core/unitMyException.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/backend/StudyLoad.h"
#include "service/backend/katalog.h"
#include "service/intake/AnalysisLoad.h"
#include "service/intake/ECGWork.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/Raised.h"
#include "tests/support/StudyRows.h"
#include "tests/support/TestSupport.h"

using namespace q12;
using plat::db::Bytes;
using plat::db::Value;
using testsupport::EcgRow;
using testsupport::rows;
using testsupport::scalar;

namespace fs = std::filesystem;

namespace {

// Stored leads are packed as steps from their first sample, so the test
// signals start at 0 and move by small steps: a triangle wave.
long tri(long k) {
  const long m = (k - 1) % 120;
  return std::abs(m - 60) - 60;
}
// A 12-lead ECG whose III and aVL agree with the other leads (the stored
// form keeps ten leads and rebuilds those two).
std::int16_t mainSample(int lead, long k) {
  static const int factor[] = {0, 1, 2, 0, 3, 0, 4, -1, -2, -3, -4, 5, -5};
  if (lead == 3) return static_cast<std::int16_t>(mainSample(2, k) - mainSample(1, k));
  if (lead == 5) return static_cast<std::int16_t>(-mainSample(4, k) - mainSample(6, k));
  return static_cast<std::int16_t>(tri(k) * factor[lead]);
}

class StudyLoad : public ::testing::Test {
protected:
  testsupport::TempDir install;
  testsupport::FreshDatabase fresh;
  fs::path program;
  fs::path temp;

  void SetUp() override {
    program = install / "root/a/b/c/1";
    temp = program / "Temp";
    fs::create_directories(temp);
    plat::setProgramFolder(program.string() + "/");
    Path = temp.string();
    fresh.close();
    Base::FBase = std::make_unique<TFBase>();
    Base::FBase->AttachMainDatabase(plat::db::Database::attach(fresh.path()));
    Base::FBase->CreateAnalysis();
    katalog::FKatalog = std::make_unique<TFKatalog>();
    katalog::FKatalog->pFIBDatabase1.emplace(plat::db::Database::attach(fresh.path()));
    Base::KatCreated = true;
    Base::LastPatID = 0;
    isMedsisterTable = true;
    Init_Strings();
    ECGWork::SetOfTests.reset();
  }
  void TearDown() override {
    katalog::FKatalog.reset();
    Base::FBase.reset();
    Base::Q12ff.reset();
    Base::KatCreated = false;
    Base::StudyID = 0;
    Path.clear();
    plat::setProgramFolder("");
  }

  plat::db::Database& db() { return Base::FBase->MainDatabase(); }
  TFBase& base() { return *Base::FBase; }
  TPacientInfo& current() { return *base().Analysis().Pacient(); }

  // A study registered by the study record.
  std::int32_t registerStudy(plat::TDateTime at = plat::encodeDateTime({2025, 3, 14, 10, 20, 30, 0})) {
    auto r = std::make_unique<TPacientInfo>();
    r->SetFIO("Иванов Иван Иванович");
    r->SetSex(TSex::sMale);
    r->FInfo.Gr = 1970;
    r->FInfoEx.Mes_r = 6;
    r->FInfoEx.Den_r = 5;
    r->SetPolicyNum("7700");
    r->SetAddress("г. Тверь");
    r->FInfo.WorkPlace.set("Завод");
    r->Card = "K-17";
    r->SetADS(120);
    r->SetADD(80);
    r->SetDaysAfterInfarct(5);
    r->SetComment("Ритм синусовый");
    r->SetDiagnosCode1(3);
    r->SetDiagnosCode2(21);
    r->FZaklu.cito = 5;
    r->FZaklu.zakl[1] = 41;
    r->FZaklu.zakl[2] = 26;
    r->CitoComment = "срочно";
    r->Anketa = {'a', 'n', 'k', 1, 2};
    r->SetArea("Участок 3");
    r->SetDoctor("Сидоров");
    r->SetInputDate(at);
    std::int32_t patient = 0, study = 0;
    EXPECT_EQ(r->SaveInfo(db(), patient, true, study), 0);
    EXPECT_GT(study, 0);
    return study;
  }
  std::int32_t addEcg(std::int32_t study, const EcgRow& e) { return testsupport::addEcg(db(), study, e); }

  std::int32_t loadForAnalysis(TPacientInfo& p, std::int32_t study, TQ12ECGObj* record = nullptr,
                               bool decision = true) {
    return LoadInfo(base(), p, true, study, db(), record, decision);
  }
  static EcgRow mainEcg() {
    EcgRow e;
    e.sample = mainSample;
    return e;
  }
};

// What the study record stored reads back into the analysis record: card,
// stamp, layout, codes, the main ECG sample for sample, the long leads and
// the first additional registration.
TEST_F(StudyLoad, AStoredStudyReadsBackForAnalysis) {
  const std::int32_t study = registerStudy();
  addEcg(study, mainEcg());
  EcgRow long30;
  long30.type = 1;
  long30.leads = 1;
  long30.seconds = 30;
  long30.frequency = 250;
  long30.sample = [](int, long k) { return static_cast<std::int16_t>(tri(k)); };
  addEcg(study, long30);
  EcgRow long60 = long30;
  long60.seconds = 60;
  long60.frequency = 125;
  long60.sample = [](int, long k) { return static_cast<std::int16_t>(-2 * tri(k)); };
  addEcg(study, long60);
  EcgRow neb;
  neb.type = ADD_ECG_NEB;
  neb.leads = 3;
  neb.seconds = 5;
  neb.frequency = 250;
  neb.neb = 1;
  neb.sample = [](int channel, long k) { return static_cast<std::int16_t>(channel * tri(k)); };
  addEcg(study, neb);

  TQ12ECGObj record;
  TPacientInfo& p = current();
  ASSERT_EQ(loadForAnalysis(p, study, &record), 0);
  EXPECT_EQ(base().PacientNum(), study);
  EXPECT_EQ(p.PacientNum(), static_cast<std::uint32_t>(study));

  const Ishod& card = p.FInfo;
  EXPECT_EQ(card.FIO.str(), "ИВАНОВ ИВАН ИВАНОВИЧ");
  EXPECT_EQ(card.Gr, 70);
  EXPECT_EQ(card.POL.str(), "М");
  EXPECT_EQ(card.ads, 120);
  EXPECT_EQ(card.add, 80);
  EXPECT_EQ(card.dni, 5);
  EXPECT_EQ(card.kd1, 3);
  EXPECT_EQ(card.kd2, 21);
  EXPECT_EQ(card.Q.str(), "РИТМ СИНУСОВЫЙ");
  EXPECT_EQ(card.Ucast.str(), "УЧАСТОК 3");
  EXPECT_EQ(card.wrac.str(), "СИДОРОВ");
  EXPECT_EQ(card.adres.str(), "Г. ТВЕРЬ");
  EXPECT_EQ(p.CitoComment, "срочно");
  EXPECT_EQ(p.FIsh.FIO.str(), card.FIO.str());
  EXPECT_EQ(p.FIsh.kd2, 21);
  EXPECT_EQ(p.Long30, 1);
  EXPECT_EQ(p.Long60, 1);

  EXPECT_EQ(p.FKat.Godv, 25);
  EXPECT_EQ(p.FKat.Mesv, 3);
  EXPECT_EQ(p.FKat.DenV, 14);
  EXPECT_EQ(p.FKat.Hourv, 10);
  EXPECT_EQ(p.FKat.Minv, 20);
  EXPECT_EQ(p.FKat.Secv, 30);
  EXPECT_EQ(p.FKT.Secv, 30);

  EXPECT_EQ(p.FOO.Strok1, 12);
  EXPECT_EQ(p.FOO.ecg_type, 1);
  EXPECT_EQ(p.FOO.Ot1[12], 12);
  EXPECT_EQ(p.FECG.strok, 12);
  EXPECT_EQ(p.FECG.numotv[5], 5);
  EXPECT_EQ(p.FZaklu.cito, 5);
  EXPECT_EQ(p.FZaklu.zakl[1], 41);
  EXPECT_EQ(p.FZaklu.zakl[2], 26);

  EXPECT_EQ(p.LeadsCount, 12);
  EXPECT_EQ(p.mainFrequency, 500);
  EXPECT_EQ(p.LenghtECGSec, 10);
  EXPECT_EQ(Length_T, 5000);
  EXPECT_EQ(tm0, 5000);
  EXPECT_EQ(Zadacha, 0);
  EXPECT_EQ(Strok, 12);
  for (long i = 1; i <= 12; ++i) EXPECT_EQ(Notv[i], i);
  for (int lead = 1; lead <= 12; ++lead)
    for (long k = 1; k <= 5000; ++k) ASSERT_EQ(p.FT_WithOut_Filter[lead][k], mainSample(lead, k)) << lead << " " << k;
  EXPECT_EQ(p.FT_WithOut_Filter[1][5001], 0);

  EXPECT_EQ(p.FLongECG_With_Out_Filter[7450], tri(7450));
  EXPECT_EQ(p.FLongECG_With_Filter[7449], tri(7449));
  EXPECT_EQ(p.FLongECG_With_Out_Filter[7501], 0);
  EXPECT_EQ(p.FLongECG60_With_Out_Filter[7450], -2 * tri(7450));
  EXPECT_EQ(p.FLongECG60_With_Out_Filter[7501], 0);
  EXPECT_EQ(p.FInfo.ves, 1);  // the 60-second long lead was loaded last

  EXPECT_EQ(p.FInfo.tm10, 2);
  EXPECT_EQ(p.FInfo.rost, 1);
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(p.FTestECG[c][1230], c * tri(1230));
  EXPECT_EQ(p.FTestECG[1][1251], 0);
  // The working record holds the last recording loaded into it.
  EXPECT_EQ(record.LeadsCount(), 3);
  EXPECT_EQ(record.GetECG(2, 7), 2 * tri(7));
  EXPECT_TRUE(p.DopECG.empty());
}

// A real recording stored as a study's main ECG reads back for analysis
// sample for sample: the ten stored leads as recorded, less their first
// sample (the stored form keeps steps from it, not the sample itself), III
// and aVL rebuilt from them.
TEST_F(StudyLoad, ARealRecordingReadsBackForAnalysis) {
  Q12_REQUIRE_SHARED_DATA();
  TEDFImportHelper reader;
  reader.readEDF(testsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf").string());
  const TQ12ECGObj& ref = *reader.getQ12ECG();
  ASSERT_EQ(ref.LeadsCount(), 12);
  ASSERT_EQ(ref.LenghtECG(), 5000);
  const std::int32_t study = registerStudy();
  EcgRow real = mainEcg();
  real.sample = [&](int lead, long k) { return static_cast<std::int16_t>(ref.GetECG(lead, k)); };
  addEcg(study, real);

  TPacientInfo& p = current();
  ASSERT_EQ(loadForAnalysis(p, study), 0);
  EXPECT_EQ(p.mainFrequency, 500);
  EXPECT_EQ(Length_T, 5000);
  const tarr& t = p.FT_WithOut_Filter;
  const auto stored = [&](int lead, long k) { return ref.GetECG(lead, k) - ref.GetECG(lead, 1); };
  for (long k = 1; k <= 5000; ++k) {
    for (int lead : {1, 2, 4, 6, 7, 8, 9, 10, 11, 12}) ASSERT_EQ(t[lead][k], stored(lead, k)) << lead << " " << k;
    ASSERT_EQ(t[3][k], t[2][k] - t[1][k]) << k;
    ASSERT_EQ(t[5][k], -t[4][k] - t[6][k]) << k;
    // The recording's own III and aVL differ from the rebuilt ones by its rounding only.
    ASSERT_LE(std::abs(t[3][k] - (ref.GetECG(3, k) - ref.GetECG(2, 1) + ref.GetECG(1, 1))), 1) << k;
    ASSERT_LE(std::abs(t[5][k] - (ref.GetECG(5, k) + ref.GetECG(4, 1) + ref.GetECG(6, 1))), 1) << k;
  }
}

// The catalogue's load of the same study: every letter of the card's texts
// upper-cased, the birth day and month, the card number, the anketa, the
// count of lead codes, and every additional registration in DopECG.
TEST_F(StudyLoad, TheCatalogueLoadsTheSameStudyWithItsOwnRules) {
  const std::int32_t study = registerStudy();
  rows(db(), "update pacient set address = 'г. тверь, ул. мира'");
  addEcg(study, mainEcg());
  EcgRow inspiration;
  inspiration.type = ADD_ECG_INSPIRATION;
  inspiration.leads = 3;
  inspiration.seconds = 5;
  inspiration.frequency = 250;
  inspiration.codes = {1, 2, 7};
  inspiration.sample = [](int channel, long k) { return static_cast<std::int16_t>(channel * tri(k)); };
  addEcg(study, inspiration);
  EcgRow other = inspiration;
  other.type = AFTER_PHYSICAL_ACTIVITY;
  other.leads = 2;
  other.sample = [](int channel, long k) { return static_cast<std::int16_t>(-channel * tri(k)); };
  addEcg(study, other);

  TPacientInfo& p = current();
  p.SetPacientNum(static_cast<std::uint32_t>(study));
  Base::Q12ff = std::make_unique<TQ12ECGObj>();
  ASSERT_EQ(katalog::FKatalog->LoadInfo(p, study, Base::Q12ff.get()), 0);
  EXPECT_EQ(katalog::FKatalog->GetPacientNum(), study);
  EXPECT_EQ(p.FInfo.adres.str(), "Г. ТВЕРЬ, УЛ. МИРА");
  EXPECT_EQ(p.FInfoEx.Den_r, 5);
  EXPECT_EQ(p.FInfoEx.Mes_r, 6);
  EXPECT_EQ(p.Card, "K-17");
  EXPECT_EQ(p.Anketa, (std::vector<std::uint8_t>{'a', 'n', 'k', 1, 2}));
  EXPECT_EQ(p.OtvKol, 12);
  EXPECT_EQ(p.FInfo.tm10, 1);
  ASSERT_EQ(p.DopECG.size(), 2u);
  EXPECT_EQ(p.DopECG[0].ecgtype, 6);
  EXPECT_EQ(p.DopECG[1].ecgtype, 0);
  EXPECT_EQ(p.DopECG[0].LeadsCount, 3);
  EXPECT_EQ(p.DopECG[0].ot1[3], 7);
  EXPECT_EQ(p.DopECG[0].test[3][1230], inspiration.sample(3, 1230));
  // Each element holds its own registration's samples only.
  EXPECT_EQ(p.DopECG[1].test[2][1230], other.sample(2, 1230));
  EXPECT_EQ(p.DopECG[1].test[3][1230], 0);
  EXPECT_TRUE(ECGWork::SetOfTests.test(2));
  EXPECT_FALSE(ECGWork::SetOfTests.test(24 % 16));
  EXPECT_EQ(ECGWork::SetOfTests.count(), 1u);
  // The analysis load keeps its own text rule.
  ASSERT_EQ(loadForAnalysis(p, study), 0);
  EXPECT_EQ(p.FInfo.adres.str(), "г. тверь, ул. мира");
}

// Stored samples in 0.001 mV come back in 0.01 mV, halves to the even
// neighbour; a two-channel record gets lead 6 from its channels; fewer
// leads fill the rows of their lead codes.
TEST_F(StudyLoad, MainEcgForms) {
  struct Case {
    const char* name;
    EcgRow row;
    std::function<void(const TPacientInfo&)> check;
  };
  EcgRow tenth = mainEcg();
  tenth.amplitude = 1000;
  tenth.leads = 3;
  tenth.strok = 3;
  tenth.frequency = 250;
  tenth.codes = {1, 2, 7};
  tenth.sample = [](int channel, long k) -> std::int16_t {
    const std::int16_t v[] = {15, 25, 35, -15, -25};
    return static_cast<std::int16_t>(v[(k - 1) % 5] * channel);
  };
  EcgRow twoChannels = mainEcg();
  twoChannels.type = D_A_J;
  twoChannels.leads = 2;
  twoChannels.strok = 3;
  twoChannels.frequency = 250;
  twoChannels.codes = {1, 11};
  EcgRow threeGroups = mainEcg();
  threeGroups.type = MAIN_3GROUP_ECG;
  threeGroups.strok = 4;
  const Case cases[] = {
      {"tenth", tenth,
       [](const TPacientInfo& p) {
         EXPECT_EQ(p.FT_WithOut_Filter[1][1], 2);
         EXPECT_EQ(p.FT_WithOut_Filter[1][2], 2);
         EXPECT_EQ(p.FT_WithOut_Filter[1][3], 4);
         EXPECT_EQ(p.FT_WithOut_Filter[1][4], -2);
         EXPECT_EQ(p.FT_WithOut_Filter[2][1], 3);  // 30 / 10
         EXPECT_EQ(p.FT_WithOut_Filter[7][2], 8);  // 75 / 10 to the even neighbour
         EXPECT_EQ(p.FT_WithOut_Filter[3][2], 0);
         EXPECT_EQ(Zadacha, 5);
       }},
      {"two channels", twoChannels,
       [](const TPacientInfo& p) {
         for (long k : {1L, 1000L, 2500L}) {
           EXPECT_EQ(p.FT_WithOut_Filter[1][k], mainSample(1, k));
           EXPECT_EQ(p.FT_WithOut_Filter[11][k], mainSample(2, k));
           EXPECT_EQ(p.FT_WithOut_Filter[6][k], mainSample(2, k) - mainSample(1, k));
         }
       }},
      {"three groups", threeGroups,
       [](const TPacientInfo& p) {
         EXPECT_EQ(Zadacha, 2);
         const std::int16_t order[] = {1, 2, 7, 8, 3, 4, 9, 10, 5, 6, 11, 12};
         for (long i = 1; i <= 12; ++i) EXPECT_EQ(Notv[i], order[i - 1]);
         EXPECT_EQ(p.FT_WithOut_Filter[3][10], mainSample(3, 10));  // rows keep the recorded order
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t study =
        registerStudy(plat::encodeDateTime({2025, 3, 14, 10, static_cast<int>(&c - cases), 0, 0}));
    addEcg(study, c.row);
    auto p = std::make_unique<TPacientInfo>();
    ASSERT_EQ(loadForAnalysis(*p, study), 0);
    c.check(*p);
  }
}

// What does not fit the record's arrays is left out: a main ECG longer
// than 60,000 samples per lead and a long lead longer than 22,500 are cut,
// a lead code outside 1 to 12 fills no row.
TEST_F(StudyLoad, WhatDoesNotFitTheArraysIsLeftOut) {
  const std::int32_t study = registerStudy();
  EcgRow one = mainEcg();
  one.type = ONE_ECG;
  one.leads = 1;
  one.strok = 1;
  one.seconds = 130;  // 65,000 samples
  one.codes = {1};
  one.sample = [](int, long k) { return static_cast<std::int16_t>(tri(k)); };
  addEcg(study, one);
  EcgRow long60;
  long60.type = 1;
  long60.leads = 1;
  long60.seconds = 60;
  long60.frequency = 500;  // 30,000 samples
  long60.sample = [](int, long k) { return static_cast<std::int16_t>(-tri(k)); };
  addEcg(study, long60);
  TPacientInfo& p = current();
  ASSERT_EQ(loadForAnalysis(p, study), 0);
  EXPECT_EQ(Length_T, 60000);
  EXPECT_EQ(p.FT_WithOut_Filter[1][60000], tri(60000));
  EXPECT_EQ(p.FT_WithOut_Filter[1][59999], tri(59999));
  EXPECT_EQ(p.FLongECG60_With_Out_Filter[22500], -tri(22500));
  EXPECT_EQ(p.FLongECG60_With_Filter[22499], -tri(22499));

  const std::int32_t stray = registerStudy(plat::encodeDateTime({2025, 4, 1, 9, 0, 0, 0}));
  EcgRow three = mainEcg();
  three.leads = 3;
  three.strok = 3;
  three.frequency = 250;
  three.codes = {1, 13, 0};
  three.sample = [](int channel, long k) { return static_cast<std::int16_t>(channel * tri(k)); };
  addEcg(stray, three);
  auto q = std::make_unique<TPacientInfo>();
  ASSERT_EQ(loadForAnalysis(*q, stray), 0);
  EXPECT_EQ(q->FT_WithOut_Filter[1][100], tri(100));
  for (int row = 2; row <= 12; ++row) EXPECT_EQ(q->FT_WithOut_Filter[row][100], 0) << row;
}

// A record that held a longer study keeps nothing of it.
TEST_F(StudyLoad, ASecondStudyLeavesNothingOfTheFirst) {
  const std::int32_t first = registerStudy();
  addEcg(first, mainEcg());
  const std::int32_t second = registerStudy(plat::encodeDateTime({2025, 4, 1, 9, 0, 0, 0}));
  EcgRow small = mainEcg();
  small.leads = 3;
  small.strok = 3;
  small.frequency = 250;
  small.codes = {1, 2, 7};
  addEcg(second, small);
  TPacientInfo& p = current();
  ASSERT_EQ(loadForAnalysis(p, first), 0);
  ASSERT_EQ(loadForAnalysis(p, second), 0);
  EXPECT_EQ(p.FT_WithOut_Filter[1][2500], mainSample(1, 2500));
  EXPECT_EQ(p.FT_WithOut_Filter[1][2501], 0);
  EXPECT_EQ(p.FT_WithOut_Filter[3][100], 0);
  EXPECT_EQ(p.FT_WithOut_Filter[7][2500], mainSample(3, 2500));
  EXPECT_EQ(Length_T, 2500);
}

// The long-lead folders: the patient file, the descriptor, the attached
// files (named inside the folder only) and the recording; the 12-lead
// folder of a study without a 12-lead 200-Hz row gets an empty recording,
// not the 3-lead one.
TEST_F(StudyLoad, LongLeadFolders) {
  const std::int32_t study = registerStudy();
  addEcg(study, mainEcg());
  EcgRow holter3;
  holter3.type = 1;
  holter3.leads = 3;
  holter3.seconds = 20;
  holter3.frequency = 200;
  holter3.vislead = -1;
  holter3.at = 45001.25;
  std::string stored;
  const std::int32_t row3 = testsupport::addEcg(db(), study, holter3, &stored);
  for (const char* name : {"tmh.hea", "../../escape.txt", "sub\\inner.dat", ".."})
    rows(db(), "insert into tmpfiles (id_ecg, filename, filedata) values (:e, :n, :d)",
         {{"e", Value(std::int64_t{row3})}, {"n", Value(std::string(name))}, {"d", Value(Bytes{'x', 'y'})}});
  EcgRow twelve;
  twelve.type = 1;
  twelve.leads = 12;
  twelve.seconds = 10;
  twelve.frequency = 250;
  addEcg(study, twelve);
  const fs::path f3 = temp / "LongLeads/3", f12 = temp / "LongLeads/12";
  fs::create_directories(f3 / "old.tmp");
  testsupport::writeFile(f3 / "stale.tmp", "old");
  testsupport::writeFile(f3 / "Pacient.dta", "[Police]\r\nCompany=old\r\n[Other]\r\nKeep=1\r\n");

  ASSERT_EQ(loadForAnalysis(current(), study), 0);
  EXPECT_EQ(current().LongLeadReg200, 1);
  EXPECT_EQ(current().LongLeadReg200_12, 1);
  EXPECT_EQ(ECG_ID, row3);

  const plat::IniFile pacient(f3 / "Pacient.dta");
  EXPECT_EQ(pacient.readString("Police", "Fam", ""), "ИВАНОВ");
  EXPECT_EQ(pacient.readString("Police", "Name", ""), "ИВАН");
  EXPECT_EQ(pacient.readString("Police", "BirthDate", ""), "05.06.1970");
  EXPECT_EQ(pacient.readString("Police", "Company", "?"), "");
  EXPECT_EQ(pacient.readInteger("Common", "LeadsCount", 0), 3);
  EXPECT_EQ(pacient.readInteger("Common", "RegistratorType", -1), -1);
  EXPECT_EQ(pacient.readInteger("Other", "Keep", 0), 1);
  TECG_Unique_Descriptor d;
  std::string uid = testsupport::readFile(f3 / "uid.dta");
  ASSERT_EQ(uid.size(), 14u);
  std::memcpy(&d, uid.data(), sizeof d);
  EXPECT_EQ(d.ID_ECG, study);
  EXPECT_EQ(d.DateTime_Of_Entry, 45001.25);
  EXPECT_EQ(testsupport::readFile(f3 / "tmh.dta"), stored);
  EXPECT_EQ(testsupport::readFile(f3 / "tmh.hea"), "xy");
  EXPECT_EQ(testsupport::readFile(f3 / "escape.txt"), "xy");
  EXPECT_EQ(testsupport::readFile(f3 / "inner.dat"), "xy");
  EXPECT_FALSE(fs::exists(temp / "escape.txt"));
  EXPECT_FALSE(fs::exists(f3 / "stale.tmp"));
  EXPECT_TRUE(fs::is_directory(f3 / "old.tmp"));

  uid = testsupport::readFile(f12 / "uid.dta");
  ASSERT_EQ(uid.size(), 14u);
  std::memcpy(&d, uid.data(), sizeof d);
  EXPECT_EQ(d.DateTime_Of_Entry, 0);
  EXPECT_EQ(testsupport::readFile(f12 / "tmh.dta"), "");
  EXPECT_FALSE(fs::exists(f12 / "tmh.hea"));
  EXPECT_EQ(plat::IniFile(f12 / "Pacient.dta").readInteger("Common", "LeadsCount", 0), 12);
  EXPECT_TRUE(Base::tmp_stream.empty());
}

TEST_F(StudyLoad, LoadsWithNothingToLoad) {
  const std::int32_t study = registerStudy();
  addEcg(study, mainEcg());
  auto p = std::make_unique<TPacientInfo>();
  p->FInfo.dni = 9;
  base().SetPacientNum(4);
  EXPECT_EQ(LoadInfo(base(), *p, false, study, db(), nullptr, true), 0);
  EXPECT_EQ(base().PacientNum(), 4);
  EXPECT_EQ(p->FInfo.dni, 9);

  // Study 0: card and stamp cleared, the layout copied, no decision.
  p->FOO.Strok1 = 6;
  p->FDoctorDecision = {1, 2};
  EXPECT_EQ(loadForAnalysis(*p, 0), 0);
  EXPECT_EQ(p->FInfo.dni, 0);
  EXPECT_EQ(p->FKat.Mesv, 1);
  EXPECT_EQ(p->FECG.strok, 6);
  EXPECT_TRUE(p->FDoctorDecision.empty());
  EXPECT_EQ(base().PacientNum(), 0);

  // A study of no LoadDan row.
  EXPECT_EQ(loadForAnalysis(*p, study + 100), 1);
  EXPECT_EQ(base().PacientNum(), study + 100);
  EXPECT_EQ(katalog::FKatalog->LoadInfo(*p, study + 100, nullptr), 1);

  // A study without ECG rows loads its card and clears the signal.
  const std::int32_t bare = registerStudy(plat::encodeDateTime({2025, 6, 1, 9, 0, 0, 0}));
  p->FT_WithOut_Filter[1][1] = 7;
  EXPECT_EQ(loadForAnalysis(*p, bare), 0);
  EXPECT_EQ(p->FInfo.dni, 5);
  EXPECT_EQ(p->FT_WithOut_Filter[1][1], 0);

  // Before the catalogue is set up its load does nothing but empty.
  Base::KatCreated = false;
  p->DopECG.emplace_back();
  p->FInfo.dni = 3;
  EXPECT_EQ(katalog::FKatalog->LoadInfo(*p, study, nullptr), 0);
  EXPECT_TRUE(p->DopECG.empty());
  EXPECT_EQ(p->FInfo.dni, 3);
}

// A failing step names itself and the study, under the enclosing load.
TEST_F(StudyLoad, AFailureNamesItsStep) {
  const std::int32_t study = registerStudy();
  EcgRow broken = mainEcg();
  testsupport::addEcgRow(db(), study, broken, Bytes{1, 2, 3});
  const std::string id = std::to_string(study);
  const testsupport::Raised r = testsupport::raisedBy([&] { loadForAnalysis(current(), study); });
  EXPECT_NE(r.message.find("shorter than its size"), std::string::npos) << r.message;
  EXPECT_EQ(r.sources, "LoadInfo All " + id + " > LoadInfo Dataset_5 " + id);
  // The card read before the failure stays.
  EXPECT_EQ(current().FInfo.dni, 5);

  EXPECT_TRUE(testsupport::raisedBy([&] {
                katalog::FKatalog->LoadInfo(current(), study, nullptr);
              }).sources.starts_with("LoadInfo " + id))
      << id;
}

// The catalogue's main-ECG writer: a minute of one lead is halved from 250
// to 125 per second with sums that do not wrap; another rate is refused; a
// main ECG is updated in place; the loaded study follows.
TEST_F(StudyLoad, SavingTheMainEcg) {
  const std::int32_t study = registerStudy();
  Base::StudyID = study;
  Base::Q12ff = std::make_unique<TQ12ECGObj>();
  TQ12ECGObj& ecg = *Base::Q12ff;
  ecg.SetECGType(ADD_ECG_LONG_30);
  ecg.SetAmplitude(1000);
  ecg.SetECGSize(1, 60, 250);
  TUnPackedECG samples(1, std::vector<std::int16_t>(15000));
  for (std::size_t k = 0; k < samples[0].size(); ++k) samples[0][k] = k % 2 ? 30001 : 30000;
  ASSERT_TRUE(ecg.AssignECG(samples));
  ASSERT_EQ(katalog::FKatalog->SaveECG(current()), 0);
  const auto stored = rows(db(), "select frequency, lenghtsec, leads_count from ecg where study_id = :s",
                           {{"s", Value(std::int64_t{study})}});
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].asInt(0), 125);
  EXPECT_EQ(stored[0].asInt(1), 60);
  // The reload took the minute as the study's 60-second long lead (its
  // samples in 0.001 mV: 30000.5 to the even neighbour, then tenths).
  EXPECT_EQ(current().FLongECG60_With_Out_Filter[1], 3000);
  EXPECT_EQ(current().FLongECG60_With_Out_Filter[7500], 3000);
  EXPECT_EQ(current().FLongECG60_With_Out_Filter[7501], 0);

  ecg.SetECGSize(1, 60, 500);
  EXPECT_THROW(katalog::FKatalog->SaveECG(current()), TMyException);
  EXPECT_EQ(testsupport::intOf(scalar(db(), "select count(*) from ecg")), 1);

  // A main ECG saved twice is one row, updated in place.
  Base::StudyID = registerStudy(plat::encodeDateTime({2025, 4, 1, 9, 0, 0, 0}));
  TQ12ECGObj& main = *Base::Q12ff;
  const auto make12 = [&] {
    main.SetECGType(MAIN_ECG);
    main.SetAmplitude(0);
    main.SetECGSize(12, 10, 250);
    main.SetStrok(12);
    for (int i = 1; i <= 12; ++i) main.SetLeads(i, i);
    TUnPackedECG leads(12, std::vector<std::int16_t>(2500));
    for (std::size_t c = 0; c < 12; ++c)
      for (std::size_t k = 0; k < 2500; ++k)
        leads[c][k] = mainSample(static_cast<int>(c) + 1, static_cast<long>(k) + 1);
    ASSERT_TRUE(main.AssignECG(leads));
  };
  make12();
  ASSERT_EQ(katalog::FKatalog->SaveECG(current()), 0);
  ASSERT_EQ(katalog::FKatalog->SaveECG(current()), 0);
  EXPECT_EQ(testsupport::intOf(scalar(db(), "select count(*) from ecg where \"TYPE\" = 0")), 1);
  EXPECT_EQ(current().FT_WithOut_Filter[12][2400], mainSample(12, 2400));

  // SaveECGBin stores a 12-lead, 10-second, 250-Hz main ECG as given.
  const std::int32_t other = registerStudy(plat::encodeDateTime({2025, 5, 1, 9, 0, 0, 0}));
  std::ostringstream packed;
  main.SaveToStreamECG(packed, true);
  const std::string bytes = packed.str();
  EXPECT_EQ(
      katalog::FKatalog->SaveECGBin(current(), main, other, std::vector<std::uint8_t>(bytes.begin(), bytes.end())), 0);
  auto back = std::make_unique<TPacientInfo>();
  ASSERT_EQ(loadForAnalysis(*back, other), 0);
  EXPECT_EQ(back->mainFrequency, 250);
  EXPECT_EQ(back->FT_WithOut_Filter[5][1000], mainSample(5, 1000));
}

TEST_F(StudyLoad, TheMeasurementSummaryLines) {
  plat::zeroFill(tpr);
  auto& whole = tpr.Tc[0];
  whole[TcChSS] = 72.4f;
  whole[TcPDur] = 0.082f;
  whole[TcPQ] = 0.156f;
  whole[TcQRS] = 0.094f;
  whole[TcQT] = 0.38f;
  whole[TcElO] = 45.2f;
  tpr.Tp0[Tp0Eos] = 1;
  std::vector<std::string> html, plain;
  GetECGInfo(tpr, html, plain);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0], "ЧСС= 72 уд/мин PQ=0.156с P=0.082с QRS=0.094с QT=0.380с ");
  EXPECT_EQ(plain[1], "Эл.ось 45°-" + Elos[1]);
  ASSERT_EQ(html.size(), 2u);
  EXPECT_EQ(
      html[0].rfind("<font style=\"letter-spacing: 0px;\" size=2 color=\"#000000\" face=\"times new roman\"><div>", 0),
      0u);
  EXPECT_NE(html[0].find("<font style=\"letter-spacing: 0px;\" color=\"#0000a0\">72</font>"), std::string::npos);
  EXPECT_TRUE(html[0].ends_with("<font style=\"letter-spacing: 0px;\" color=\"#000000\">с </font></div>"));
  EXPECT_TRUE(html[1].ends_with("</font></div>"));

  // PQ 0 leaves out PQ and P; a rate range; an axis class 8 without its
  // angle, class 0 without a phrase.
  whole[TcPQ] = 0;
  whole[TcMiChSS] = 60;
  whole[TcMaChSS] = 90;
  tpr.Tp0[Tp0Ritm] = 1;
  tpr.Tp0[Tp0Eos] = 8;
  GetECGInfo(tpr, html, plain);
  EXPECT_EQ(plain[0], "ЧСС= 60-90 уд/мин QRS=0.094с QT=0.380с ");
  EXPECT_EQ(plain[1], "Эл.ось " + Elos[8]);
  tpr.Tp0[Tp0Eos] = 0;
  GetECGInfo(tpr, html, plain);
  EXPECT_EQ(plain[1], "Эл.ось 45°-");

  // The short form of rhythm code 21.
  whole[TcPQmin] = 0.1f;
  tpr.Tp0[Tp0Diagn2] = 21;
  GetECGInfo(tpr, html, plain);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0], "ЧСС= 60-90 уд/мин");
  EXPECT_TRUE(html[0].ends_with("<font style=\"letter-spacing: 0px;\" color=\"#0000a0\"> уд/мин</font>"));
  std::vector<std::string> diagnose = {"x"};
  GetDiagnose(diagnose);
  EXPECT_TRUE(diagnose.empty());
}

TEST_F(StudyLoad, TheEarlierStudiesOfTheCurrentStudy) {
  const std::int32_t first = registerStudy(plat::encodeDateTime({2025, 1, 1, 9, 0, 0, 0}));
  const std::int32_t refused = registerStudy(plat::encodeDateTime({2025, 2, 1, 9, 0, 0, 0}));
  rows(db(), "update study set comment = 'отказ' where id = :id", {{"id", Value(std::int64_t{refused})}});
  const std::int32_t now = registerStudy(plat::encodeDateTime({2025, 3, 1, 9, 0, 0, 0}));
  current().SetPacientNum(static_cast<std::uint32_t>(now));
  Base::DynArch.emplace_back();
  SetDinMode(base(), true);
  EXPECT_TRUE(Base::DynArch.empty());
  ASSERT_EQ(base().pFIBDataSet1().size(), 1u);
  EXPECT_EQ(base().pFIBDataSet1()[0].asInt("ID"), first);
  SetDinMode(base(), false);
  EXPECT_TRUE(base().pFIBDataSet1().empty());
}

} // namespace
