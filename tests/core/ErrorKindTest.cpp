/*
 * Checks how a failure is sorted into an ErrorKind, and that the kind, message and source trail
 * survive the steps it passes through. Each test throws from a small function, mostly inside one
 * or more GuardStep calls, and looks at what comes out, through raisedBy or directly with KindOf
 * and FailureText. A database failure is the strongest case: it stays Database whatever wraps it,
 * and its raw text is replaced before the client sees it. The last test fixes the names that the
 * kinds have in the log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/unitMyException.h"
#include "platform/FileIO.h"
#include "platform/db/Db.h"
#include "tests/support/Raised.h"

using namespace q12;
using testsupport::raisedBy;

namespace {

// Shared by the tests below. Its own Failure::Busy is not ErrorKind::Busy: the kind expected for
// it is Database, and Busy only decides the wording for the client.
const plat::db::Error kLocked("lock conflict on no wait transaction\\nconcurrent transaction number is 77",
                              "/srv/DB/Q12.fdb", 335544345, plat::db::Failure::Busy);

// Where each kind comes from, and that a step's wrapping keeps it.
TEST(ErrorKinds, AFailureKeepsItsKindThroughTheStepsThatWrapIt) {
  // A case holds a name for the trace, a function that throws, and the kind expected both bare and
  // wrapped.
  struct Case {
    const char* what;
    std::function<void()> raise;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"a Firebird error", [] { throw kLocked; }, ErrorKind::Database},
      {"a folder that cannot be listed",
       [] {
         // A standard library exception, so its kind has to be found from its type alone.
         throw std::filesystem::filesystem_error("cannot list", "/srv/DATA",
                                                 std::make_error_code(std::errc::permission_denied));
       },
       ErrorKind::Storage},
      {"a file that cannot be written", [] { throw plat::FileError("Cannot create file \"/srv/x\""); },
       ErrorKind::Storage},
      {"a refused input", [] { throw TMyException(ErrorKind::BadInput, "SetDiagnosys", "bad"); }, ErrorKind::BadInput},
      {"a look-up", [] { throw TMyException(ErrorKind::NotFound, "GetDiagnosys", "Исследование № 5 не найдено"); },
       ErrorKind::NotFound},
      {"the engine", [] { throw TMyException(ErrorKind::Engine, "ProcessingJSON", "no result"); }, ErrorKind::Engine},
      {"no room", [] { throw TMyException(ErrorKind::Busy, "fileLock", "time-out"); }, ErrorKind::Busy},
      {"a Firebird error carried by another",
       [] {
         try {
           throw kLocked;
         } catch (const std::exception& e) {
           // The outer exception is a plain runtime_error, which alone would be Internal; Database
           // can only be found by looking into the nested one.
           std::throw_with_nested(std::runtime_error(std::string(e.what()) + " 150323120000"));
         }
       },
       ErrorKind::Database},
      {"anything else", [] { throw std::runtime_error("odd"); }, ErrorKind::Internal},
      {"a step's own failure", [] { throw TMyException("step", "odd"); }, ErrorKind::Internal},
      // A database failure stays one, whatever kind a wrapper names.
      {"a Firebird error under a named kind",
       [] {
         try {
           throw kLocked;
         } catch (const std::exception& e) {
           // The new exception names NotFound and is thrown while the Firebird error is being
           // handled; Database still wins.
           throw TMyException(ErrorKind::NotFound, "look-up", e.what());
         }
       },
       ErrorKind::Database},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Raised once without any step to get the reference message, then again inside two steps.
    const testsupport::Raised bare = raisedBy(c.raise);
    EXPECT_EQ(bare.kind, c.kind) << testsupport::kindName(bare.kind);
    const testsupport::Raised wrapped = raisedBy([&] { GuardStep("outer", [&] { GuardStep("inner", c.raise); }); });
    EXPECT_EQ(wrapped.kind, c.kind) << testsupport::kindName(wrapped.kind);
    EXPECT_EQ(wrapped.message, bare.message);
    // The trail runs from the outermost step inwards. Only the 13 characters of "outer > inner"
    // are compared, because a failure may add a source of its own after them.
    EXPECT_EQ(wrapped.sources.substr(0, 13), "outer > inner");
  }
}

// A step that names a kind gives it to the failures that have none of
// their own.
TEST(ErrorKinds, AStepOfAKindGivesItToFailuresWithoutOne) {
  const auto kindIn = [](const std::function<void()>& raise) {
    return raisedBy([&] { GuardStep(ErrorKind::BadInput, "TPatientInfo.Create inherited ", raise); }).kind;
  };
  // invalid_argument has no kind of its own and takes the step's BadInput; the three below it
  // bring one and keep it.
  EXPECT_EQ(kindIn([] { throw std::invalid_argument("STROK: 'twelve'"); }), ErrorKind::BadInput);
  EXPECT_EQ(kindIn([] { throw plat::FileError("Cannot open file"); }), ErrorKind::Storage);
  EXPECT_EQ(kindIn([] { throw kLocked; }), ErrorKind::Database);
  EXPECT_EQ(kindIn([] { throw TMyException(ErrorKind::NotFound, "x", "y"); }), ErrorKind::NotFound);
}

// The client is told the message, but a database failure's text is told
// in the system's words, wherever it stands in the message.
TEST(ErrorKinds, TheClientsTextFollowsTheKind) {
  // The wording for a database failure that is busy, as kLocked is.
  const std::string own = "Данные заняты другим запросом, повторите запрос позже";
  try {
    GuardStep("ProcRequest", [] {
      try {
        throw kLocked;
      } catch (const std::exception& e) {
        // The Firebird text is put at the front of a longer message, so only that part may be
        // replaced: " Request <r/>" has to come through unchanged.
        throw TMyException("ProcRequest ", std::string(e.what()) + " Request <r/>");
      }
    });
  } catch (const std::exception& e) {
    EXPECT_EQ(KindOf(e), ErrorKind::Database);
    EXPECT_EQ(FailureText(e), own + " Request <r/>");
  }
  // Outside the database the message goes out as written, and the source "x" is not part of it.
  EXPECT_EQ(FailureText(TMyException(ErrorKind::NotFound, "x", "Исследование № 1 не найдено")),
            "Исследование № 1 не найдено");
  EXPECT_EQ(FailureText(std::runtime_error("odd")), "odd");
}

TEST(ErrorKinds, EachKindHasItsNameInTheLog) {
  // A changed name fails here, so anything that searches the log for these words has to change
  // with it.
  const std::vector<std::pair<ErrorKind, std::string>> names = {
      {ErrorKind::BadInput, "bad input"}, {ErrorKind::NotFound, "not found"}, {ErrorKind::Database, "database"},
      {ErrorKind::Storage, "storage"},    {ErrorKind::Engine, "engine"},      {ErrorKind::Busy, "busy"},
      {ErrorKind::Internal, "internal"},
  };
  for (const auto& [kind, name] : names) EXPECT_EQ(ErrorKindName(kind), name);
}

} // namespace
