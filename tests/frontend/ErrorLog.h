// The process's error log is made once, in the program folder of its first
// use: the tests' environment makes it in a folder of its own that lives as
// long as the test program, and the tests read its lines from memory.
#pragma once
#include <string>

#include "core/unitMyException.h"

namespace frontendtest {

// Every line of the error log, newest first, joined by line feeds.
inline std::string errorLog() {
  std::string all;
  for (const std::string& line : q12::MyExceptionLog().Lines()) all += line + "\n";
  return all;
}

} // namespace frontendtest
