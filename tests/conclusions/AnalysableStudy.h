// Studies the conclusion answers can analyse: the build's engine library
// beside the program and a main ECG row of 10 s at 500 Hz, from a real
// recording or a synthetic ECG.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/UEDFImportHelper.h"
#include "platform/DateTime.h"
#include "platform/db/Db.h"
#include "service/intake/EngineCall.h"
#include "service/record/PacientInfo.h"
#include "tests/support/StudyRows.h"
#include "tests/support/TestSupport.h"
#include "tools/support/SyntheticEcg.h"

namespace conclusionstest {

// The program folder's engine library becomes a link to the build's one.
inline void useRealEngine(const std::filesystem::path& program) {
  const std::filesystem::path beside = program / std::string(q12::kEngineLibraryName);
  std::filesystem::remove(beside);
  std::filesystem::create_symlink(testsupport::binaryDir() / "lib" / std::string(q12::kEngineLibraryName), beside);
}

// A patient and a study as the registration writes them (with the study's
// lead layout); the study's id.
inline std::int32_t registeredStudy(plat::db::Database& db, const std::string& fio, plat::TDateTime at) {
  auto r = std::make_unique<q12::TPacientInfo>();  // too large for the stack
  r->SetFIO(fio);
  r->SetSex(q12::TSex::sFemale);
  r->FInfo.Gr = 1950;
  r->SetInputDate(at);
  std::int32_t patient = 0, study = 0;
  if (r->SaveInfo(db, patient, true, study) != 0) throw std::runtime_error("the study is not stored");
  return study;
}

// The first 10 s of PTB s0010 (500 Hz, 12 leads) as the system's EDF reader
// gives them, from their first sample on, as the study's main ECG.
inline void addRealEcg(plat::db::Database& db, std::int32_t study) {
  q12::TEDFImportHelper edf;
  edf.readEDF(testsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf").string());
  const q12::TQ12ECGObj* e = edf.getQ12ECG();
  testsupport::EcgRow row;
  row.sample = [e](int c, long k) { return static_cast<std::int16_t>(e->GetECG(c, k) - e->GetECG(c, 1)); };
  testsupport::addEcg(db, study, row);
}

// A synthetic 10 s ECG of the shape (its rate set to 500 Hz; 0.01 mV as
// microvolts) as the study's main ECG.
inline void addSyntheticEcg(plat::db::Database& db, std::int32_t study, testsupport::SyntheticEcgShape shape) {
  shape.rate = 500;
  const testsupport::SyntheticEcg ecg = testsupport::makeSyntheticEcg(shape);
  testsupport::EcgRow row;
  row.sample = [&ecg](int c, long k) {
    return static_cast<std::int16_t>(10 *
                                     ecg.channels[static_cast<std::size_t>(c - 1)][static_cast<std::size_t>(k - 1)]);
  };
  testsupport::addEcg(db, study, row);
}

} // namespace conclusionstest
