// The call frame: every processing call starts from a clean engine, with
// nothing of an earlier request left in the conclusion collector.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>

#include <functional>
#include <string>
#include <vector>

#include "core/ConclLogger.h"
#include "engine/interface/CallFrame.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EngineRequests.h"
#include "tools/support/RefTables.h"

using namespace q12e;
using enginetest::ecgEdf;
using enginetest::item;
using enginetest::listRequest;

TEST(CallFrame, AnEarlierRequestsConclusionLinesNeverReachTheNextPatient) {
  // What a failed call may leave behind in the channels it never released.
  for (int ch : {ONEECG, TAKTECG}) {
    ConclLogger::AddLN(ch, "1");
    ConclLogger::AddLN(ch, "ЧУЖОЙ ПАЦИЕНТ");
    ConclLogger::AddLN(ch, "9");
    ConclLogger::AddLN(ch, "ЧУЖАЯ РЕКОМЕНДАЦИЯ");
  }
  // The list export reads the reference tables of the host's current folder.
  testsupport::TempDir host;
  reftables::writeTables(reftables::madeUpTables(), host / "us");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(host.path());
  const std::string reply = ProcessListRequest(listRequest(
      {item(ecgEdf(12, 500, 2), "01.04.2021 10:00:00", 1), item(ecgEdf(12, 500, 2), "03.04.2021 10:20:30", 2)}));
  std::filesystem::current_path(before);
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply.front(), '{') << reply;
  EXPECT_EQ(reply.find("ЧУЖ"), std::string::npos) << reply;
}

namespace {

// Runs f on a thread of its own with a stack of `bytes` (a JVM thread or a
// worker thread of a host has far less stack than a program's main thread).
void onSmallStack(std::size_t bytes, const std::function<void()>& f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string nested(char open, char close, int depth) {
  return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

} // namespace

// An item is the text of an ECG item; a request that nests deeper than the
// bound, or whose item is an array or object, gets the failure reply, also
// on a thread with a small stack (the value is never written back as text).
TEST(CallFrame, ItemsThatAreNoTextsAndDeepNestingAreRefused) {
  const std::string good = item(ecgEdf(12, 500, 2));
  struct Case {
    const char* what;
    std::string request;
  } cases[] = {
      {"an item nested 20,000 deep", "{\"ItemsCount\":\"1\",\"Item0\":" + nested('[', ']', 20000) + "}"},
      {"an item nested 100,000 deep", "{\"ItemsCount\":\"1\",\"Item0\":" + nested('[', ']', 100000) + "}"},
      {"an item that is an object", "{\"ItemsCount\":1,\"Item0\":" + good + "}"},
      {"an item that is a number", "{\"ItemsCount\":1,\"Item0\":5}"},
      {"a request nested 65 deep", "{\"ItemsCount\":\"1\",\"Item0\":\"{}\",\"x\":" + nested('[', ']', 64) + "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reply;
    onSmallStack(256 * 1024, [&] { reply = ProcessListRequest(c.request); });
    EXPECT_EQ(reply, kListFailed);
    EXPECT_THROW(ListRequestItems(ParseListRequest(c.request)), std::exception);
  }
  // 64 levels are read.
  const std::string deepest = "{\"ItemsCount\":\"1\",\"Item0\":\"x\",\"x\":" + nested('[', ']', 63) + "}";
  EXPECT_EQ(ListRequestItems(ParseListRequest(deepest)), std::vector<std::string>{"x"});
}

// A request beyond the bounds of its size or its item count is refused with
// a failure reply that names the bound, before its items are decoded; the
// host sets the bounds in its environment.
TEST(CallFrame, RequestsBeyondTheirBoundsAreRefused) {
  const std::string one = item(ecgEdf(12, 500, 1), "01.04.2021 10:00:00", 1);
  const std::string three = listRequest({one, one, one});
  const RequestLimits tight{three.size() - 1, 2};
  try {
    ParseListRequest(three, tight);
    ADD_FAILURE() << "no error";
  } catch (const RequestLimitError& e) {
    EXPECT_NE(std::string(e.what()).find(std::to_string(three.size()) + " bytes"), std::string::npos) << e.what();
  }
  EXPECT_NO_THROW(ParseListRequest(three, {three.size(), 2}));
  EXPECT_THROW(ListRequestItems(ParseListRequest(three), tight), RequestLimitError);
  EXPECT_EQ(ListRequestItems(ParseListRequest(three), {three.size(), 3}).size(), 3u);
  // A count beyond the bound is refused before any item is looked for.
  EXPECT_THROW(ListRequestItems(nlohmann::json{{"ItemsCount", 1000000}}, tight), RequestLimitError);

  struct Case {
    const char* variable;
    std::string value;
    std::string reply;
  };
  const Case cases[] = {
      {kMaxItemsVariable, "2", "ERROR processing list ECG: the request has 3 items, more than the 2 allowed"},
      {kMaxRequestBytesVariable, std::to_string(three.size() - 1),
       "ERROR processing list ECG: the request of " + std::to_string(three.size()) + " bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    ASSERT_EQ(setenv(c.variable, c.value.c_str(), 1), 0);
    const std::string reply = ProcessListRequest(three);
    unsetenv(c.variable);
    EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << reply;
  }
  // Values that are no positive whole number keep the defaults.
  for (const char* v : {"0", "-3", "x", "12x", ""}) {
    ASSERT_EQ(setenv(kMaxItemsVariable, v, 1), 0);
    EXPECT_EQ(CurrentRequestLimits().maxItems, kDefaultMaxItems) << v;
    unsetenv(kMaxItemsVariable);
  }
}
