/*
 * Messages and answered questions go to one stream, errors and progress to the other, and whatever
 * starts a new line first calls endProgressLine, because on a tty the progress line is left
 * without its newline.
 */
#include "tools/converter/Terminal.h"

#include <ostream>

namespace q12::conv {

Terminal::Terminal(std::ostream& out, std::ostream& err, bool tty) : out_(out), err_(err), tty_(tty) {}

void Terminal::endProgressLine() {
  if (lineOpen_) {
    err_ << '\n';
    lineOpen_ = false;
  }
}

void Terminal::message(std::string_view text) {
  endProgressLine();
  out_ << text << '\n' << std::flush;
}

void Terminal::error(std::string_view text) {
  endProgressLine();
  err_ << "Ошибка: " << text << '\n' << std::flush;
}

void Terminal::caption(std::string_view text) { caption_ = text; }

void Terminal::progressMax(std::int64_t max) {
  endProgressLine();
  max_ = max < 0 ? 0 : max;
  position_ = 0;
  // No real percentage is -1, so the first position is written even at 0%.
  lastPercent_ = -1;
}

void Terminal::progress(std::int64_t position) {
  position_ = position;
  const int percent = max_ > 0 ? static_cast<int>(position * 100 / max_) : 100;
  // Off a tty a repeated percentage writes nothing: with a maximum of 300, positions 3, 4 and 5
  // all give 1%.
  if (!tty_ && percent == lastPercent_) return;
  lastPercent_ = percent;
  if (tty_) err_ << '\r';
  if (!caption_.empty()) err_ << caption_ << ": ";
  err_ << position << " из " << max_ << " (" << percent << "%)";
  if (tty_) {
    err_ << "\x1b[K" << std::flush;
    lineOpen_ = true;
  } else {
    err_ << '\n' << std::flush;
  }
}

bool Terminal::ask(std::string_view question, bool answer, std::string_view option) {
  endProgressLine();
  out_ << question << ' ' << (answer ? "Да" : "Нет") << " (" << option << ")\n" << std::flush;
  return answer;
}

} // namespace q12::conv
