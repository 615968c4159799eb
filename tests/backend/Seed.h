// A set-up back-end on the installation of Installation.h, with helpers that
// add patients, studies and ECG rows to its main database.
#pragma once
#include <string>

#include "platform/DateTime.h"
#include "tests/backend/Installation.h"

namespace backendtest {

// Runs the back-end's set-up before the test body and its tear-down afterwards, so the insert
// helpers find the main database open. Each helper runs one insert and hands back the id the
// database generated, which the next one takes as its link: patient, then study, then ecg.
class Seeded : public Installation {
protected:
  void SetUp() override {
    Installation::SetUp();
    initialize();
  }
  // Reverse order of SetUp: finalize closes the connections while the installation they belong to
  // still stands.
  void TearDown() override {
    finalize();
    Installation::TearDown();
  }
  // Asked for anew on each call, since the connection lives only between initialize and finalize;
  // MainDatabase throws outside that span.
  plat::db::Database& db() { return base().MainDatabase(); }

  std::int32_t patient(const std::string& fam, const std::string& name, const std::string& pname,
                       plat::db::Date birth = {1960, 1, 1}, int gender = 1, const std::string& card = "") {
    return static_cast<std::int32_t>(testsupport::intOf(testsupport::scalar(
        db(),
        "insert into pacient (fam, name, pname, birth_date, gender, card) values (:fam, :name, :pname, :birth, "
        ":gender, :card) returning id",
        {{"fam", fam},
         {"name", name},
         {"pname", pname},
         {"birth", birth},
         {"gender", std::int64_t{gender}},
         {"card", card}})));
  }
  // A study of the patient (none when 0) registered at the time; comment
  // nullptr is NULL, dlit and holter -1 are NULL.
  std::int32_t study(std::int32_t patientId, plat::DateTimeParts at, const char* comment = "", int dlit = -1,
                     int holter = -1) {
    // Only negative numbers become NULL, so 0 is stored as a real value.
    const auto nullable = [](int v) { return v < 0 ? plat::db::Value() : plat::db::Value(std::int64_t{v}); };
    // The timestamp's last field counts tenths of a millisecond, hence the factor 10: 250 ms is
    // passed as 2500.
    return static_cast<std::int32_t>(testsupport::intOf(testsupport::scalar(
        db(),
        "insert into study (pacient_id, inputdatetime, comment, dlit, holtertype) values (:p, :t, :c, :d, :h) "
        "returning id",
        {{"p", patientId ? plat::db::Value(std::int64_t{patientId}) : plat::db::Value()},
         {"t", plat::db::Timestamp{at.year, at.month, at.day, at.hour, at.minute, at.second, at.msec * 10}},
         {"c", comment ? plat::db::Value(std::string(comment)) : plat::db::Value()},
         {"d", nullable(dlit)},
         {"h", nullable(holter)}})));
  }
  // The study id is bound as it stands; unlike the patient in study, 0 does not turn into NULL.
  std::int32_t ecg(std::int32_t studyId, int type, int breath = 0, int frequency = 500, int amplitude = 0) {
    return static_cast<std::int32_t>(testsupport::intOf(testsupport::scalar(
        db(),
        "insert into ecg (study_id, \"TYPE\", breath, frequency, amplitude) values (:s, :t, :b, :f, :a) "
        "returning id",
        {{"s", std::int64_t{studyId}},
         {"t", std::int64_t{type}},
         {"b", std::int64_t{breath}},
         {"f", std::int64_t{frequency}},
         {"a", std::int64_t{amplitude}}})));
  }
};

} // namespace backendtest
