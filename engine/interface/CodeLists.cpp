// The conclusion of the current ECG in two further classifications that
// receiving systems use: the hierarchical "EKCodes" and the two-digit
// "rohmineCodes". Both read the selected codes zu.zakl, the rule results Sl
// and the sub-flags Ml of the coding rules, and change nothing.
#include <algorithm>
#include <initializer_list>

#include "core/Us_glob.h"
#include "engine/interface/CGMProcessor.h"

namespace q12e {

namespace {

// A rule byte or sub-flag is set when exactly 1 and clear when exactly 0;
// any other value is neither.
bool isSet(int v) { return v == 1; }
bool isClear(int v) { return v == 0; }

bool sel(int code) { return TCGMProcessor::HasConclusionCode(code); }
// An empty list gives false, and one selected code is enough.
bool anySel(std::initializer_list<int> codes) {
  return std::any_of(codes.begin(), codes.end(), [](int c) { return sel(c); });
}

int V1(int i) { return Sl.V1[i]; }
int V2(int i) { return Sl.V2[i]; }
int V5(int i) { return Sl.V5[i]; }

struct SubItem {
  int rule;  // rule byte of V1, or of V5 when negative
  const char* item;
};

// A group: each set rule byte appends its sub-item; the parent only when
// none did.
void group(std::vector<std::string>& list, const char* parent, std::initializer_list<SubItem> subs) {
  bool any = false;
  for (const SubItem& s : subs)
    if (isSet(s.rule > 0 ? V1(s.rule) : V5(-s.rule))) {
      list.emplace_back(s.item);
      any = true;
    }
  if (!any) list.emplace_back(parent);
}

// "x.1" when the rule byte is set, "x.2" when clear, "x" otherwise.
std::string bySetClear(int rule, const char* setItem, const char* clearItem, const char* other) {
  const int v = V5(rule);
  return isSet(v) ? setItem : isClear(v) ? clearItem : other;
}

} // namespace

// Looks through slots 1 to 10, so the position of a code and repeats of it make no difference.
// RohmineCodesText treats 0 as an empty slot, so asking here for code 0 would find such a slot.
bool TCGMProcessor::HasConclusionCode(int code) {
  for (int i = 1; i <= 10; ++i)
    if (zu.zakl[i] == code) return true;
  return false;
}

void TCGMProcessor::AddLocationCodes(std::vector<std::string>& list, int code) {
  // Entry j - 1 belongs to flag j of Ml[code]. The items are not in numeric order, so sorting them
  // would break the mapping: flag 2 gives "10.3.4", flag 5 gives "10.3.2".
  static constexpr const char* items[] = {"10.3.1", "10.3.4", "10.3.3", "10.3.5", "10.3.2", "10.3.7", "10.3.6"};
  for (int j = 1; j <= 7; ++j)
    if (isSet(Ml[code][j])) list.emplace_back(items[j - 1]);
}

// The order of the list is the order of the tests below, not that of the slots in zu.zakl.
// Repeated items are kept, and one selected code can produce several items.
std::vector<std::string> TCGMProcessor::EKCodesText() const {
  std::vector<std::string> l;
  auto add = [&](bool condition, const char* item) {
    if (condition) l.emplace_back(item);
  };
  // The c and s flags of a rule byte are both false when the byte is neither 0 nor 1. Code 109
  // with V5[672] at 2 therefore adds neither "1.10" nor "1.6.2".
  const bool c672 = isClear(V5(672)), s672 = isSet(V5(672));
  const bool c945 = isClear(V5(945)), s945 = isSet(V5(945));
  const bool c948 = isClear(V5(948)), s948 = isSet(V5(948));

  add(sel(41), "1.1");
  add(sel(37), "1.4");
  add(sel(28), "1.2");
  add(sel(29), "1.3");
  add(sel(39) || (sel(109) && c672), "1.10");
  add(sel(48), "1.6.4");
  add(sel(109) && s672, "1.6.2");
  add(sel(46), "1.16");
  if (anySel({35, 87})) {
    std::string item = "1.18";
    if (isSet(V1(169))) item += ".2";
    if (isSet(V1(168))) item += ".3";
    if (isClear(V1(169)) && isClear(V1(168))) item += ".1";
    l.push_back(item);
  }
  // Unlike codes 35 and 87, code 55 has no ".1" form; with both bytes clear the item stays "1.19".
  if (sel(55)) {
    std::string item = "1.19";
    if (isSet(V1(169))) item += ".2";
    if (isSet(V1(168))) item += ".3";
    l.push_back(item);
  }
  // For code 62 a set byte 945 or 672 leads to "1.8" whatever 948 holds. Only when both are clear
  // does 948 choose: 0 gives "1.17", 1 gives "1.7". Code 40 depends on V5[478] alone.
  add((sel(40) && isClear(V5(478))) || (sel(62) && c948 && c945 && c672), "1.17");
  add((sel(40) && isSet(V5(478))) || (sel(62) && s948 && c945 && c672), "1.7");
  add(sel(62) && (s945 || s672), "1.8");
  // For code 110 byte 672 comes first: set, it gives "1.15.3". When it is clear, a set 945 gives
  // "1.15", and with 945 clear as well 948 picks "1.14" (1) or "1.13" (0).
  add(sel(110) && c948 && c945 && c672, "1.13");
  add(sel(110) && s948 && c945 && c672, "1.14");
  add(sel(110) && s945 && c672, "1.15");
  add(sel(45) || (sel(110) && s672), "1.15.3");
  add((sel(107) && isSet(V5(485))) || (sel(86) && s672), "1.99.4");
  add((sel(107) && isClear(V5(485))) || (sel(86) && c672), "1.12");
  if (sel(36)) group(l, "3.10", {{125, "3.10.4.4"}, {124, "3.10.4.2"}, {123, "3.10.4.3"}, {130, "3.10.4.6"}});
  add(sel(99), "3.10.4.1");
  // Code 95 adds "3.6" only with V1[51] set, but its "3.10" group and "7.4" follow in any case.
  add(sel(94) || (sel(95) && isSet(V1(51))) || (sel(111) && isSet(V1(65))), "3.6");
  if (sel(95)) group(l, "3.10", {{155, "3.10.4.4"}, {142, "3.10.4.2"}, {141, "3.10.4.3"}, {56, "3.10.4.6"}});
  add(anySel({111, 95}), "7.4");
  if (sel(34))
    group(l, "3.11",
          {{129, "3.11.3.4"},
           {128, "3.11.3.2"},
           {127, "3.11.3.3"},
           {-596, "3.11.3.6"},
           {-597, "3.11.3.8"},
           {134, "3.11.3.7"},
           {49, "3.11.3.5"}});
  add(sel(97), "3.4");
  add(sel(93), "3.7");
  add(sel(17), "13.1");
  add(anySel({8, 105}), "6.1");
  if (sel(49)) group(l, "6.2", {{178, "6.2.2"}});
  add(sel(51), "6.2.1");
  add(sel(120), "6.3");
  add(sel(54), "6.4");
  add(anySel({50, 96}), "5");
  add(anySel({44, 92}), "8.1");
  add(sel(4), "8.2");
  if (anySel({24, 90})) l.push_back(bySetClear(722, "7.2.1", "7.2.2", "7.2"));
  if (anySel({25, 91})) l.push_back(bySetClear(309, "7.1.1", "7.1.2", "7.1"));
  add(sel(6), "7.1.3");
  add(sel(5), "7.1.4");
  add(sel(7), "7.3.2");
  add(sel(9), "7.3.1");
  // When V5[644] is neither 0 nor 1, no "10.4" item is added, but the locations still are.
  if (sel(27)) {
    if (isSet(V5(644))) l.emplace_back("10.4.1");
    else if (isClear(V5(644))) l.emplace_back("10.4.2");
    AddLocationCodes(l, 27);
  }
  // An item is followed directly by the location codes of its own finding, so the list order shows
  // which finding a location belongs to. Code 27 is handled above because its item depends on a
  // rule byte.
  static constexpr struct {
    int code;
    const char* item;
  } located[] = {{13, "10.4.3"},  {122, "10.4.3"}, {53, "10.4.3"}, {67, "10.4.5"},
                 {118, "10.4.1"}, {52, "10.1"},    {121, "10.9"}};
  for (const auto& r : located)
    if (sel(r.code)) {
      l.emplace_back(r.item);
      AddLocationCodes(l, r.code);
    }
  // These three tests stay apart on purpose of the output: codes 14 and 11 together give "11.7"
  // twice, where one merged test would give it once.
  add(anySel({14, 98}), "11.7");
  add(anySel({11, 100}), "11.7");
  add(anySel({19, 57}), "11.7");
  add(anySel({3, 63, 103, 16, 58, 1, 18, 88}), "11.3");
  add(sel(26), "11.1");
  add(sel(123), "11.2");
  add(anySel({115, 10}), "11.5");
  add(anySel({116, 117}), "11.6");
  add(sel(2), "9.5");
  add(sel(22), "9.4");
  add(anySel({23, 30}), "9.1");
  add(sel(33), "9.1.1");
  add(anySel({21, 31}), "9.2");
  add(sel(12), "9");
  add(sel(65), "12.2.1");
  add(anySel({47, 104, 64, 32, 38, 43, 73, 102}), "14");
  return l;
}

// Maps one conclusion code to its two-digit code; 0 means that there is none, and the caller drops
// it. What flag holds depends on the code and is chosen in RohmineCodesText; rule matters only for
// codes 35 and 55.
int TCGMProcessor::RohmineCode(int code, int flag, int rule) {
  const int f = flag;
  switch (code) {
    case 37:
    case 41: return 1;
    case 28: return 2;
    case 29: return 3;
    case 35:
    case 55:
      // Called once for byte 169 and once for 168. Bytes 1 and 0 give 2 and 4; two zeros give 4
      // twice, which the caller keeps once. Any nonzero flag counts here, unlike isSet.
      if (rule == 169) return f != 0 ? 2 : 4;
      if (rule == 168) return f != 0 ? 3 : 4;
      return 0;
    case 87: return 4;
    case 39:
    case 109: return 5;
    case 40:
    case 62: return f != 0 ? 7 : 6;
    case 86:
    case 107: return 7;
    case 45:
    case 110: return 8;
    case 36:
    case 95: return 11;
    case 34:
    case 97: return 12;
    case 8:
    case 105: return 14;
    case 4: return f == 0 ? 15 : 0;
    case 49:
    case 51: return 16;
    case 50: return 17;
    // The flag is a level from Sl.W7 here, and it counts from 4 up: 3 gives no code, 4 gives 17.
    case 96: return f >= 4 ? 17 : 0;
    case 99: return 18;
    case 120: return 19;
    case 54: return 20;
    case 44:
    case 92: return 21;
    case 24: return f != 0 ? 22 : 0;
    case 90: return 22;
    case 25: return f != 0 ? 23 : 0;
    case 91: return 23;
    case 6: return f != 0 ? 24 : 0;
    case 10:
    case 115: return 26;
    case 116:
    case 117: return 27;
    case 52:
    case 65:
    case 121: return 28;
    case 27: return 29;
    case 13: return f >= 4 ? 29 : 0;
    case 118:
    case 122: return 29;
    case 33: return 30;
    case 23: return f >= 4 ? 30 : 0;
    case 119: return 31;
    default: return 0;
  }
}

// Goes through the slots, gathers the distinct codes, then sorts and joins them without a
// separator. Codes 41, 28 and 62 with V2[411] at 1 yield 1, 2 and 7; the 2 is dropped because of
// the 7, and the text is "0107".
std::string TCGMProcessor::RohmineCodesText() const {
  std::vector<int> found;
  auto collect = [&](int r) {
    if (r > 0 && std::find(found.begin(), found.end(), r) == found.end()) found.push_back(r);
  };
  for (int i = 1; i <= 10; ++i) {
    const int code = zu.zakl[i];
    if (code == 0) continue;
    int f = 0;
    switch (code) {
      case 24: f = V5(722); break;
      case 25: f = V5(309); break;
      case 6: f = V2(419); break;
      case 62: f = V2(411); break;
      case 13:
      case 23:
      case 96: f = Sl.W7[code]; break;
      // Code 40 gives 7 instead of 6 when code 28 is selected too; the 2 that code 28 yields is
      // then removed below.
      case 40: f = sel(28) ? 1 : 0; break;
      // Code 4 yields 15 only without code 44, which has its own code 21.
      case 4: f = sel(44) ? 1 : 0; break;
      case 35:
      case 55:
        // Both evaluations, whatever the number of occupied slots.
        collect(RohmineCode(code, V1(169), 169));
        collect(RohmineCode(code, V1(168), 168));
        continue;
      default: break;
    }
    collect(RohmineCode(code, f, 0));
  }
  // Done after the loop, since the 7 may come from a later slot than the 2.
  if (std::find(found.begin(), found.end(), 7) != found.end())
    found.erase(std::remove(found.begin(), found.end(), 2), found.end());
  std::sort(found.begin(), found.end());
  std::string text;
  for (int r : found) {
    // The leading zero keeps each code two characters wide, so the joined text can be split again.
    if (r < 10) text += '0';
    text += std::to_string(r);
  }
  return text;
}

} // namespace q12e
