// Row classes TTMPFiles, TECGObject, TStudy and TPatient: accessors, the
// change flag, child lists and copies.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/UPatient.h"

using namespace q12;

namespace {

// A value of the type that differs for every index.
template <class T>
T distinct(int i) {
  // Byte arrays differ in their first byte, and whole numbers start at 101 so that none equals the
  // default 0. A bool can only alternate, true for even indexes, so it tells neighbours apart but
  // not two fields an even distance away.
  if constexpr (std::is_same_v<T, std::string>) return "поле " + std::to_string(i);
  else if constexpr (std::is_same_v<T, byte_array>) return byte_array{static_cast<std::uint8_t>(i), 0xFF, 7};
  else if constexpr (std::is_same_v<T, bool>) return i % 2 == 0;
  else if constexpr (std::is_same_v<T, double>) return 40000.25 + i;
  else return static_cast<T>(100 + i);
}

} // namespace

TEST(RowClasses, EveryStudyPropertyHasItsOwnField) {
  TStudy s;
  int i = 0;
// Expands to one setter call for each entry in the field lists. All values are written before any
// is read, so two properties sharing one field would show up as a wrong value in the first of
// them.
#define X(T, P, F) s.Set##P(distinct<T>(++i));
  Q12_STUDY_FIELDS(X)
  Q12_STUDY_PROMED(X)
#undef X
  s.SetPatientID(distinct<std::int32_t>(++i));
  s.SetSEND(distinct<std::int16_t>(++i));
  // Restarting the counter gives each getter the index its setter had, as long as both passes walk
  // the lists in the same order.
  i = 0;
// #P adds the property's name to a failure message, since the expanded lines cannot be told apart
// otherwise.
#define X(T, P, F) EXPECT_EQ(s.Get##P(), distinct<T>(++i)) << #P;
  Q12_STUDY_FIELDS(X)
  Q12_STUDY_PROMED(X)
#undef X
  EXPECT_EQ(s.GetPatientID(), distinct<std::int32_t>(++i));
  EXPECT_EQ(s.getSEND(), distinct<std::int16_t>(++i));
}

TEST(RowClasses, EveryEcgAndFilePropertyHasItsOwnField) {
  TECGObject e;
  int i = 0;
#define X(T, P, F) e.Set##P(distinct<T>(++i));
  Q12_ECG_FIELDS(X)
#undef X
  i = 0;
#define X(T, P, F) EXPECT_EQ(e.Get##P(), distinct<T>(++i)) << #P;
  Q12_ECG_FIELDS(X)
#undef X
  TTMPFiles f;
  f.SetID(1);
  f.SetECG_ID(2);
  f.SetFILENAME("протокол.pdf");
  // The data must be set before the size, because a size beyond the data throws. A size below it
  // is allowed, and the data keeps all four bytes.
  f.SetFILEDATA({1, 2, 3, 4});
  f.SetFILESIZE(3);
  EXPECT_EQ(f.GetID(), 1);
  EXPECT_EQ(f.GetECG_ID(), 2);
  EXPECT_EQ(f.GetFILENAME(), "протокол.pdf");
  EXPECT_EQ(f.GetFILEDATA(), (byte_array{1, 2, 3, 4}));
  EXPECT_EQ(f.GetFILESIZE(), 3);
}

TEST(RowClasses, EveryPatientPropertyHasItsOwnField) {
  TPatient p;
  int i = 0;
#define X(T, P, F) p.Set##P(distinct<T>(++i));
  Q12_PATIENT_FIELDS(X)
#undef X
  p.SetName("Иванов Иван Иванович");
  p.SetGender(1);
  p.SetKons(2);
  i = 0;
#define X(T, P, F) EXPECT_EQ(p.Get##P(), distinct<T>(++i)) << #P;
  Q12_PATIENT_FIELDS(X)
#undef X
  EXPECT_EQ(p.GetName(), "Иванов Иван Иванович");
  EXPECT_EQ(p.GetGender(), 1);
  EXPECT_EQ(p.GetKons(), 2);
  std::string last, first, patr;
  // Splits the full name into three parts, returned through the arguments in upper case while the
  // stored name keeps its letters.
  p.GetDividedName(last, first, patr);
  EXPECT_EQ(last, "ИВАНОВ");
  EXPECT_EQ(first, "ИВАН");
  EXPECT_EQ(patr, "ИВАНОВИЧ");
}

TEST(RowClasses, ASetterMarksTheRowChangedOnlyWhenTheValueDiffers) {
  {
    TStudy s;
    // Each value here equals the field's default, so none of the calls may mark the row.
    s.SetCOMMENT("");
    s.SetID(0);
    s.SetINPUTDATETIME(0.0);
    s.SetDECISION({});
    s.SetKD(kdArray{});
    EXPECT_FALSE(s.IsUpdated());
    s.SetCOMMENT("а");
    EXPECT_TRUE(s.IsUpdated());
  }
  {
    TStudy s;
    // Even this tiny difference from 0.0 counts, so the comparison has no tolerance.
    s.SetINPUTDATETIME(1e-12);  // date-times compare as numbers
    EXPECT_TRUE(s.IsUpdated());
  }
  {
    TStudy s;
    kdArray kd{};
    // Only the last code differs, which shows that the comparison covers the array to its end.
    kd[5] = 3;
    s.SetKD(kd);
    EXPECT_TRUE(s.IsUpdated());
  }
  {
    TECGObject e;
    e.SetECGDATA({1, 2, 3});
    TECGObject same;
    same.SetECGDATA({});
    EXPECT_FALSE(same.IsUpdated());
    EXPECT_TRUE(e.IsUpdated());
  }
  {
    TPatient p;
    p.SetGender(0);
    p.SetKons(0);
    p.SetName("");
    p.SetOnlyBirthYear(false);
    EXPECT_FALSE(p.IsUpdated());
    p.SetKD(kdArray{});  // a patient's KD always marks it changed
    EXPECT_TRUE(p.IsUpdated());
  }
  {
    // The id given to the constructor is not counted as a change.
    TPatient p(42);
    EXPECT_EQ(p.GetID(), 42);
    EXPECT_FALSE(p.IsUpdated());
    p.SetName("Иванов");
    EXPECT_TRUE(p.IsUpdated());
    // The name is back to its first value, but the flag records that a change took place, not
    // whether the row now differs.
    p.SetName("");
    EXPECT_TRUE(p.IsUpdated());  // never goes back
  }
}

TEST(RowClasses, ByteArraySettersCompareLengthAndBytes) {
  struct Case {
    // after is the value passed to the setter; the field must hold it in every case, whether or
    // not the flag is raised.
    byte_array before, after;
    bool changed;
  };
  const Case cases[] = {
      {{1, 2, 3}, {1, 2, 3}, false}, {{1, 2, 3}, {1, 2, 4}, true}, {{1, 2, 3}, {}, true}, {{}, {}, false},
      {{1, 2, 3}, {1, 2}, true},
  };
  // The rule of every byte-array setter, on a field that already holds `before`.
  for (const Case& c : cases) {
    bool updated = false;
    byte_array field = c.before;
    // Called directly with the flag reset each time, because a record's own flag stays set after
    // its first change. The pair {1, 2, 3} and {1, 2} needs the length check, as the shared bytes
    // are equal.
    SetRowField(field, c.after, updated);
    EXPECT_EQ(updated, c.changed);
    EXPECT_EQ(field, c.after);
  }
  // And through a setter: a first non-empty array marks the record changed.
  TECGObject e;
  e.SetLEADS({});
  EXPECT_FALSE(e.IsUpdated());
  // One zero byte is not the same as an empty array.
  e.SetLEADS({0});
  EXPECT_TRUE(e.IsUpdated());
}

TEST(RowClasses, PromedSettersLeaveTheFlagAlone) {
  TStudy s;
  s.SetDeviceType_Id("dev");
  s.SetEvnUslugaPar_Id("evn");
  s.SetPerson_Id("person");
  s.SetMedPersonal_Id("med");
  s.SetPromed_Id(5);
  s.SetDeviceType(6);
  // The values are stored, yet the row does not count as changed by them.
  EXPECT_FALSE(s.IsUpdated());
  EXPECT_EQ(s.GetPerson_Id(), "person");
}

TEST(RowClasses, UpdateEcgReplacesInPlaceOrAppends) {
  TStudy s;
  auto make = [](int id, const char* comment) {
    auto e = std::make_unique<TECGObject>();
    e->SetID(id);
    e->SetCOMMENT(comment);
    return e;
  };
  EXPECT_EQ(s.UpdateECG(make(7, "first")), nullptr);  // empty list: appended
  EXPECT_TRUE(s.IsUpdated());
  s.AddECG(make(8, "second"));
  s.AddECG(make(9, "third"));
  // The match is by id. The new record takes over the place of the old one, and ownership of the
  // old one passes to the caller; a null result means that no id matched and the record was
  // appended.
  auto old = s.UpdateECG(make(8, "new second"));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->GetCOMMENT(), "second");  // handed back, still alive
  auto& list = s.GetECGList();
  // Still three entries in the same order, so replacing does not move the neighbours.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1]->GetCOMMENT(), "new second");
  EXPECT_EQ(list[2]->GetID(), 9);

  TPatient p;
  auto study = [](int id) {
    auto st = std::make_unique<TStudy>();
    st->SetID(id);
    return st;
  };
  p.AddStudy(study(1));
  p.AddStudy(study(2));
  EXPECT_TRUE(p.IsUpdated());
  // TPatient handles its studies by the same rule: id 1 is replaced and handed back, id 3 is new
  // and appended.
  auto replaced = p.UpdateStudy(study(1));
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(p.GetStudyList().size(), 2u);
  EXPECT_EQ(p.UpdateStudy(study(3)), nullptr);
  EXPECT_EQ(p.GetStudyList().size(), 3u);
}

TEST(RowClasses, AttachedFilesOfAnEcg) {
  TECGObject e;
  auto f = std::make_unique<TTMPFiles>();
  f->SetFILENAME("a.txt");
  e.AddTMPFile(std::move(f));
  EXPECT_FALSE(e.IsUpdated());  // adding a file does not mark the record
  EXPECT_EQ(e.GetTMPFile(0).GetFILENAME(), "a.txt");
  // Indexes count from 0, so with one file 1 is already outside; a negative index throws as well.
  EXPECT_THROW(e.GetTMPFile(1), std::out_of_range);
  EXPECT_THROW(e.GetTMPFile(-1), std::out_of_range);
}

TEST(RowClasses, AFileNeverHoldsASizeBeyondItsData) {
  TTMPFiles f;
  // A new file has no data, so even size 1 is too large.
  EXPECT_THROW(f.SetFILESIZE(1), std::out_of_range);
  f.SetFILEDATA({1, 2, 3, 4, 5});
  f.SetFILESIZE(5);
  f.SetFILESIZE(-1);  // 0 or less: no valid bytes
  f.SetFILESIZE(4);
  // Shorter data pulls the size down with it, from 4 to 2, so the size never points past the end.
  f.SetFILEDATA({9, 9});
  EXPECT_EQ(f.GetFILESIZE(), 2);
  EXPECT_THROW(f.SetFILESIZE(3), std::out_of_range);
}

TEST(RowClasses, GenderAndConstitutionNames) {
  TPatient p;
  // Values without a name, negative ones included, give a dash and do not fail.
  const std::pair<int, const char*> genders[] = {{0, "Ж"}, {1, "М"}, {2, "-"}, {-1, "-"}};
  for (auto [g, name] : genders) {
    p.SetGender(g);
    EXPECT_EQ(p.GetGenderStr(), name) << g;
  }
  const std::pair<int, const char*> kons[] = {{0, "НОРМОСТЕНИК"}, {1, "ГИПЕРСТЕНИК"}, {2, "АСТЕНИК"}, {3, "-"}};
  for (auto [k, name] : kons) {
    p.SetKons(k);
    EXPECT_EQ(p.GetKonsStr(), name) << k;
  }
}

TEST(RowClasses, FixFkReplacesZeroReferencesByOne) {
  TStudy ok;
  ok.SetCLINIC_ID(2);
  ok.SetCONSULTANT_ID(3);
  ok.SetDOCTOR_ID(4);
  ok.SetMEDSISTER_ID(5);
  ok.SetAREA_ID(6);
  ok.SetOTDEL_ID(7);
  TStudy copy;
  copy.SetCLINIC_ID(2);
  copy.SetCONSULTANT_ID(3);
  copy.SetDOCTOR_ID(4);
  copy.SetMEDSISTER_ID(5);
  copy.SetAREA_ID(6);
  copy.SetOTDEL_ID(7);
  // All six references are set, so fixFK has nothing to replace and must keep them.
  copy.fixFK();
  EXPECT_EQ(copy.GetCLINIC_ID(), 2);
  EXPECT_EQ(copy.GetOTDEL_ID(), 7);

  TStudy zero;
  // One reference is set and five are left at 0, so a single call shows both the replaced and the
  // kept values.
  zero.SetAREA_ID(6);
  zero.fixFK();
  // SetAREA_ID has already raised the flag, so it would be set here even without the replacements.
  EXPECT_TRUE(zero.IsUpdated());
  EXPECT_EQ(zero.GetCLINIC_ID(), 1);
  EXPECT_EQ(zero.GetCONSULTANT_ID(), 1);
  EXPECT_EQ(zero.GetDOCTOR_ID(), 1);
  EXPECT_EQ(zero.GetMEDSISTER_ID(), 1);
  EXPECT_EQ(zero.GetAREA_ID(), 6);
  EXPECT_EQ(zero.GetOTDEL_ID(), 1);
  TStudy untouched;
  // Writing 0 over the default 0 is no change; zeros are replaced only when fixFK is called.
  untouched.SetCLINIC_ID(0);
  EXPECT_FALSE(untouched.IsUpdated());
}

TEST(RowClasses, CloneOfCopiesTheFieldsNotTheStudies) {
  TPatient o(5);
  o.SetName("Петров Пётр");
  o.SetMIP_Seria("AB");
  o.SetBirthDate(20000.0);
  o.SetOnlyBirthYear(true);
  o.SetGender(1);
  o.SetKons(2);
  kdArray kd{};
  // The first and last codes are filled so that a copy that misses either end is noticed.
  kd[1] = 11;
  kd[5] = 55;
  o.SetKD(kd);
  o.SetZone("Зона");
  o.SetPasswd("pw");
  o.SetSNILS("123");
  o.SetRemoteID("r");
  o.AddStudy(std::make_unique<TStudy>());
  TPatient c;
  // Unlike a trip through the stream, the copy also carries the password, and it leaves the target
  // marked as changed.
  c.CloneOf(o);
  EXPECT_TRUE(c.IsUpdated());
  EXPECT_EQ(c.GetID(), 5);
  EXPECT_EQ(c.GetName(), "Петров Пётр");
  EXPECT_EQ(c.GetMIP_Seria(), "AB");
  EXPECT_EQ(c.GetBirthDate(), 20000.0);
  EXPECT_TRUE(c.GetOnlyBirthYear());
  EXPECT_EQ(c.GetGender(), 1);
  EXPECT_EQ(c.GetKons(), 2);
  EXPECT_EQ(c.GetKD()[1], 11);
  EXPECT_EQ(c.GetKD()[5], 55);
  EXPECT_EQ(c.GetZone(), "Зона");
  EXPECT_EQ(c.GetPasswd(), "pw");
  EXPECT_EQ(c.GetSNILS(), "123");
  EXPECT_EQ(c.GetRemoteID(), "r");
  // The source has one study, but the copy's list stays empty: children remain with their first
  // owner.
  EXPECT_TRUE(c.GetStudyList().empty());
}
