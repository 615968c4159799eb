// The system's own error: a kind, a source tag and a message. The message is
// what the failure says; the kind says what sort of failure it is, and one
// table (ErrorKindName, FailureText) tells from it what the client of a
// request is told and how the failure is tagged in Errors.log; the source
// names the step that raised it.
//
// Errors.log in the program folder gets one line per failure, written where
// the failure ends: at the end of a request (the dispatcher and the
// automation object), where a set-up or a start fails, or where a step's
// failure is caught and passed over (LogFailure). Each line is appended at
// the end of the file (oldest line first, at most BaseLog's line length),
// and once the file passes 200,000 bytes it is renamed aside as a whole, as
// Operations.log is (core/BaseLog.h), so that a line costs the same however
// full the log is. The newest 500 lines of the process stay in memory,
// newest first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Build.h"

namespace plat::db {
class Error;
}

namespace Q12_NS {

// What sort of failure an error is.
enum class ErrorKind {
  BadInput,  // a request's input refused: a folder, key, Base64, XML or conclusion text
  NotFound,  // a study, patient, recording or file that a request names does not exist
  Database,  // the database failed (Firebird's error, however it was wrapped)
  Storage,   // a file or folder could not be read or written
  Engine,    // the analysis engine's call failed
  Busy,      // the server has no room for the request now
  Internal,  // anything else
};

// The kind's name as Errors.log tags a failure with it: "bad input", "not
// found", "database", "storage", "engine", "busy", "internal".
std::string_view ErrorKindName(ErrorKind kind);

// Made while another exception is handled (the wrapping of a failed step),
// it keeps that exception as its cause (std::nested_exception), so that
// what the innermost failure was stays known to the outer layers.
class TMyException : public std::runtime_error, public std::nested_exception {
public:
  // The failure of a step: the kind is the cause's (KindOf the exception
  // being handled), Internal when none is.
  TMyException(std::string_view Source, std::string_view Message);
  // A failure of the given kind; a database failure among its causes keeps
  // the kind Database.
  TMyException(ErrorKind Kind, std::string_view Source, std::string_view Message);

  ErrorKind Kind() const noexcept { return kind_; }
  const std::string& Source() const noexcept { return source_; }

private:
  ErrorKind kind_;
  std::string source_;
};

// The kind of a failure: a TMyException's own; a Firebird error
// (plat::db::Error) Database; a file or folder that cannot be read or
// written (std::filesystem::filesystem_error, plat::FileError) Storage;
// another exception that carries a cause (std::throw_with_nested) its
// cause's kind; anything else Internal. For an exception_ptr, also a non-standard one
// (Internal) and none (Internal).
ErrorKind KindOf(const std::exception& failure);
ErrorKind KindOf(const std::exception_ptr& failure);

// What the client of a request is told of a failure, by its kind: its
// message; for the kind Database the message in which the text of each
// database failure among its causes (std::nested_exception) stands
// replaced by DatabaseFailureText, so that no Firebird text, statement or
// file path reaches a client.
std::string FailureText(const std::exception& failure);
// A database failure in the system's words: what kind of failure it was,
// no file path, no statement, no Firebird text.
std::string DatabaseFailureText(const plat::db::Error& error);

// The sources of the TMyExceptions of a failure and its causes, outermost
// first, joined by " > "; empty when it has none.
std::string FailureSources(const std::exception& failure);

// Runs one step of a multi-step operation: a failure of the step is raised
// again as TMyException with the step's source and the failure's message
// (and kind), so that the failure names the steps it passed through.
template <class F>
auto GuardStep(std::string_view Source, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    throw TMyException(Source, e.what());
  }
}

// The same for a step whose failures are of the given kind unless they
// have a kind of their own (reading a request's description: what fails
// there is bad input, but a file that cannot be read stays storage).
template <class F>
auto GuardStep(ErrorKind Kind, std::string_view Source, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    const ErrorKind own = KindOf(e);
    throw TMyException(own == ErrorKind::Internal ? Kind : own, Source, e.what());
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
// The one line of a failure that ends where it is caught:
// "(" kind name ": " sources ") " message, the sources those of the failure
// (FailureSources) or, when it has none, `Source`. The sources keep at most
// kFailureStepsMaxText bytes (cut as BaseLog cuts a line), so that the
// message keeps the rest of the line.
inline constexpr std::size_t kFailureStepsMaxText = 4096;
void LogFailure(std::string_view Source, const std::exception& failure) noexcept;
// The same for a kind and message of the caller's own (no exception).
void LogFailure(ErrorKind Kind, std::string_view Source, std::string_view Message) noexcept;

} // namespace Q12_NS
