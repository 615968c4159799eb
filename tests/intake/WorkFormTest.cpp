// The work form's selection of a stored study on a fresh embedded database
// with the real engine library: each selected study is analysed together
// with the patient's earlier studies and gets its own results (conclusion
// codes, measurement table, cycle tables) in its row; the comparison study's
// tables are read by its id; a study without a card row ends quietly.
#include <gtest/gtest.h>

#include "core/Glob.h"
#include "core/Glob_ra.h"
#include "core/UEDFImportHelper.h"
#include "core/Us_glob.h"
#include "platform/DateTime.h"
#include "platform/FloatText.h"
#include "platform/RichText.h"
#include "service/conclusions/ExpertConclusion.h"
#include "service/intake/ECGWork.h"
#include "service/intake/Registration.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"
#include "tests/intake/Installation.h"
#include "tests/support/ErrorLogFolder.h"
#include "tests/support/StudyRows.h"
#include "tools/support/SyntheticEcg.h"

using namespace q12;

namespace {

Q12_ERROR_LOG_FOLDER();

// 10 s of a main ECG at 500 Hz: a window of a PTB recording (every step-th
// sample from offset on) or, without a file, a synthetic ECG of the beat
// interval rr (its 0.01 mV as the recording's microvolts).
struct Recording {
  const char* file;
  long offset;
  int step;
  double rr;
};

class WorkForm : public testsupport::Installation {
protected:
  // A study of the patient at the given minute with 10 s of the recording
  // as its main ECG; its comment is "норма" so that it is analysable.
  std::int32_t storeStudy(int minute, const Recording& rec) {
    TPacientInfo r;
    r.SetFIO("Петрова Анна Сергеевна");
    r.SetSex(TSex::sFemale);
    r.FInfo.Gr = 1940;
    r.SetInputDate(plat::encodeDateTime({2024, 3, 5, 9, minute, 0, 0}));
    std::int32_t patient = 0, study = 0;
    EXPECT_EQ(r.SaveInfo(db(), patient, true, study), 0);
    patientId = patient;
    testsupport::EcgRow row;
    TEDFImportHelper edf;
    testsupport::SyntheticEcg synthetic;
    if (rec.file) {
      edf.readEDF(testsupport::sharedFile(rec.file).string());
      const TQ12ECGObj* e = edf.getQ12ECG();
      const long from = rec.offset, step = rec.step;
      row.sample = [e, from, step](int c, long k) {
        return static_cast<std::int16_t>(e->GetECG(c, from + step * k) - e->GetECG(c, from + step));
      };
    } else {
      testsupport::SyntheticEcgShape shape;
      shape.rate = 500;
      shape.rrSeconds = rec.rr;
      synthetic = testsupport::makeSyntheticEcg(shape);
      row.sample = [&synthetic](int c, long k) {
        return static_cast<std::int16_t>(10 * synthetic.channels[c - 1][static_cast<std::size_t>(k - 1)]);
      };
    }
    testsupport::addEcg(db(), study, row);
    testsupport::rows(db(), "update study set comment='норма' where id=" + std::to_string(study));
    return study;
  }
  Tpar storedTpr(std::int32_t study) {
    Tpar t{};
    plat::readImage(testsupport::rows(db(), "select tpr from study where id=" + std::to_string(study))[0].asBytes(0),
                    t);
    return t;
  }
  plat::db::Row row(std::int32_t study) {
    return testsupport::rows(db(), "select z1, z2, z3, cikl1, x6, rr from study where id=" + std::to_string(study))[0];
  }
  std::int32_t patientId = 0;
  TFECGWork form;
};

TEST_F(WorkForm, EachSelectedStudyStoresItsOwnAnalysis) {
  Q12_REQUIRE_SHARED_DATA();
  const Recording recordings[] = {
      {"edf/ptb_s0010_500hz_10s.edf", 0, 1, 0},
      {nullptr, 0, 0, 0.5},
      {"edf/ptb_s0010_1000hz_38s.edf", 20000, 2, 0},
      {nullptr, 0, 0, 1.0},
  };
  std::vector<std::int32_t> studies;
  for (int i = 0; i < 4; ++i) studies.push_back(storeStudy(i, recordings[i]));
  base().GetListID(patientId);
  ASSERT_EQ(Base::StudyList, studies);

  std::vector<float> rates;
  for (std::size_t i = 0; i < studies.size(); ++i) {
    SCOPED_TRACE(i);
    form.SelectPacient(studies[i], true);
    // The engine's result of this call, as the process holds it now...
    const float rate = tpr.Tc[0][TcChSS];
    rates.push_back(rate);
    EXPECT_GT(rate, 50.0f);
    EXPECT_LT(rate, 130.0f);
    // ...is what the study's row holds.
    EXPECT_EQ(storedTpr(studies[i]).Tc[0][TcChSS], rate);
    const plat::db::Row r = row(studies[i]);
    EXPECT_EQ(r.asInt("z1"), zu.zakl[1].v);
    EXPECT_EQ(r.asInt("cikl1"), Cikl[1] & 0xFF);
    EXPECT_GT(Cikl[1], 5);
    EXPECT_EQ(r.asBytes("x6").size(), 1800u);
    EXPECT_EQ(r.asBytes("rr").size(), 1806u);
    EXPECT_EQ(Base::StudyID, studies[i]);
    EXPECT_EQ(form.Caption, "Редактирование ЭКГ № " + std::to_string(studies[i]));
  }
  // The recordings beat at different rates: no row took another study's table.
  EXPECT_NE(rates[0], rates[1]);
  EXPECT_NE(rates[2], rates[3]);
  EXPECT_NEAR(rates[1], 120.0f, 6.0f);
  EXPECT_NEAR(rates[3], 60.0f, 4.0f);
  for (std::size_t i = 0; i < studies.size(); ++i) EXPECT_EQ(storedTpr(studies[i]).Tc[0][TcChSS], rates[i]);
  std::printf("heart rates of the selected studies: %.1f %.1f %.1f %.1f\n", rates[0], rates[1], rates[2], rates[3]);
}

TEST_F(WorkForm, TheComparisonStudysTablesAreReadByItsId) {
  Q12_REQUIRE_SHARED_DATA();
  const std::int32_t a = storeStudy(0, {"edf/ptb_s0010_500hz_10s.edf", 0, 1, 0});
  const std::int32_t b = storeStudy(1, {nullptr, 0, 0, 0.5});
  const std::int32_t c = storeStudy(2, {nullptr, 0, 0, 0.75});
  Tpar ta{}, tb{};
  ta.Tc[0][TcChSS] = 61;
  tb.Tc[0][TcChSS] = 77;
  base().SaveTPR_(a, ta);
  base().SaveTPR_(b, tb);
  // The comparison study b is not in the list that the caller built.
  Base::StudyList = {a, c};
  Base::DateStudyList = {0, 0};
  base().SetPredECGID(b);
  form.SelectPacient(c, true);
  EXPECT_EQ(tpr2.Tc[0][TcChSS], 77.0f);
  EXPECT_EQ(base().Analysis().Pacient4Di()->PacientNum(), static_cast<std::uint32_t>(b));
  // Without a comparison study the record's number is 0 and the engine still runs.
  base().SetPredECGID(0);
  tpr = Tpar{};
  form.SelectPacient(c, true);
  EXPECT_EQ(base().Analysis().Pacient4Di()->PacientNum(), 0u);
  EXPECT_GT(tpr.Tc[0][TcChSS], 50.0f);
}

TEST_F(WorkForm, SelectionWithoutAnalysisOrCardRow) {
  Q12_REQUIRE_SHARED_DATA();
  const std::int32_t a = storeStudy(0, {"edf/ptb_s0010_500hz_10s.edf", 0, 1, 0});
  Base::StudyList.clear();
  Base::DateStudyList.clear();
  // Without analysis nothing is stored and the selected study joins the list.
  const plat::db::Bytes before = row(a).asBytes("x6");
  testsupport::rows(db(), "update study set z1=99 where id=" + std::to_string(a));
  form.SelectPacient(a, false);
  EXPECT_EQ(Base::StudyList, std::vector<std::int32_t>{a});
  EXPECT_TRUE(base().Analysis().DMain.empty());
  EXPECT_EQ(row(a).asBytes("x6"), before);
  EXPECT_EQ(row(a).asInt("z1"), 99);
  const std::vector<std::string> summary = SplitTextLines(plat::rt::toText(form.rvAddPacientInfo));
  ASSERT_GE(summary.size(), 3u);
  EXPECT_EQ(summary[1], "Диагноз    :  обследование");
  EXPECT_EQ(summary[2], "Возраст    : 84");
  // A study without a card row (no patient) ends quietly, storing nothing.
  const std::int32_t orphan = static_cast<std::int32_t>(testsupport::intOf(testsupport::scalar(
      db(), "insert into study (inputdatetime, comment) values ('2024-03-05 10:00:00', 'норма') returning id")));
  form.Caption.clear();
  form.SelectPacient(orphan, true);
  EXPECT_EQ(form.Caption, "");
  EXPECT_TRUE(row(orphan).isNull("x6"));
  EXPECT_TRUE(row(orphan).isNull("z1"));
}

// After the selection the form's views hold the study: the patient summary
// (each label in text style 0 with its value in style 1 on its line) and
// the ECG parameter lines of this analysis; the selection lays out no
// conclusion page and unbinds the tab control, after which each tab's page
// is laid out on demand. A study of six leads has no comparison and table
// tabs, and its views stay empty.
TEST_F(WorkForm, TheViewsHoldTheSelectedStudy) {
  Q12_REQUIRE_SHARED_DATA();
  const std::int32_t earlier = storeStudy(0, {"edf/ptb_s0010_500hz_10s.edf", 0, 1, 0});
  const std::int32_t study = storeStudy(1, {"edf/ptb_s0010_1000hz_38s.edf", 20000, 2, 0});
  SetDiagnosys(base(), study, "Ритм синусовый, нормальное положение оси.", "Петров", "SIG");
  base().GetListID(patientId);
  base().SetPredECGID(earlier);
  ASSERT_TRUE(form.TabDecision.OnChange);
  form.SelectPacient(study, true);

  const plat::rt::Document& summary = form.rvAddPacientInfo;
  ASSERT_GE(summary.items.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(summary.items[i].styleNo, static_cast<int>(i % 2)) << i;
    EXPECT_EQ(summary.items[i].newPara, i % 2 == 0) << i;
  }
  EXPECT_EQ(plat::rt::toText(summary, "\n"), "Конституция: нормостеник\nДиагноз    :  обследование\nВозраст    : 84");
  EXPECT_EQ(summary.styles.text[0].color, 0x00FFFFu);  // the form's own styles
  const std::string ecg = plat::rt::toText(form.rvECGInfo, "\n");
  EXPECT_TRUE(testsupport::containsInOrder(ecg, {"ЧСС= " + plat::floatToStrFix(tpr.Tc[0][TcChSS], 15, 0), "Соколов=",
                                                 "QRS=" + plat::floatToStrFix(tpr.Tc[0][TcQRS], 15, 3), "QT="}))
      << ecg;

  EXPECT_TRUE(form.TabDecision.TabEnabled[1]);
  EXPECT_EQ(form.TabDecision.TabIndex(), 1);
  EXPECT_TRUE(form.TabDecision.TabEnabled[3]);
  EXPECT_FALSE(form.TabDecision.OnChange);
  EXPECT_TRUE(form.rvProtocol.empty());

  const auto texts = [](const TDecisionLines& lines) {
    std::vector<std::string> t;
    for (const TDecisionLine& l : lines) t.push_back(l.Text);
    return t;
  };
  const TVelunarECG_DB& vyru = base().Analysis();
  ASSERT_FALSE(vyru.DMain.empty());
  ASSERT_FALSE(vyru.DDin.empty());
  const struct {
    int tab;
    std::vector<std::string> lines;
  } pages[] = {{0, texts(vyru.DMain)}, {1, {"Ритм синусовый, нормальное положение оси."}}, {2, texts(vyru.DDin)}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.tab);
    form.TabDecision.SetTabIndex(p.tab);
    form.TabDecisionChange();
    EXPECT_TRUE(testsupport::containsInOrder(plat::rt::toText(form.rvProtocol, "\n"), p.lines));
  }

  // Tab 3: the amplitude table of this analysis on the form's styles.
  form.TabDecision.SetTabIndex(3);
  form.TabDecisionChange();
  ASSERT_FALSE(form.rvProtocol.empty());
  const plat::rt::Item& item = form.rvProtocol.items.front();
  ASSERT_EQ(item.kind, plat::rt::ItemKind::Table);
  plat::rt::Table& table = *item.table;
  ASSERT_EQ(table.rows.size(), 7u);
  ASSERT_EQ(table.columnCount(), 22u);
  EXPECT_EQ(table.borderColor, 0x00FFFFu);
  const auto cell = [&](std::size_t r, std::size_t c) -> const plat::rt::Item* {
    const plat::rt::Document& d = table.cell(r, c).content;
    return d.items.empty() ? nullptr : &d.items.front();
  };
  const struct {
    std::size_t row, col;
    std::string text;
    int style, para;
  } cells[] = {{0, 0, "Отв.", 4, 5},
               {0, 4, "Длит Q", 4, 5},
               {0, 15, "Длит Q", 4, 5},
               {0, 21, "T-", 4, 5},
               {1, 0, "I", 6, 6},
               {6, 0, "AVF", 6, 6},
               {1, 11, "V1", 6, 6},
               {6, 11, "V6", 6, 6},
               {1, 5, plat::floatToStrFix(tpr.Tc[1][TcR1], 6, 2), 5, 6},
               {6, 15, plat::floatToStrFix(tpr.Tc[12][TcQDur] * 1000.0, 6, 1), 5, 6}};
  for (const auto& c : cells) {
    SCOPED_TRACE(c.text);
    const plat::rt::Item* it = cell(c.row, c.col);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->text, c.text);
    EXPECT_EQ(it->styleNo, c.style);
    EXPECT_EQ(it->paraNo, c.para);
  }
  // A value of 0 leaves its cell empty.
  for (std::size_t k = 1; k <= 10; ++k) {
    static constexpr int Am[] = {0, 1, 2, 4, 26, 5, 6, 10, 12, 13, 14};
    EXPECT_EQ(cell(2, k) == nullptr, tpr.Tc[2][Am[k]] == 0) << k;
  }

  // Six leads.
  testsupport::EcgRow six;
  six.leads = six.strok = 6;
  const std::int32_t sixLeads = storePatientStudy(plat::encodeDateTime({2024, 3, 5, 10, 0, 0, 0}));
  testsupport::addEcg(db(), sixLeads, six);
  base().SetPredECGID(0);
  form.SelectPacient(sixLeads, false);
  EXPECT_FALSE(form.TabDecision.TabEnabled[2]);
  EXPECT_FALSE(form.TabDecision.TabEnabled[3]);
  EXPECT_TRUE(form.rvECGInfo.empty());
  EXPECT_TRUE(form.rvProtocol.empty());
}

} // namespace
