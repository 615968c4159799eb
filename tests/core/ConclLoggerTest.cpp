// The conclusion text collector. Written against Q12_NS so that the engine
// build's tests (tests/core_engine) run the same cases on their own build.
#include "core/ConclLogger.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

#include "platform/Checked.h"

namespace {

using namespace Q12_NS;
using Lines = TConclLogger::Lines;

// Checks a collector that keeps a separate list of lines for each channel behind static calls.
// Because that state is shared by the whole process, the fixture destroys the instance before and
// after each test. The tests write through the static calls and read the result back here, where
// GetStrings copies a channel into a fresh list. The last entry of a list is the line still open
// for Add.
Lines linesOf(int ch) {
  Lines l;
  TConclLogger::GetStrings(ch, &l);
  return l;
}

class ConclLoggerTest : public ::testing::Test {
protected:
  void SetUp() override { TConclLogger::Destroy(); }
  void TearDown() override { TConclLogger::Destroy(); }
};

// AddLN closes the line it writes to, so a following Add begins the next one. Three AddLN calls
// therefore give four entries, the last being the empty open line.
TEST_F(ConclLoggerTest, AddJoinsAndAddLNStartsANewLine) {
  TConclLogger::Create();
  TConclLogger::Add(ONEECG, "abc");
  TConclLogger::Add(ONEECG, "def");
  EXPECT_EQ(linesOf(ONEECG), (Lines{"abcdef"}));

  TConclLogger::Start(ONEECG);
  TConclLogger::AddLN(ONEECG, "abc");
  TConclLogger::Add(ONEECG, "def");
  EXPECT_EQ(linesOf(ONEECG), (Lines{"abc", "def"}));

  TConclLogger::Clear(ONEECG);
  TConclLogger::AddLN(ONEECG, "Ритм синусовый");
  TConclLogger::AddLN(ONEECG, "");
  TConclLogger::AddLN(ONEECG, "x");
  EXPECT_EQ(linesOf(ONEECG), (Lines{"Ритм синусовый", "", "x", ""}));
}

// The marker behaves like an empty AddLN followed by an AddLN of "1" or "0". After "a" the open
// line is already empty, so closing it leaves a blank entry before the marker.
TEST_F(ConclLoggerTest, BoldAndUnboldLeaveTheirMarkerOnALineOfItsOwn) {
  TConclLogger::Bold(ONEECG);
  EXPECT_EQ(linesOf(ONEECG), (Lines{"", "1", ""}));
  TConclLogger::Add(ONEECG, "Синусовая тахикардия");
  TConclLogger::Unbold(ONEECG);
  EXPECT_EQ(linesOf(ONEECG), (Lines{"", "1", "Синусовая тахикардия", "0", ""}));
  TConclLogger::Clear(TAKTECG);
  TConclLogger::AddLN(TAKTECG, "a");
  TConclLogger::Bold(TAKTECG);
  EXPECT_EQ(linesOf(TAKTECG), (Lines{"a", "", "1", ""}));
}

// Finish neither fails on a folder that does not exist nor empties the channel; Start does empty
// it, and only the one it is given.
TEST_F(ConclLoggerTest, ChannelsAreIndependentAndFinishKeepsThem) {
  TConclLogger::AddLN(ONEECG, "zero");
  TConclLogger::AddLN(DINECG, "one");
  TConclLogger::Add(TAKTECG, "two");
  TConclLogger::Finish(ONEECG, "");
  TConclLogger::Finish(DINECG, "/nonexistent/folder");
  TConclLogger::Finish(TAKTECG);
  EXPECT_EQ(linesOf(ONEECG), (Lines{"zero", ""}));
  EXPECT_EQ(linesOf(DINECG), (Lines{"one", ""}));
  EXPECT_EQ(linesOf(TAKTECG), (Lines{"two"}));
  TConclLogger::Start(DINECG);
  EXPECT_TRUE(linesOf(DINECG).empty());
  EXPECT_EQ(linesOf(ONEECG).size(), 2u);
  EXPECT_EQ(CFTCount, 3);
}

// Reading does not consume the lines, and an empty channel empties the target instead of leaving
// its old content.
TEST_F(ConclLoggerTest, GetStringsReplacesTheTargetAndIgnoresANullTarget) {
  TConclLogger::AddLN(ONEECG, "a");
  TConclLogger::GetStrings(ONEECG, nullptr);
  Lines target{"old", "lines"};
  TConclLogger::GetStrings(ONEECG, &target);
  EXPECT_EQ(target, (Lines{"a", ""}));
  TConclLogger::GetStrings(DINECG, &target);
  EXPECT_TRUE(target.empty());
  EXPECT_EQ(linesOf(ONEECG), (Lines{"a", ""}));
}

TEST_F(ConclLoggerTest, OneInstanceUntilDestroyedThenAFreshOne) {
  TConclLogger* a = TConclLogger::Create();
  EXPECT_EQ(TConclLogger::Create(), a);
  TConclLogger::AddLN(ONEECG, "a");
  TConclLogger::Add(DINECG, "b");
  TConclLogger::Add(TAKTECG, "c");
  TConclLogger::Destroy();
  TConclLogger::Create();
  for (int ch = 0; ch < CFTCount; ++ch) EXPECT_TRUE(linesOf(ch).empty()) << ch;
  TConclLogger::Destroy();
  TConclLogger::Destroy();  // destroying twice is harmless
  // An operation without an instance makes one.
  TConclLogger::Add(TAKTECG, "x");
  EXPECT_EQ(linesOf(TAKTECG), (Lines{"x"}));
}

// Channel 3 is the first past the valid 0 to 2. An exception of another type would escape the
// lambda and fail the test.
TEST_F(ConclLoggerTest, ChannelOutsideTheRangeFailsAndChangesNothing) {
  TConclLogger::AddLN(ONEECG, "kept");
  Lines target{"t"};
  for (int ch : {-1, 3, 100}) {
    const auto check = [&](auto&& op) {
      try {
        op();
        ADD_FAILURE() << "channel " << ch << " accepted";
      } catch (const std::out_of_range& e) {
        // The server build raises the argument-out-of-range error, the
        // engine build its range error.
        EXPECT_EQ(dynamic_cast<const plat::RangeError*>(&e) != nullptr, Q12_ENGINE == 1) << typeid(e).name();
      }
    };
    check([&] { TConclLogger::Add(ch, "x"); });
    check([&] { TConclLogger::AddLN(ch, "x"); });
    check([&] { TConclLogger::Bold(ch); });
    check([&] { TConclLogger::Unbold(ch); });
    check([&] { TConclLogger::Start(ch); });
    check([&] { TConclLogger::Clear(ch); });
    check([&] { TConclLogger::Finish(ch, ""); });
    check([&] { TConclLogger::GetStrings(ch, &target); });
  }
  // GetStrings has to check the channel before it clears the target, or this line would be lost.
  EXPECT_EQ(target, (Lines{"t"}));
  EXPECT_EQ(linesOf(ONEECG), (Lines{"kept", ""}));
  EXPECT_TRUE(linesOf(DINECG).empty());
  EXPECT_TRUE(linesOf(TAKTECG).empty());
}

} // namespace
