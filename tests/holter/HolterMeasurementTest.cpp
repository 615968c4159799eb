// Creation of a long-term recording: its study row and folder, the
// continuation folder of a recording that has filled a day, and the
// readers of a measurement description.
#include <gtest/gtest.h>

#include "core/unitMyException.h"
#include "service/holter/HolterMeasurement.h"
#include "tests/holter/HolterFixture.h"

namespace {

using namespace holtertest;
namespace h = q12::holter;

// 5 March 2024 07:08:09 (a function: the date routines are not ready
// during static initialisation).
plat::TDateTime start() { return plat::encodeDateTime({2024, 3, 5, 7, 8, 9, 0}); }

// The first call is checked against the study row and each description file in turn. A second call
// with the same patient, start and format must then find that recording again instead of making
// another.
TEST_F(Recording, CheckMeasurementCreatesTheStudyAndTheFolderOnce) {
  std::int32_t patient = 0;
  const std::int32_t id = recording(patient, start(), 3);
  EXPECT_EQ(base().MesID(), id);
  // The folder name is the start time as day, month, two-digit year, hour, minute and second, so 5
  // March 2024 07:08:09 gives 050324070809. The row's refer column holds the same text.
  const fs::path folder = measurements(patient) / "050324070809";
  ASSERT_TRUE(fs::is_directory(folder));
  const plat::db::Row row =
      testsupport::rows(
          db(),
          "select pacient_id, refer, holtertype, otvkol, number, dlit, apmflag, monitorad, regnum, dni from study "
          "where id=:id",
          {{"id", std::int64_t{id}}})
          .at(0);
  EXPECT_EQ(row.asInt("pacient_id"), patient);
  EXPECT_EQ(row.asText("refer"), "050324070809");
  for (const char* one : {"holtertype", "number", "dlit"}) EXPECT_EQ(row.asInt(one), 1) << one;
  EXPECT_EQ(row.asInt("otvkol"), 4);
  for (const char* zero : {"apmflag", "monitorad", "regnum", "dni"}) EXPECT_EQ(row.asInt(zero), 0) << zero;

  const plat::IniFile ini(folder / "Pacient.dta");
  EXPECT_EQ(ini.readString("Police", "Fam", ""), "Иванов Пётр Сидорович");
  EXPECT_EQ(ini.readString("Police", "BirthDate", ""), "12.04.1971");
  EXPECT_EQ(ini.readInteger("Police", "Gender", -1), 1);
  EXPECT_EQ(ini.readInteger("Common", "LeadsCount", 0), 4);
  EXPECT_EQ(ini.readInteger("Common", "FreqMult", 0), 1);
  // The default of -1 differs from the expected 0, so a missing key cannot pass for a stored zero.
  // The gender above is read the same way.
  EXPECT_EQ(ini.readInteger("Common", "APMFlag", -1), 0);
  // Getting the default back shows that format 3 writes no kd1 key, unlike formats 2 and 4 in the
  // next test.
  EXPECT_EQ(ini.readString("Common", "kd1", "none"), "none");
  const q12::TECG_Unique_Descriptor uid = h::readRecord<q12::TECG_Unique_Descriptor>(folder / "uid.dta");
  EXPECT_EQ(uid.ID_Medical_Institution, 1);
  EXPECT_EQ(uid.ID_ECG, id);
  EXPECT_DOUBLE_EQ(uid.DateTime_Of_Entry, start());
  const q12::Holter ho = hol(folder);
  EXPECT_EQ(ho.cas_h, 7);
  EXPECT_EQ(ho.min_h, 8);
  EXPECT_EQ(ho.j_e, 1);
  // The count constructor is needed here: a literal of zero bytes would end at its first one and
  // compare as an empty string.
  EXPECT_EQ(testsupport::readFile(folder / "xotv.dta"), std::string(12, '\0'));

  // Again: the same study, one row, the description files rewritten.
  q12::Holter grown = ho;
  // A period count of 40 and a data file imitate a recording that has already received samples.
  // The second call puts j_e back to 1 but must leave Tmhn.dta alone.
  grown.j_e = 40;
  h::writeRecord(folder / "hol.dta", grown);
  testsupport::writeFile(folder / "Tmhn.dta", "data");
  EXPECT_EQ(h::CheckMeasurement(base(), patient, 0, start(), 3), id);
  EXPECT_EQ(testsupport::intOf(testsupport::scalar(db(), "select count(*) from study where pacient_id=:p",
                                                   {{"p", std::int64_t{patient}}})),
            1);
  EXPECT_EQ(hol(folder).j_e, 1);
  EXPECT_EQ(testsupport::readFile(folder / "Tmhn.dta"), "data");
}

// Formats 2 and 4 share one set of values: FreqMult 4, the APM flag set in both the file and the
// row, and kd1 21. Format 3 above gives 1, 0 and no kd1.
TEST_F(Recording, CheckMeasurementFormatsOfTheFastRecorders) {
  for (std::int32_t format : {2, 4}) {
    std::int32_t patient = 0;
    const std::int32_t id = recording(patient, start(), format);
    const plat::IniFile ini(measurements(patient) / "050324070809" / "Pacient.dta");
    EXPECT_EQ(ini.readInteger("Common", "FreqMult", 0), 4) << format;
    EXPECT_EQ(ini.readInteger("Common", "APMFlag", 0), 1) << format;
    EXPECT_EQ(ini.readInteger("Common", "kd1", 0), 21) << format;
    EXPECT_EQ(testsupport::intOf(
                  testsupport::scalar(db(), "select apmflag from study where id=:id", {{"id", std::int64_t{id}}})),
              1);
  }
}

TEST_F(Recording, CheckMeasurementFailsWhenTheObjectFolderCannotBeMade) {
  const std::int32_t id = patient("Сидоров", "Пётр", "Ильич");
  // With a plain file in the place of Objects no folder can be made below it, whatever rights the
  // test runs with.
  testsupport::writeFile(data() / "Objects", "a file where the folder belongs");
  try {
    h::CheckMeasurement(base(), id, 0, start(), 3);
    FAIL() << "no error";
  } catch (const q12::TMyException& e) {
    EXPECT_EQ(std::string(e.what()), "Каталог " + q12::DataPath + "/Objects/" + std::to_string(id) + " не создан!");
  }
}

// A link planted for the patient's folder or for its Measurements folder
// that leads out of the data folder is refused: nothing is made outside.
TEST_F(Recording, CheckMeasurementNeverMakesItsFolderThroughALinkOutOfTheDataFolder) {
  for (const bool measurementsLinked : {false, true}) {
    SCOPED_TRACE(measurementsLinked ? "Measurements folder linked" : "patient folder linked");
    const std::int32_t id = patient(measurementsLinked ? "Петров" : "Сидоров", "Пётр", "Ильич");
    const fs::path outside = root / (measurementsLinked ? "outside-m" : "outside-o");
    fs::create_directories(outside);
    const fs::path object = data() / "Objects" / std::to_string(id);
    // Only the parent is made here, because creating a symlink fails when its name is already
    // taken. In the linked Measurements case the patient's folder is real and the link sits one
    // level deeper.
    fs::create_directories(object.parent_path());
    if (measurementsLinked) {
      fs::create_directories(object);
      fs::create_directory_symlink(outside, object / "Measurements");
    } else {
      fs::create_directory_symlink(outside, object);
    }
    try {
      h::CheckMeasurement(base(), id, 0, start(), 3);
      // ADD_FAILURE does not leave the test, so the check that the outside folder is empty and the
      // second case still run.
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(" lies outside "), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(outside));
  }
  // The count covers the whole table, so neither refused call may have left a study row behind.
  EXPECT_EQ(testsupport::intOf(testsupport::scalar(db(), "select count(*) from study")), 0);
}

// A recording belongs to a patient of the database: an object id that names
// none makes no study row and no folder.
TEST_F(Recording, CheckMeasurementRefusesAnObjectIdOfNoPatient) {
  const std::int32_t id = patient("Сидоров", "Пётр", "Ильич");
  // The test adds a single patient, so id + 999 is a well-formed number that names nobody. The
  // other two values are a negative one and zero.
  for (const std::int32_t object : {id + 999, -5, 0}) {
    try {
      h::CheckMeasurement(base(), object, 0, start(), 3);
      ADD_FAILURE() << object << ": accepted";
    } catch (const q12::TMyException& e) {
      EXPECT_EQ(std::string(e.what()), "Пациент № " + std::to_string(object) + " не найден");
    }
    EXPECT_FALSE(fs::exists(data() / "Objects" / std::to_string(object))) << object;
  }
  EXPECT_EQ(testsupport::intOf(testsupport::scalar(db(), "select count(*) from study")), 0);
  // The real patient is still accepted after the three refusals, which shows that the object ids
  // caused them and not the setup.
  EXPECT_GT(h::CheckMeasurement(base(), id, 0, start(), 3), 0);
}

TEST_F(Recording, ContinuationFolderIsOneDayLaterAndWrittenOnce) {
  struct Case {
    const char* current;
    const char* next;
  };
  // The day moves on by one and the time of day stays. The cases cross a year end (31.12.23 to
  // 01.01.24) and both sides of the leap day of 2024. Their order matters: the third case creates
  // 290224120000, which the fourth uses as its source. Run the other way round, the third would
  // find its continuation already there.
  const Case cases[] = {{"050324070809", "060324070809"},
                        {"311223235900", "010124235900"},
                        {"280224120000", "290224120000"},
                        {"290224120000", "010324120000"}};
  const std::int32_t pid = patient("Петров", "Иван", "", {1980, 1, 1}, 1);
  for (const Case& c : cases) {
    const fs::path w = measurements(pid);
    const fs::path main = w / c.current;
    fs::create_directories(main);
    plat::IniFile ini(main / "Pacient.dta");
    ini.writeInteger("DB", "MeasurementID", 77);
    ini.writeInteger("Common", "LeadsCount", 4);
    testsupport::writeFile(main / "data.xml", "<ROOT/>");
    std::string next;
    // The path carries a suffix after the folder name, here ".3", which must not reach the new
    // name or PredDirName. The second call below passes the bare folder and gets the same answer.
    h::CreateNewHolterDir((w.string() + "/" + c.current + ".3"), next);
    EXPECT_EQ(next, c.next);
    const plat::IniFile made(w / next / "Pacient.dta");
    EXPECT_EQ(made.readString("Common", "PredDirName", ""), c.current);
    // The source's MeasurementID of 77 turns up as PredMeasurementID, so the continuation points
    // back to its predecessor by both folder name and number.
    EXPECT_EQ(made.readInteger("DB", "PredMeasurementID", 0), 77);
    EXPECT_EQ(made.readInteger("Common", "LeadsCount", 0), 4) << "the source's keys are kept";
    EXPECT_TRUE(fs::exists(w / next / "data.xml"));
    // A second call answers the same name and writes nothing.
    fs::remove(w / next / "data.xml");
    std::string again;
    h::CreateNewHolterDir((main).string(), again);
    EXPECT_EQ(again, c.next);
    EXPECT_FALSE(fs::exists(w / next / "data.xml"));
  }
}

TEST_F(Recording, ContinuationDescriptorComesFromTheFolderItself) {
  std::int32_t patient = 0;
  const std::int32_t id = recording(patient, start(), 3);
  const fs::path w = measurements(patient);
  // With its own uid.dta: the same descriptor one day later.
  std::string next;
  h::CreateNewHolterDir((w / "050324070809").string(), next);
  auto uid = h::readRecord<q12::TECG_Unique_Descriptor>(w / next / "uid.dta");
  EXPECT_EQ(uid.ID_ECG, id);
  EXPECT_EQ(uid.ID_Medical_Institution, 1);
  // A TDateTime counts days, so adding 1 moves the entry time on by exactly 24 hours.
  EXPECT_DOUBLE_EQ(uid.DateTime_Of_Entry, start() + 1);

  // Without one: the descriptor of its own continuation, whatever another
  // recording left in the shared record.
  const fs::path other = w / "010124100000";
  fs::create_directories(other);
  plat::IniFile(other / "Pacient.dta").writeInteger("Common", "LeadsCount", 4);
  // These values in the shared record belong to no folder of this test. If they were used as a
  // fallback, 999, 42 or the 2019 date would show up in the new uid.dta.
  q12::uidECG.ID_ECG = 999;
  q12::uidECG.ID_Medical_Institution = 42;
  q12::uidECG.DateTime_Of_Entry = plat::encodeDate(2019, 6, 1);
  h::CreateNewHolterDir(other.string() + ".1", next);
  // An assertion, because the descriptor read next is found through this name.
  ASSERT_EQ(next, "020124100000");
  uid = h::readRecord<q12::TECG_Unique_Descriptor>(w / next / "uid.dta");
  EXPECT_NE(uid.ID_ECG, 999);
  EXPECT_EQ(uid.ID_Medical_Institution, 0);
  // With no descriptor to copy, the date follows from the folder name: 010124100000 plus one day
  // is 2 January 2024, 10:00.
  EXPECT_DOUBLE_EQ(uid.DateTime_Of_Entry, plat::encodeDateTime({2024, 1, 2, 10, 0, 0, 0}));
}

TEST_F(Recording, DescriptionReaders) {
  struct Case {
    const char* xml;
    std::int32_t type;
    std::int32_t holPacId;
    bool fragment;
    const char* phone;
  };
  // Tag names match in any letter case and the root may have another name. Of repeated tags the
  // last counts: types 2 and 10 give 10, ids 3 and 4 give 4. A PortionNumber makes the description
  // a fragment, and absent values read as 0 or an empty string.
  const Case cases[] = {
      {"<ROOT><Type>1</Type><FileName>a.sparc</FileName><Object><Id>12</Id></Object>"
       "<PortionNumber>3</PortionNumber><OperatorPhoneNumber>+7 900</OperatorPhoneNumber></ROOT>",
       1, 12, true, "+7 900"},
      {"<ROOT><TYPE>2</TYPE><TYPE>10</TYPE><OBJECT><ID>3</ID><ID>4</ID></OBJECT></ROOT>", 10, 4, false, ""},
      {"<ROOT><NAME>x</NAME></ROOT>", 0, 0, false, ""},
      {"<X><type>5</type><operatorphonenumber>1</operatorphonenumber><OPERATORPHONENUMBER>2</OPERATORPHONENUMBER>"
       "</X>",
       5, 0, false, "2"},
  };
  for (const Case& c : cases) {
    const fs::path file = root / "DATA.xml";
    testsupport::writeFile(file, c.xml);
    // Starting from 99, and from "old" for the phone below, shows that the readers overwrite their
    // output even when the tag is absent.
    std::int32_t object = 99;
    EXPECT_EQ(h::IsLongTermMeasurement(file.string(), object), c.type) << c.xml;
    EXPECT_EQ(object, c.holPacId) << c.xml;
    EXPECT_EQ(h::IsFragmentMeasurement(file.string()), c.fragment) << c.xml;
    std::string phone = "old";
    h::GetOperatorPhoneNumber(file.string(), phone);
    EXPECT_EQ(phone, c.phone) << c.xml;
  }
  // Only the first case names a file, so the later descriptions without a FileName must have left
  // this static value as it was.
  EXPECT_EQ(q12::Base::sparcFileName, "a.sparc");
  // The XML breaks off inside an open tag; it must raise an error and not be read as type 0.
  testsupport::writeFile(root / "DATA.xml", "<ROOT><TYPE>");
  std::int32_t object = 0;
  EXPECT_ANY_THROW(h::IsLongTermMeasurement((root / "DATA.xml").string(), object));
}

} // namespace
