#include "core/unitMyException.h"

#include <cstdio>
#include <system_error>

#include "core/BaseLog.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/Path.h"

namespace Q12_NS {

TMyExceptionLog::TMyExceptionLog(std::filesystem::path logFileName) : LogFileName_(std::move(logFileName)) {}

void TMyExceptionLog::ValidateList() {
  while (List.size() > static_cast<std::size_t>(LogMaxSize_)) List.pop_back();
}

void TMyExceptionLog::AddMessage(std::string_view text) {
  const std::string line = plat::formatDateTime("DD/MM/YYYY HH:NN:SS", plat::now()) + ": " + BaseLog::LoggedText(text);
  std::lock_guard<std::mutex> g(Lock);
  List.insert(List.begin(), line);
  ValidateList();
  BaseLog::AppendToRollingLog(LogFileName_, line, kErrorsLogMaxSize);
}

std::vector<std::string> TMyExceptionLog::Lines() const {
  std::lock_guard<std::mutex> g(Lock);
  return List;
}

TMyExceptionLog& MyExceptionLog() {
  static TMyExceptionLog log(plat::programFolder() + "Errors.log");
  return log;
}

void LogError(std::string_view Source, std::string_view Message) noexcept {
  try {
    MyExceptionLog().AddMessage("(" + std::string(Source) + ") " + std::string(Message));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Errors.log not written: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Errors.log not written\n");
  }
}

TMyException::TMyException(std::string_view Source, std::string_view Message)
    : std::runtime_error(std::string(Message)) {
  LogError(Source, Message);
}

} // namespace Q12_NS
