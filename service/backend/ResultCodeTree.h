// The entries of the result-code tree (TFBase::ResList()) that the lists and
// reports count findings by.
#pragma once
#include <bitset>
#include <cstdint>

namespace q12 {

// One entry of the result-code tree ResList: a part head (Groupe 0, Code 0),
// a code of no group (Groupe 0), a group head (Code 0) or a group member.
// RC holds the codes the entry counts among ordinary findings, RCDin among
// findings of the comparison with an earlier ECG; Count is the reports'.
struct TRes {
  std::uint8_t Part = 0;    // conclusion part 1..7
  std::uint8_t Groupe = 0;  // code group 1..55, 0 for none
  std::uint8_t Code = 0;    // conclusion code 1..127, 0 for a head
  std::bitset<256> RC;
  std::int32_t Count = 0;
  std::bitset<256> RCDin;
  std::uint8_t iskl7 = 0;   // the code's class (2 a comparison finding); 1 for a part head
};

} // namespace q12
