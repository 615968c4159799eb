// ECG rows of a study written into a test database as the server stores
// them: the record's samples in the stored (packed) form in ECGDATA and the
// header fields in their columns, AMPLITUDE included.
#pragma once
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Q12ECG.h"
#include "core/UECGManager.h"
#include "core/UECGObject.h"
#include "platform/db/Db.h"
#include "tests/support/DbTestSupport.h"

namespace testsupport {

// One ECG row to store.
struct EcgRow {
  int type = 0;
  int leads = 12;
  int seconds = 10;
  int frequency = 500;
  int amplitude = 0;
  int strok = 12;
  int vislead = 0;
  int neb = 0;
  std::vector<std::uint8_t> codes;  // empty: 1 .. leads
  plat::db::Bytes qrs;
  int qrsCount = 0;
  plat::TDateTime at = 45000.5;
  std::function<std::int16_t(int channel, long sample)> sample = [](int channel, long k) {
    return static_cast<std::int16_t>(channel * 100 + k % 50);
  };
};

// Stores the row with the given ECGDATA bytes; returns its id.
inline std::int32_t addEcgRow(plat::db::Database& db, std::int32_t study, const EcgRow& e,
                              const plat::db::Bytes& data) {
  q12::TECGObject row;
  row.SetSTUDY_ID(study);
  row.SetECGTYPE(static_cast<std::int16_t>(e.type));
  row.SetINPUTDATETIME(e.at);
  row.SetLEADS_COUNT(static_cast<std::int16_t>(e.leads));
  row.SetSTROK(static_cast<std::int16_t>(e.strok));
  row.SetLENGTHSEC(static_cast<std::int16_t>(e.seconds));
  row.SetFREQUENCY(static_cast<std::int16_t>(e.frequency));
  plat::db::Bytes codes(e.codes.begin(), e.codes.end());
  if (codes.empty())
    for (int i = 1; i <= e.leads; ++i) codes.push_back(static_cast<std::uint8_t>(i));
  row.SetLEADS(codes);
  row.SetNEB(static_cast<std::int16_t>(e.neb));
  row.SetECGDATA(data);
  row.SetQRSDATA(e.qrs);
  row.SetQRSCOUNT(e.qrsCount);
  row.SetVISLEAD(static_cast<std::int16_t>(e.vislead));
  const std::int32_t id = q12::TECGManager::AddNewECGIntoDB(db, row);
  rows(db, "update ecg set amplitude=:a where id=:id",
       {{"a", plat::db::Value(std::int64_t{e.amplitude})}, {"id", plat::db::Value(std::int64_t{id})}});
  return id;
}

// Stores the row with its samples (packed unless the amplitude is 1000);
// stored, when given, receives the ECGDATA bytes.
inline std::int32_t addEcg(plat::db::Database& db, std::int32_t study, const EcgRow& e, std::string* stored = nullptr) {
  q12::TQ12ECGObj ecg;
  ecg.SetAmplitude(static_cast<std::uint16_t>(e.amplitude));
  ecg.SetECGSize(static_cast<std::uint8_t>(e.leads), static_cast<std::uint16_t>(e.seconds),
                 static_cast<std::uint16_t>(e.frequency));
  ecg.SetECGType(static_cast<q12::TECG_Type>(e.type));
  q12::TUnPackedECG samples(static_cast<std::size_t>(e.leads));
  for (int c = 0; c < e.leads; ++c) {
    samples[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(e.seconds) * e.frequency);
    for (std::size_t k = 0; k < samples[static_cast<std::size_t>(c)].size(); ++k)
      samples[static_cast<std::size_t>(c)][k] = e.sample(c + 1, static_cast<long>(k) + 1);
  }
  if (!ecg.AssignECG(samples)) throw std::logic_error("the samples do not fit the record");
  std::ostringstream out;
  ecg.SaveToStreamECG(out, e.amplitude != 1000);
  if (stored) *stored = out.str();
  const std::string bytes = out.str();
  return addEcgRow(db, study, e, plat::db::Bytes(bytes.begin(), bytes.end()));
}

} // namespace testsupport
