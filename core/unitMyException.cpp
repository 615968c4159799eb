/*
 * Sorts exceptions into kinds and turns each into a text for the client and a line for the error
 * log. A TMyException settles its kind while it is built, from the exception being handled at that
 * moment, and holds that exception as its cause. Later calls walk such a chain by rethrowing each
 * cause and catching it one level deeper. The client's text depends on the kind and may be
 * reworded, while the log gets the original message with the chain of sources. The logging
 * functions end in one process-wide log, whose mutex covers both its list and its file.
 */
#include "core/unitMyException.h"

#include <array>
#include <cstdio>
#include <system_error>

#include "core/BaseLog.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/db/Db.h"

namespace Q12_NS {

namespace {

// The client's text of a failure of a kind: its message as it is, or the
// message with the database failures among its causes in the system's words.
std::string messageAsItIs(const std::exception& failure) { return failure.what(); }

// Replaces every database failure's text among the causes of the failure
// within the text.
void replaceDatabaseTexts(const std::exception& failure, std::string& text) {
  if (const auto* db = dynamic_cast<const plat::db::Error*>(&failure)) {
    const std::string full = db->what(), own = DatabaseFailureText(*db);
    // An empty what() would match at every position, so it skips the loop. The search resumes
    // behind the inserted text, so the loop ends even if the replacement contains the text
    // searched for.
    for (std::size_t at = full.empty() ? std::string::npos : text.find(full); at != std::string::npos;
         at = text.find(full, at + own.size()))
      text.replace(at, full.size(), own);
    return;
  }
  // An exception built while none was being handled has a null nested_ptr; rethrow_nested or
  // rethrow_exception on it would not yield a cause to catch.
  const auto* nested = dynamic_cast<const std::nested_exception*>(&failure);
  if (!nested || !nested->nested_ptr()) return;
  try {
    std::rethrow_exception(nested->nested_ptr());
  } catch (const std::exception& cause) {
    replaceDatabaseTexts(cause, text);
  } catch (...) {
  }
}

// Works because GuardStep copies the cause's what() into the wrapper's message, so the database
// text can be found in the outermost one. A wrapper with wording of its own has nothing to replace
// and passes unchanged.
std::string databaseTextsReplaced(const std::exception& failure) {
  std::string text = failure.what();
  replaceDatabaseTexts(failure, text);
  return text;
}

// One row per kind: its tag in Errors.log and what the client is told.
struct KindRow {
  ErrorKind kind;
  std::string_view name;
  std::string (*clientText)(const std::exception&);
};

// Internal must stay last: row() falls back to the last entry for a kind that has no row.
constexpr std::array<KindRow, 7> kKinds = {{
    {ErrorKind::BadInput, "bad input", messageAsItIs},
    {ErrorKind::NotFound, "not found", messageAsItIs},
    {ErrorKind::Database, "database", databaseTextsReplaced},
    {ErrorKind::Storage, "storage", messageAsItIs},
    {ErrorKind::Engine, "engine", messageAsItIs},
    {ErrorKind::Busy, "busy", messageAsItIs},
    {ErrorKind::Internal, "internal", messageAsItIs},
}};

const KindRow& row(ErrorKind kind) {
  for (const KindRow& r : kKinds)
    if (r.kind == kind) return r;
  return kKinds.back();
}

// The kind of the exception being handled, when there is one.
ErrorKind causeKind() { return KindOf(std::current_exception()); }

} // namespace

std::string_view ErrorKindName(ErrorKind kind) { return row(kind).name; }

std::string DatabaseFailureText(const plat::db::Error& error) {
  using plat::db::Failure;
  const std::string details = "; подробности в журнале ошибок сервера";
  switch (error.failure()) {
    case Failure::TooLong:
      // The numbers are given only when they are consistent: expected 10 and actual 14 names both,
      // while expected 0 or actual 8 gives the general sentence.
      if (error.expectedLength() > 0 && error.actualLength() > error.expectedLength())
        return "Слишком длинное значение: допускается не более " + std::to_string(error.expectedLength()) +
               " символов, передано " + std::to_string(error.actualLength());
      return "Слишком длинное значение для базы данных";
    case Failure::Storage: return "Не удалось прочитать или записать файл базы данных" + details;
    case Failure::Connection: return "Нет связи с сервером базы данных" + details;
    case Failure::Busy: return "Данные заняты другим запросом, повторите запрос позже";
    case Failure::Login: return "Сервер базы данных не принял имя пользователя или пароль" + details;
    case Failure::Constraint: return "База данных не приняла запись: она противоречит записанным данным" + details;
    case Failure::Other: break;
  }
  return "Ошибка базы данных" + details;
}

ErrorKind KindOf(const std::exception& failure) {
  // Tested before the nested cause, since a TMyException is a std::nested_exception too: its
  // stored kind must win over that of the exception it wraps.
  if (const auto* own = dynamic_cast<const TMyException*>(&failure)) return own->Kind();
  if (dynamic_cast<const plat::db::Error*>(&failure)) return ErrorKind::Database;
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&failure) ||
      dynamic_cast<const plat::FileError*>(&failure))
    return ErrorKind::Storage;
  // std::throw_with_nested: the kind of the failure it carries.
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&failure); nested && nested->nested_ptr())
    return KindOf(nested->nested_ptr());
  return ErrorKind::Internal;
}

ErrorKind KindOf(const std::exception_ptr& failure) {
  // rethrow_exception requires a non-null pointer, so "no exception" is answered here.
  if (!failure) return ErrorKind::Internal;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return KindOf(e);
  } catch (...) {
    return ErrorKind::Internal;
  }
}

std::string FailureText(const std::exception& failure) { return row(KindOf(failure)).clientText(failure); }

// Recurses from the outside in: a failure with source "request" caused by one with source "load"
// gives "request > load". A cause without a source adds no separator, and a non-standard one ends
// the walk.
std::string FailureSources(const std::exception& failure) {
  std::string sources;
  if (const auto* own = dynamic_cast<const TMyException*>(&failure)) sources = own->Source();
  const auto* nested = dynamic_cast<const std::nested_exception*>(&failure);
  if (!nested || !nested->nested_ptr()) return sources;
  try {
    std::rethrow_exception(nested->nested_ptr());
  } catch (const std::exception& cause) {
    const std::string inner = FailureSources(cause);
    if (!inner.empty()) sources += (sources.empty() ? "" : " > ") + inner;
  } catch (...) {
  }
  return sources;
}

TMyExceptionLog::TMyExceptionLog(std::filesystem::path logFileName) : LogFileName_(std::move(logFileName)) {}

// Takes no lock itself: AddMessage calls it with Lock held, and locking that non-recursive mutex
// again would be undefined behaviour. The oldest lines are at the back, so they go first.
void TMyExceptionLog::ValidateList() {
  while (List.size() > static_cast<std::size_t>(LogMaxSize_)) List.pop_back();
}

void TMyExceptionLog::AddMessage(std::string_view text) {
  const std::string line = plat::formatDateTime("DD/MM/YYYY HH:NN:SS", plat::now()) + ": " + BaseLog::LoggedText(text);
  // Held across the file write too, so that concurrent callers' lines reach the list and the file
  // in the same order.
  std::lock_guard<std::mutex> g(Lock);
  List.insert(List.begin(), line);
  ValidateList();
  BaseLog::AppendToRollingLog(LogFileName_, line, kErrorsLogMaxSize);
}

std::vector<std::string> TMyExceptionLog::Lines() const {
  // The list is copied under the lock, so the caller can read its copy while other threads add
  // lines.
  std::lock_guard<std::mutex> g(Lock);
  return List;
}

TMyExceptionLog& MyExceptionLog() {
  static TMyExceptionLog log(plat::programFolder() + "Errors.log");
  return log;
}

// Building the text, creating the log and writing it can all throw. Everything is caught here
// because an exception leaving a noexcept function would terminate the process.
void LogError(std::string_view Source, std::string_view Message) noexcept {
  try {
    MyExceptionLog().AddMessage("(" + std::string(Source) + ") " + std::string(Message));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Errors.log not written: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Errors.log not written\n");
  }
}

// Busy with source "queue" and message "full" is logged as "(busy: queue) full". The try covers
// building the arguments, as LogError itself lets nothing out.
void LogFailure(ErrorKind Kind, std::string_view Source, std::string_view Message) noexcept {
  try {
    // The steps come first on the line; a step that carries a whole request
    // must not push the failure's own message past the line's limit.
    LogError(std::string(ErrorKindName(Kind)) + ": " + BaseLog::LoggedText(Source, kFailureStepsMaxText), Message);
  } catch (...) {
    std::fprintf(stderr, "Errors.log not written\n");
  }
}

void LogFailure(std::string_view Source, const std::exception& failure) noexcept {
  try {
    // Kept in a named string because the string_view passed on below points into it.
    const std::string sources = FailureSources(failure);
    LogFailure(KindOf(failure), sources.empty() ? Source : std::string_view(sources), failure.what());
  } catch (...) {
    std::fprintf(stderr, "Errors.log not written\n");
  }
}

TMyException::TMyException(std::string_view Source, std::string_view Message)
    : std::runtime_error(std::string(Message)), kind_(causeKind()), source_(Source) {}

// Only Database overrides the given kind: BadInput raised while a database error is handled
// becomes Database, but raised while a file error is handled it stays BadInput.
TMyException::TMyException(ErrorKind Kind, std::string_view Source, std::string_view Message)
    : std::runtime_error(std::string(Message)),
      kind_(causeKind() == ErrorKind::Database ? ErrorKind::Database : Kind),
      source_(Source) {}

} // namespace Q12_NS
