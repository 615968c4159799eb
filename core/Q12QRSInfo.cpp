/*
 * Holds the QRS record of one complex and moves it between memory and a stream as one raw block.
 * The per-lead getters and setters check the lead against the array bounds first, so an
 * out-of-range number never reaches the arrays.
 */
#include "core/Q12QRSInfo.h"

#include <cstring>
#include <istream>
#include <ostream>

namespace Q12_NS {

TQRSInfoIbj::TQRSInfoIbj() { plat::zeroFill(FData); }

std::int8_t TQRSInfoIbj::GetSTLevel(int Lead) const { return FData.STLevel.inRange(Lead) ? FData.STLevel[Lead] : 0; }

std::uint8_t TQRSInfoIbj::GetToLevel(int Lead) const { return FData.ToLevel.inRange(Lead) ? FData.ToLevel[Lead] : 0; }

void TQRSInfoIbj::SetSTLevel(int Lead, std::int8_t Value) {
  if (FData.STLevel.inRange(Lead)) FData.STLevel[Lead] = Value;
}

void TQRSInfoIbj::SetToLevel(int Lead, std::uint8_t Value) {
  if (FData.ToLevel.inRange(Lead)) FData.ToLevel[Lead] = Value;
}

std::int32_t TQRSInfoIbj::LoadFromStreamECG(std::istream& Stream) {
  unsigned char buf[sizeof(TQRSInfo)];
  Stream.read(reinterpret_cast<char*>(buf), sizeof buf);
  // After a short read FData keeps its previous content, because the buffer is copied only once
  // the full count has arrived.
  if (Stream.gcount() != static_cast<std::streamsize>(sizeof buf)) return 0;
  std::memcpy(static_cast<void*>(&FData), buf, sizeof buf);
  return sizeof buf;
}

std::int32_t TQRSInfoIbj::SaveToStreamECG(std::ostream& Stream) const {
  Stream.write(reinterpret_cast<const char*>(&FData), sizeof FData);
  return Stream ? static_cast<std::int32_t>(sizeof FData) : 0;
}

} // namespace Q12_NS
