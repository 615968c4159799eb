// The whole analysis state as text, item by item (the state dump's JSON of
// every registered item), for tests that compare the state of two runs.
#pragma once
#include <map>
#include <string>

#include "engine/state/StateDump.h"

namespace testsupport {

inline std::map<std::string, std::string> StateSnapshot() {
  std::map<std::string, std::string> s;
  for (const q12e::StateEntry& e : q12e::StateEntries()) {
    std::string text;
    q12e::JsonOut o(text);
    e.write(o, e.object);
    s[e.name] = text;
  }
  return s;
}

} // namespace testsupport
