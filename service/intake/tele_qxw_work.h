// Unit tele_qxw_work: the readers of what a tele-ECG device client leaves in
// a measurement folder, and the assembly of the decoded channels into the
// study's ECG record.
//
// TMeasurementInfo reads the object (patient) id of DATA.xml; the tele
// TPatientInfo (not the analysis record TPacientInfo) reads the patient and
// study description of DATA.xml; LoadECGFromStream decodes the signal file
// Data.bin in any of its channel layouts, LoadECGFromEDF takes Data.edf in
// its place; AssembleTeleECG turns the decoded channels into the record's
// lead table and unfiltered signal, the ECG object and the analysis globals.
//
// Data.bin (little-endian): the channel count (unsigned 16-bit), for each
// channel a name (length byte and Windows-1251 characters), Range and
// ZeroLevel (signed 32-bit) and Enabled (one byte), then the samples as
// signed 16-bit values, frame after frame, one value per channel; the
// three-group device (a channel named "Cx" or "Vx") has layouts of its own
// at fixed offsets. What a layout gives is described at LoadECGFromStream.
//
// Bounds: a lead holds at most 60,000 samples (the record's signal arrays);
// a longer recording is cut there, and the frame-counted one-group layouts
// stop after 15,200 frames. A file with no channel or more than 12, a
// channel table that runs past the end of the file (or, in the three-group
// layouts, past their fixed first sample byte 49 or 143), or a layout the
// reader has no frame rule for (three channels of the three-group device
// among them) is refused with std::runtime_error
// "Data.bin: ..."; so is, by AssembleTeleECG, a signal of frames too few for
// the record its layout makes (under a second, or under the five or ten
// seconds of the short record).
#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Glob.h"
#include "platform/Checked.h"
#include "platform/DateTime.h"

namespace q12 {

class TPacientInfo;
class TQ12ECGObj;

// The object id of a measurement folder's DATA.xml (OBJECT/ID; element
// names compared in upper case, the last one counting).
class TMeasurementInfo {
public:
  // MeasurementFolder ends with a separator or not. Errors as
  // TDescriptionElements.
  explicit TMeasurementInfo(const std::string& MeasurementFolder);
  plat::TDateTime DateTimeOfCreated = 0;
  std::string ObjectID;
};

// <data folder>/Objects/<id>/Measurements/ of the patient id (decimal digits
// of 32 bits, else std::runtime_error), made when missing: the data folder
// is what comes before "Devices" in Glob_bd::tele_qxw_path (each "Devices"
// cut out), or Glob_bd::DataPath when the path has none; the folders are
// made inside it, never through a link that leads out of it.
std::string PatientMeasurementsFolder(const std::string& objectId);

// The patient and study description of a measurement folder's DATA.xml.
class TPatientInfo {
public:
  // The defaults of an absent DATA.xml element.
  TPatientInfo() = default;
  // The intake's reading of PatientFolder/DATA.xml (ReadDataXml), and then:
  // Herz := the BITRATE read, Base::DynStr := the object id; with an object
  // id, Glob_bd::DynamPath := the patient's Measurements folder
  // <data folder>/Objects/<id>/Measurements/ (created when missing; the data
  // folder is the part of Glob_bd::tele_qxw_path before "Devices", or
  // Glob_bd::DataPath when the path has no "Devices"), else ""; a diagnosis
  // code above 23 becomes the code the main database gives for its
  // diagnosis text (procedure get_diagn_id); with ForConsulting 1 the file's
  // ForConsulting is set back to 0 (ResetForConsulting). Every failure
  // raises TMyException with the source of its step: "TPatientInfo.Create
  // inherited " (reading DATA.xml, a number that is not one included),
  // "TPatientInfo.Create Dynstr<>' ", "TPatientInfo.Create Diagnose1>23 ",
  // "TPatientInfo.Create Diagnose2>23 ", "TPatientInfo.Create change
  // ForConsulting=0 ".
  explicit TPatientInfo(const std::string& PatientFolder);
  // What the file says, without any effect. Errors as TDescriptionElements.
  static TPatientInfo ReadDataXml(const std::string& file);

  std::string DateOfCreated;
  std::string Name;  // every "." a blank
  plat::TDateTime BirthDate = 0;  // 0 for a date that is not "dd.MM.yyyy"
  bool Gender = true;             // true = male
  std::string Address;
  std::int32_t Constitution = 0;  // 0 normo-, 1 hyper-, 2 asthenic
  std::int32_t Diagnose1 = 0, Diagnose2 = 0;
  std::int32_t stroks = 12;       // leads per column of the printed layout
  std::string Otdel, Area, Doctor, Medsister, Institution;
  std::string DiagnoseText1, DiagnoseText2, Card, CitoComment;
  std::int32_t LocalID = 0;
  std::string OperatorID, OperatorPhoneNumber, policyNum;
  std::int32_t Parus = 0;
  std::string ParusXMLFileName;
  // The questionnaire: the bytes the ANKETA element carries in Base64 (the
  // form the measurement packages write it in); empty for an empty element.
  std::vector<std::uint8_t> Anketa;
  std::int32_t Breath = 0;
  std::string wPlace;
  std::int32_t mainFrequency = 250;  // sampling rate of Data.bin
  std::int32_t mainAmplitude = 100;  // amplitude scale of the samples
  std::int32_t ForConsulting = 0;
  std::string SpecifiedExpertID, studyGUID;
  std::int32_t regNum = 0;
  std::string ExternalID;
  std::int32_t localNumber = 0;
  std::string SNILS, MISPerson_ID, OrganizationOID, OrganizationOGRN;
  // Read for the effects of the constructor: OBJECT/ID and OBJECT/DATA/BITRATE.
  std::string ObjectID;
  std::int32_t BitRate = 500;
};

// Which fields of a description go into the analysis record: the card (the
// name, birth date, sex, address, area, doctor, nurse, department,
// institution, constitution, diagnoses, questionnaire, breath and mains
// values) that an upload takes, or all of them, as a registration takes them
// (also the policy, card and cito texts, the operator, the work place, the
// consulting request and expert, the study's identifiers, SNILS and the
// organisation).
enum class TDescriptionFields { Card, All };
// Copies those fields of the description, and the input date, into the record.
void TakeDescription(TPacientInfo& record, const TPatientInfo& description, plat::TDateTime inputTime,
                     TDescriptionFields fields);

// One channel header of Data.bin.
struct TChanelConfig {
  std::string Name;  // at most 10 characters (UTF-8 here)
  std::int32_t Range = 0;
  std::int32_t ZeroLevel = 0;
  bool Enabled = false;
};

// The channel table at the start of a Data.bin image: the count, the headers
// and the offset of the first byte after them. std::runtime_error when the
// count is 0 or above 12 (maxChannels) or the table runs past the end.
struct TChannelTable {
  std::uint16_t count = 0;
  std::vector<TChanelConfig> channels;
  std::size_t end = 0;
};
TChannelTable ReadChannelTable(const std::string& image, std::size_t maxChannels = 12);

namespace tele_qxw_work {
// The recording-length indicator: 500 for a short recording, 250 otherwise
// (the TPatientInfo constructor's BITRATE, then the signal reader's).
extern std::int32_t Herz;
// Enabled channels of the last Data.bin and the headers read.
extern std::uint8_t ChKol;
extern std::vector<TChanelConfig> ChStrArr;
// Leads of the four values of a frame of group 1, 2, 3 of the three-group
// device.
extern const plat::Arr2<std::int32_t, 1, 3, 1, 4> groupMaska;
} // namespace tele_qxw_work

// What the signal reader decodes.
struct TTeleSignal {
  TTeleSignal();
  ~TTeleSignal();
  TTeleSignal(TTeleSignal&&) noexcept;
  TTeleSignal& operator=(TTeleSignal&&) noexcept;
  std::unique_ptr<tarr> AFT;   // raw leads 1..12
  std::unique_ptr<tarr> AFT3;  // derived leads 1..12
  std::int32_t groups = 1;     // 1, or 3 for the three-group device
  std::int32_t lECG = 0;       // frames (samples per lead) read
  std::vector<std::int32_t> dOt;  // lead code per channel (1..12 for three groups)
  std::vector<std::int16_t> dFT;  // samples of a one-channel file
  std::int32_t chC = 0;           // layout: the channel count when 1..4, else 0
  std::string source;             // "Data.bin" or "Data.edf"
  // Data.edf: the recording's leads per lead group (its lead count divided
  // by its group count); 0 for Data.bin.
  std::int32_t edfStrok = 0;
};

// Decodes Data.bin from the stream (read to its end). stroks: DATA.xml's
// STROK. Sets tele_qxw_work::ChKol, ChStrArr and, for the frame-counted
// layouts, Herz (250 from 1,300 frames on, else 500). The layouts:
// - 1 channel: the values into dFT and raw lead dOt[0] (code 11 with Range 1:
//   each value times 0.85);
// - 2 channels "I", "II": raw limb leads I, II, III, aVR, aVL, aVF; chC
//   becomes 0;
// - 2 other channels: leads 1 and 11 of both buffers (times 1.25 and 0.75
//   when the last channel's Range is 1), raw lead 6 their difference;
// - 3 channels a, b, c: leads 5, 6, 8, 11 of both buffers from the device's
//   weights;
// - 4 channels, one group: leads 5, 6, 8, 11 of both buffers;
// - 4 channels, three groups: from byte 49, three blocks of n frames of four
//   values to the leads of groupMaska, then the Wilson correction when
//   switched on (a channel "Cx", or the third channel "C1");
// - other counts, three groups: from byte 143, frames of 12 values to leads
//   1..12 of both buffers;
// - other counts, one group, stroks 12: 12 channels to raw leads 1..12, else
//   two limb channels and six chest channels (Wilson-corrected when switched
//   on) to raw leads 1..12;
// - other counts, one group, stroks 6: 6 channels to raw leads 1..6, else
//   the first 12 channels to raw leads 1..12.
// Frames are read whole (one value per channel) whatever part of them a
// layout uses. Sums and weights are rounded half to even and held to the
// 16-bit range. Errors: see the unit's head.
void LoadECGFromStream(std::istream& AStream, std::uint8_t stroks, TTeleSignal& out);
// The bytes of a Data.bin file that LoadECGFromStream decodes, read as
// outside input (plat::InputFile: a regular file under its own name, never
// through a link): the whole file, or of a longer one only what its layout
// reads (at most 1,440,143 bytes): its first bytes, and of the
// four-channel three-group layout, whose three blocks spread over the whole
// file, the header and the first 60,000 frames of each block, which decode
// to the same samples. FileError when it cannot be read.
std::string ReadDataBinImage(const std::string& file);
// Data.edf in place of Data.bin: the recording's samples into both buffers,
// Herz 250, chC 0, dFT empty, dOt the lead code of each of its channels,
// lECG the samples per lead, groups the recording's group count, edfStrok
// its leads per group; mainFrequency := its rate.
// Errors of the EDF reader (FileError, EEDFImportError).
void LoadECGFromEDF(const std::string& file, TTeleSignal& out, std::int32_t& mainFrequency);
// The folder's signal: Data.edf when it exists (it wins over Data.bin),
// else Data.bin; false when the folder has neither. tp gives STROK and
// receives the EDF's rate.
bool LoadTeleSignal(const std::string& folder, TPatientInfo& tp, TTeleSignal& out);

// Builds the study's ECG from the decoded signal: the lead table FOO of the
// record (Strok1, ecg_type, nkat_w := the record's number, Ot1), its
// unfiltered signal (the raw buffer), the ECG object Q12ff (type, lead
// codes, length, rate, printed leads per column, amplitude := tp's
// mainAmplitude, samples) and the analysis globals Strok, Notv, Zadacha,
// Stolb, iwr and Config (3); the record's LenghtECGSec is set from the
// object when it was 0 or when it has 12 leads of 12 per column. tp's
// stroks becomes 6 for a six-lead recording. A Data.edf recording becomes
// the record of its own leads (their count and codes), in its own lead
// groups (edfStrok leads per column, whatever DATA.xml's STROK says), of
// the kind the EDF reader gives it, a one-lead recording ONE_ECG: the record
// that `ecgtool analyse` hands the engine for the same file (a Data.bin of
// two or six channels stands for six limb leads, an EDF recording of two
// leads is two). std::runtime_error "<source>: N frames,
// under the M of ..." when the signal has fewer frames than the record's
// length times its rate, or less than one second.
void AssembleTeleECG(const TTeleSignal& signal, TPatientInfo& tp, TPacientInfo& record, TQ12ECGObj& Q12ff);

} // namespace q12
