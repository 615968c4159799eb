// One ECG registration in memory: header, the samples of every lead, the same
// leads in the packed form stored in column ECGDATA of table ecg, a second
// ("filtered") sample buffer of the same shape, and the QRS records.
//
// Packed form of one lead of n samples (n + ceil(n/8) bytes): the samples in
// groups of 8, each group one flag byte (bit k-1 set = k-th delta negative)
// followed by one magnitude byte per sample. Decoding starts a 16-bit sum at
// 0 and adds or subtracts each magnitude; every new sum is the next sample.
// A stored block is the packed leads of the stored leads one after the other.
// A 12-lead registration (other than three groups of four) stores 10 leads,
// I, II, V1..V6, aVR, aVF; III and aVL are rebuilt from them on unpacking.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <vector>

#include "core/Build.h"
#include "core/Q12QRSInfo.h"
#include "platform/Checked.h"
#include "platform/Packed.h"

namespace Q12_NS {

// Kind of registration, stored in one signed byte.
enum TECG_Type : std::int8_t {
  UNKNOWN_ECG = -1,
  MAIN_ECG = 0,
  ADD_ECG_LONG_30 = 1,
  ADD_ECG_INSPIRATION = 2,
  ADD_ECG_EXPIRATION = 3,
  ADD_ECG_NEB = 4,
  ADD_ECG_HIGH_CHEST = 5,
  ADD_ECG_RIGHT_CHECT = 6,
  ADD_ECG_HYPERVENT_BEFORE = 7,
  ADD_ECG_HYPERVENT_DURING = 8,
  ADD_ECG_HYPERVENT_AFTER = 9,
  ADD_ECG_ORTHOSTATIC_BEFORE = 10,
  ADD_ECG_ORTHOSTATIC_DURING = 11,
  ADD_ECG_ORTHOSTATIC_AFTER = 12,
  KEFRA_ECG = 13,
  ONE_ECG = 14,
  WITHOUT_CHEST = 15,
  LEADS_V7_V8_V9 = 16,
  LEADS_V1_V6 = 17,
  D_A_J = 18,
  L_F_V3_V5 = 19,
  MAIN_3GROUP_ECG = 20,
  ADD_ECG_LONG_60 = 21,
  ADD_HOLTER_3 = 22,
  ADD_HOLTER_12 = 23,
  AFTER_PHYSICAL_ACTIVITY = 24,
  TWO_EDGES_LOWER = 25,
};

// Channels of samples the data of a stored ECG row holds, by its type and
// its lead count: a D_A_J row counts the device's three leads (D, A and J,
// the difference of the two) and stores its two recorded channels.
inline int StoredChannels(TECG_Type type, int leadsCount) { return type == D_A_J ? 2 : leadsCount; }
// Whether a stored main ECG row holds a recording of its own leads, fewer
// than the twelve of the standard layouts: an EDF recording of one to
// eleven leads is registered as what it is (MAIN_ECG with its lead count,
// its lead codes and its leads per column).
inline bool OwnLeadsRow(TECG_Type type, int leadsCount) {
  return type == MAIN_ECG && leadsCount >= 1 && leadsCount < 12;
}

// Names of the lead codes: 1..12 the standard leads, 13..15 the Nehb leads
// D, A, J, 16..18 V7..V9; entry 0 (code "not set") is empty.
extern const plat::Arr<std::string_view, 0, 18> LeadNames;

// Registration header, 47 bytes. Never stored as one block: database rows
// and legacy record files carry its fields one by one.
struct TQ12ECGInfo {
  plat::PF64 InputDateTime;  // days since 30.12.1899
  std::int8_t ECGType;                    // TECG_Type
  std::uint8_t LeadsCount;
  std::uint8_t Strok;  // channels per display group
  plat::Arr<std::uint8_t, 1, 12> Leads;
  plat::Arr<std::uint8_t, 1, 12> SortedLeads;
  plat::PU16 LenghtSec;
  plat::PU16 Frequency;
  plat::PU16 Amplitude;  // 1000: samples in 0.001 mV, raw stored form
  std::uint8_t ElectrodesControl;            // Boolean
  std::uint8_t Neb;
  plat::PI32 QRSCount;  // as stored with the ECG row; not the list's size
};
static_assert(sizeof(TQ12ECGInfo) == 47);

using TPackedECG = std::vector<std::vector<std::uint8_t>>;
using TUnPackedECG = std::vector<std::vector<std::int16_t>>;

// Stored leads of a 10-lead block, in stored order: I, II, V1..V6, aVR, aVF.
extern const plat::Arr<std::int16_t, 1, 10> _n1;
// Flag bits of the packed form, least significant first.
extern const plat::Arr<std::uint8_t, 1, 8> Bit;

// Packs n samples into n + ceil(n/8) bytes of the packed form; the running
// value starts at `start` and follows each sample by at most 255 per step
// (an ECG record starts it at the lead's first sample, the legacy record
// files at 0).
void PackLead(const std::int16_t* s, std::size_t n, int start, std::uint8_t* out);
// Decodes n samples of the packed form, the running value starting at 0.
void UnpackLead(const std::uint8_t* p, std::size_t n, std::int16_t* out);

class TQ12ECGObj {
public:
  TQ12ECGObj();  // no buffers, type UNKNOWN_ECG, empty QRS list
  virtual ~TQ12ECGObj();
  TQ12ECGObj(const TQ12ECGObj&) = delete;
  TQ12ECGObj& operator=(const TQ12ECGObj&) = delete;

  // Whole-object stream forms of derived record classes (the legacy archive
  // files of the converter); this class has none and fails with
  // "Abstract Error".
  virtual std::int32_t LoadFromStream(std::istream& Stream);
  virtual std::int32_t SaveToStream(std::ostream& Stream);

  // Properties.
  bool Changed() const { return FChanged; }
  void SetChanged(bool Value);
  double InputDateTime() const { return FECGInfo.InputDateTime; }
  void SetInputDateTime(double Value);
  TECG_Type ECGType() const { return static_cast<TECG_Type>(FECGInfo.ECGType); }
  // Also sets Neb for ADD_ECG_NEB: 1 when channel 1 carries lead I, else 2.
  void SetECGType(TECG_Type Value);
  bool ElectrodesControl() const { return FECGInfo.ElectrodesControl != 0; }
  void SetElectrodesControl(bool Value);
  std::uint8_t LeadsCount() const { return FECGInfo.LeadsCount; }
  void SetLeadsCount(std::uint8_t Value) { FECGInfo.LeadsCount = Value; }
  std::uint8_t Strok() const { return FECGInfo.Strok; }
  void SetStrok(std::uint8_t Value);
  std::uint8_t GetLeads(int Lead) const;
  void SetLeads(int Lead, int Value);
  std::uint16_t LenghtECGSec() const { return FECGInfo.LenghtSec; }
  std::int32_t LenghtECG() const { return FECGLeadLehgth; }
  std::uint16_t Frequency() const { return FECGInfo.Frequency; }
  std::uint16_t Amplitude() const { return FECGInfo.Amplitude; }
  void SetAmplitude(std::uint16_t Value) { FECGInfo.Amplitude = Value; }
  std::uint8_t Neb() const { return FECGInfo.Neb; }
  void SetNeb(std::uint8_t Value);
  bool Filter() const { return FFilter; }
  void SetFilter(bool Value);
  // Sample Offset (1-based) of channel Lead (1-based); 0 outside the record.
  std::int16_t GetECG(int Lead, std::int32_t Offset) const;
  TQRSInfoIbj* GetQRS(int Index) const;
  std::int32_t GetQRSCount() const { return static_cast<std::int32_t>(FQRSList.size()); }
  bool ECGChanged() const { return FECGChanged; }
  std::uint8_t GetSortedLeads(int Lead) const;
  void SetSortedLeads(int Lead, int Value);

  // Sets the lead count, the length in seconds and the rate (0 becomes 250)
  // and reallocates every buffer zeroed; earlier samples are lost.
  void SetECGSize(std::uint8_t ALeadsCount, std::uint16_t ALenghtSec, std::uint16_t AFrequency);
  // Takes the samples when their shape equals the record's; else False.
  bool AssignECG(const TUnPackedECG& Leads);

  std::int32_t AddQRS();
  void DeleteQRS(int Index);
  void ClearQRSList();

  // The sample block, packed or raw (little-endian int16, every channel).
  // Both return the number of bytes moved, 0 on failure.
  std::int32_t LoadFromStreamECG(std::istream& Stream, bool loadPacked);
  std::int32_t SaveToStreamECG(std::ostream& Stream, bool savePacked);
  // Makes this record a copy of Src (what a save and reload of Src gives).
  void Clone(TQ12ECGObj* Src);
  // Where the running value of the packed form starts for each lead: at the
  // lead's first sample (the default), or at 0 as in the legacy record files,
  // so that the stored block of a 12-lead, 10-second, 250-Hz record is byte
  // for byte a legacy ECG record and every sample unpacks unchanged.
  void SetPackFromZero(bool Value);

  std::int16_t VisLead = 0;
  std::int32_t Breath = 0;
  std::int32_t GroupsCount = 0;

protected:
  bool FECGChanged = false;
  TQ12ECGInfo FECGInfo;
  TPackedECG FPackedECG;
  std::int32_t FPackedLeadLehgth = 0;
  TUnPackedECG FECG;
  TUnPackedECG FFilteredECG;
  std::int32_t FECGLeadLehgth = 0;
  bool FChanged = false;
  bool FFilter = false;
  bool FPackFromZero = false;
  std::vector<std::unique_ptr<TQRSInfoIbj>> FQRSList;

private:
  // Number of leads in the stored (packed) block.
  int StoredLeadCount() const;
  bool GetMem_();
  void FreeMem_();
  void PackECG_();
  void UnpackECG_();
};

// The samples of the record in their stored form: packed unless the
// amplitude scale is 1000 (SaveToStreamECG).
std::vector<std::uint8_t> StoredECGData(TQ12ECGObj& ecg);
// A minute of one lead kept at 125 samples per second: samples 1..15,000 of
// lead 1 (taken as 250 per second) pairwise summed and halved, halves to
// the even neighbour, stored as a one-lead, 60-second, 125-Hz record of the
// same amplitude scale (StoredECGData).
std::vector<std::uint8_t> HalvedMinuteData(const TQ12ECGObj& ecg);

} // namespace Q12_NS
