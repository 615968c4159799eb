// Byte images of the shared records: every field lands at its stored offset
// in little-endian order, and stores that do not fit a field are refused.
#include "core/Glob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace q12;

namespace {

// Copies the record exactly as it lies in memory, padding included. The vector is sizeof(R) long,
// so a size check also catches a field that was added or an unexpected gap, and an index into the
// result is a byte offset in the record.
template <class R>
std::vector<std::uint8_t> image(const R& r) {
  std::vector<std::uint8_t> v(sizeof(R));
  std::memcpy(v.data(), &r, sizeof(R));
  return v;
}

// Joins four bytes lowest first, so the result does not depend on the byte order of the machine.
// The top byte is made unsigned before its shift so that a set high bit does not run into the sign
// of an int. An offset past the end throws from at().
std::int32_t i32At(const std::vector<std::uint8_t>& v, std::size_t off) {
  return static_cast<std::int32_t>(v.at(off) | v.at(off + 1) << 8 | v.at(off + 2) << 16 |
                                   static_cast<std::uint32_t>(v.at(off + 3)) << 24);
}
// The cast restores the sign: bytes D4 FE join to 0xFED4, 65236, which becomes -300.
std::int16_t i16At(const std::vector<std::uint8_t>& v, std::size_t off) {
  return static_cast<std::int16_t>(v.at(off) | v.at(off + 1) << 8);
}
template <class F>
F floatAt(const std::vector<std::uint8_t>& v, std::size_t off) {
  F f;
  // Copied, not read through a pointer, because a field may start at an offset that is not a
  // multiple of its size. Unlike at(), data() checks nothing, so off + sizeof(F) must lie inside
  // v.
  std::memcpy(&f, v.data() + off, sizeof(F));
  return f;
}

} // namespace

TEST(GlobRecords, MeasurementRecordCellsLieAtTheirStoredOffsets) {
  static Tpar t;
  plat::zeroFill(t);
  t.i0t = 0x01020304;
  t.Tc[0][TcChSS] = 72.5f;   // heart rate of the whole ECG
  t.Tc[12][TcQTc] = -0.25f; // last cell of Tc
  t.Tc[3][TcPPlus] = 1.5f;
  t.Tp[1][TpP] = 7;
  t.Tp[12][TpSimT] = -300;
  t.Tp0[Tp0Pol] = 9;
  t.Tp0[Tp0N_1] = 1234;
  const auto v = image(t);
  ASSERT_EQ(v.size(), 2824u);
  EXPECT_EQ(v[0], 0x04);
  EXPECT_EQ(v[3], 0x01);
  // Tc starts at byte 4, after i0t, in rows of 46 four-byte cells. Rows count from 0 and columns
  // from 1, so (124 - 4) / 4 = 30 cells come before this one, which is column 31.
  EXPECT_EQ(floatAt<float>(v, 124), 72.5f);
  EXPECT_EQ(floatAt<float>(v, 4 + (46 * 12 + 45) * 4), -0.25f);
  EXPECT_EQ(floatAt<float>(v, 4 + (46 * 3 + 0) * 4), 1.5f);
  EXPECT_EQ(i16At(v, 2396), 7);
  // Tp counts both rows and columns from 1, with 15 two-byte cells in a row. Its last cell lies at
  // 2396 + 179 * 2 = 2754, so Tp0 follows directly at 2756.
  EXPECT_EQ(i16At(v, 2396 + (15 * 11 + 14) * 2), -300);
  EXPECT_EQ(i16At(v, 2756), 9);
  EXPECT_EQ(i16At(v, 2756 + 33 * 2), 1234);
  EXPECT_EQ(2756 + 34 * 2, 2824);
}

TEST(GlobRecords, MeasurementRecordRefusesOutOfRangeIndexesAndValues) {
  static Tpar t;
  plat::zeroFill(t);
  EXPECT_THROW(t.Tc[13][TcPPlus] = 1.0f, plat::RangeError);
  // Row 0 of Tc exists but column 0 does not; the two bounds are checked separately.
  EXPECT_THROW(t.Tc[0][0] = 1.0f, plat::RangeError);
  EXPECT_THROW(t.Tc[0][47] = 1.0f, plat::RangeError);
  EXPECT_THROW(t.Tp[0][TpP] = 1, plat::RangeError);
  EXPECT_THROW(t.Tp[1][16] = 1, plat::RangeError);
  EXPECT_THROW(t.Tp0[35] = 1, plat::RangeError);
  EXPECT_THROW(t.Tp[1][TpP] = 40000, plat::RangeError);
  EXPECT_EQ(t.Tp[1][TpP], 0);  // a refused store changes nothing
  // A compound store is checked as well: the cell holds 0, and 32768 is one more than a signed
  // 16-bit field can take.
  EXPECT_THROW(t.Tp0[Tp0Pol] += 32768, plat::RangeError);
}

TEST(GlobRecords, PatientCardFieldsAtOddOffsets) {
  static Ishod ish;
  plat::zeroFill(ish);
  ish.dni = -2;
  ish.FIO.set("ИВАНОВ ИВАН");
  ish.Gr = 1975;
  ish.POL.set("Жен");  // a field of one character keeps one
  ish.add = 80;
  ish.Mr.set("1234567890");
  ish.kd1 = 21;
  ish.Q.set("комментарий");
  ish.rost = 1;
  const auto v = image(ish);
  ASSERT_EQ(v.size(), 616u);
  EXPECT_EQ(i16At(v, 0), -2);
  // A text field stores its length in one byte, then one Windows-1251 byte per character. The name
  // has 11 characters, so 11 stands at byte 2 and the text starts at byte 3.
  EXPECT_EQ(v[2], 11);
  EXPECT_EQ(v[3], 0xC8);  // И in Windows-1251
  EXPECT_EQ(i16At(v, 93), 1975);
  EXPECT_EQ(v[95], 1);
  EXPECT_EQ(v[96], 0xC6);  // Ж
  EXPECT_EQ(i16At(v, 99), 80);
  EXPECT_EQ(v[101], 10);
  EXPECT_EQ(v[102], '1');
  EXPECT_EQ(i16At(v, 396), 21);
  EXPECT_EQ(v[400], 11);
  EXPECT_EQ(i16At(v, 614), 1);
  EXPECT_EQ(ish.POL.str(), "Ж");
  EXPECT_EQ(ish.Gr + 0, 1975);
  EXPECT_THROW(ish.kons = 70000, plat::RangeError);
}

TEST(GlobRecords, LeadLayoutCodesAndDiagnosisTable) {
  Otved oo{};
  oo.Strok1 = 6;
  for (int c = 1; c <= 12; ++c) oo.Ot1[c] = c;
  oo.nkat_w = -123456;
  oo.ecg_type = 8;
  auto v = image(oo);
  EXPECT_EQ(i16At(v, 0), 6);
  EXPECT_EQ(i16At(v, 2), 1);
  EXPECT_EQ(i16At(v, 24), 12);
  // A 32-bit field at byte 26, directly after the twelve codes in bytes 2 to 25: the record has no
  // padding to align it.
  EXPECT_EQ(i32At(v, 26), -123456);
  EXPECT_EQ(i16At(v, 30), 8);
  EXPECT_THROW(oo.Ot1[13] = 1, plat::RangeError);

  static Tdia tdi;
  plat::zeroFill(tdi);
  tdi.texdia[22].set(std::string(40, 'x'));  // cut to 35 characters
  tdi.ndia[22] = 45;
  tdi.texdia[1].set("Гипертония");
  v = image(tdi);
  // Each text takes 36 bytes, a length and 35 characters, so entry 22 starts at 21 * 36 = 756. All
  // 22 take 792 bytes, where ndia begins.
  EXPECT_EQ(v[21 * 36], 35);
  EXPECT_EQ(v[0], 10);
  EXPECT_EQ(i16At(v, 792 + 21 * 2), 45);
  EXPECT_EQ(tdi.texdia[1].str(), "Гипертония");
}

TEST(GlobRecords, ConclusionCodesAndSmallFolderRecords) {
  Zaklu zu{};
  zu.cito = 7;
  zu.zakl[1] = 127;
  zu.zakl[10] = 3;
  auto v = image(zu);
  EXPECT_EQ(v[0], 7);
  EXPECT_EQ(v[1], 127);
  EXPECT_EQ(v[10], 3);
  EXPECT_THROW(zu.zakl[1] = 256, plat::RangeError);
  EXPECT_THROW(zu.zakl[11] = 1, plat::RangeError);

  TECG_Unique_Descriptor uid{};
  uid.ID_Medical_Institution = 65535;
  uid.ID_ECG = 987654;
  uid.DateTime_Of_Entry = 45000.75;
  v = image(uid);
  EXPECT_EQ(v[0], 0xFF);
  EXPECT_EQ(v[1], 0xFF);
  EXPECT_EQ(i32At(v, 2), 987654);
  EXPECT_EQ(floatAt<double>(v, 6), 45000.75);
  // A negative value is refused; it does not wrap round to 65535.
  EXPECT_THROW(uid.ID_Medical_Institution = -1, plat::RangeError);

  static Holter ho;
  plat::zeroFill(ho);
  ho.j_e = 2880;
  ho.Ploh[1] = -1;
  ho.Badh[200] = 77;
  ho.votv[3] = 6;
  ho.flag_obr = 1;
  v = image(ho);
  EXPECT_EQ(i16At(v, 4), 2880);
  EXPECT_EQ(i32At(v, 6), -1);
  EXPECT_EQ(i32At(v, 806 + 199 * 4), 77);
  EXPECT_EQ(v[1608], 6);
  EXPECT_EQ(v[1609], 1);
}
