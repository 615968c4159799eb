// The process's error log is made once, in the program folder of its first
// use: the tests' environment makes it in a folder of its own that lives as
// long as the test program, and the tests read its lines from memory.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/unitMyException.h"

namespace frontendtest {

// Every line of the error log, newest first, joined by line feeds.
inline std::string errorLog() {
  std::string all;
  for (const std::string& line : q12::MyExceptionLog().Lines()) all += line + "\n";
  return all;
}

// The newest line of the error log without its time stamp ("" when there is none).
inline std::string newestError() {
  const std::vector<std::string> lines = q12::MyExceptionLog().Lines();
  constexpr std::size_t stamp = std::string_view("DD/MM/YYYY HH:NN:SS: ").size();
  return lines.empty() || lines.front().size() < stamp ? std::string() : lines.front().substr(stamp);
}

// The number of lines of the error log the process holds (at most 500).
inline std::size_t errorLines() { return q12::MyExceptionLog().Lines().size(); }

} // namespace frontendtest
