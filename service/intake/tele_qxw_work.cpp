/*
 * Turns a measurement folder into the record and ECG object of a study. DATA.xml is read into a
 * TPatientInfo, and Data.bin or Data.edf is decoded into a TTeleSignal, which holds two sample
 * buffers by lead, a list for single-lead recordings and the codes of the channel layout.
 * TakeDescription copies the description into the record, and AssembleTeleECG combines signal and
 * description into the record's lead layout and the ECG object. The steps share Herz and ChKol:
 * building a TPatientInfo sets Herz, decoding may replace it and sets ChKol, and assembling reads
 * both. So description, decoding and assembly have to run in that order for one measurement at a
 * time.
 */
#include "service/intake/tele_qxw_work.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <istream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "core/Glob_bd.h"
#include "core/Q12ECG.h"
#include "core/UEDFImportHelper.h"
#include "core/VluStringHelper.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/FloatText.h"
#include "platform/Path.h"
#include "platform/Round.h"
#include "platform/Text.h"
#include "platform/db/Db.h"
#include "service/backend/Base.h"
#include "service/intake/MeasurementFolder.h"
#include "service/record/PacientInfo.h"

namespace q12 {

namespace tele_qxw_work {
// TPatientInfo sets it from BITRATE and the decoders may overwrite it. AssembleTeleECG only
// compares it with 500 to tell short records from long ones; lengths are computed with
// mainFrequency.
std::int32_t Herz = 500;
// Counts the enabled channels of a Data.bin, or the leads of an EDF file. For a Data.bin the
// values 2 and 6 select the six-lead layout.
std::uint8_t ChKol = 0;
std::vector<TChanelConfig> ChStrArr;
// Lead held by channel c of group g in the four-channel, three-group layout: channel 3 of group 2
// is lead 9.
const plat::Arr2<std::int32_t, 1, 3, 1, 4> groupMaska = {{{{1, 2, 7, 8}}, {{3, 4, 9, 10}}, {{5, 6, 11, 12}}}};
} // namespace tele_qxw_work

using namespace tele_qxw_work;

namespace {

constexpr long kLeadSamples = 60000;      // samples a lead of the record holds
constexpr long kCountedFrames = 15200;    // frames the frame-counted layouts read at most
// A channel table takes 2 bytes plus, for each channel, 10 bytes and its name. Byte 49 is
// therefore the end of a four-channel table whose names total 7 bytes, and byte 143 that of a
// twelve-channel table whose names total 21.
constexpr std::size_t kFourGroupStart = 49;
constexpr std::size_t kTwelveGroupStart = 143;

[[noreturn]] void refuse(const std::string& what) { throw std::runtime_error("Data.bin: " + what); }

// A value held to the 16-bit sample range.
std::int16_t sat(long v) {
  // Clipped, not wrapped: 40000 becomes 32767, where a plain cast would turn it into a negative
  // sample.
  return static_cast<std::int16_t>(
      std::clamp<long>(v, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}
std::int16_t sat(double v) {
  const double lo = std::numeric_limits<std::int16_t>::min(), hi = std::numeric_limits<std::int16_t>::max();
  // Clamping comes before rounding, so the rounded value fits 16 bits.
  return static_cast<std::int16_t>(plat::roundHalfEvenD(std::clamp(v, lo, hi)));
}
long half(long v) { return plat::roundHalfEven(static_cast<double>(v) / 2.0); }

// Copied byte by byte because samples can start at an odd offset such as 49. There is no bounds
// check here: callers take the frame count from the image size first.
std::int16_t sampleAt(const std::string& image, std::size_t offset) {
  std::int16_t v;
  std::memcpy(&v, image.data() + offset, 2);
  return v;
}

// Lead code of a channel by its name.
std::int32_t leadCodeOf(const std::string& name) {
  if (name == "I") return 1;
  if (name == "II") return 2;
  if (name == "V2") return 8;
  if (name == "V5") return 11;
  // A channel with any other name counts as lead 1.
  return 1;
}

// The six limb leads from I and II.
void limbLeads(tarr& t, long k, long I, long II) {
  t[1][k] = sat(I);
  t[2][k] = sat(II);
  t[3][k] = sat(II - I);
  t[4][k] = sat(-half(I + II));
  t[5][k] = sat(I - half(II));
  t[6][k] = sat(II - half(I));
}

// Frames of `count` values from `start`: the number of whole frames the
// image holds, at most `limit`.
long framesOf(const std::string& image, std::size_t start, std::size_t count, long limit) {
  // Without this test the unsigned subtraction below would wrap for an image that ends before the
  // samples. A partial frame at the end is dropped by the division.
  if (image.size() <= start) return 0;
  return std::min<long>(static_cast<long>((image.size() - start) / (2 * count)), limit);
}

// Value c of frame k (1-based) of frames of `count` values from `start`.
long frameValue(const std::string& image, std::size_t start, std::size_t count, long k, std::size_t c) {
  // For start 49, four values per frame, k = 3 and c = 1 the offset is 49 + (2 * 4 + 1) * 2 = 67.
  return sampleAt(image, start + (static_cast<std::size_t>(k - 1) * count + c) * 2);
}

// The three-group layouts put their samples at a fixed byte: a channel
// table that runs past it would be read as samples.
void samplesStartAfterTable(const TChannelTable& table, std::size_t start) {
  if (table.end > start)
    refuse("the channel table ends at byte " + std::to_string(table.end) + ", past the samples of the layout at byte " +
           std::to_string(start));
}

// The questionnaire bytes of the ANKETA element: its Base64 text (white
// space anywhere) decoded.
std::vector<std::uint8_t> anketaBytes(const std::string& text) {
  try {
    plat::checkBase64(text, plat::kXmlBase64Blanks);
  } catch (const plat::Base64Error& e) {
    throw std::runtime_error(std::string("ANKETA: not Base64: ") + e.what());
  }
  return plat::base64Decode(text);
}

// An object (patient) id as OBJECT/ID gives it: decimal digits of a 32-bit
// id, blanks around them allowed; "" for an empty element. Anything else
// (a sign, a path, a hex form, more than 32 bits) would name no patient row,
// or another folder: std::runtime_error.
std::string objectIdOf(std::string_view text) {
  // The digits are returned as written, leading zeros included. They become a folder name in
  // PatientMeasurementsFolder and go through std::stoi in AddECG, so nothing but digits may pass.
  const std::string_view t = plat::trimBlanksView(text);
  if (t.empty()) return {};
  if (t.front() == '+' || t.front() == '-' || !plat::tryDecimalInt(t))
    throw std::runtime_error("OBJECT/ID: the object id is not a number of 32 bits: " + std::string(text));
  return std::string(t);
}

// The patient row's name columns FAM, NAME and PNAME and the record's full
// name (the text of DATA.xml's NAME, periods become blanks) hold this many
// characters.
constexpr std::size_t kSurnameChars = 30, kFirstNameChars = 30, kPatronymicChars = 50;
// Follows the size of Ishod::FIO, so a change to that field moves the limit too.
constexpr std::size_t kNameChars = sizeof(Ishod::FIO) - 1;

// A name the patient row cannot hold whole is refused, never cut.
void checkNameFits(const std::string& name) {
  const std::string what = "OBJECT/DATA/NAME: ";
  if (plat::charCount(name) > kNameChars)
    throw std::runtime_error(what + std::to_string(plat::charCount(name)) + " characters, a patient's name holds " +
                             std::to_string(kNameChars));
  // The patient row splits it at blanks, an underscore standing for one.
  std::string blanks = name, surname, first, patronymic;
  // The underscores are replaced in a copy, only to measure the parts; the name itself keeps them.
  std::replace(blanks.begin(), blanks.end(), '_', ' ');
  TMyStringHelper::splitStringToFIO(blanks, surname, first, patronymic);
  for (const auto& [part, label, limit] :
       {std::tuple{&surname, "surname", kSurnameChars}, std::tuple{&first, "first name", kFirstNameChars},
        std::tuple{&patronymic, "patronymic", kPatronymicChars}})
    if (plat::charCount(*part) > limit)
      throw std::runtime_error(what + "the " + label + " of " + std::to_string(plat::charCount(*part)) +
                               " characters is longer than the " + std::to_string(limit) + " the patient row holds");
}

// Needs Base::FBase. A text for which the query returns no row gives code 0.
std::int32_t diagnosisCode(const std::string& text) {
  if (!Base::FBase) throw std::runtime_error("the back-end is not set up");
  plat::db::Transaction tr(Base::FBase->MainDatabase());
  plat::db::Statement st(tr, "select out_id from get_diagn_id(:name)");
  std::string name(plat::trimBlanksView(text));
  st.set("name", name);
  const std::int32_t id = st.fetch() ? static_cast<std::int32_t>(st.row().asInt(0)) : 0;
  st.close();
  tr.commit();
  return id;
}

} // namespace

// Builds the folder from the shared tele_qxw_path: for /data/Devices/3/ and object 15 it is
// /data/Objects/15/Measurements/. The folder is made if needed. The constructor of TPatientInfo
// calls this only for a non-empty id, as an empty one would leave the object level out of the
// path.
std::string PatientMeasurementsFolder(const std::string& text) {
  const std::string objectId = objectIdOf(text);
  std::string rest = tele_qxw_path, base;
  const std::string devices = "Devices";
  // A path without "Devices" says nothing about the data root, so DataPath is used.
  if (rest.find(devices) == std::string::npos) {
    base = plat::includeTrailingSep(DataPath);
  } else {
    // Collects the text in front of each "Devices" and drops what follows the last one.
    for (std::size_t p; (p = rest.find(devices)) != std::string::npos; rest.erase(0, p + devices.size()))
      base += rest.substr(0, p);
  }
  const std::string object = plat::includeTrailingSep(base) + "Objects/" + objectId;
  // Made inside the data folder: a link on the way may not lead out of it.
  plat::folderInside(plat::nativePath(base), "Objects/" + objectId + "/Measurements", true);
  return object + "/Measurements/";
}

// ---------------------------------------------------------------- DATA.xml

TMeasurementInfo::TMeasurementInfo(const std::string& MeasurementFolder)
    : ObjectID(objectIdOf(TDescriptionElements(FolderFile(MeasurementFolder, "DATA.xml")).text("OBJECT/ID"))) {}

// Only fills p and leaves Herz, DynamPath and Base::DynStr alone; the constructor sets those from
// the result.
TPatientInfo TPatientInfo::ReadDataXml(const std::string& file) {
  const TDescriptionElements e(file);
  TPatientInfo p;
  p.stroks = e.number("STROK", 12);
  p.mainFrequency = e.number("FREQUENCY", 250);
  p.mainAmplitude = e.number("AMPLITUDE", 100);
  p.Breath = e.number("BREATH", 0);
  p.OperatorID = e.text("OPERATORID");
  p.OperatorPhoneNumber = e.text("OPERATORPHONENUMBER");
  p.DateOfCreated = e.text("DATEOFCREATED");
  p.Parus = e.number("PARUS", 0);
  p.ParusXMLFileName = e.text("PARUSXMLFILENAME");
  p.ForConsulting = e.number("FORCONSULTING", 0);
  p.SpecifiedExpertID = e.text("SPECIFIEDEXPERTID");
  p.studyGUID = e.text("STUDYGUID");
  p.regNum = e.number("REGNUM", 0);
  p.localNumber = e.number("LOCALNUMBER", 0);
  p.OrganizationOID = e.text("ORGANIZATIONOID");
  p.OrganizationOGRN = e.text("ORGANIZATIONOGRN");
  p.SNILS = e.text("SNILS");
  p.MISPerson_ID = e.text("MISPERSON_ID");
  p.ExternalID = e.text("EMIASKIS/EXTERNALID");
  // Only trimmed here. The test for digits comes when the constructor passes the id to
  // PatientMeasurementsFolder.
  p.ObjectID = std::string(plat::trimBlanksView(e.text("OBJECT/ID")));

  const auto data = [&](const char* name) { return std::string("OBJECT/DATA/") + name; };
  p.policyNum = e.text(data("MIP_ID_NUM"));
  p.wPlace = e.text(data("WORK_PLACE"));
  p.Name = e.text(data("NAME"));
  // Done before the length check so that initials count as separate parts: "Surname A.B." is split
  // as "Surname A B ".
  std::replace(p.Name.begin(), p.Name.end(), '.', ' ');
  checkNameFits(p.Name);
  // A date that cannot be read becomes 0, and TakeDescription then leaves the record's birth
  // fields as they are.
  if (e.has(data("BIRTHDATE")))
    p.BirthDate = plat::tryStrToDate(plat::trimBlanksView(e.text(data("BIRTHDATE")))).value_or(0);
  if (e.has(data("GENDER"))) {
    const std::string g = plat::upperRu(plat::trimBlanksView(e.text(data("GENDER"))));
    // Upper-casing first lets the small Cyrillic letter count as male too. Any other text that is
    // present gives false.
    p.Gender = g == "М" || g == "1";
  }
  p.Address = e.text(data("ADDRESS"));
  p.Card = e.text(data("CARD"));
  p.CitoComment = e.text(data("CITOCOMMENT"));
  p.Area = e.text(data("AREA"));
  p.Doctor = e.text(data("DOCTOR"));
  p.Medsister = e.text(data("MEDSISTER"));
  p.Otdel = e.text(data("OTDEL"));
  p.Institution = e.text(data("INSTITUTION"));
  // Text that is not Base64 throws, so the whole description is refused and not just the
  // questionnaire.
  p.Anketa = anketaBytes(e.text(data("ANKETA")));
  p.LocalID = e.number(data("LOCALID"), 0);
  if (e.has(data("CONSTITUTION"))) {
    const std::string c = plat::upperRu(plat::trimBlanksView(e.text(data("CONSTITUTION"))));
    // A word that matches none of the three leaves the field at its initial value.
    if (c == "НОРМОСТЕНИК") p.Constitution = 0;
    else if (c == "ГИПЕРСТЕНИК") p.Constitution = 1;
    else if (c == "АСТЕНИК") p.Constitution = 2;
  }
  p.Diagnose1 = e.number(data("DIAGNOSE1"), 0, 0);
  p.Diagnose2 = e.number(data("DIAGNOSE2"), 0, 0);
  p.DiagnoseText1 = e.text(data("DIAGNOSETEXT1"));
  p.DiagnoseText2 = e.text(data("DIAGNOSETEXT2"));
  p.BitRate = e.number(data("BITRATE"), 500, 500);
  return p;
}

TPatientInfo::TPatientInfo(const std::string& PatientFolder) {
  // The shared values are reset before the file is read, so a description that fails to load does
  // not leave the previous patient's folder and id in place.
  Herz = 500;
  DynamPath.clear();
  Base::DynStr.clear();
  const std::string file = FolderFile(PatientFolder, "DATA.xml");
  *this = GuardStep("TPatientInfo.Create inherited ", [&] { return ReadDataXml(file); });
  // A provisional value: the frame-counted layouts of Data.bin and the EDF reader replace it.
  Herz = BitRate;
  Base::DynStr = ObjectID;
  if (!Base::DynStr.empty())
    DynamPath = GuardStep("TPatientInfo.Create Dynstr<>' ", [&] { return PatientMeasurementsFolder(Base::DynStr); });
  // Codes up to 23 are kept as given. For a higher one the code is looked up by the diagnosis
  // text, and becomes 0 when the text is not found.
  if (Diagnose1 > 23)
    Diagnose1 = GuardStep("TPatientInfo.Create Diagnose1>23 ", [&] { return diagnosisCode(DiagnoseText1); });
  if (Diagnose2 > 23)
    Diagnose2 = GuardStep("TPatientInfo.Create Diagnose2>23 ", [&] { return diagnosisCode(DiagnoseText2); });
  // Comes last, so a failed folder or diagnosis step above leaves the request in the file
  // untouched.
  if (ForConsulting == 1) GuardStep("TPatientInfo.Create change ForConsulting=0 ", [&] { ResetForConsulting(file); });
}

void TakeDescription(TPacientInfo& r, const TPatientInfo& tp, plat::TDateTime inputTime, TDescriptionFields fields) {
  r.SetInputDate(inputTime);
  r.SetFIO(tp.Name);
  // Without a birth date the record keeps the year, month and day it already has, so the caller
  // should start from a new record.
  if (tp.BirthDate > 0) {
    const plat::DateTimeParts b = plat::decodeDateTime(tp.BirthDate);
    r.SetBirthYear(b.year);
    r.FInfoEx.Mes_r = static_cast<std::int16_t>(b.month);
    r.FInfoEx.Den_r = static_cast<std::int16_t>(b.day);
  }
  r.SetSex(tp.Gender ? TSex::sMale : TSex::sFemale);
  r.SetAddress(tp.Address);
  r.SetArea(tp.Area);
  r.SetDoctor(tp.Doctor);
  r.medsister = tp.Medsister;
  r.Otdel = tp.Otdel;
  r.Institution = tp.Institution;
  r.SetConstitution(tp.Constitution);
  r.SetDiagnosCode1(tp.Diagnose1);
  r.SetDiagnosCode2(tp.Diagnose2);
  r.Anketa = tp.Anketa;
  r.Breath = tp.Breath;
  r.mainFrequency = tp.mainFrequency;
  r.mainAmplitude = tp.mainAmplitude;
  // With Card, as in AddECG, the policy, operator, consulting and organization fields below keep
  // what the record already holds.
  if (fields == TDescriptionFields::Card) return;
  r.SetPolicyNum(tp.policyNum);
  r.Card = tp.Card;
  r.CitoComment = tp.CitoComment;
  r.OperatorID = tp.OperatorID;
  r.OperatorPhoneNumber = tp.OperatorPhoneNumber;
  r.WorkPlace.set(tp.wPlace);
  r.ForConsulting = tp.ForConsulting;
  r.SpecifiedExpertID = tp.SpecifiedExpertID;
  r.studyGUID = tp.studyGUID;
  r.RegNum = tp.regNum;
  r.ExternalID = tp.ExternalID;
  r.localNumber = tp.localNumber;
  r.SetSNILS(tp.SNILS);
  r.MISPerson_ID = tp.MISPerson_ID;
  r.OrganizationOID = tp.OrganizationOID;
  r.OrganizationOGRN = tp.OrganizationOGRN;
}

// ---------------------------------------------------------------- Data.bin

TTeleSignal::TTeleSignal() : AFT(std::make_unique<tarr>()), AFT3(std::make_unique<tarr>()) {}
TTeleSignal::~TTeleSignal() = default;
// A moved-from signal has null buffers. The decoders write through AFT and AFT3 without a test, so
// it must be assigned a new signal before it is used again.
TTeleSignal::TTeleSignal(TTeleSignal&&) noexcept = default;
TTeleSignal& TTeleSignal::operator=(TTeleSignal&&) noexcept = default;

// Reads a 16-bit channel count, then for each channel a length byte, the name, 4 bytes of range, 4
// bytes of zero level and an enabled byte. One channel named "I" makes a table of 2 + 1 + 1 + 9 =
// 13 bytes.
TChannelTable ReadChannelTable(const std::string& image, std::size_t maxChannels) {
  TChannelTable t;
  if (image.size() < 2) refuse("the file holds no channel count");
  std::memcpy(&t.count, image.data(), 2);
  if (t.count == 0) refuse("no channel");
  if (t.count > maxChannels)
    refuse(std::to_string(t.count) + " channels; at most " + std::to_string(maxChannels) + " are read");
  std::size_t p = 2;
  for (std::uint16_t i = 0; i < t.count; ++i) {
    if (p + 1 > image.size()) refuse("the channel table runs past the end of the file");
    const std::size_t n = static_cast<std::uint8_t>(image[p]);
    // Covers the name and the nine bytes after it in one test, so the copies below need none of
    // their own.
    if (p + 1 + n + 9 > image.size()) refuse("the channel table runs past the end of the file");
    TChanelConfig c;
    // At most ten bytes of the name are kept, but p moves on by its full length; otherwise the
    // fields after a longer name would be read from the wrong place.
    c.Name = plat::fromCp1251(image.substr(p + 1, std::min<std::size_t>(n, 10)));
    p += 1 + n;
    std::memcpy(&c.Range, image.data() + p, 4);
    std::memcpy(&c.ZeroLevel, image.data() + p + 4, 4);
    c.Enabled = image[p + 8] != 0;
    p += 9;
    t.channels.push_back(std::move(c));
  }
  // Most layouts start their samples here; the three-group ones use their fixed byte instead.
  t.end = p;
  return t;
}

namespace {

// The channels of the table as the recording's channel set and lead layout
// (three groups with a Cx or Vx channel); whether the chest leads are
// referred to Wilson's terminal.
bool takeChannelLayout(const TChannelTable& table, TTeleSignal& out) {
  const std::size_t C = table.count;
  const std::vector<TChanelConfig>& ch = table.channels;
  // Shared with later steps: ChKol counts enabled channels only, while frames are as wide as
  // table.count, since a disabled channel still has its values in the file.
  ChStrArr = ch;
  ChKol =
      static_cast<std::uint8_t>(std::count_if(ch.begin(), ch.end(), [](const TChanelConfig& c) { return c.Enabled; }));
  // Wilson's terminal is subtracted when the third channel is C1 or some channel is Cx. A Vx
  // channel selects three groups but does not ask for the subtraction.
  bool wilson = C >= 3 && ch[2].Name == "C1";
  for (const TChanelConfig& c : ch) {
    if (c.Name == "Cx") wilson = true;
    if (c.Name == "Cx" || c.Name == "Vx") out.groups = 3;
  }
  out.dOt.clear();
  if (out.groups == 3)
    for (std::int32_t i = 1; i <= 12; ++i) out.dOt.push_back(i);
  else
    for (const TChanelConfig& c : ch) out.dOt.push_back(leadCodeOf(c.Name));
  // With more than four channels chC stays at the 0 set by LoadECGFromStream, which means the
  // ordinary layout in rows.
  if (C <= 4) out.chC = static_cast<std::int32_t>(C);
  // Three channels are read as the three-channel layout (leads 5, 6, 8,
  // 11), which would leave eight leads of the three-group device's twelve
  // without a sample.
  if (C == 3 && out.groups == 3) refuse("no frame layout for 3 channels of the three-group device (Cx, Vx)");
  return wilson;
}

// Sample k of a four-group recording's leads a referred to Wilson's
// terminal: each group's chest leads less a third of its first two
// channels, and the limb leads derived from those channels.
void referToWilson(tarr& a, long k) {
  // The terminal is (first + second) / 3, as the third electrode of the sum is zero. With leads 1
  // and 2 at 300 and 600 it is 300, so a chest value of 1000 becomes 700. Run this once per
  // sample, as a second run would subtract again.
  long c = (static_cast<long>(a[1][k]) + a[2][k]) / 3;
  a[7][k] = sat(a[7][k] - c);
  a[8][k] = sat(a[8][k] - c);
  // Leads 3 and 4 still hold the group's two raw channels here, so leads 9 and 10 must be
  // corrected before those are overwritten.
  c = (static_cast<long>(a[3][k]) + a[4][k]) / 3;
  a[9][k] = sat(a[9][k] - c);
  a[10][k] = sat(a[10][k] - c);
  // Copies are needed because lead 3 is overwritten before lead 4 is computed from both.
  long p = a[3][k], q = a[4][k];
  a[3][k] = sat(q - p);
  a[4][k] = sat(-half(p + q));
  c = (static_cast<long>(a[5][k]) + a[6][k]) / 3;
  a[11][k] = sat(a[11][k] - c);
  a[12][k] = sat(a[12][k] - c);
  p = a[5][k];
  q = a[6][k];
  a[5][k] = sat(p - half(q));
  a[6][k] = sat(q - half(p));
}

// The four-channel three-group layout: three blocks (groups 1..3) of n frames
// of four values; the samples per lead read.
long readFourChannelGroups(const std::string& image, const TChannelTable& table, bool wilson, tarr& raw, tarr& der) {
  const auto both = [&](long lead, long k, std::int16_t v) { raw[lead][k] = der[lead][k] = v; };
  samplesStartAfterTable(table, kFourGroupStart);
  // A frame takes 24 bytes over the three blocks. An image of 12,049 bytes holds n = 500 frames,
  // and its blocks start at bytes 49, 4049 and 8049.
  const long n = image.size() > kFourGroupStart ? static_cast<long>((image.size() - kFourGroupStart) / 24) : 0;
  // Only the reading is limited. The block offsets use the full n, or groups 2 and 3 would start
  // inside an earlier block.
  const long used = std::min(n, kLeadSamples);
  for (long g = 1; g <= 3; ++g) {
    const std::size_t block = kFourGroupStart + static_cast<std::size_t>((g - 1) * n) * 8;
    for (long k = 1; k <= used; ++k)
      for (long c = 1; c <= 4; ++c)
        both(groupMaska[g][c], k, sat(frameValue(image, block, 4, k, static_cast<std::size_t>(c - 1))));
  }
  // Waits until all three blocks are read, since each call touches the leads of every group.
  if (wilson)
    for (tarr* t : {&raw, &der})
      for (long k = 1; k <= used; ++k) referToWilson(*t, k);
  return used;
}

} // namespace

void LoadECGFromStream(std::istream& AStream, std::uint8_t stroks, TTeleSignal& out) {
  const std::string image{std::istreambuf_iterator<char>(AStream), std::istreambuf_iterator<char>()};
  tarr& raw = *out.AFT;
  tarr& der = *out.AFT3;
  // Clears what an earlier decode left, and leaves a lead that has no channel in this layout at
  // zero.
  plat::zeroFill(raw);
  plat::zeroFill(der);
  out.dFT.clear();
  out.groups = 1;
  out.chC = 0;
  out.lECG = 0;
  out.source = "Data.bin";

  const TChannelTable table = ReadChannelTable(image);
  const std::size_t C = table.count;
  const std::vector<TChanelConfig>& ch = table.channels;
  // Has to follow the resets above, as it sets groups, chC and dOt, on which the choice of layout
  // below depends.
  const bool wilson = takeChannelLayout(table, out);
  const std::size_t start = table.end;
  const auto both = [&](long lead, long k, std::int16_t v) { raw[lead][k] = der[lead][k] = v; };
  // Stays -1 for layouts that keep Herz as it is. Zero would not do as the mark, since a file
  // without samples has 0 frames.
  long frames = -1;  // frames of a frame-counted layout

  if (C == 1) {
    // Lead 11 with range 1 is scaled by 0.85, so 1000 is stored as 850. A single lead goes into
    // dFT, whose size serves as its length, while lECG stays 0.
    const bool scaled = out.dOt[0] == 11 && ch[0].Range == 1;
    const long n = framesOf(image, start, 1, kLeadSamples);
    for (long k = 1; k <= n; ++k) {
      const long v = frameValue(image, start, 1, k, 0);
      const std::int16_t s = scaled ? sat(static_cast<double>(v) * 0.85) : sat(v);
      out.dFT.push_back(s);
      raw[out.dOt[0]][k] = s;
    }
  } else if (C == 2 && ch[0].Name == "I" && ch[1].Name == "II") {
    frames = framesOf(image, start, C, kCountedFrames);
    for (long k = 1; k <= frames; ++k)
      limbLeads(raw, k, frameValue(image, start, C, k, 0), frameValue(image, start, C, k, 1));
    out.chC = 0;
  } else if (C == 2) {
    // With range 1 on the second channel, values of 1000 and 1000 give 1250 in lead 1 and 750 in
    // lead 11. Lead 6 is then their difference after clipping, -500, and goes into AFT only.
    const bool scaled = ch[1].Range == 1;
    frames = framesOf(image, start, C, kCountedFrames);
    for (long k = 1; k <= frames; ++k) {
      const long a = frameValue(image, start, C, k, 0), b = frameValue(image, start, C, k, 1);
      both(1, k, scaled ? sat(static_cast<double>(a) * 1.25) : sat(a));
      both(11, k, scaled ? sat(static_cast<double>(b) * 0.75) : sat(b));
      raw[6][k] = sat(static_cast<long>(raw[11][k]) - raw[1][k]);
    }
  } else if (C == 3) {
    frames = framesOf(image, start, C, kCountedFrames);
    // Leads 5, 6, 8 and 11 are mixed from three channels: a = 400, b = 200 and c = 800 give 350,
    // 100, 270 and 600.
    for (long k = 1; k <= frames; ++k) {
      const double a = static_cast<double>(frameValue(image, start, C, k, 0));
      const double b = static_cast<double>(frameValue(image, start, C, k, 1));
      const double c = static_cast<double>(frameValue(image, start, C, k, 2));
      both(5, k, sat(1.25 * a - 0.1875 * c));
      both(6, k, sat(0.75 * c - 1.25 * a));
      both(8, k, sat(1.35 * b));
      both(11, k, sat(0.75 * c));
    }
  } else if (C == 4 && out.groups == 1) {
    frames = framesOf(image, start, C, kCountedFrames);
    constexpr long kLeads[] = {5, 6, 8, 11};
    for (long k = 1; k <= frames; ++k)
      for (std::size_t c = 0; c < 4; ++c) both(kLeads[c], k, sat(frameValue(image, start, C, k, c)));
  } else if (C == 4) {
    out.lECG = static_cast<std::int32_t>(readFourChannelGroups(image, table, wilson, raw, der));
  } else if (out.groups == 3) {
    samplesStartAfterTable(table, kTwelveGroupStart);
    // The limit is the 60,000 samples of a lead here, not the 15,200 of the frame-counted layouts,
    // and frames stays -1 so Herz is kept.
    const long n = framesOf(image, kTwelveGroupStart, 12, kLeadSamples);
    for (long k = 1; k <= n; ++k)
      for (std::size_t c = 0; c < 12; ++c)
        both(static_cast<long>(c) + 1, k, sat(frameValue(image, kTwelveGroupStart, 12, k, c)));
    out.lECG = static_cast<std::int32_t>(n);
  } else if (stroks == 12) {
    frames = framesOf(image, start, C, kCountedFrames);
    for (long k = 1; k <= frames; ++k) {
      if (C == 12) {
        for (std::size_t c = 0; c < 12; ++c) raw[static_cast<long>(c) + 1][k] = sat(frameValue(image, start, C, k, c));
        continue;
      }
      const long I = frameValue(image, start, C, k, 0), II = frameValue(image, start, C, k, 1);
      limbLeads(raw, k, I, II);
      const long wct = wilson ? (I + II) / 3 : 0;
      for (std::size_t c = 2; c < C && c < 8; ++c)
        raw[static_cast<long>(c) + 5][k] = sat(frameValue(image, start, C, k, c) - wct);
    }
  } else if (stroks == 6) {
    frames = framesOf(image, start, C, kCountedFrames);
    // Channels past the twelfth are not placed, but the frame width still counts them.
    const std::size_t used = C == 6 ? 6 : std::min<std::size_t>(C, 12);
    for (long k = 1; k <= frames; ++k)
      for (std::size_t c = 0; c < used; ++c) raw[static_cast<long>(c) + 1][k] = sat(frameValue(image, start, C, k, c));
  } else {
    refuse("no frame layout for " + std::to_string(C) + " channels with STROK " + std::to_string(stroks));
  }

  if (frames >= 0) {
    out.lECG = static_cast<std::int32_t>(frames);
    // The rate is judged by length alone and replaces BITRATE: 2500 frames give 250, 1250 frames
    // give 500. In ecgKind 500 then means a short record.
    Herz = frames >= 1300 ? 250 : 500;
  }
}

// Fills the same TTeleSignal as Data.bin, with both buffers alike. An edfStrok above 0 marks the
// signal as EDF for the assembly, and chC = 0 keeps it out of the layouts for one to four
// channels.
void LoadECGFromEDF(const std::string& file, TTeleSignal& out, std::int32_t& mainFrequency) {
  TEDFImportHelper edf;
  edf.readEDF(file);
  const TQ12ECGObj& ecg = *edf.getQ12ECG();
  plat::zeroFill(*out.AFT);
  plat::zeroFill(*out.AFT3);
  const int leads = ecg.LeadsCount();
  const long n = static_cast<long>(ecg.LenghtECGSec()) * ecg.Frequency();
  for (int i = 1; i <= leads; ++i)
    for (long j = 1; j <= n; ++j) (*out.AFT)[i][j] = (*out.AFT3)[i][j] = ecg.GetECG(i, j);
  Herz = 250;
  ChKol = static_cast<std::uint8_t>(leads);
  out.chC = 0;
  out.dFT.clear();
  out.dOt.assign(static_cast<std::size_t>(leads), 0);
  for (int i = 1; i <= leads; ++i) out.dOt[static_cast<std::size_t>(i - 1)] = ecg.GetLeads(i);
  out.lECG = static_cast<std::int32_t>(n);
  out.groups = ecg.GroupsCount == 3 ? 3 : 1;
  out.edfStrok = ecg.Strok();
  out.source = "Data.edf";
  // The file's own rate replaces FREQUENCY from the description, since AssembleTeleECG computes
  // the length with it.
  mainFrequency = ecg.Frequency();
}

// Limits the memory used for a long file to 143 + 60,000 * 24 = 1,440,143 bytes; a smaller file is
// read whole.
std::string ReadDataBinImage(const std::string& file) {
  // The most any layout reads: the three-group device's frames of twelve
  // values for a whole lead behind their fixed start.
  constexpr std::size_t kDecoded = kTwelveGroupStart + static_cast<std::size_t>(kLeadSamples) * 12 * 2;
  const plat::InputFile in(file);
  if (in.size() <= kDecoded) return in.read(0, static_cast<std::size_t>(in.size()));
  std::string image = in.read(0, kDecoded);
  TChannelTable table;
  try {
    table = ReadChannelTable(image);
  } catch (const std::runtime_error&) {
    return image;  // refused by the decoder as it is
  }
  const bool threeGroups = std::any_of(table.channels.begin(), table.channels.end(),
                                       [](const TChanelConfig& c) { return c.Name == "Cx" || c.Name == "Vx"; });
  // Only this layout needs more than the first bytes, because the places of its second and third
  // block depend on the size of the whole file.
  if (table.count != 4 || !threeGroups) return image;
  // Three blocks of n frames of four values each, n from the whole file's
  // size (above a lead's samples here): the first samples of each block
  // behind the header make an image of n = 60,000, which decodes the same.
  const std::uint64_t n = (in.size() - kFourGroupStart) / 24;
  image.resize(kFourGroupStart);
  for (std::uint64_t g = 0; g < 3; ++g)
    image += in.read(kFourGroupStart + g * n * 8, static_cast<std::size_t>(kLeadSamples) * 8);
  return image;
}

// When both files are present the EDF is decoded second, so its signal and its rate are the ones
// that remain. False means the folder has neither file.
bool LoadTeleSignal(const std::string& folder, TPatientInfo& tp, TTeleSignal& out) {
  const bool bin = FolderHasFile(folder, "Data.bin"), edf = FolderHasFile(folder, "Data.edf");
  if (bin) {
    std::istringstream s(ReadDataBinImage(FolderFile(folder, "Data.bin")));
    LoadECGFromStream(s, static_cast<std::uint8_t>(std::clamp(tp.stroks, 0, 255)), out);
  }
  if (edf) LoadECGFromEDF(FolderFile(folder, "Data.edf"), out, tp.mainFrequency);
  return bin || edf;
}

// ---------------------------------------------------------------- the record

namespace {

// The record's lead layout: the rows, the kind of ECG and the lead of each
// row.
void setLeadLayout(const TTeleSignal& signal, const TPatientInfo& tp, TPacientInfo& record, int layoutLeads) {
  const bool three = signal.groups == 3;
  const std::int32_t layout = signal.chC;
  const bool edf = signal.edfStrok > 0;
  Otved& oo = record.FOO;
  // Rows come from the EDF file if there is one, else from STROK for layout 0; layouts 1, 2 and 3
  // or more have 1, 3 and 4 rows.
  oo.Strok1 = static_cast<std::int16_t>(edf           ? signal.edfStrok
                                        : layout == 0 ? tp.stroks
                                        : layout == 2 ? 3
                                        : layout >= 3 ? 4
                                                      : 1);
  oo.ecg_type = static_cast<std::int16_t>(layout == 0 ? 1 : layout == 2 ? 6 : layout >= 3 ? 7 : 4);
  // Must come after the choice by layout: a four-channel, three-group recording has chC 4 and
  // would otherwise keep type 7.
  if (three) oo.ecg_type = 8;
  oo.nkat_w = static_cast<std::int32_t>(record.PacientNum());
  // Zero marks a row without a lead. setWorkingLayout relies on it when it looks at row 7 for
  // chest leads.
  for (long i = 1; i <= 12; ++i) oo.Ot1[i] = 0;
  if (three) {
    for (long i = 1; i <= 12; ++i) oo.Ot1[i] = static_cast<std::int16_t>(i);
  } else if (layout == 0) {
    for (long i = 1; i <= layoutLeads; ++i) oo.Ot1[i] = static_cast<std::int16_t>(i);
  } else if (layout == 1) {
    oo.Ot1[1] = static_cast<std::int16_t>(signal.dOt.at(0));
  } else if (layout == 2) {
    oo.Ot1[1] = 1;
    oo.Ot1[2] = 11;
    oo.Ot1[3] = 6;
  } else {
    oo.Ot1[1] = 5;
    oo.Ot1[2] = 6;
    oo.Ot1[3] = 8;
    oo.Ot1[4] = 11;
  }
}

// The ECG object: its kind, lead codes, length, printed leads per column
// and the buffer leads its channels take.
struct TEcgKind {
  TECG_Type type;
  // codes holds the lead code of each channel and from the buffer lead its samples come from. from
  // stays empty for a single lead, which is read from dFT.
  std::vector<std::int32_t> codes, from;
  // Points into the signal's own buffers, so the signal has to outlive this value.
  const tarr* source;
  long seconds;
  int strok;
};
// The test for three groups stands before layout >= 3, because a four-channel, three-group
// recording meets both. The last branch also changes tp.stroks and oo.ecg_type, so this has to run
// after setLeadLayout, which would overwrite the type.
TEcgKind ecgKind(const TTeleSignal& signal, TPatientInfo& tp, Otved& oo, int layoutLeads, std::int32_t rate) {
  const bool three = signal.groups == 3;
  const std::int32_t layout = signal.chC;
  const bool edf = signal.edfStrok > 0;
  const bool sixLeads = !edf && (ChKol == 2 || ChKol == 6);
  TEcgKind k;
  k.source = signal.AFT3.get();
  if (layout == 1) {
    k.type = ONE_ECG;
    k.codes = {signal.dOt.at(0)};
    // Whole seconds only: 2600 samples at 250 per second count as 10, and the last 100 are left
    // out.
    k.seconds = static_cast<long>(signal.dFT.size()) / rate;
    k.strok = 1;
  } else if (layout == 2) {
    k.type = D_A_J;
    k.codes = {1, 11};
    k.from = {1, 11};
    k.seconds = signal.lECG / rate;
    k.strok = 3;
  } else if (three) {
    k.type = MAIN_3GROUP_ECG;
    for (std::int32_t i = 1; i <= 12; ++i) k.codes.push_back(i);
    k.from = k.codes;
    k.seconds = signal.lECG / rate;
    k.strok = 4;
  } else if (layout >= 3) {
    k.type = L_F_V3_V5;
    k.codes = {5, 6, 8, 11};
    k.from = k.codes;
    k.seconds = signal.lECG / rate;
    k.strok = 4;
  } else if (edf) {
    k.type = layoutLeads == 1 ? ONE_ECG : layoutLeads == 6 && signal.edfStrok == 6 ? WITHOUT_CHEST : MAIN_ECG;
    for (std::int32_t i = 1; i <= layoutLeads; ++i) k.codes.push_back(i);
    k.from = k.codes;
    k.source = signal.AFT.get();
    k.seconds = signal.lECG / rate;
    k.strok = signal.edfStrok;
  } else {
    // Other than 500 means 1300 frames or more, and the length follows from the frames. A shorter
    // recording gets a fixed length of 5 seconds, or 10 with six channels: 1250 frames at 250 per
    // second just fill the five.
    if (Herz != 500) {
      k.type = MAIN_ECG;
      k.seconds = signal.lECG / rate;
    } else {
      k.type = ChKol != 6 ? KEFRA_ECG : WITHOUT_CHEST;
      k.seconds = ChKol == 6 ? 10 : 5;
    }
    // Overrides the kind chosen above, whatever the length, and sets the rows to six.
    if (sixLeads) {
      k.type = WITHOUT_CHEST;
      tp.stroks = 6;
    }
    for (std::int32_t i = 1; i <= layoutLeads; ++i) k.codes.push_back(i);
    k.from = k.codes;
    k.source = signal.AFT.get();
    k.strok = tp.stroks;
    oo.ecg_type = static_cast<std::int16_t>(Herz == 500 && ChKol != 6 ? 3 : 1);
  }
  return k;
}

// The working signal state of the assembled ECG: the row count, the leads
// of the rows, the task and the columns.
void setWorkingLayout(TPacientInfo& record, const TQ12ECGObj& Q12ff, bool three) {
  // Reads the lead layout from the record and the rows and length from Q12ff, so both must be
  // complete before the call.
  const Otved& oo = record.FOO;
  Strok = Q12ff.Strok();
  for (long i = 1; i <= 12; ++i) Notv[i] = oo.Ot1[i].get();
  if (three) {
    // Lists the leads group by group, in the order of the rows of groupMaska, so that each column
    // of four shows one group.
    static constexpr std::int16_t kOrder[] = {1, 2, 7, 8, 3, 4, 9, 10, 5, 6, 11, 12};
    for (long i = 1; i <= 12; ++i) Notv[i] = kOrder[i - 1];
  }
  // Six rows with row 7 empty, that is, without chest leads, give 1; four rows or fewer give 5;
  // other layouts give 0. Three groups override this with 2.
  Zadacha = oo.Strok1 == 6 && Notv[7] == 0 ? 1 : oo.Strok1 <= 4 ? 5 : 0;
  if (three) Zadacha = 2;
  Stolb = oo.Strok1 == 6 ? 2 : 1;
  if (three) Stolb = 3;
  iwr = record.FInfo.kd1 == 21 || record.FInfo.kd2 == 21 ? 1 : 0;
  // A length already in the record is kept, except for twelve leads in twelve rows, where the
  // length of the assembled ECG always replaces it.
  if (record.LenghtECGSec == 0 || (Q12ff.LeadsCount() == 12 && oo.Strok1 == 12))
    record.LenghtECGSec = Q12ff.LenghtECGSec();
}

} // namespace

// Sets the record's lead layout first, then picks the ECG kind, checks the length and fills Q12ff.
// When the length check throws, the record has already been changed, so the caller must not store
// it.
void AssembleTeleECG(const TTeleSignal& signal, TPatientInfo& tp, TPacientInfo& record, TQ12ECGObj& Q12ff) {
  const bool three = signal.groups == 3;
  const std::int32_t layout = signal.chC;
  // An EDF recording is taken as it is; a Data.bin of two or six channels
  // carries the six limb leads.
  const bool edf = signal.edfStrok > 0;
  const bool sixLeads = !edf && (ChKol == 2 || ChKol == 6);
  const int layoutLeads = edf ? static_cast<int>(signal.dOt.size()) : sixLeads ? 6 : 12;
  // The rate divides the frame count in ecgKind and is stored in 16 bits, so zero, negative and
  // larger values are refused before either happens.
  if (tp.mainFrequency <= 0 || tp.mainFrequency > std::numeric_limits<std::uint16_t>::max())
    throw std::runtime_error("FREQUENCY " + std::to_string(tp.mainFrequency) + " is no sampling rate");
  const std::int32_t rate = tp.mainFrequency;

  Otved& oo = record.FOO;
  setLeadLayout(signal, tp, record, layoutLeads);
  record.SetT_WithOut_Filter(*signal.AFT);
  Config = 3;

  const TEcgKind k = ecgKind(signal, tp, oo, layoutLeads, rate);
  const TECG_Type type = k.type;
  const std::vector<std::int32_t>& codes = k.codes;
  const std::vector<std::int32_t>& from = k.from;
  const tarr* source = k.source;
  const long seconds = k.seconds;
  const int strok = k.strok;

  // The record holds at least a second, and every sample of it is a frame of
  // the file: the five-second (ten-second) short record too.
  const long frames = layout == 1 ? static_cast<long>(signal.dFT.size()) : signal.lECG;
  // Mostly guards the fixed lengths: 1200 frames at 250 per second are under the 1250 of a
  // five-second record and are refused, not padded with zeros.
  if (seconds < 1 || frames < seconds * rate)
    throw std::runtime_error(
        signal.source + ": " + std::to_string(frames) + " frames, under the " +
        std::to_string(std::max(seconds, 1L) * rate) + " of " +
        (seconds < 1 ? std::string("one second") : "the " + std::to_string(seconds) + "-second record") + " at " +
        std::to_string(rate) + " per second");
  const long n = seconds * rate;
  Q12ff.SetECGType(type);
  Q12ff.SetAmplitude(plat::checkedCast<std::uint16_t>(tp.mainAmplitude));
  Q12ff.SetECGSize(static_cast<std::uint8_t>(codes.size()), plat::checkedCast<std::uint16_t>(seconds),
                   static_cast<std::uint16_t>(rate));
  for (std::size_t i = 0; i < codes.size(); ++i) Q12ff.SetLeads(static_cast<int>(i) + 1, codes[i]);
  // D_A_J has samples for two channels only; its third row just carries the code of lead 6.
  if (type == D_A_J) Q12ff.SetLeads(3, 6);
  Q12ff.SetStrok(plat::checkedCast<std::uint8_t>(strok));
  Q12ff.SetNeb(0);
  TUnPackedECG samples(codes.size(), std::vector<std::int16_t>(static_cast<std::size_t>(n), 0));
  // A lead buffer is taken to hold 60,000 samples; anything past that in a longer record stays at
  // the zero it was filled with.
  const long held = std::min(n, kLeadSamples);
  for (std::size_t c = 0; c < codes.size(); ++c)
    for (long j = 1; j <= held; ++j)
      samples[c][static_cast<std::size_t>(j - 1)] =
          layout == 1 ? (j <= static_cast<long>(signal.dFT.size()) ? signal.dFT[static_cast<std::size_t>(j - 1)]
                                                                   : std::int16_t{0})
                      : static_cast<std::int16_t>((*source)[from[c]][j]);
  Q12ff.AssignECG(samples);

  // Comes last because it reads the rows, leads and length that were set in Q12ff above.
  setWorkingLayout(record, Q12ff, three);
}

} // namespace q12
