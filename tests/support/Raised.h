// What a call raised, as the tests read a failure of the system: its kind,
// the sources of the steps it passed through (outermost first, " > "
// between) and its message.
#pragma once
#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "core/unitMyException.h"

namespace testsupport {

struct Raised {
  Q12_NS::ErrorKind kind = Q12_NS::ErrorKind::Internal;
  std::string sources;
  std::string message;
  bool raised = false;
};

template <class F>
Raised raisedBy(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return {Q12_NS::KindOf(e), Q12_NS::FailureSources(e), e.what(), true};
  }
  ADD_FAILURE() << "the call raised nothing";
  return {};
}

inline std::string kindName(Q12_NS::ErrorKind kind) { return std::string(Q12_NS::ErrorKindName(kind)); }

} // namespace testsupport
