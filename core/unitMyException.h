// The system's own error with a source tag: creating one writes
// "(" source ") " message, stamped, to Errors.log in the program folder.
// Each line is appended at the end of the file (oldest line first, at most
// BaseLog's line length), and once the file passes 200,000 bytes it is
// renamed aside as a whole, as Operations.log is (core/BaseLog.h), so that
// a line costs the same however full the log is. The newest 500 lines of
// the process stay in memory, newest first.
#pragma once
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Build.h"

namespace Q12_NS {

// Made while another exception is handled (the wrapping of a failed step),
// it keeps that exception as its cause (std::nested_exception), so that
// what the innermost failure was stays known to the outer layers.
class TMyException : public std::runtime_error, public std::nested_exception {
public:
  // The message is `Message` alone; the source only goes to the error log.
  // Logging is best-effort: an error log that cannot be written never
  // replaces the error being raised.
  TMyException(std::string_view Source, std::string_view Message);
};

// Runs one step of a multi-step operation: a failure of the step is raised
// again as TMyException with the step's source and the failure's message,
// so that enclosing steps leave one error-log line each, innermost first.
template <class F>
auto GuardStep(std::string_view Source, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    throw TMyException(Source, e.what());
  }
}

class TMyExceptionLog {
public:
  explicit TMyExceptionLog(std::filesystem::path logFileName);

  // Under the lock: stamp + ": " + text (at most BaseLog's line length)
  // as the first line of the list, trimmed to LogMaxSize lines, and at the
  // end of the file (rolled over past kErrorsLogMaxSize); FileError when the
  // file cannot be written (the line stays in the list).
  void AddMessage(std::string_view text);
  void ValidateList();
  static constexpr long long kErrorsLogMaxSize = 200000;

  const std::filesystem::path& LogFileName() const { return LogFileName_; }
  std::int32_t LogMaxSize() const { return LogMaxSize_; }
  std::vector<std::string> Lines() const;

private:
  mutable std::mutex Lock;
  std::filesystem::path LogFileName_;
  std::int32_t LogMaxSize_ = 500;
  std::vector<std::string> List;  // the newest lines, newest first; guarded by Lock
};

// The process's error log: program folder + "Errors.log", created at first use.
TMyExceptionLog& MyExceptionLog();

// Writes "(" Source ") " Message to the error log, best-effort: a log that
// cannot be written is reported on the standard error stream only.
void LogError(std::string_view Source, std::string_view Message) noexcept;

} // namespace Q12_NS
