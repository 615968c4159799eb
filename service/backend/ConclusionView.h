// The on-screen conclusion views of the back-end and of the work form: their
// tab control and their style sheet.
#pragma once
#include <array>
#include <functional>
#include <string_view>

#include "platform/RichText.h"

namespace q12 {

// The tab control of a conclusion view: the tabs "Компьютерное заключение",
// "Заключение врача", "В динамике" and "Таблица" (in this order, the second
// disabled at first) and the current one (0 at first). OnChange, when
// bound, runs whenever the tab index changes.
class TTabDecision {
public:
  static constexpr std::array<std::string_view, 4> Captions{"Компьютерное заключение", "Заключение врача", "В динамике",
                                                            "Таблица"};
  std::array<bool, 4> TabEnabled{true, false, true, true};
  std::function<void()> OnChange;
  int TabIndex() const { return index_; }
  void SetTabIndex(int index);

private:
  int index_ = 0;
};

// The text and paragraph styles of the back-end's on-screen conclusion
// views (TFBase::RVStyle before set-up colours it): text styles 0..16, all
// Courier New 10 (4..7 size 8): 0 grey, 1 dark blue, 2 maroon bold, 3
// white, 4 "s1forGrid" white, 5 "s2forGrid" yellow, 6 "sLeadForGrid" white
// bold, 7 "sErrForGrid" red bold, 8 "ECGInfoErr" red bold, 9..14 white on
// the tactics backgrounds ("greenText" .. "blueText"), 15 maroon, 16 dark
// blue; paragraph styles 0 plain, 1 centred, 2 indented, 3 justified, 4
// right, 5 centred (table headings), 6 right (table values).
plat::rt::StyleSheet ScreenStyleSheet();

} // namespace q12
