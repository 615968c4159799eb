// One QRS-complex record of an ECG registration: the 56-byte record kept
// with the ECG, and the object that owns one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Build.h"
#if !Q12_ENGINE
#include <iosfwd>
#endif
#include "platform/Checked.h"

namespace Q12_NS {

// Every field sits on its natural alignment, so the plain struct has the
// stored 56-byte layout.
struct TQRSInfo {
  std::int32_t Position;
  std::int32_t z_jst;
  std::int32_t z_ist;
  std::int32_t K_t;
  std::int16_t Length;
  std::uint8_t QRS;
  std::uint8_t klas;
  std::uint8_t Tips;
  std::uint8_t Rann;
  std::uint8_t PSign;
  std::uint8_t Pq0;
  std::int16_t dQT;
  std::int16_t QTd;
  std::int16_t al_T;
  std::uint8_t P_max;
  std::uint8_t Migr;
  plat::Arr<std::int8_t, 1, 12> STLevel;   // leads 1..12
  plat::Arr<std::uint8_t, 1, 12> ToLevel;  // leads 1..12
};
static_assert(sizeof(TQRSInfo) == 56);
static_assert(offsetof(TQRSInfo, Length) == 16 && offsetof(TQRSInfo, dQT) == 24 &&
              offsetof(TQRSInfo, P_max) == 30 && offsetof(TQRSInfo, STLevel) == 32 &&
              offsetof(TQRSInfo, ToLevel) == 44);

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

#if !Q12_ENGINE
  // The 56 bytes from / to a stream: 56, or 0 on a short read or write.
  std::int32_t LoadFromStreamECG(std::istream& Stream);
  std::int32_t SaveToStreamECG(std::ostream& Stream) const;
#endif
};

} // namespace Q12_NS
