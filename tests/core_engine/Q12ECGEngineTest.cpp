// The engine's build of the ECG record: the in-memory part that the engine uses.
#include "core/Q12ECG.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace q12e;

TEST(Q12ECGEngine, BuffersLeadCodesAndSamples) {
  static_assert(Q12_ENGINE == 1);
  TQ12ECGObj e;
  EXPECT_EQ(e.ECGType(), UNKNOWN_ECG);
  EXPECT_EQ(e.LenghtECG(), 0);
  // A rate of 0 selects 250 Hz, so 10 s give 2500 samples per lead.
  e.SetECGSize(12, 10, 0);
  EXPECT_EQ(e.Frequency(), 250);
  EXPECT_EQ(e.LenghtECG(), 2500);
  e.SetECGType(ADD_ECG_NEB);
  // This type changes the code at position 2 to 14 and leaves position 4 as it was; SetLeads can
  // still override a single position.
  EXPECT_EQ(e.GetLeads(2), 14);
  EXPECT_EQ(e.GetLeads(4), 4);
  e.SetLeads(2, 8);
  EXPECT_EQ(e.GetLeads(2), 8);

  TUnPackedECG leads(12, std::vector<std::int16_t>(2500, 0));
  // The vectors count from 0 and GetECG from 1, so this is lead 12, sample 2500. One position
  // further reads as 0.
  leads[11][2499] = -321;
  EXPECT_TRUE(e.AssignECG(leads));
  EXPECT_EQ(e.GetECG(12, 2500), -321);
  EXPECT_EQ(e.GetECG(12, 2501), 0);
  EXPECT_FALSE(e.AssignECG(TUnPackedECG(11, std::vector<std::int16_t>(2500))));

  e.AddQRS();
  e.AddQRS();
  e.DeleteQRS(0);
  EXPECT_EQ(e.GetQRSCount(), 1);
  e.ClearQRSList();
  EXPECT_EQ(e.GetQRSCount(), 0);
  e.GroupsCount = 3;
  EXPECT_EQ(e.GroupsCount, 3);
}
