// One QRS-complex record of an ECG registration: the 56-byte record kept
// with the ECG, and the object that owns one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "core/Build.h"
#include "core/Glob.h"

namespace Q12_NS {

// The 56-byte QRS record (Position, z_jst, z_ist, K_t, Length, QRS, klas,
// Tips, Rann, PSign, Pq0, dQT, QTd, al_T, P_max, Migr, STLevel[1..12],
// ToLevel[1..12]); the shared records name the same layout TQRS_F.
using TQRSInfo = TQRS_F;

// Owns one TQRSInfo; its fields are reached through FData.
class TQRSInfoIbj {
public:
  TQRSInfoIbj();  // all 56 bytes zero

  TQRSInfo FData;

  // Entry Lead (1..12) of STLevel / ToLevel; 0 for any other lead.
  std::int8_t GetSTLevel(int Lead) const;
  std::uint8_t GetToLevel(int Lead) const;
  // Stores for leads 1..12; other leads are ignored.
  void SetSTLevel(int Lead, std::int8_t Value);
  void SetToLevel(int Lead, std::uint8_t Value);

  // The 56 bytes from / to a stream: 56, or 0 on a short read or write.
  std::int32_t LoadFromStreamECG(std::istream& Stream);
  std::int32_t SaveToStreamECG(std::ostream& Stream) const;
};

} // namespace Q12_NS
