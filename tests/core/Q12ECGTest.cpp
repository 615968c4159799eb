// The ECG record: sizes of the stored forms, the packed-lead byte layout,
// round trips, lead codes and QRS ownership.
#include "core/Q12ECG.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <streambuf>
#include <string>

using namespace q12;

namespace {

// Checks on each save that the returned byte count equals what reached the stream, so the tests
// can rely on the block's size alone.
std::string save(TQ12ECGObj& e, bool packed) {
  std::ostringstream out(std::ios::binary);
  const auto n = e.SaveToStreamECG(out, packed);
  EXPECT_EQ(n, static_cast<std::int32_t>(out.str().size()));
  return out.str();
}

// A one-lead record holding the given samples (1 s at len samples/s).
std::unique_ptr<TQ12ECGObj> oneLead(const std::vector<std::int16_t>& s) {
  auto e = std::make_unique<TQ12ECGObj>();
  // The length is seconds times frequency, so one second at s.size() samples per second gives
  // exactly one slot per sample. An empty vector would not work: frequency 0 turns into 250 and
  // AssignECG would refuse the shape.
  e->SetECGSize(1, 1, static_cast<std::uint16_t>(s.size()));
  EXPECT_TRUE(e->AssignECG({s}));
  return e;
}

// Converts to unsigned bytes so that a flag byte such as 0xFE compares as 254, whatever the sign
// of char.
std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Builds random walks whose neighbouring samples differ by at most maxStep. Tests that need exact
// packing keep maxStep at 255 or less, the largest step one packed byte can hold.
TUnPackedECG randomLeads(int leads, int n, unsigned seed, int maxStep) {
  // A fixed seed repeats the same leads on each run with the same library.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> step(-maxStep, maxStep);
  TUnPackedECG out(static_cast<std::size_t>(leads));
  for (auto& l : out) {
    int v = std::uniform_int_distribution<int>(-2000, 2000)(rng);
    for (int t = 0; t < n; ++t) {
      // The clamp keeps every value inside 16 bits and can only shorten a step, so the maxStep
      // bound still holds.
      v = std::clamp(v + step(rng), -20000, 20000);
      l.push_back(static_cast<std::int16_t>(v));
    }
  }
  return out;
}

// A stream buffer that accepts only `room` bytes.
class LimitedBuf : public std::streambuf {
public:
  explicit LimitedBuf(std::size_t room) : room_(room) {}
  // Counts the accepted bytes. It never passes room_, which keeps the subtraction in xsputn from
  // wrapping.
  std::size_t written = 0;

protected:
  // The buffer sets up no put area, so each single character comes through here. Returning eof
  // makes the stream report a failure.
  int_type overflow(int_type c) override {
    if (written >= room_) return traits_type::eof();
    ++written;
    return c;
  }
  // Takes as much as fits and returns that count; a count below n makes the stream's write fail.
  std::streamsize xsputn(const char*, std::streamsize n) override {
    const auto k = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_ - written));
    written += static_cast<std::size_t>(k);
    return k;
  }

private:
  std::size_t room_;
};

} // namespace

TEST(Q12ECG, StoredFormSizesOfTwelveLeads) {
  struct Case {
    TECG_Type type;
    // A packed lead takes one byte per sample plus one flag byte per started group of eight: 5000
    // + 625 = 5625. Ten stored leads give 56250 and twelve give 67500. The raw form writes all
    // twelve at two bytes per sample, 120000 bytes for each type.
    std::size_t packed, raw;
  } cases[] = {{MAIN_ECG, 56250, 120000}, {MAIN_3GROUP_ECG, 67500, 120000}, {ADD_ECG_NEB, 56250, 120000}};
  for (const auto& c : cases) {
    TQ12ECGObj e;
    e.SetECGType(c.type);
    e.SetECGSize(12, 10, 500);
    EXPECT_EQ(e.LenghtECG(), 5000);
    EXPECT_EQ(save(e, true).size(), c.packed) << int(c.type);
    EXPECT_EQ(save(e, false).size(), c.raw) << int(c.type);
  }
  TQ12ECGObj six;  // fewer than 12 leads: every lead stored
  six.SetECGSize(6, 2, 250);
  // 2 s at 250 is 500 samples; 500 / 8 rounds up to 63 flag bytes.
  EXPECT_EQ(save(six, true).size(), 6u * (500 + 63));
}

// The EDF reader sizes a record before it knows its type; a 12-lead record
// typed afterwards must still save the stored leads of its type.
TEST(Q12ECG, TypeSetAfterSizingDecidesTheStoredLeads) {
  struct Case {
    // The record is sized under the type first and saved under then. Both orders are tried,
    // because the number of stored leads may go up from 10 to 12 or down.
    TECG_Type first, then;
    std::size_t packed;
  } cases[] = {{MAIN_ECG, MAIN_3GROUP_ECG, 12u * 563}, {MAIN_3GROUP_ECG, MAIN_ECG, 10u * 563}};
  for (const auto& c : cases) {
    TQ12ECGObj e;
    e.SetECGType(c.first);
    e.SetECGSize(12, 1, 500);
    auto leads = randomLeads(12, 500, 5, 255);
    for (auto& l : leads) {  // leads that start at 0 come back exactly
      const auto first = l[0];
      for (auto& v : l) v = static_cast<std::int16_t>(v - first);
    }
    ASSERT_TRUE(e.AssignECG(leads));
    // The type changes after the samples are in place, and the save that follows must use the new
    // type's lead set.
    e.SetECGType(c.then);
    const std::string block = save(e, true);
    ASSERT_EQ(block.size(), c.packed) << int(c.then);

    TQ12ECGObj back;
    back.SetECGType(c.then);
    // The block holds only lead data, with no type or size, so the reading record must be given
    // both before it loads.
    back.SetECGSize(12, 1, 500);
    std::istringstream in(block, std::ios::binary);
    ASSERT_EQ(back.LoadFromStreamECG(in, true), static_cast<std::int32_t>(c.packed));
    // These leads are stored under both types, so they can be compared with the input directly.
    for (int lead : {1, 2, 4, 6, 7, 12})
      for (int t = 1; t <= 500; ++t) ASSERT_EQ(back.GetECG(lead, t), leads[lead - 1][t - 1]) << lead << " " << t;
    // Leads 3 and 5 are compared only here. Under MAIN_ECG they are rebuilt from other leads and
    // would not match the random input.
    if (c.then == MAIN_3GROUP_ECG)
      for (int t = 1; t <= 500; ++t) {
        ASSERT_EQ(back.GetECG(3, t), leads[2][t - 1]);
        ASSERT_EQ(back.GetECG(5, t), leads[4][t - 1]);
      }
  }
}

TEST(Q12ECG, FrequencyZeroBecomes250) {
  TQ12ECGObj e;
  e.SetECGSize(12, 10, 0);
  EXPECT_EQ(e.Frequency(), 250);
  // 10 s at the substituted 250 gives 2500 samples, all zero, and sizing alone already marks the
  // record as changed.
  EXPECT_EQ(e.LenghtECG(), 2500);
  EXPECT_TRUE(e.ECGChanged());
  EXPECT_EQ(e.GetECG(12, 2500), 0);
}

TEST(Q12ECG, PackedLeadByteLayout) {
  struct Case {
    // The input of the packer. Only the differences between neighbours are stored, so the starting
    // level is lost: 500, 510, 505 comes back as 0, 10, 5.
    std::vector<std::int16_t> samples;
    // Each group is a flag byte followed by up to eight magnitudes. Bit k of the flag, counted
    // from the lowest, is set when step k of the group goes down: steps 0, +10, -5 give flag 4,
    // then 0, 10, 5.
    std::vector<std::uint8_t> packed;
    // What the reader rebuilds by summing the steps from 0. A jump of 600 is limited to 255 per
    // sample, and the remainder moves into the next ones: 255, 255, 90, so the curve reaches 600
    // two samples late.
    std::vector<std::int16_t> unpacked;
  } cases[] = {
      {{500, 510, 505}, {4, 0, 10, 5}, {0, 10, 5}},
      {{0, 600, 600, 600}, {0, 0, 255, 255, 90}, {0, 255, 510, 600}},
      {{7, 7, 7, 7, 7}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
      // a second group starts with its own flag byte
      {{0, -1, -2, -3, -4, -5, -6, -7, -8, 10},
       {0xFE, 0, 1, 1, 1, 1, 1, 1, 1, 0x01, 1, 18},
       {0, -1, -2, -3, -4, -5, -6, -7, -8, 10}},
      // steps beyond 255 are carried over, downwards too
      {{0, -300, -300}, {0x06, 0, 255, 45}, {0, -255, -300}},
  };
  for (const auto& c : cases) {
    auto e = oneLead(c.samples);
    const std::string block = save(*e, true);
    EXPECT_EQ(bytesOf(block), c.packed);

    TQ12ECGObj back;
    back.SetECGSize(1, 1, static_cast<std::uint16_t>(c.samples.size()));
    std::istringstream in(block, std::ios::binary);
    // The reader returns the bytes it consumed, flag bytes included.
    EXPECT_EQ(back.LoadFromStreamECG(in, true), static_cast<std::int32_t>(c.packed.size()));
    for (std::size_t t = 0; t < c.unpacked.size(); ++t)
      EXPECT_EQ(back.GetECG(1, static_cast<std::int32_t>(t + 1)), c.unpacked[t]) << t;
  }
}

TEST(Q12ECG, DecodingWrapsIn16Bits) {
  // 200 magnitudes of +255 push the running sum past 32767: it wraps.
  const int n = 200;
  std::string block;
  for (int t = 0; t < n; ++t) {
    // A zero flag byte before every eighth sample makes all steps positive.
    if (t % 8 == 0) block.push_back('\0');
    block.push_back('\xFF');
  }
  TQ12ECGObj e;
  e.SetECGSize(1, 1, n);
  std::istringstream in(block, std::ios::binary);
  ASSERT_EQ(e.LoadFromStreamECG(in, true), n + n / 8);
  // 128 * 255 = 32640 is the last sum that fits; one more step would give 32895.
  EXPECT_EQ(e.GetECG(1, 128), 128 * 255);
  // 200 * 255 = 51000, which wraps to 51000 - 65536 = -14536.
  EXPECT_EQ(e.GetECG(1, n), static_cast<std::int16_t>(n * 255 - 65536));
}

TEST(Q12ECG, PackedRoundTripOfTwelveLeadsRebuildsIIIAndAVL) {
  TQ12ECGObj e;
  e.SetECGType(MAIN_ECG);
  e.SetECGSize(12, 4, 500);
  const auto leads = randomLeads(12, 2000, 7, 200);  // steps within 255: no carry-over
  ASSERT_TRUE(e.AssignECG(leads));
  const std::string block = save(e, true);
  // 4 s at 500 is 2000 samples, so a lead takes 2000 + 250 bytes, and ten of the twelve leads are
  // stored.
  ASSERT_EQ(block.size(), 10u * 2250);

  TQ12ECGObj back;
  back.SetECGType(MAIN_ECG);
  back.SetECGSize(12, 4, 500);
  std::istringstream in(block, std::ios::binary);
  ASSERT_EQ(back.LoadFromStreamECG(in, true), 22500);
  // Leads 3 and 5 are left out because they are not in the block. The others come back shifted so
  // that each starts at 0, hence the subtraction of the first input sample below.
  for (int lead : {1, 2, 4, 6, 7, 8, 9, 10, 11, 12})
    for (int t = 1; t <= 2000; ++t)
      ASSERT_EQ(back.GetECG(lead, t), leads[lead - 1][t - 1] - leads[lead - 1][0]) << lead << " " << t;
  // The input leads are independent random walks, so leads 3 and 5 can only be checked against the
  // reloaded ones: lead 3 is lead 2 minus lead 1, and lead 5 is the negated sum of leads 4 and 6.
  for (int t = 1; t <= 2000; ++t) {
    ASSERT_EQ(back.GetECG(3, t), static_cast<std::int16_t>(back.GetECG(2, t) - back.GetECG(1, t)));
    ASSERT_EQ(back.GetECG(5, t), static_cast<std::int16_t>(-back.GetECG(4, t) - back.GetECG(6, t)));
  }
  // Saving the reloaded record again gives the same bytes.
  EXPECT_EQ(save(back, true), block);
}

TEST(Q12ECG, ThreeGroupRoundTripKeepsEveryLead) {
  TQ12ECGObj e;
  e.SetECGType(MAIN_3GROUP_ECG);
  e.SetECGSize(12, 1, 500);
  auto leads = randomLeads(12, 500, 3, 255);
  for (auto& l : leads) {  // start every lead at 0: the packed form then keeps it exactly
    const auto first = l[0];
    for (auto& v : l) v = static_cast<std::int16_t>(v - first);
  }
  ASSERT_TRUE(e.AssignECG(leads));
  const std::string block = save(e, true);
  TQ12ECGObj back;
  back.SetECGType(MAIN_3GROUP_ECG);
  back.SetECGSize(12, 1, 500);
  std::istringstream in(block, std::ios::binary);
  // This type stores all twelve leads, so 3 and 5 come back as they were given and are not
  // recomputed.
  ASSERT_EQ(back.LoadFromStreamECG(in, true), 12 * 563);
  for (int lead = 1; lead <= 12; ++lead)
    for (int t = 1; t <= 500; ++t) ASSERT_EQ(back.GetECG(lead, t), leads[lead - 1][t - 1]);
}

TEST(Q12ECG, RawRoundTripIsExactAndLittleEndian) {
  TQ12ECGObj e;
  e.SetAmplitude(1000);
  e.SetECGSize(3, 1, 4);
  // The extreme values sit side by side: a jump from 32767 to -32768 could not survive packing,
  // but the raw form stores whole samples and not steps.
  ASSERT_TRUE(e.AssignECG({{1, -1, 32767, -32768}, {0x1234, 0, 0, 0}, {5, 6, 7, 8}}));
  const std::string raw = save(e, false);
  ASSERT_EQ(raw.size(), 24u);
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 1);
  EXPECT_EQ(static_cast<unsigned char>(raw[2]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(raw[3]), 0xFF);
  // Leads are written one after another. Lead 1 fills bytes 0 to 7, so lead 2 starts at byte 8
  // with the low byte of 0x1234.
  EXPECT_EQ(static_cast<unsigned char>(raw[8]), 0x34);
  EXPECT_EQ(static_cast<unsigned char>(raw[9]), 0x12);

  TQ12ECGObj back;
  back.SetECGSize(3, 1, 4);
  std::istringstream in(raw, std::ios::binary);
  ASSERT_EQ(back.LoadFromStreamECG(in, false), 24);
  EXPECT_EQ(back.GetECG(1, 3), 32767);
  EXPECT_EQ(back.GetECG(1, 4), -32768);
  EXPECT_EQ(back.GetECG(2, 1), 0x1234);
  EXPECT_EQ(back.GetECG(3, 4), 8);
  EXPECT_TRUE(back.ECGChanged());
}

TEST(Q12ECG, ShortReadLeavesNoSamples) {
  for (bool packed : {true, false}) {
    TQ12ECGObj e;
    e.SetECGSize(12, 10, 500);
    const std::string full = save(e, packed);
    TQ12ECGObj back;
    back.SetECGSize(12, 10, 500);
    // A single missing byte at the end is enough to reject the whole block, in either form.
    std::istringstream in(full.substr(0, full.size() - 1), std::ios::binary);
    EXPECT_EQ(back.LoadFromStreamECG(in, packed), 0) << packed;
    // A failed load leaves the record without samples, not with the part that was read; GetECG
    // then gives 0 and a later save writes nothing.
    EXPECT_EQ(back.LenghtECG(), 0);
    EXPECT_EQ(back.GetECG(1, 1), 0);
    EXPECT_EQ(save(back, packed).size(), 0u);
  }
}

TEST(Q12ECG, ShortWriteReturnsZero) {
  TQ12ECGObj e;
  e.SetECGSize(2, 1, 100);
  for (bool packed : {true, false}) {
    // Both forms need more than 50 bytes (226 packed, 400 raw), so each save runs out of room.
    LimitedBuf buf(50);
    std::ostream out(&buf);
    EXPECT_EQ(e.SaveToStreamECG(out, packed), 0) << packed;
    // A return of 0 does not mean that nothing was written: the first 50 bytes are already out,
    // and the caller has to deal with them.
    EXPECT_EQ(buf.written, 50u);
  }
}

TEST(Q12ECG, AssignRefusesAnotherShape) {
  TQ12ECGObj e;
  e.SetECGSize(2, 1, 3);
  e.AssignECG({{1, 2, 3}, {4, 5, 6}});
  // First too few leads, then a lead of the wrong length. Either is refused as a whole, and the
  // earlier samples stay.
  EXPECT_FALSE(e.AssignECG({{9, 9, 9}}));
  EXPECT_FALSE(e.AssignECG({{9, 9, 9}, {9, 9}}));
  EXPECT_EQ(e.GetECG(2, 3), 6);
}

TEST(Q12ECG, GetECGOutsideTheRecordIsZero) {
  TQ12ECGObj e;
  e.SetECGSize(2, 1, 3);
  e.AssignECG({{1, 2, 3}, {4, 5, 6}});
  // Leads and samples both count from 1, so 0 and one past the end are checked for each.
  EXPECT_EQ(e.GetECG(0, 1), 0);
  EXPECT_EQ(e.GetECG(3, 1), 0);
  EXPECT_EQ(e.GetECG(1, 0), 0);
  EXPECT_EQ(e.GetECG(1, 4), 0);
  EXPECT_EQ(e.GetECG(1, 1), 1);
  e.SetFilter(true);  // the filtered buffer is zero-filled
  EXPECT_EQ(e.GetECG(1, 1), 0);
}

TEST(Q12ECG, LeadCodesAndTheirDefaults) {
  TQ12ECGObj e;
  e.SetECGSize(12, 1, 250);
  e.SetECGType(ADD_ECG_NEB);
  EXPECT_EQ(e.Neb(), 2);  // channel 1 does not carry lead I
  EXPECT_EQ(e.GetLeads(2), 14);
  EXPECT_EQ(e.GetSortedLeads(2), 0);
  EXPECT_EQ(e.GetLeads(5), 5);
  EXPECT_EQ(e.GetLeads(0), 0);
  EXPECT_EQ(e.GetLeads(13), 0);

  // The type is set again after the lead code, and with code 1 in channel 1 Neb now becomes 1.
  e.SetLeads(1, 1);
  e.SetECGType(ADD_ECG_NEB);
  EXPECT_EQ(e.Neb(), 1);
  // 16 is just above the highest code the test sees accepted, and 13 is beyond the twelve
  // channels. A refused call keeps the earlier code.
  e.SetLeads(2, 16);  // refused
  e.SetLeads(13, 3);  // refused
  EXPECT_EQ(e.GetLeads(2), 14);
  e.SetLeads(2, 7);
  EXPECT_EQ(e.GetLeads(2), 7);

  e.SetSortedLeads(3, 15);
  e.SetSortedLeads(4, 16);  // refused
  EXPECT_EQ(e.GetSortedLeads(3), 15);
  EXPECT_EQ(e.GetSortedLeads(4), 0);

  TQ12ECGObj plain;
  plain.SetECGSize(3, 1, 250);
  plain.SetECGType(MAIN_ECG);
  EXPECT_EQ(plain.GetLeads(2), 2);
  plain.SetSortedLeads(4, 1);  // beyond LeadsCount: refused
  EXPECT_EQ(plain.GetSortedLeads(4), 0);
}

TEST(Q12ECG, CloneCopiesWhatASaveAndReloadGives) {
  TQ12ECGObj src;
  src.SetECGType(MAIN_ECG);
  src.SetECGSize(12, 1, 500);
  src.SetAmplitude(100);
  src.SetInputDateTime(45000.5);
  src.SetElectrodesControl(true);
  src.SetStrok(6);
  src.SetLeads(4, 7);
  src.SetSortedLeads(4, 9);
  src.SetNeb(0);
  src.VisLead = 3;
  src.Breath = 17;
  src.GroupsCount = 2;
  auto leads = randomLeads(12, 500, 11, 100);
  src.AssignECG(leads);
  // AddQRS returns the index of the new entry, which GetQRS turns into a pointer, so the positions
  // are 100, 200 and 300.
  for (int i = 0; i < 3; ++i) src.GetQRS(src.AddQRS())->FData.Position = 100 * (i + 1);

  auto copy = std::make_unique<TQ12ECGObj>();
  copy->AddQRS();  // replaced by the clone
  copy->Clone(&src);
  EXPECT_EQ(copy->ECGType(), MAIN_ECG);
  EXPECT_EQ(copy->LeadsCount(), 12);
  EXPECT_EQ(copy->Frequency(), 500);
  EXPECT_EQ(copy->Amplitude(), 100);
  EXPECT_EQ(copy->InputDateTime(), 45000.5);
  EXPECT_TRUE(copy->ElectrodesControl());
  EXPECT_EQ(copy->Strok(), 6);
  EXPECT_EQ(copy->GetLeads(4), 7);
  EXPECT_EQ(copy->GetSortedLeads(4), 9);
  EXPECT_EQ(copy->VisLead, 3);
  // Breath and GroupsCount were set in the source but are not carried over by the clone, unlike
  // VisLead.
  EXPECT_EQ(copy->Breath, 0);
  EXPECT_EQ(copy->GroupsCount, 0);
  // With amplitude 100 the samples pass through the packed form, so they start at 0 and lead 3 is
  // recomputed from leads 1 and 2.
  EXPECT_EQ(copy->GetECG(1, 10), leads[0][9] - leads[0][0]);
  EXPECT_EQ(copy->GetECG(3, 10), static_cast<std::int16_t>(copy->GetECG(2, 10) - copy->GetECG(1, 10)));

  ASSERT_EQ(copy->GetQRSCount(), 3);
  // The clone has QRS entries of its own. Sharing pointers would leave the source with dangling
  // ones once the copy is destroyed.
  EXPECT_NE(copy->GetQRS(0), src.GetQRS(0));
  copy.reset();  // destroying the copy leaves the source's records alone
  ASSERT_EQ(src.GetQRSCount(), 3);
  EXPECT_EQ(src.GetQRS(2)->FData.Position, 300);

  TQ12ECGObj raw;  // Amplitude 1000 clones through the raw form: exact samples
  raw.SetAmplitude(1000);
  raw.SetECGSize(12, 1, 500);
  raw.AssignECG(leads);
  TQ12ECGObj rawCopy;
  rawCopy.Clone(&raw);
  EXPECT_EQ(rawCopy.GetECG(3, 10), leads[2][9]);
  rawCopy.Clone(nullptr);  // nothing happens
  EXPECT_EQ(rawCopy.GetECG(3, 10), leads[2][9]);
}

TEST(Q12ECG, QRSListOperations) {
  TQ12ECGObj e;
  EXPECT_EQ(e.GetQRS(0), nullptr);
  EXPECT_EQ(e.AddQRS(), 0);
  EXPECT_EQ(e.AddQRS(), 1);
  e.GetQRS(1)->FData.klas = 5;
  // Indexes outside the list are ignored, and the count stays at 2.
  e.DeleteQRS(7);
  e.DeleteQRS(-1);
  EXPECT_EQ(e.GetQRSCount(), 2);
  e.DeleteQRS(0);
  // Entries behind a deleted one move down, so the entry from index 1 is now at 0; an index kept
  // from before a delete may refer to another entry.
  EXPECT_EQ(e.GetQRS(0)->FData.klas, 5);
  EXPECT_EQ(e.GetQRS(-1), nullptr);
  e.ClearQRSList();
  EXPECT_EQ(e.GetQRSCount(), 0);
}

TEST(Q12ECG, AbstractStreamFormsFail) {
  TQ12ECGObj e;
  std::istringstream in("x");
  // LoadFromStream throws on an ECG record; its samples are read with LoadFromStreamECG.
  EXPECT_THROW(e.LoadFromStream(in), std::logic_error);
}

TEST(Q12QRSInfo, LevelsAndStreamForm) {
  TQRSInfoIbj q;
  q.SetSTLevel(1, -5);
  q.SetSTLevel(12, 7);
  // Levels are numbered 1 to 12. A write outside that range is dropped and a read gives 0.
  q.SetSTLevel(13, 9);  // ignored
  q.SetToLevel(0, 9);   // ignored
  q.SetToLevel(3, 200);
  EXPECT_EQ(q.GetSTLevel(1), -5);
  EXPECT_EQ(q.GetSTLevel(12), 7);
  EXPECT_EQ(q.GetSTLevel(13), 0);
  EXPECT_EQ(q.GetToLevel(3), 200);
  q.FData.Position = 0x01020304;
  q.FData.dQT = -2;

  std::ostringstream out(std::ios::binary);
  ASSERT_EQ(q.SaveToStreamECG(out), 56);
  const std::string b = out.str();
  ASSERT_EQ(b.size(), 56u);
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 4);
  EXPECT_EQ(static_cast<unsigned char>(b[24]), 0xFE);
  // The twelve ST levels are signed bytes from offset 32 and the twelve To levels unsigned bytes
  // from 44, which ends the record at 56. To level 3 is therefore at 44 + 2, and 200 fits there.
  EXPECT_EQ(static_cast<signed char>(b[32]), -5);
  EXPECT_EQ(static_cast<unsigned char>(b[44 + 2]), 200);

  TQRSInfoIbj r;
  std::istringstream in(b, std::ios::binary);
  EXPECT_EQ(r.LoadFromStreamECG(in), 56);
  EXPECT_EQ(r.FData.Position, 0x01020304);
  EXPECT_EQ(r.GetSTLevel(12), 7);
  std::istringstream shortIn(b.substr(0, 55), std::ios::binary);
  TQRSInfoIbj s;
  // One byte short: the load returns 0 and the position of the new object stays 0.
  EXPECT_EQ(s.LoadFromStreamECG(shortIn), 0);
  EXPECT_EQ(s.FData.Position, 0);
}
