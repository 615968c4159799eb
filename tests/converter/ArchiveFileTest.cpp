// The legacy archive files (.q12) and the conversion of a legacy folder
// into them; the database export's handling of studies without area or
// doctor, of ECGs at other rates and of unreadable ECG data.
#include "tools/converter/ArchiveFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/converter/ConverterFixture.h"
#include "tests/converter/LegacyFixture.h"
#include "tools/converter/LegacyFolder.h"

using namespace q12::conv;
using plat::db::Bytes;
using testsupport::rows;

namespace {
class ArchiveFiles : public fixture::Converter {};

std::int32_t Int32At(const std::string& b, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
} // namespace

TEST_F(ArchiveFiles, ChunkSizesAndTheReadBack) {
  TQ12FileObj f;
  f.SetFileName((dir / "a.q12").string());
  f.Pacient.SetFio("  иванов иван ");
  auto& st = *f.GetStudy(f.NewStudy());
  st.SetReadOnly(false);
  auto& e = *st.GetECG(st.NewECG(12, 10, 250));
  e.SetECGType(q12::MAIN_ECG);
  e.AssignECG(fixture::syntheticMain(2));
  ASSERT_EQ(f.SaveToFile(), 28939);
  const std::string bytes = testsupport::readFile(dir / "a.q12");
  ASSERT_EQ(bytes.size(), 28939u);
  EXPECT_EQ(bytes.substr(0, 10), std::string("Q12_QXW\xFF\xFF\xFF"));
  EXPECT_EQ(Int32At(bytes, 10), 1);
  EXPECT_EQ(Int32At(bytes, 354 + 10), 1);      // study Count
  EXPECT_EQ(Int32At(bytes, 354 + 14), 28585);  // study Size
  EXPECT_EQ(Int32At(bytes, 354 + 408 + 10), 28177);  // ECG Size
  // A text chunk comes last with its own length; QRS records travel with their ECG; a test's types.
  TQ12FileObj g;
  g.SetFileName(f.FileName());
  ASSERT_GT(g.LoadFromFile(false), 0);
  EXPECT_TRUE(g.Complete());
  EXPECT_EQ(g.Pacient.R.Fio.str(), "ИВАНОВ ИВАН");
  auto& st2 = *g.GetStudy(g.NewStudy());
  st2.SetReadOnly(false);
  st2.ZText.Text = "заключение";
  auto& q = *st2.GetECG(st2.NewECG(3, 5, 0));
  q.AddQRS();
  q.AddQRS();
  auto& test = *st2.GetTest(st2.NewTest(2));
  for (int i = 0; i < 4; ++i) test.NewECG(3, 5, 250);
  ASSERT_GT(g.SaveToFile(), 0);
  TQ12FileObj h;
  h.SetFileName(f.FileName());
  ASSERT_GT(h.LoadFromFile(false), 0);
  EXPECT_TRUE(h.Complete());
  ASSERT_EQ(h.GetStudyCount(), 2);
  EXPECT_EQ(h.GetStudy(0)->GetECG(0)->GetECG(1, 100), fixture::syntheticMain(2)[0][99]);
  EXPECT_EQ(h.GetStudy(1)->ZText.Text, "заключение");
  EXPECT_EQ(h.GetStudy(1)->GetECG(0)->GetQRSCount(), 2);
  EXPECT_EQ(h.GetStudy(1)->GetECG(0)->Frequency(), 250);
  ASSERT_EQ(h.GetStudy(1)->GetTestCount(), 1);
  std::vector<int> types;
  for (const auto& te : h.GetStudy(1)->GetTest(0)->ECGs) types.push_back(te->ECGType());
  EXPECT_EQ(types, (std::vector<int>{7, 8, 9, -1}));
  // A file that is no archive reads as nothing.
  testsupport::writeFile(dir / "b.q12", "not an archive");
  TQ12FileObj bad;
  bad.SetFileName((dir / "b.q12").string());
  EXPECT_EQ(bad.LoadFromFile(false), 0);
  EXPECT_EQ(MakeArchiveName("  A..B/ ", 2001), "A_B_2001");
  EXPECT_EQ(MakeArchiveName("ABC D.E.", 1950), "ABC_D_E_1950");
}

TEST_F(ArchiveFiles, AFolderBecomesArchiveFilesAndADamagedFileIsNeverRewritten) {
  std::vector<fixture::Registration> regs(3);
  regs[0].fio = "ОРЛОВ ИГОРЬ";
  regs[0].birthYear = 1931;
  regs[1] = regs[0];
  regs[1].regDay = 20;
  regs[1].testKind = 2;
  regs[1].testNehb = 1;
  regs[1].ecgType = 0;
  regs[2].fio = "ЛЕБЕДЕВА ОЛЬГА";
  regs[2].birthYear = 1940;
  regs[2].longLead = 3;
  regs[2].longRate = 1;
  const auto legacy = dir / "dta";
  fixture::write(legacy, regs);
  ASSERT_EQ(ConvertFolderToArchives(s, legacy), 0) << out.str() << err.str();
  TQ12FileObj f;
  f.SetFileName((dir / "dta_q12" / "ОРЛОВ_ИГОРЬ_1931.q12").string());
  ASSERT_GT(f.LoadFromFile(false), 0);
  ASSERT_EQ(f.GetStudyCount(), 2);
  EXPECT_EQ(f.GetStudy(1)->GetECG(0)->LenghtECG(), 800);  // 4 s at 200 Hz
  EXPECT_EQ(f.GetStudy(1)->GetECG(1)->ECGType(), q12::ADD_ECG_NEB);
  EXPECT_EQ(f.GetStudy(1)->GetECG(1)->GetLeads(1), 13);
  TQ12FileObj g;
  g.SetFileName((dir / "dta_q12" / "ЛЕБЕДЕВА_ОЛЬГА_1940.q12").string());
  ASSERT_GT(g.LoadFromFile(false), 0);
  EXPECT_EQ(g.GetStudy(0)->GetECG(1)->Frequency(), 125);
  EXPECT_EQ(g.GetStudy(0)->GetECG(1)->ECGType(), q12::ADD_ECG_LONG_30);
  // A damaged file: the error, and the file as it was.
  const auto damaged = dir / "dta_q12" / "ОРЛОВ_ИГОРЬ_1931.q12";
  const std::string whole = testsupport::readFile(damaged);
  testsupport::writeFile(damaged, whole.substr(0, whole.size() - 100));
  EXPECT_EQ(ConvertFolderToArchives(s, legacy), 1);
  EXPECT_NE(err.str().find("поврежден или не является файлом ЭКГ!"), std::string::npos);
  EXPECT_EQ(out.str().find("Добавление завершено", out.str().find("Добавление завершено") + 1), std::string::npos);
  EXPECT_EQ(testsupport::readFile(damaged), whole.substr(0, whole.size() - 100));
  TQ12FileObj again;
  again.SetFileName(g.FileName());
  ASSERT_GT(again.LoadFromFile(false), 0);
  EXPECT_EQ(again.GetStudyCount(), 2);  // the undamaged file took its second study
}

// Bytes this process has written so far (write calls of every thread).
std::int64_t bytesWritten() {
  std::istringstream io(testsupport::readFile("/proc/self/io"));
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return -1;
}

// Each archive file is read once and written once with all its
// registrations, in the folder's order, however they interleave with other
// patients' (a file rewritten for every registration costs the square of
// its size).
TEST_F(ArchiveFiles, EachArchiveFileIsWrittenOnce) {
  std::vector<fixture::Registration> regs(24);
  for (std::size_t i = 0; i < regs.size(); ++i) {
    regs[i].fio = i % 3 == 2 ? "ЛЕБЕДЕВА ОЛЬГА" : "ОРЛОВ ИГОРЬ";
    regs[i].birthYear = i % 3 == 2 ? 1940 : 1931;
    regs[i].regDay = static_cast<int>(i) + 1;
  }
  const auto legacy = dir / "dta";
  fixture::write(legacy, regs);
  const std::int64_t before = bytesWritten();
  ASSERT_GE(before, 0);
  ASSERT_EQ(ConvertFolderToArchives(s, legacy), 0) << out.str() << err.str();
  const std::int64_t written = bytesWritten() - before;
  std::int64_t files = 0;
  for (const char* name : {"ОРЛОВ_ИГОРЬ_1931.q12", "ЛЕБЕДЕВА_ОЛЬГА_1940.q12"})
    files += static_cast<std::int64_t>(std::filesystem::file_size(dir / "dta_q12" / name));
  EXPECT_LT(written, files + files / 2) << written << " bytes written for files of " << files;
  TQ12FileObj f;
  f.SetFileName((dir / "dta_q12" / "ОРЛОВ_ИГОРЬ_1931.q12").string());
  ASSERT_GT(f.LoadFromFile(false), 0);
  ASSERT_EQ(f.GetStudyCount(), 16);
  for (int i = 0; i < 16; ++i)  // registrations 1, 2, 4, 5, 7, ... of the folder
    EXPECT_EQ(plat::decodeDateTime(f.GetStudy(i)->R.InputDateTime).day, i / 2 * 3 + i % 2 + 1) << i;
  // A second run reads each file once more and adds the studies again.
  ASSERT_EQ(ConvertFolderToArchives(s, legacy), 0);
  ASSERT_GT(f.LoadFromFile(false), 0);
  EXPECT_EQ(f.GetStudyCount(), 32);
}

// A birth year that makes no date (10000, or a negative one, read as an
// unsigned number here) is reported naming its registration and the year as
// stored, and left out, as is a last record of dan.dta cut short; the other
// registrations are converted, and the program says so with exit code 1,
// not with its usage.
TEST_F(ArchiveFiles, ABirthYearThatMakesNoDateIsReportedAndLeftOut) {
  std::vector<fixture::Registration> regs(3);
  regs[0].fio = "СТАРОВ ОЛЕГ";
  regs[0].birthYear = 10000;
  regs[1].fio = "ОРЛОВ ИГОРЬ";
  regs[1].birthYear = 1931;
  regs[2].fio = "НОВИКОВ ЮРИЙ";
  regs[2].birthYear = -1;
  const auto legacy = dir / "dta";
  fixture::write(legacy, regs);
  const std::string dan = testsupport::readFile(legacy / "dan.dta");
  testsupport::writeFile(legacy / "dan.dta", dan + dan.substr(0, 100));
  EXPECT_EQ(ConvertFolderToArchives(s, legacy), 1);
  for (const char* report : {"Регистрация 1 (СТАРОВ ОЛЕГ): год рождения 10000 не является датой, регистрация не "
                             "записана",
                             "Регистрация 3 (НОВИКОВ ЮРИЙ): год рождения -1 не является датой, регистрация не записана",
                             "Регистрация 4: запись dan.dta неполная (100 из 142 байт), регистрация не записана"})
    EXPECT_NE(err.str().find(report), std::string::npos) << report << "\n" << err.str();
  EXPECT_NE(out.str().find("Не добавлено регистраций (год рождения не является датой): 2"), std::string::npos);
  EXPECT_NE(out.str().find("Не добавлено регистраций (запись dan.dta неполная): 1"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "dta_q12" / "ОРЛОВ_ИГОРЬ_1931.q12"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "dta_q12"), {}), 1);

  const testsupport::TempDir current;
  std::string text;
  const std::string program = (testsupport::binaryDir() / "bin" / "ConvertQ12").string();
  EXPECT_EQ(testsupport::runCommand("cd '" + current.path().string() + "' && " + program + " archives '" +
                                        legacy.string() + "' </dev/null 2>&1",
                                    &text),
            1)
      << text;
  EXPECT_NE(text.find("год рождения 10000 не является датой"), std::string::npos) << text;
  EXPECT_EQ(text.find("usage"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(current / "dta_q12" / "ОРЛОВ_ИГОРЬ_1931.q12"));
}

TEST_F(ArchiveFiles, AFileThatCannotBeWrittenWholeKeepsItsEarlierStudies) {
  const auto file = dir / "a.q12";
  {
    TQ12FileObj f;
    f.SetFileName(file.string());
    auto& st = *f.GetStudy(f.NewStudy());
    st.SetReadOnly(false);
    st.GetECG(st.NewECG(12, 10, 250))->AssignECG(fixture::syntheticMain(2));
    ASSERT_GT(f.SaveToFile(), 0);
  }
  const std::string before = testsupport::readFile(file);
  // A child whose files may not grow beyond the old file and a little more
  // (a full disk) reads the file, adds a study and saves.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{before.size() + 1000, before.size() + 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      TQ12FileObj f;
      f.SetFileName(file.string());
      if (f.LoadFromFile(false) == 0) ::_exit(3);
      auto& st = *f.GetStudy(f.NewStudy());
      st.SetReadOnly(false);
      st.GetECG(st.NewECG(12, 10, 250))->AssignECG(fixture::syntheticMain(3));
      f.SaveToFile();
      ::_exit(0);
    } catch (const std::exception&) {
      ::_exit(1);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the save failed and said so
  EXPECT_TRUE(testsupport::readFile(file) == before) << "the archive file changed";
}

TEST_F(ArchiveFiles, TheExportListsEveryMainEcgAndResamplesOtherRates) {
  const std::string db = freshDatabase("db");
  const auto main = fixture::encode({fixture::Registration{}}).ekg2;
  {
    auto d = open(db);
    rows(
        d,
        "insert into pacient (id, fam, name, pname, birth_date, gender) values (1, 'ТЕСТ', 'А', 'Б', '1970-01-01', 1)");
    rows(d, "insert into study (id, pacient_id, inputdatetime) values (1, 1, '2021-05-06 07:08:00')");  // no area, no
                                                                                                        // doctor
    rows(d, "insert into study (id, pacient_id, inputdatetime) values (2, 1, '2021-05-07 07:08:00')");
    rows(d, "insert into study (id, pacient_id, inputdatetime) values (3, 1, '2021-05-08 07:08:00')");
    // Study 1: 10 s at 500 Hz; study 2: data too short; study 3: 10 s at 250 Hz.
    q12::TQ12ECGObj e;
    e.SetPackFromZero(true);
    e.SetECGSize(12, 10, 500);
    q12::TUnPackedECG leads(12, std::vector<std::int16_t>(5000));
    for (int t = 0; t < 5000; ++t) leads[0][t] = static_cast<std::int16_t>(t / 10);
    e.AssignECG(leads);
    std::stringstream block;
    e.SaveToStreamECG(block, true);
    const std::string b = block.str();
    rows(d,
         "insert into ecg (study_id, \"TYPE\", leads_count, lenghtsec, frequency, ecgdata) values (1, 0, 12, 10, 500, "
         ":d)",
         {{"d", Bytes(b.begin(), b.end())}});
    rows(d,
         "insert into ecg (study_id, \"TYPE\", leads_count, lenghtsec, frequency, ecgdata) values (2, 0, 12, 10, 250, "
         ":d)",
         {{"d", Bytes(100, 1)}});
    rows(d,
         "insert into ecg (study_id, \"TYPE\", leads_count, lenghtsec, frequency, ecgdata) values (3, 13, 12, 10, 250, "
         ":d)",
         {{"d", Bytes(main.begin(), main.end())}});
  }
  q12::conv::OperationInput in;
  in.fromArch = db;
  in.toArch = folder("out");
  EXPECT_EQ(run(2, in), 1);  // one ECG left out
  EXPECT_NE(out.str().find("пересчитаны на 250 Гц: 1"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("ЭКГ с неполными данными пропущены: 1"), std::string::npos) << out.str();
  LegacyFolderReader r(dir / "out" / "dta");
  ASSERT_EQ(r.count(), 2);
  LegacyRegistration reg;
  r.read(0, reg);
  EXPECT_EQ(OemText(reg.dan.Fio), "ТЕСТ А Б");
  EXPECT_EQ(reg.dan.RegTime, 7 * 60 + 8);
  q12::TUnPackedECG samples;
  UnpackMainECG(reg.ekg2, samples);
  EXPECT_EQ(samples[0][100], 20);  // sample 200 of the 500-Hz lead
  EXPECT_EQ(samples[0][2499], 499);
  r.read(1, reg);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reg.ekg2.data()), 28130), main);
}
