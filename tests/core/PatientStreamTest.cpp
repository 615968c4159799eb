// The patient stream of TPatient: layout, cuts, round trip, and a short stream.
#include <gtest/gtest.h>

#include <cstring>

#include "core/UPatient.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"

using namespace q12;

namespace {

// The string is a copy of everything written, so the helper serves tests that check offsets and
// never read the stream back.
std::string bytesOf(const TPatient& p) { return p.SaveToStream()->str(); }

// Takes a C string, not a char, because a Cyrillic letter is two bytes in UTF-8 source text. n
// therefore counts letters, which is also how the stored length counts them: one byte each in code
// page 1251.
std::string repeat(const char* ch, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += ch;
  return s;
}

// The bytes of an empty patient, written out by hand: id, seven empty texts,
// birth date, only-year flag, gender, three texts, constitution, count 5 and
// five zero codes, base, two texts, weight, password, remote id, SNILS.
std::string emptyPatientBytes() {
  // An empty text is a single zero length byte, so a run of n empty texts is n zero bytes. The
  // offsets add up to 4+7+8+1+2+3+2 = 27 before the count byte, 28 to 37 for the codes, 38 for
  // base, and 49 in all.
  std::string b;
  b.append(4, '\0');
  b.append(7, '\0');
  b.append(8, '\0');
  b.append(1, '\0');
  b.append(2, '\0');
  b.append(3, '\0');
  b.append(2, '\0');
  b += '\x05';
  b.append(10, '\0');
  b.append(4, '\0');
  b.append(2, '\0');
  b.append(2, '\0');
  b.append(3, '\0');
  return b;
}

} // namespace

TEST(PatientStream, AnEmptyPatientIs49Bytes) {
  TPatient p;
  auto s = p.SaveToStream();
  EXPECT_EQ(s->tellp(), 49);  // the stream stands at its end
  EXPECT_EQ(s->str(), emptyPatientBytes());
}

TEST(PatientStream, LayoutOfNumbersAndTexts) {
  // Each byte of the id differs, so a wrong byte order shows at once: the low byte 04 must come
  // first.
  TPatient p(0x01020304);
  // The only non-empty text. Its two stored letters move every later field two bytes on from the
  // empty layout, so the record is 51 bytes long and the birth date starts at 13 instead of 11.
  p.SetName("Ёж");
  p.SetBirthDate(1.5);
  p.SetOnlyBirthYear(true);
  p.SetGender(1);
  p.SetKons(-2);
  kdArray kd{};
  // Codes are numbered from 1. With the first at offset 30 and two bytes each, code 5 lands at 30
  // + 4 * 2 = 38, so filling the first and last checks both ends of the array.
  kd[1] = 0x1234;
  kd[5] = 0xFFFF;
  p.SetKD(kd);
  p.SetBase(7);
  p.SetVes(300);
  const std::string b = bytesOf(p);
  ASSERT_EQ(b.size(), 51u);
  EXPECT_EQ(b.substr(0, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(b.substr(4, 3), std::string("\x02") + plat::toCp1251("Ёж"));
  double birth;
  // Offset 13 is not aligned for a double, so the bytes are copied out instead of read through a
  // cast pointer. The comparison takes the stored bytes in the host's own double format.
  std::memcpy(&birth, b.data() + 13, 8);
  EXPECT_EQ(birth, 1.5);
  EXPECT_EQ(b[21], '\x01');
  EXPECT_EQ(b.substr(22, 2), std::string("\x01\x00", 2));
  EXPECT_EQ(b.substr(27, 2), std::string("\xFE\xFF", 2));
  EXPECT_EQ(b[29], '\x05');
  EXPECT_EQ(b.substr(30, 2), std::string("\x34\x12", 2));
  EXPECT_EQ(b.substr(38, 2), std::string("\xFF\xFF", 2));
  EXPECT_EQ(b.substr(40, 4), std::string("\x07\x00\x00\x00", 4));
  // 300 is 0x012C, stored low byte first as 2C 01.
  EXPECT_EQ(b.substr(46, 2), std::string("\x2C\x01", 2));
}

TEST(PatientStream, TextsAreCutToTheirLimits) {
  struct Case {
    // length is the number of letters set, stored the number expected in the stream and after
    // reading back.
    std::size_t length, stored;
  };
  // The address keeps at most 99 letters. Lengths 98, 99 and 120 lie below, at and above the
  // limit; for 120 the stream is 49 + 99 = 148 bytes, since the length byte is already among the
  // 49.
  for (const Case c : {Case{120, 99}, Case{99, 99}, Case{98, 98}, Case{1, 1}}) {
    TPatient p;
    p.SetAddress(repeat("ж", c.length));
    p.SetSNILS("");
    const std::string b = bytesOf(p);
    EXPECT_EQ(b.size(), 49 + c.stored) << c.length;
    TPatient q;
    auto in = p.SaveToStream();
    in->seekg(0);
    q.LoadfromStream(*in);
    EXPECT_EQ(q.GetAddress(), repeat("ж", c.stored)) << c.length;
  }
  // The SNILS has its own limit of 19, so 25 digits come back as 19.
  for (const Case c : {Case{11, 11}, Case{19, 19}, Case{25, 19}}) {
    TPatient p;
    p.SetSNILS(repeat("1", c.length));
    auto in = p.SaveToStream();
    EXPECT_EQ(in->str().size(), 49 + c.stored);
    in->seekg(0);
    TPatient q;
    q.LoadfromStream(*in);
    EXPECT_EQ(q.GetSNILS(), repeat("1", c.stored));
  }
}

TEST(PatientStream, APatientReadBackHasTheSameFieldsButNoPassword) {
  TPatient p(77);
  p.SetName("Иванов Иван Иванович");
  p.SetInsuranceCompany("Росгосстрах");
  p.SetMIP_Seria("ЕН");
  p.SetMIP_Num("123456");
  p.SetMIP_ID_Num("7700 1234 5678 9012");
  p.SetBirthDate(22000.0);
  p.SetOnlyBirthYear(true);
  p.SetGender(1);
  p.SetAddress("г. Москва, ул. Тверская, д. 1");
  p.SetWorkPlace("Завод");
  p.SetInsuranceContract("Д-1");
  p.SetKons(1);
  kdArray kd{};
  for (long i = 1; i <= 5; ++i) kd[i] = static_cast<std::uint16_t>(i * 10);
  p.SetKD(kd);
  p.SetBase(3);
  p.SetZone("Зона 5");
  p.SetCard("К-12");
  p.SetVes(82);
  p.SetPasswd("Секрет123");
  p.SetRemoteID("R-9");
  p.SetSNILS("112-233-445 95");

  auto in = p.SaveToStream();
  const std::string b = in->str();
  // The search uses code page 1251 bytes because texts are stored that way; the UTF-8 literal
  // would not match even a password written in plain form.
  EXPECT_EQ(b.find(plat::toCp1251("Секрет")), std::string::npos);  // never in the clear
  EXPECT_EQ(b.find(plat::toCp1251("Секрет123")), std::string::npos);
  in->seekg(0);
  TPatient q;
  q.LoadfromStream(*in);
  EXPECT_EQ(q.GetID(), 77);
  EXPECT_EQ(q.GetName(), "Иванов Иван Иванович");
  EXPECT_EQ(q.GetInsuranceCompany(), "Росгосстрах");
  EXPECT_EQ(q.GetMIP_Seria(), "ЕН");
  EXPECT_EQ(q.GetMIP_Num(), "123456");
  EXPECT_EQ(q.GetMIP_ID_Num(), "7700 1234 5678 9012");
  EXPECT_EQ(q.GetBirthDate(), 22000.0);
  EXPECT_TRUE(q.GetOnlyBirthYear());
  EXPECT_EQ(q.GetGender(), 1);
  EXPECT_EQ(q.GetAddress(), "г. Москва, ул. Тверская, д. 1");
  EXPECT_EQ(q.GetWorkPlace(), "Завод");
  EXPECT_EQ(q.GetInsuranceContract(), "Д-1");
  EXPECT_EQ(q.GetKons(), 1);
  for (long i = 1; i <= 5; ++i) EXPECT_EQ(q.GetKD()[i], i * 10);
  EXPECT_EQ(q.GetBase(), 3);
  EXPECT_EQ(q.GetZone(), "Зона 5");
  EXPECT_EQ(q.GetCard(), "К-12");
  EXPECT_EQ(q.GetVes(), 82);
  // The password does not survive the round trip: the reader leaves the field of a new patient
  // empty.
  EXPECT_EQ(q.GetPasswd(), "");
  EXPECT_EQ(q.GetRemoteID(), "R-9");
  EXPECT_EQ(q.GetSNILS(), "112-233-445 95");
  // The reader sets the change flag only through the insurance company.
  EXPECT_TRUE(q.IsUpdated());
  TPatient r;
  // Same id but no insurance company, so reading this stream must leave the change flag of r clear
  // although its id and name are filled in.
  TPatient noCompany(77);
  noCompany.SetName("x");
  auto in2 = noCompany.SaveToStream();
  in2->seekg(0);
  r.LoadfromStream(*in2);
  EXPECT_FALSE(r.IsUpdated());
  EXPECT_EQ(r.GetName(), "x");
}

TEST(PatientStream, ACountOfZeroLeavesTheCodesAndGoesOnWithBase) {
  std::string b = emptyPatientBytes();
  // Count byte 0 and no codes; base 9.
  b = b.substr(0, 27) + std::string(1, '\0') + std::string("\x09\x00\x00\x00", 4) + b.substr(42);
  // The kept pieces are 27 bytes up to the count, the count itself, 4 for base and the last 7 from
  // offset 42 on: 27 + 1 + 4 + 7 = 39.
  ASSERT_EQ(b.size(), 39u);
  TPatient p;
  kdArray kd{};
  // A code set beforehand shows that a zero count skips the codes and does not clear them.
  kd[2] = 22;
  p.SetKD(kd);
  // The four extra bytes prove that the reader stops after its last item and does not run to the
  // end of the stream.
  std::istringstream in(b + "tail");
  p.LoadfromStream(in);
  EXPECT_EQ(p.GetKD()[2], 22);
  EXPECT_EQ(p.GetBase(), 9);
  EXPECT_EQ(in.tellg(), 39);  // left after the last item
}

TEST(PatientStream, AStreamThatEndsEarlyFailsAndChangesNothing) {
  TPatient full(5);
  full.SetName("Петров");
  full.SetSNILS("123");
  const std::string b = full.SaveToStream()->str();
  // The cuts fall before the id, inside it, inside the name (5 of its 6 letters are left) and one
  // byte short of the end. At the last cut the id and name are complete in the stream, yet the
  // patient must still keep its old ones, so nothing may be assigned until everything has been
  // read.
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{10}, b.size() - 1}) {
    TPatient p(9);
    p.SetName("Прежний");
    std::istringstream in(b.substr(0, cut));
    EXPECT_THROW(p.LoadfromStream(in), TMyException) << cut;
    EXPECT_EQ(p.GetID(), 9);
    EXPECT_EQ(p.GetName(), "Прежний");
  }
}
