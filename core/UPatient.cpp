/*
 * Keeps one patient's data in memory and turns it into a flat binary record and back. SetGender,
 * SetKons, SetKD and the study methods mark the patient as changed, while the stream reader
 * assigns nearly all fields directly, past that flag. The record carries no tags or version, so
 * SaveToStream and LoadfromStream must name the same items, with the same widths, in the same
 * order. The writer works through put and putText, the reader through Reader, which fails on the
 * first item that is cut short.
 */
#include "core/UPatient.h"

#include <bit>
#include <cstring>

#include "core/EnumHelper.h"
#include "core/VluStringHelper.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"

namespace Q12_NS {

void TPatient::GetDividedName(std::string& LastName, std::string& FirstName, std::string& SurName) const {
  // The parts come from FFAM alone; FNAME and FPNAME are not consulted, so they may differ from
  // what is returned here.
  TMyStringHelper::splitStringToFIO(FFAM, LastName, FirstName, SurName);
}

void TPatient::SetGender(std::int32_t v) {
  if (v != FGENDER) updated = true;
  FGENDER = static_cast<std::int16_t>(v);
}

void TPatient::SetKons(std::int32_t v) {
  if (v != FKONS) updated = true;
  FKONS = static_cast<std::int16_t>(v);
}

void TPatient::SetKD(const kdArray& KD_in) {
  FKD = KD_in;
  updated = true;
}

std::string TPatient::GetGenderStr() const { return Gender(GetGender()); }
std::string TPatient::GetKonsStr() const { return Constitution(GetKons()); }

bool TPatient::AddStudy(std::unique_ptr<TStudy> study) {
  FStudies.push_back(std::move(study));
  updated = true;
  return true;
}

std::unique_ptr<TStudy> TPatient::UpdateStudy(std::unique_ptr<TStudy> study) {
  updated = true;
  return ReplaceRowByID(FStudies, std::move(study));
}

void TPatient::CloneOf(const TPatient& o) {
  SetID(o.GetID());
  // The three name parts bypass the setters and leave the change flag alone; SetKD further down
  // raises it for the whole copy.
  FFAM = o.FFAM;
  FNAME = o.FNAME;
  FPNAME = o.FPNAME;
  SetInsuranceCompany(o.GetInsuranceCompany());
  SetMIP_Seria(o.GetMIP_Seria());
  SetMIP_Num(o.GetMIP_Num());
  SetMIP_ID_Num(o.GetMIP_ID_Num());
  SetBirthDate(o.GetBirthDate());
  SetOnlyBirthYear(o.GetOnlyBirthYear());
  SetGender(o.GetGender());
  SetAddress(o.GetAddress());
  SetWorkPlace(o.GetWorkPlace());
  SetInsuranceContract(o.GetInsuranceContract());
  SetKons(o.GetKons());
  SetKD(o.GetKD());
  SetBase(o.GetBase());
  SetZone(o.GetZone());
  SetCard(o.GetCard());
  SetVes(o.GetVes());
  SetPasswd(o.GetPasswd());
  SetRemoteID(o.GetRemoteID());
  SetSNILS(o.GetSNILS());
}

// ------------------------------------------------------------ patient stream

namespace {

// Counted in characters. Both limits stay below 255, so the length of a text fits the single byte
// in front of it.
constexpr std::size_t kTextLimit = 99;
constexpr std::size_t kSnilsLimit = 19;

template <class T>
void put(std::ostream& s, T v) {
  // The bytes go out just as they lie in memory, so the little-endian layout of the stream holds
  // only on such a platform.
  static_assert(std::endian::native == std::endian::little);
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  s.write(b, sizeof(T));
}

void putText(std::ostream& s, const std::string& text, std::size_t limit) {
  byte_array bytes;
  // The cut comes before the encoding, so an overlong text is shortened, not refused: of a
  // 120-character address the first 99 are written.
  TMyStringHelper::StringToByteArray(plat::cutChars(text, limit), bytes, true);
  s.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class Reader {
public:
  explicit Reader(std::istream& s) : s_(s) {}
  template <class T>
  T get() {
    char b[sizeof(T)];
    read(b, sizeof(T));
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
  }
  std::string text() {
    const auto n = get<std::uint8_t>();
    if (n == 0) return {};
    // The length byte is put back in front of the characters, because the conversion is given the
    // same layout that putText produces.
    byte_array bytes(n + 1u);
    bytes[0] = n;
    read(reinterpret_cast<char*>(bytes.data() + 1), n);
    return TMyStringHelper::ByteArrayToString(bytes, true, false);
  }

private:
  void read(char* b, std::size_t n) {
    s_.read(b, static_cast<std::streamsize>(n));
    // A short read does not throw by default, it only sets the stream's state, so the count of
    // bytes received is compared.
    if (static_cast<std::size_t>(s_.gcount()) != n)
      throw TMyException(ErrorKind::Internal, "TPatient.LoadfromStream",
                         "The patient stream ends before its last item");
  }
  std::istream& s_;
};

} // namespace

std::unique_ptr<std::stringstream> TPatient::SaveToStream() const {
  auto s = std::make_unique<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary);
  // The explicit types fix the width of each number. The 49 bytes of a patient without texts are
  // 15 length bytes, 24 bytes of single numbers and 10 bytes for the five kd codes.
  put<std::int32_t>(*s, FID);
  putText(*s, FFAM, kTextLimit);
  putText(*s, FNAME, kTextLimit);
  putText(*s, FPNAME, kTextLimit);
  putText(*s, FINSURANCE_COMPANY, kTextLimit);
  putText(*s, FMIP_SERIA, kTextLimit);
  putText(*s, FMIP_NUM, kTextLimit);
  putText(*s, FMIP_ID_NUM, kTextLimit);
  put<double>(*s, FBIRTH_DATE);
  put<std::uint8_t>(*s, FONLY_BIRTH_YEAR ? 1 : 0);
  put<std::int16_t>(*s, FGENDER);
  putText(*s, FADDRESS, kTextLimit);
  putText(*s, FWORK_PLACE, kTextLimit);
  putText(*s, FINSURANCE_CONTRACT, kTextLimit);
  put<std::int16_t>(*s, FKONS);
  put<std::uint8_t>(*s, static_cast<std::uint8_t>(kdArray::count));
  for (std::uint16_t code : FKD) put<std::uint16_t>(*s, code);
  put<std::int32_t>(*s, FBASE);
  putText(*s, FZONE, kTextLimit);
  putText(*s, FCARD, kTextLimit);
  put<std::int16_t>(*s, FVES);
  // The item is still written, since the reader expects a text between FVES and FREMOTEID.
  putText(*s, std::string(), kTextLimit);  // the password never leaves the object in a stream
  putText(*s, FREMOTEID, kTextLimit);
  putText(*s, FSNILS, kSnilsLimit);
  // This moves the read position too: seek back to 0 before passing the stream to LoadfromStream,
  // or its first item fails.
  s->seekg(0, std::ios::end);  // positioned at its end, as written
  return s;
}

void TPatient::LoadfromStream(std::istream& in_stream) {
  Reader r(in_stream);
  const auto id = r.get<std::int32_t>();
  // Initializers within one declaration run from left to right, so the texts are taken in stream
  // order; as arguments of one call they would have no such guarantee.
  std::string fam = r.text(), name = r.text(), pname = r.text(), company = r.text(), seria = r.text(), num = r.text(),
              idNum = r.text();
  const auto birth = r.get<double>();
  const bool onlyYear = r.get<std::uint8_t>() != 0;
  const auto gender = r.get<std::int16_t>();
  std::string address = r.text(), work = r.text(), contract = r.text();
  const auto kons = r.get<std::int16_t>();
  kdArray kd = FKD;
  // The byte only tells whether codes follow; how many are read is set by kdArray. On 0 the
  // patient keeps its present codes.
  if (r.get<std::uint8_t>() != 0)
    for (auto& code : kd) code = r.get<std::uint16_t>();
  const auto base = r.get<std::int32_t>();
  std::string zone = r.text(), card = r.text();
  const auto ves = r.get<std::int16_t>();
  std::string passwd = r.text(), remote = r.text(), snils = r.text();

  // Assignment starts only after the last item has been read. Moving one of these lines up among
  // the reads would leave a half-loaded patient when the stream ends early.
  FID = id;
  FFAM = std::move(fam);
  FNAME = std::move(name);
  FPNAME = std::move(pname);
  SetInsuranceCompany(company);
  FMIP_SERIA = std::move(seria);
  FMIP_NUM = std::move(num);
  FMIP_ID_NUM = std::move(idNum);
  FBIRTH_DATE = birth;
  FONLY_BIRTH_YEAR = onlyYear;
  FGENDER = gender;
  FADDRESS = std::move(address);
  FWORK_PLACE = std::move(work);
  FINSURANCE_CONTRACT = std::move(contract);
  FKONS = kons;
  FKD = kd;
  FBASE = base;
  FZONE = std::move(zone);
  FCARD = std::move(card);
  FVES = ves;
  FPASSWRD = std::move(passwd);
  FREMOTEID = std::move(remote);
  FSNILS = std::move(snils);
}

} // namespace Q12_NS
