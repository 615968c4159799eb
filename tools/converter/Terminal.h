// The converter's user interface on a terminal. The message boxes of the
// operations become lines on the output, the standard error box a line on
// the error output, the progress bar and the dialog's caption a progress
// line (count and percentage), and the questions an operation asks are
// answered by the options of the command line: nothing ever waits for a user.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace q12::conv {

// Answer of the duplicate-study dialog (state DuplicateAction).
enum class DuplicateAction : std::uint8_t { Replace = 0, ReplaceAll = 1, Skip = 2, Abort = 3 };

class Terminal {
public:
  // Progress goes to `err` as well; on a terminal (tty) it is rewritten in
  // place, elsewhere a line is written at every whole per cent.
  Terminal(std::ostream& out, std::ostream& err, bool tty = false);

  // A message box.
  void message(std::string_view text);
  // The standard error box with the error's own text.
  void error(std::string_view text);
  // The dialog's caption (shown with the progress that follows).
  void caption(std::string_view text);
  // The progress bar: its maximum (position back to 0), and its position.
  void progressMax(std::int64_t max);
  void progress(std::int64_t position);
  std::int64_t position() const { return position_; }
  std::int64_t maximum() const { return max_; }

  // A Yes/No question, answered by the option given for it: the question and
  // the answer are written, and the answer is returned.
  bool ask(std::string_view question, bool answer, std::string_view option);

  // The answers configured for the questions of the operations.
  bool clearStatistics = false;  // "Очистить предыдущую статистику?"
  DuplicateAction duplicateAnswer = DuplicateAction::Skip;  // duplicate-study dialog

private:
  void endProgressLine();
  std::ostream& out_;
  std::ostream& err_;
  bool tty_;
  std::string caption_;
  std::int64_t max_ = 0;
  std::int64_t position_ = 0;
  int lastPercent_ = -1;
  bool lineOpen_ = false;
};

}  // namespace q12::conv
