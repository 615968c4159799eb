// The call frame: every processing call starts from a clean engine, with
// nothing of an earlier request left in the conclusion collector.
#include <gtest/gtest.h>

#include "core/ConclLogger.h"
#include "engine/interface/CallFrame.h"
#include "tools/support/EngineRequests.h"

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
  const std::string reply = ProcessListRequest(listRequest(
      {item(ecgEdf(12, 500, 2), "01.04.2021 10:00:00", 1), item(ecgEdf(12, 500, 2), "03.04.2021 10:20:30", 2)}));
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply.front(), '{') << reply;
  EXPECT_EQ(reply.find("ЧУЖ"), std::string::npos) << reply;
}
