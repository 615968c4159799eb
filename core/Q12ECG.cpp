/*
 * Holds one ECG recording in memory and converts it between 16-bit samples and a packed difference
 * form. SetECGSize or a load allocates the buffers from lead count, seconds and rate; samples then
 * arrive through AssignECG or a stream. Saving rebuilds the packed leads when FECGChanged is set,
 * and a packed load decodes them and computes the two leads that are not stored. Channels and
 * sample positions count from 1 in the accessors, while the vectors and the QRS list count from 0.
 */
#include "core/Q12ECG.h"

#include <algorithm>
#include <istream>
#include <new>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "platform/Round.h"

namespace Q12_NS {

// Indexed by lead code; 13 to 15 are the codes GetLeads falls back to for the first three channels
// when Neb is set.
const plat::Arr<std::string_view, 0, 18> LeadNames = {
    {"", "I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6", "D", "A", "J", "V7", "V8", "V9"}};

// Channel of each stored lead when only ten are kept: I, II, V1 to V6, aVR and aVF. III (3) and
// aVL (5) are absent because UnpackECG_ computes them.
const plat::Arr<std::int16_t, 1, 10> _n1 = {{1, 2, 7, 8, 9, 10, 11, 12, 4, 6}};
const plat::Arr<std::uint8_t, 1, 8> Bit = {{1, 2, 4, 8, 16, 32, 64, 128}};

namespace {

// Samples of all channels together above this are taken as an allocation
// that cannot succeed (a header with absurd sizes must not exhaust memory).
constexpr long long kMaxSampleBytes = 1LL << 30;

} // namespace

// Decodes n samples: a 16-bit sum from 0, each magnitude added or
// subtracted by its flag bit.
void UnpackLead(const std::uint8_t* p, std::size_t n, std::int16_t* out) {
  std::uint16_t sum = 0;
  for (std::size_t t = 0; t < n; ++t) {
    // Eight samples take nine bytes: a flag byte, then eight magnitudes. Sample index 9 is group
    // 1, k 1, so its flag is byte 9 and its magnitude byte 11.
    const std::size_t group = t / 8, k = t % 8;
    const std::uint8_t mag = p[group * 9 + 1 + k];
    if (p[group * 9] & Bit[static_cast<long>(k) + 1]) sum = static_cast<std::uint16_t>(sum - mag);
    else sum = static_cast<std::uint16_t>(sum + mag);
    out[t] = static_cast<std::int16_t>(sum);
  }
}

// The running value follows what the decoder will have reached, start offset aside, and not the
// true sample, so a step cut to 255 is made up by the following ones. From start 0, samples 300
// and 300 give magnitudes 255 and 45, which decode as 255 and 300.
void PackLead(const std::int16_t* s, std::size_t n, int start, std::uint8_t* out) {
  int running = start;
  for (std::size_t t = 0; t < n; ++t) {
    const std::size_t group = t / 8, k = t % 8;
    std::uint8_t& flag = out[group * 9];
    // Bits are only added below, so flags from an earlier packing must be emptied at each group's
    // start.
    if (k == 0) flag = 0;
    const int d = s[t] - running;
    int mag;
    if (d < 0) {
      flag |= Bit[static_cast<long>(k) + 1];
      mag = std::min(-d, 255);
      running -= mag;
    } else {
      mag = std::min(d, 255);
      running += mag;
    }
    out[group * 9 + 1 + k] = static_cast<std::uint8_t>(mag);
  }
}

TQ12ECGObj::TQ12ECGObj() {
  plat::zeroFill(FECGInfo);
  FECGInfo.ECGType = UNKNOWN_ECG;
}

TQ12ECGObj::~TQ12ECGObj() = default;

std::int32_t TQ12ECGObj::LoadFromStream(std::istream&) { throw std::logic_error("Abstract Error"); }
std::int32_t TQ12ECGObj::SaveToStream(std::ostream&) { throw std::logic_error("Abstract Error"); }

void TQ12ECGObj::SetChanged(bool Value) { FChanged = Value; }
void TQ12ECGObj::SetInputDateTime(double Value) { FECGInfo.InputDateTime = Value; }
void TQ12ECGObj::SetElectrodesControl(bool Value) { FECGInfo.ElectrodesControl = Value ? 1 : 0; }
void TQ12ECGObj::SetStrok(std::uint8_t Value) { FECGInfo.Strok = Value; }
void TQ12ECGObj::SetNeb(std::uint8_t Value) { FECGInfo.Neb = Value; }
void TQ12ECGObj::SetFilter(bool Value) { FFilter = Value; }

void TQ12ECGObj::SetECGType(TECG_Type Value) {
  FECGInfo.ECGType = Value;
  // Neb is derived from the first lead code as it stands at this moment; other types leave Neb
  // unchanged.
  if (Value == ADD_ECG_NEB) FECGInfo.Neb = FECGInfo.Leads[1] == 1 ? 1 : 2;
}

void TQ12ECGObj::SetLeads(int Lead, int Value) {
  if (FECGInfo.Leads.inRange(Lead) && Value >= 1 && Value <= 15)
    FECGInfo.Leads[Lead] = static_cast<std::uint8_t>(Value);
}

std::uint8_t TQ12ECGObj::GetLeads(int Lead) const {
  if (Lead < 1 || Lead > FECGInfo.LeadsCount) return 0;
  if (FECGInfo.Leads.inRange(Lead)) {
    const std::uint8_t code = FECGInfo.Leads[Lead];
    if (code >= 1 && code <= 15) return code;
  }
  // Without a usable code, the first three channels of a Neb recording become 13 to 15, so channel
  // 2 reads as 14; other channels use their own number.
  if (Lead <= 3 && (FECGInfo.ECGType == ADD_ECG_NEB || FECGInfo.Neb != 0)) return static_cast<std::uint8_t>(Lead + 12);
  return static_cast<std::uint8_t>(Lead);
}

void TQ12ECGObj::SetSortedLeads(int Lead, int Value) {
  if (Lead >= 1 && Lead <= FECGInfo.LeadsCount && FECGInfo.SortedLeads.inRange(Lead) && Value >= 0 && Value < 16)
    FECGInfo.SortedLeads[Lead] = static_cast<std::uint8_t>(Value);
}

std::uint8_t TQ12ECGObj::GetSortedLeads(int Lead) const {
  if (Lead < 1 || Lead > FECGInfo.LeadsCount) return 0;
  // Unlike in GetLeads, 0 counts as a stored value, so a zero-filled entry is not replaced by the
  // channel number.
  if (FECGInfo.SortedLeads.inRange(Lead) && FECGInfo.SortedLeads[Lead] <= 15) return FECGInfo.SortedLeads[Lead];
  if (Lead <= 3 && (FECGInfo.ECGType == ADD_ECG_NEB || FECGInfo.Neb != 0)) return static_cast<std::uint8_t>(Lead + 12);
  return static_cast<std::uint8_t>(Lead);
}

std::int16_t TQ12ECGObj::GetECG(int Lead, std::int32_t Offset) const {
  const TUnPackedECG& src = FFilter ? FFilteredECG : FECG;
  // Positions outside the held samples read as 0, also after a failed allocation, when the vectors
  // are empty.
  if (Lead < 1 || Lead > FECGInfo.LeadsCount || Lead > static_cast<int>(src.size())) return 0;
  const auto& lead = src[static_cast<std::size_t>(Lead - 1)];
  if (Offset < 1 || Offset > FECGLeadLehgth || Offset > static_cast<std::int32_t>(lead.size())) return 0;
  return lead[static_cast<std::size_t>(Offset - 1)];
}

int TQ12ECGObj::StoredLeadCount() const {
  // The size of the packed block depends on the type as well as on the count, because two of
  // twelve leads can be computed from the others.
  if (FECGInfo.LeadsCount == 12 && FECGInfo.ECGType != MAIN_3GROUP_ECG) return 10;
  return FECGInfo.LeadsCount;
}

void TQ12ECGObj::FreeMem_() {
  FPackedECG.clear();
  FPackedECG.shrink_to_fit();
  FECG.clear();
  FECG.shrink_to_fit();
  FFilteredECG.clear();
  FFilteredECG.shrink_to_fit();
  FPackedLeadLehgth = 0;
  FECGLeadLehgth = 0;
}

bool TQ12ECGObj::GetMem_() {
  FreeMem_();
  const long long n = static_cast<long long>(FECGInfo.LenghtSec) * FECGInfo.Frequency;
  // The count is 64-bit because seconds times rate can exceed 32 bits. For 12 channels the limit
  // allows 44,739,242 samples per lead. A refusal leaves the buffers freed and the lengths 0.
  if (n * FECGInfo.LeadsCount * 2 > kMaxSampleBytes) return false;
  try {
    // Nine bytes per eight samples, rounded up: 5,000 samples take 5,625 bytes and 10 samples take
    // 12.
    FPackedLeadLehgth = static_cast<std::int32_t>((n * 9 + 7) / 8);
    FPackedECG.assign(static_cast<std::size_t>(StoredLeadCount()),
                      std::vector<std::uint8_t>(static_cast<std::size_t>(FPackedLeadLehgth), 0));
    FECGLeadLehgth = static_cast<std::int32_t>(n);
    FECG.assign(FECGInfo.LeadsCount, std::vector<std::int16_t>(static_cast<std::size_t>(n), 0));
    FFilteredECG.assign(FECGInfo.LeadsCount, std::vector<std::int16_t>(static_cast<std::size_t>(n), 0));
  } catch (const std::bad_alloc&) {
    FreeMem_();
    return false;
  } catch (const std::length_error&) {
    FreeMem_();
    return false;
  }
  return true;
}

// Replaces all held samples by zeros, so it has to come before AssignECG. A rate of 0 becomes 250.
void TQ12ECGObj::SetECGSize(std::uint8_t ALeadsCount, std::uint16_t ALenghtSec, std::uint16_t AFrequency) {
  FECGInfo.LeadsCount = ALeadsCount;
  FECGInfo.LenghtSec = ALenghtSec;
  FECGInfo.Frequency = AFrequency == 0 ? std::uint16_t{250} : AFrequency;
  FECGChanged = true;
  GetMem_();
}

bool TQ12ECGObj::AssignECG(const TUnPackedECG& Leads) {
  // The shape must equal the allocated one; nothing is copied when any lead differs in length. The
  // filtered signal stays as it was.
  if (Leads.size() != FECG.size()) return false;
  for (std::size_t i = 0; i < Leads.size(); ++i)
    if (Leads[i].size() != FECG[i].size()) return false;
  FECG = Leads;
  FECGChanged = true;
  return true;
}

TQRSInfoIbj* TQ12ECGObj::GetQRS(int Index) const {
  if (Index < 0 || Index >= GetQRSCount()) return nullptr;
  // The list keeps ownership; the pointer stays valid while other entries are added, until its own
  // entry is deleted.
  return FQRSList[static_cast<std::size_t>(Index)].get();
}

std::int32_t TQ12ECGObj::AddQRS() {
  FQRSList.push_back(std::make_unique<TQRSInfoIbj>());
  return GetQRSCount() - 1;
}

void TQ12ECGObj::DeleteQRS(int Index) {
  if (Index < 0 || Index >= GetQRSCount()) return;
  FQRSList.erase(FQRSList.begin() + Index);
}

void TQ12ECGObj::ClearQRSList() {
  while (!FQRSList.empty()) DeleteQRS(0);
}

void TQ12ECGObj::PackECG_() {
  const int stored = StoredLeadCount();
  // The type may have changed since the buffers were sized (the EDF reader
  // types a record after sizing it): the block has the leads of the type.
  if (static_cast<int>(FPackedECG.size()) != stored)
    FPackedECG.assign(static_cast<std::size_t>(stored),
                      std::vector<std::uint8_t>(static_cast<std::size_t>(FPackedLeadLehgth), 0));
  for (int i = 0; i < stored && i < static_cast<int>(FPackedECG.size()); ++i) {
    const int channel = stored == 10 ? _n1[i + 1] : i + 1;
    if (channel > static_cast<int>(FECG.size())) continue;
    const auto& lead = FECG[static_cast<std::size_t>(channel - 1)];
    // Decoding begins at 0, so starting from the first sample moves the whole decoded lead by that
    // value: 100, 103 come back as 0, 3. Starting from zero keeps the level but climbs to it by at
    // most 255 per sample: a steady 600 comes back as 255, 510, 600.
    const int start = FPackFromZero || lead.empty() ? 0 : lead[0];
    PackLead(lead.data(), lead.size(), start, FPackedECG[static_cast<std::size_t>(i)].data());
  }
}

void TQ12ECGObj::UnpackECG_() {
  const auto n = static_cast<std::size_t>(FECGLeadLehgth);
  for (auto& lead : FECG) lead.assign(n, 0);
  for (auto& lead : FFilteredECG) lead.assign(n, 0);
  const int stored = StoredLeadCount();
  for (int i = 0; i < stored && i < static_cast<int>(FPackedECG.size()); ++i) {
    const int channel = stored == 10 ? _n1[i + 1] : i + 1;
    if (channel > static_cast<int>(FECG.size())) continue;
    UnpackLead(FPackedECG[static_cast<std::size_t>(i)].data(), n, FECG[static_cast<std::size_t>(channel - 1)].data());
  }
  if (stored == 10 && FECG.size() == 12) {
    auto& I = FECG[0];
    auto& II = FECG[1];
    auto& III = FECG[2];
    auto& aVR = FECG[3];
    auto& aVL = FECG[4];
    auto& aVF = FECG[5];
    for (std::size_t t = 0; t < n; ++t) {
      // With I = 100 and II = 150, III is 50; with aVR = -125 and aVF = 100, aVL is 25. Results
      // wrap at 16 bits as the decoder's sum does.
      III[t] = static_cast<std::int16_t>(static_cast<std::uint16_t>(II[t]) - static_cast<std::uint16_t>(I[t]));
      aVL[t] = static_cast<std::int16_t>(static_cast<std::uint16_t>(0u - static_cast<std::uint16_t>(aVR[t])) -
                                         static_cast<std::uint16_t>(aVF[t]));
    }
  }
}

std::int32_t TQ12ECGObj::LoadFromStreamECG(std::istream& Stream, bool loadPacked) {
  // Lead count, length, rate and type must be set before, since they fix how many bytes are read.
  // A short read frees the buffers and returns 0; success returns the byte count.
  if (!GetMem_()) return 0;
  long long total = 0;
  if (loadPacked) {
    for (auto& lead : FPackedECG) {
      Stream.read(reinterpret_cast<char*>(lead.data()), static_cast<std::streamsize>(lead.size()));
      if (Stream.gcount() != static_cast<std::streamsize>(lead.size())) {
        FreeMem_();
        return 0;
      }
      total += static_cast<long long>(lead.size());
    }
    UnpackECG_();
    return static_cast<std::int32_t>(total);
  }
  TUnPackedECG leads(FECG.size());
  const auto n = static_cast<std::size_t>(FECGLeadLehgth);
  std::vector<unsigned char> bytes(n * 2);
  for (auto& lead : leads) {
    Stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (Stream.gcount() != static_cast<std::streamsize>(bytes.size())) {
      FreeMem_();
      return 0;
    }
    lead.resize(n);
    for (std::size_t t = 0; t < n; ++t)
      lead[t] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * t] | (bytes[2 * t + 1] << 8)));
    total += static_cast<long long>(bytes.size());
  }
  AssignECG(leads);
  return static_cast<std::int32_t>(total);
}

std::int32_t TQ12ECGObj::SaveToStreamECG(std::ostream& Stream, bool savePacked) {
  // The count test catches a type changed after the last packing.
  if (FECGChanged || static_cast<int>(FPackedECG.size()) != StoredLeadCount()) PackECG_();
  long long total = 0;
  if (savePacked) {
    for (const auto& lead : FPackedECG) {
      Stream.write(reinterpret_cast<const char*>(lead.data()), static_cast<std::streamsize>(lead.size()));
      if (!Stream) return 0;
      total += static_cast<long long>(lead.size());
    }
    return static_cast<std::int32_t>(total);
  }
  std::vector<unsigned char> bytes;
  for (const auto& lead : FECG) {
    bytes.resize(lead.size() * 2);
    for (std::size_t t = 0; t < lead.size(); ++t) {
      const auto v = static_cast<std::uint16_t>(lead[t]);
      bytes[2 * t] = static_cast<unsigned char>(v & 0xFF);
      bytes[2 * t + 1] = static_cast<unsigned char>(v >> 8);
    }
    Stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!Stream) return 0;
    total += static_cast<long long>(bytes.size());
  }
  return static_cast<std::int32_t>(total);
}

void TQ12ECGObj::SetPackFromZero(bool Value) {
  FPackFromZero = Value;
  // Marks the packed block as outdated, so that the next save packs it again from the new start.
  FECGChanged = true;
}

void TQ12ECGObj::Clone(TQ12ECGObj* Src) {
  if (!Src) return;
  // The order matters: the type fixes how many packed leads SetECGSize allocates, and
  // SetSortedLeads accepts channels only up to the lead count set there.
  SetECGType(Src->ECGType());
  SetECGSize(Src->LeadsCount(), Src->LenghtECGSec(), Src->Frequency());
  SetAmplitude(Src->Amplitude());
  SetInputDateTime(Src->InputDateTime());
  SetElectrodesControl(Src->ElectrodesControl());
  SetStrok(Src->Strok());
  for (int lead = 1; lead <= 12; ++lead) {
    SetLeads(lead, Src->GetLeads(lead));
    SetSortedLeads(lead, Src->GetSortedLeads(lead));
  }
  // Follows the type because SetECGType may have derived Neb before the lead codes were copied.
  SetNeb(Src->Neb());
  VisLead = Src->VisLead;

  // Amplitude 1000 selects plain samples, any other the packed form. The copy therefore holds what
  // a reload would give, and its filtered signal starts as zeros.
  const bool packed = Amplitude() != 1000;
  std::stringstream block(std::ios::in | std::ios::out | std::ios::binary);
  Src->SaveToStreamECG(block, packed);
  block.seekg(0);
  LoadFromStreamECG(block, packed);

  ClearQRSList();
  for (int i = 0; i < Src->GetQRSCount(); ++i) {
    auto copy = std::make_unique<TQRSInfoIbj>();
    copy->FData = Src->GetQRS(i)->FData;
    FQRSList.push_back(std::move(copy));
  }
}

std::vector<std::uint8_t> StoredECGData(TQ12ECGObj& ecg) {
  std::ostringstream out;
  ecg.SaveToStreamECG(out, ecg.Amplitude() != 1000);
  const std::string s = out.str();
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::vector<std::uint8_t> HalvedMinuteData(const TQ12ECGObj& ecg) {
  TQ12ECGObj halved;
  halved.SetAmplitude(ecg.Amplitude());
  halved.SetECGSize(1, 60, 125);
  TUnPackedECG samples(1, std::vector<std::int16_t>(7500));
  // Averages samples 1 and 2, 3 and 4, up to 14,999 and 15,000 of channel 1, which is a minute at
  // 250 per second. Halves go to the even neighbour: 3 and 4 give 4, 2 and 3 give 2.
  for (std::int32_t k = 1; k <= 7500; ++k) {
    const std::int32_t sum = static_cast<std::int32_t>(ecg.GetECG(1, 2 * k - 1)) + ecg.GetECG(1, 2 * k);
    samples[0][static_cast<std::size_t>(k - 1)] = static_cast<std::int16_t>(plat::roundHalfEven(sum / 2.0));
  }
  halved.AssignECG(samples);
  return StoredECGData(halved);
}

} // namespace Q12_NS
