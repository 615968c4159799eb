// The TCP transport on real sockets of 127.0.0.1: the frame rules, broken
// and oversized frames, and many clients at once handed to one main thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "platform/FileIO.h"
#include "platform/Json.h"
#include "platform/MainThread.h"
#include "platform/Path.h"
#include "service/frontend/RequestDispatcher.h"
#include "service/frontend/unitTCPServer.h"
#include "tests/frontend/ErrorLog.h"
#include "tests/frontend/Requests.h"
#include "tests/frontend/Sockets.h"
#include "tests/support/TestSupport.h"

namespace {

using frontendtest::Client;
using frontendtest::le32;
namespace fs = std::filesystem;

// A listener on a free port whose requests run through the given executor
// (by default answered with "echo:" + the request); the error log goes
// into a temporary program folder.
class Transport : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  std::unique_ptr<q12::TTCPServer> server;
  int port = 0;

  void SetUp() override { plat::setProgramFolder(dir.path().string() + "/"); }
  void TearDown() override {
    server.reset();
    plat::setProgramFolder("");
  }
  // The frames hold at most `memory` bytes (by default the cost of four
  // frames of the limit), a frame waits at most `wait` for its room (by
  // default not at all) and a frame holding room stalls at most `stalled`.
  void start(
      q12::RequestExecutor execute = [](const std::string& r) { return "echo:" + r; }, std::size_t maxFrame = 1 << 20,
      std::size_t memory = 0, std::chrono::milliseconds wait = std::chrono::milliseconds(0),
      std::chrono::milliseconds stalled = q12::kStalledFrame) {
    if (memory == 0) memory = 4 * q12::kFrameCost * maxFrame;
    for (int attempt = 0; attempt < 20 && !server; ++attempt) {
      port = frontendtest::freePort();
      auto s = std::make_unique<q12::TTCPServer>(port, "127.0.0.1", maxFrame, memory, wait, execute, stalled);
      try {
        s->Start();
        server = std::move(s);
      } catch (const std::exception&) {
      }
    }
    ASSERT_TRUE(server && server->Active());
  }
  std::string errorLog() { return frontendtest::errorLog(); }
  // Until the server's connection threads have read every byte that was
  // sent.
  void settle() {
    ASSERT_TRUE(frontendtest::awaitServerReadAllSent(port)) << "the server has not read what was sent within a minute";
  }
};

TEST_F(Transport, ZeroLengthFramesAreAnsweredWithFourZeroBytesAndTheConnectionStays) {
  start();
  Client c(port);
  c.send(le32(0) + le32(0) + le32(0));
  std::string got;
  ASSERT_TRUE(c.receive(got, 12));
  EXPECT_EQ(got, std::string(12, '\0'));
  EXPECT_EQ(c.request("{}"), "echo:{}");
}

TEST_F(Transport, EmptyReplyIsACountOfZero) {
  start([](const std::string&) { return std::string(); });
  Client c(port);
  c.send(le32(2) + "{}");
  std::string got;
  ASSERT_TRUE(c.receive(got, 4));
  EXPECT_EQ(got, std::string(4, '\0'));
}

TEST_F(Transport, NegativeLengthClosesWithoutReply) {
  start();
  for (const std::int32_t n : {-1, INT32_MIN}) {
    Client c(port);
    EXPECT_EQ(c.request("a"), "echo:a");
    c.send(le32(n));
    EXPECT_TRUE(c.closedByServer()) << n;
  }
}

TEST_F(Transport, FrameAboveTheLimitClosesTheConnectionAndTheServerServesOn) {
  start(q12::RequestExecutor([](const std::string& r) { return "echo:" + r; }), 1000);
  {
    Client c(port);
    EXPECT_EQ(c.request(std::string(1000, 'x')), "echo:" + std::string(1000, 'x'));  // the limit itself is read
    c.send(le32(1001));
    EXPECT_TRUE(c.closedByServer());
  }
  {
    Client c(port);
    c.send(le32(INT32_MAX));  // 2 GiB announced: refused before anything is allocated
    EXPECT_TRUE(c.closedByServer());
  }
  EXPECT_NE(errorLog().find("TCPServerSessionError:"), std::string::npos);
  EXPECT_NE(errorLog().find("larger than the limit of 1000 bytes"), std::string::npos);
  Client again(port);
  EXPECT_EQ(again.request("ok"), "echo:ok");
}

TEST_F(Transport, TruncatedFramesEndOnlyTheirConnection) {
  start();
  const std::vector<std::string> cut = {std::string("\x05\x00", 2), le32(10) + "abc", le32(3)};
  for (const std::string& bytes : cut) {
    Client c(port);
    c.send(bytes);
    c.shutdownWrite();
    EXPECT_TRUE(c.closedByServer());
  }
  EXPECT_NE(errorLog().find("Connection closed by the peer"), std::string::npos);
  Client again(port);
  EXPECT_EQ(again.request("still here"), "echo:still here");
}

// A peer that closes its connection between frames ends it normally: a
// line in Operations.log, none in the error log (which keeps only its last
// 500 lines for real errors).
TEST_F(Transport, APeersCloseBetweenFramesIsLoggedAsAnOperationNotAnError) {
  start();
  const std::size_t errorsBefore = q12::MyExceptionLog().Lines().size();
  for (int i = 0; i < 3; ++i) {
    Client c(port);
    EXPECT_EQ(c.request("bye"), "echo:bye");
  }
  const fs::path log = dir.path() / "Operations.log";
  std::size_t closes = 0;
  for (int wait = 0; wait < 500 && closes < 3; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    closes = 0;
    if (fs::exists(log))
      for (const std::string& line : plat::loadLines(log))
        closes += line.ends_with(": TCPServerSession, Connection closed by the peer");
  }
  EXPECT_EQ(closes, 3u);
  EXPECT_EQ(q12::MyExceptionLog().Lines().size(), errorsBefore) << errorLog().substr(0, 300);
}

// Connections that announce large frames and send nothing of them hold no
// memory for them: a frame's buffer grows with the bytes that come.
TEST_F(Transport, AnnouncedFramesReserveNoMemoryBeforeTheirBytesCome) {
  constexpr std::size_t kFrame = 64u << 20;
  constexpr int kConnections = 16;  // 1 GiB if each announced frame were allocated
  start(q12::RequestExecutor([](const std::string& r) { return "got " + std::to_string(r.size()); }), kFrame);
  const auto resident = [] {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, pages = 0;
    statm >> size >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  };
  {
    Client warm(port);  // the first connection's own allocations
    EXPECT_EQ(warm.request("x"), "got 1");
  }
  const std::size_t before = resident();
  std::vector<std::unique_ptr<Client>> held;
  for (int k = 0; k < kConnections; ++k) {
    held.push_back(std::make_unique<Client>(port));
    held.back()->send(le32(static_cast<std::int32_t>(kFrame)) + "abc");
  }
  Client other(port);  // the server serves on meanwhile
  EXPECT_EQ(other.request("ping"), "got 4");
  settle();  // the connection threads have read what came
  EXPECT_LT(resident(), before + (64u << 20)) << "grew by " << (resident() - before) / 1048576 << " MiB";
  // A frame whose bytes do come is read whole.
  const std::string payload(3u << 20, 'p');
  held.front()->send(payload.substr(3) + std::string(kFrame - payload.size(), 'q'));
  EXPECT_EQ(held.front()->reply(), "got " + std::to_string(kFrame));
}

// Frames above the first block of 16 KiB, whose room the budget can refuse.
constexpr std::size_t kBudgetFrame = 64u << 10;
// The room a frame holds for its first block.
constexpr std::size_t kFirstBlockRoom = q12::kFrameCost * (16u << 10);

// Whether the condition comes true within a minute: what the server's
// threads do in their own time is awaited, never timed.
template <class F>
bool eventually(F&& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool isBusyReply(const std::string& reply) { return frontendtest::failureText(reply).rfind("Сервер занят", 0) == 0; }

// The echo of a frame of one letter; the start of anything else, for the
// failure's message.
::testing::AssertionResult echoes(const std::string& reply, char letter, std::size_t size) {
  if (reply == "echo:" + std::string(size, letter)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not the echo of " << size << " x " << letter << ": " << reply.substr(0, 120);
}

std::string frameHeader(std::size_t n) { return le32(static_cast<std::int32_t>(n)); }

// The transport with an echo and its budget in view.
class Budget : public Transport {
protected:
  void startEcho(std::size_t maxFrame, std::size_t memory, std::chrono::milliseconds wait,
                 std::chrono::milliseconds stalled = q12::kStalledFrame) {
    start(q12::RequestExecutor([](const std::string& r) { return "echo:" + r; }), maxFrame, memory, wait, stalled);
  }
  const q12::TFrameBudget& budget() const { return server->Budget(); }
  // A connection whose frame of `size` bytes of the letter holds its room,
  // all of it sent but the last byte.
  std::unique_ptr<Client> holding(char c, std::size_t size = kBudgetFrame) {
    const std::size_t before = budget().large();
    auto client = std::make_unique<Client>(port);
    client->send(frameHeader(size) + std::string(size - 1, c));
    EXPECT_TRUE(eventually([&] { return budget().large() == before + 1; })) << c << " got no room";
    return client;
  }
  // Sends the last byte of a holding frame: its echo comes.
  static ::testing::AssertionResult completes(Client& client, char c, std::size_t size = kBudgetFrame) {
    client.send(std::string(1, c));
    return echoes(client.reply(), c, size);
  }
};

constexpr std::chrono::milliseconds kNoWait{0};
constexpr std::chrono::minutes kLongWait{10};

// The frames of all connections together hold at most the memory given:
// with four frames of the limit holding all of it, a fifth finds no room;
// with no wait it is read to its end, dropped and answered with the failure
// reply at once, its connection stays usable, and the four others are
// served.
TEST_F(Budget, FramesOfAllConnectionsShareABoundedBudget) {
  startEcho(kBudgetFrame, 4 * q12::kFrameCost * kBudgetFrame, kNoWait);
  std::vector<std::unique_ptr<Client>> clients;
  for (char c : {'a', 'b', 'c', 'd'}) clients.push_back(holding(c));
  Client fifth(port);
  const std::size_t errorsBefore = frontendtest::errorLines();
  const std::string busy = fifth.request(std::string(kBudgetFrame, 'e'));
  EXPECT_TRUE(isBusyReply(busy));
  EXPECT_EQ(plat::parseJson(busy)["Exception"]["Code"].get<std::string>(), "-1");
  // One line, tagged with the kind, tells the operator why.
  EXPECT_EQ(frontendtest::errorLines(), errorsBefore + 1);
  EXPECT_TRUE(frontendtest::newestError().starts_with("(busy: TCPServerSessionError:) a request frame of "))
      << frontendtest::newestError();
  EXPECT_NE(errorLog().find("bytes was dropped"), std::string::npos);
  for (std::size_t k = 0; k < clients.size(); ++k) EXPECT_TRUE(completes(*clients[k], static_cast<char>('a' + k)));
  // The refused connection reads on, and all the room is free again.
  EXPECT_TRUE(echoes(fifth.request(std::string(kBudgetFrame, 'l')), 'l', kBudgetFrame));
  EXPECT_EQ(budget().held(), 0u);
}

// A frame that finds no room waits its turn for it instead of being told
// the server is busy: of eight frames sent at once where two fit, every
// one is served and none dropped.
TEST_F(Budget, FramesThatFindNoRoomWaitTheirTurn) {
  startEcho(kBudgetFrame, 2 * q12::kFrameCost * kBudgetFrame, kLongWait);
  const std::string errorsBefore = errorLog();
  std::atomic<int> served{0};
  std::vector<std::thread> senders;
  for (int k = 0; k < 8; ++k)
    senders.emplace_back([&, k] {
      Client c(port);
      const char letter = static_cast<char>('a' + k);
      const std::string reply = c.request(std::string(kBudgetFrame, letter));
      if (echoes(reply, letter, kBudgetFrame)) ++served;
      else ADD_FAILURE() << reply.substr(0, 200);
    });
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(served, 8);
  EXPECT_EQ(budget().refused(), 0u);
  EXPECT_EQ(errorLog(), errorsBefore);  // none dropped
  EXPECT_EQ(budget().held(), 0u);
}

// Frames wait in the order they came, holding no more than their first
// block meanwhile (their peers' further bytes stay unread), while light
// requests are answered at once; the room a served frame gives back goes
// to the first in turn.
TEST_F(Budget, FramesWaitForRoomFirstComeFirstServed) {
  startEcho(kBudgetFrame, 2 * q12::kFrameCost * kBudgetFrame, kLongWait);
  auto a = holding('a');
  auto b = holding('b');
  Client c(port);
  c.send(frameHeader(kBudgetFrame) + std::string(kBudgetFrame, 'c'));  // whole
  ASSERT_TRUE(eventually([&] { return budget().waiting() == 1; }));
  Client d(port);
  d.send(frameHeader(kBudgetFrame) + std::string(kBudgetFrame - 1, 'd'));  // but for its last byte
  ASSERT_TRUE(eventually([&] { return budget().waiting() == 2; }));
  EXPECT_EQ(budget().held(), 2 * q12::kFrameCost * kBudgetFrame + 2 * kFirstBlockRoom);
  Client light(port);
  EXPECT_EQ(light.request("ping"), "echo:ping");
  EXPECT_TRUE(completes(*a, 'a'));
  // c came first: it is served (were d given the room, c would wait for d's
  // last byte, which comes only after c's reply).
  EXPECT_TRUE(echoes(c.reply(), 'c', kBudgetFrame));
  ASSERT_TRUE(eventually([&] { return budget().waiting() == 0 && budget().large() == 2; }))
      << budget().waiting() << " " << budget().large() << " " << budget().held() << " " << budget().refused();
  EXPECT_TRUE(completes(d, 'd'));
  EXPECT_TRUE(completes(*b, 'b'));
  EXPECT_EQ(budget().refused(), 0u);
}

// The wait is bounded: a frame that gets no room within it is refused,
// while the frame that holds the room is served once it comes whole.
TEST_F(Budget, AFrameWaitsForRoomAtMostTheWait) {
  startEcho(kBudgetFrame, q12::kFrameCost * kBudgetFrame, std::chrono::milliseconds(200));
  auto a = holding('a');
  Client b(port);
  EXPECT_TRUE(isBusyReply(b.request(std::string(kBudgetFrame, 'b'))));
  EXPECT_EQ(budget().refused(), 1u);
  EXPECT_TRUE(completes(*a, 'a'));
  EXPECT_TRUE(echoes(b.request(std::string(kBudgetFrame, 'c')), 'c', kBudgetFrame));
}

// A frame that holds room and whose next bytes stop coming ends its
// connection once they have not come for the stall limit (an error-log
// line), and its room goes to the frame that waits for it. A connection may
// stay silent between frames, and within a frame's first block (it holds
// no room beyond it), as long as it likes.
TEST_F(Budget, AFrameHoldingRoomWhoseBytesStopEndsItsConnection) {
  startEcho(kBudgetFrame, q12::kFrameCost * kBudgetFrame, kLongWait, std::chrono::milliseconds(300));
  Client between(port);
  EXPECT_EQ(between.request("x"), "echo:x");
  Client withinFirstBlock(port);
  withinFirstBlock.send(frameHeader(kBudgetFrame) + "abc");
  auto stalled = holding('s');
  Client waiter(port);
  waiter.send(frameHeader(kBudgetFrame) + std::string(kBudgetFrame, 'w'));
  EXPECT_TRUE(stalled->closedByServer());
  EXPECT_TRUE(echoes(waiter.reply(), 'w', kBudgetFrame));
  EXPECT_NE(errorLog().find("did not come for"), std::string::npos);
  // Both were silent for longer than the stall limit.
  withinFirstBlock.send(std::string(kBudgetFrame - 3, 'i'));
  EXPECT_EQ(withinFirstBlock.reply(), "echo:abc" + std::string(kBudgetFrame - 3, 'i'));
  EXPECT_EQ(between.request("y"), "echo:y");
  EXPECT_EQ(budget().held(), 0u);
}

// Stopping the server ends the waits for room with the connections: the
// frames that hold the room end with theirs, and those that wait get it
// and find their connections closed.
TEST_F(Budget, StopEndsTheWaitsForRoom) {
  startEcho(kBudgetFrame, q12::kFrameCost * kBudgetFrame, std::chrono::hours(1));
  auto a = holding('a');
  Client waiter(port);
  waiter.send(frameHeader(kBudgetFrame) + std::string(kBudgetFrame, 'w'));
  ASSERT_TRUE(eventually([&] { return budget().waiting() == 1; }));
  server->Stop();  // an hour, were the wait not ended
  EXPECT_TRUE(waiter.closedByServer());
  EXPECT_TRUE(a->closedByServer());
}

// The room goes back as soon as it is not needed, and light requests never
// wait for it: with the budget held by large frames, a frame within the
// first block is served; a frame whose request has run holds nothing while
// its peer is slow to read the reply; a refused frame holds nothing while
// it is read to its end.
TEST_F(Budget, TheBudgetIsHeldOnlyWhileAFrameNeedsIt) {
  // A request that begins with "big" gets more than the socket buffers take.
  start(q12::RequestExecutor(
            [](const std::string& r) { return r.rfind("big", 0) == 0 ? std::string(32u << 20, 'r') : "echo:" + r; }),
        kBudgetFrame, 4 * q12::kFrameCost * kBudgetFrame, kNoWait);
  {
    // Four frames of the limit hold all the room.
    std::vector<std::unique_ptr<Client>> holders;
    for (char c : {'a', 'b', 'c', 'd'}) holders.push_back(holding(c));
    Client light(port);
    EXPECT_EQ(light.request("ping"), "echo:ping");
    const std::string block(16u << 10, 's');
    EXPECT_TRUE(echoes(light.request(block), 's', block.size()));
    EXPECT_TRUE(isBusyReply(light.request(block + "s")));
    for (std::size_t k = 0; k < holders.size(); ++k) EXPECT_TRUE(completes(*holders[k], static_cast<char>('a' + k)));
  }
  {
    // Four requests whose replies their peers do not read.
    std::vector<std::unique_ptr<Client>> slowReaders;
    for (int k = 0; k < 4; ++k) {
      slowReaders.push_back(std::make_unique<Client>(port));
      slowReaders.back()->send(frameHeader(kBudgetFrame) + "big" + std::string(kBudgetFrame - 3, 'x'));
    }
    std::string header;
    for (const auto& r : slowReaders) ASSERT_TRUE(r->receive(header, 4));  // their requests have run
    Client other(port);
    EXPECT_TRUE(echoes(other.request(std::string(kBudgetFrame, 'o')), 'o', kBudgetFrame));
  }
  {
    // a to d hold all the room; e, refused once past its first block, holds
    // nothing while the rest of its frame comes: the room d gives back is
    // enough for g.
    auto a = holding('a');
    auto b = holding('b');
    auto c = holding('c');
    auto d = holding('d');
    const std::size_t refusedBefore = budget().refused();
    Client e(port);
    e.send(frameHeader(kBudgetFrame) + std::string(20u << 10, 'e'));
    ASSERT_TRUE(eventually([&] { return budget().refused() == refusedBefore + 1; }));
    EXPECT_TRUE(completes(*d, 'd'));
    Client g(port);
    EXPECT_TRUE(echoes(g.request(std::string(kBudgetFrame, 'g')), 'g', kBudgetFrame));
    e.send(std::string(kBudgetFrame - (20u << 10), 'e'));
    EXPECT_TRUE(isBusyReply(e.reply()));
    for (const auto& [client, letter] : {std::pair{a.get(), 'a'}, std::pair{b.get(), 'b'}, std::pair{c.get(), 'c'}})
      EXPECT_TRUE(completes(*client, letter));
  }
}

// A frame holds what reading its request costs, not only its bytes: of
// three frames whose bytes together fit the memory twice over, the third
// finds no room, as reading their requests would need more than there is.
TEST_F(Budget, AFrameHoldsWhatReadingItsRequestCosts) {
  startEcho(kBudgetFrame, 2 * q12::kFrameCost * kBudgetFrame, kNoWait);
  auto a = holding('a');
  auto b = holding('b');
  Client c(port);
  EXPECT_TRUE(isBusyReply(c.request(std::string(kBudgetFrame, 'c'))));
  EXPECT_TRUE(completes(*a, 'a'));
  EXPECT_TRUE(completes(*b, 'b'));
}

// A frame whose cost passes the whole budget is read when it comes alone
// (the frame limit says what a frame may be), not beside another large
// frame.
TEST_F(Budget, AFrameThatCostsMoreThanTheBudgetIsReadWhenItComesAlone) {
  startEcho(4 * kBudgetFrame, q12::kFrameCost * kBudgetFrame, kNoWait);
  Client alone(port);
  EXPECT_TRUE(echoes(alone.request(std::string(4 * kBudgetFrame, 'a')), 'a', 4 * kBudgetFrame));
  auto holder = holding('h', kBudgetFrame / 2);
  EXPECT_TRUE(isBusyReply(alone.request(std::string(4 * kBudgetFrame, 'b'))));
  EXPECT_TRUE(completes(*holder, 'h', kBudgetFrame / 2));
  EXPECT_TRUE(echoes(alone.request(std::string(4 * kBudgetFrame, 'c')), 'c', 4 * kBudgetFrame));
}

// Once its request is read, a frame holds only its bytes (what its
// arguments hold at most) while the request waits for the main thread: a
// second frame is read meanwhile, which the first one's whole cost would
// have left no room for.
TEST_F(Budget, AReadRequestHoldsOnlyItsBytesWhileItWaitsForTheMainThread) {
  constexpr std::size_t kFrame = 256u << 10;
  plat::MainThreadExecutor mainLoop;
  start(q12::OnMainThread(mainLoop), kFrame, q12::kFrameCost * kFrame + kFrame + (64u << 10), kNoWait);
  // A request of the frame's size whose call fails (no back-end form here).
  const auto request = [&](char fill) {
    const std::string head = "{\"Type\": \"GetPatientInfo\", \"MeasurementID\": 1, \"pad\": \"";
    return head + std::string(kFrame - head.size() - 2, fill) + "\"}";
  };
  std::binary_semaphore busy(0), release(0);
  std::thread work([&] {
    mainLoop.call([&] {
      busy.release();
      (void)release.try_acquire_for(std::chrono::seconds(60));
    });
  });
  std::thread clients([&] {
    busy.acquire();
    Client a(port), b(port);
    a.send(le32(static_cast<std::int32_t>(kFrame)) + request('a'));
    // a is read and waits for the main thread, holding its bytes.
    EXPECT_TRUE(eventually([&] { return budget().large() == 1 && budget().held() == kFrame; }));
    b.send(le32(static_cast<std::int32_t>(kFrame)) + request('b'));
    EXPECT_TRUE(eventually([&] { return budget().large() == 2 || budget().refused() > 0; }));
    release.release();
    for (Client* c : {&a, &b}) {
      const std::string reply = c->reply();
      EXPECT_FALSE(isBusyReply(reply)) << reply.substr(0, 200);
      EXPECT_FALSE(frontendtest::failureText(reply).empty()) << reply.substr(0, 200);
    }
    work.join();
    mainLoop.quit();
  });
  mainLoop.run();
  clients.join();
}

// After a burst of large frames the memory they left free goes back to the
// system: the server's resident memory comes back near where it was.
TEST_F(Transport, MemoryGoesBackOnceABurstOfLargeFramesIsOver) {
  constexpr std::size_t kFrame = 6u << 20;
  constexpr int kConnections = 12;
  start(q12::RequestExecutor([](const std::string& r) { return "got " + std::to_string(r.size()); }), kFrame,
        kConnections * q12::kFrameCost * kFrame);
  const auto resident = [] {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, pages = 0;
    statm >> size >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  };
  const std::string payload(kFrame, 'p');
  const std::string frame = le32(static_cast<std::int32_t>(kFrame)) + payload;
  const auto burst = [&] {
    std::vector<std::thread> senders;
    for (int k = 0; k < kConnections; ++k)
      senders.emplace_back([&] {
        Client c(port);
        c.send(frame);
        EXPECT_EQ(c.reply(), "got " + std::to_string(kFrame));
      });
    for (std::thread& t : senders) t.join();
  };
  burst();  // the connections' threads and the allocator's arenas exist from here on
  const std::size_t before = resident();
  for (int round = 0; round < 3; ++round) burst();  // the last frame's room goes back before its reply
#if !Q12_ASAN
  EXPECT_LT(resident(), before + (24u << 20)) << "kept " << (resident() - before) / 1048576 << " MiB";
#else
  // The bursts run under the sanitizers too; but their allocator keeps
  // freed blocks in its quarantine (256 MiB) instead of giving them back, so
  // what stays resident says nothing of what the server gave back.
  static_cast<void>(before);
#endif
}

// The server's executor reads each request on its connection's thread: a
// request that does not read, or names no operation, is answered without
// the main thread; calls of the handler run there, but "Check", which
// needs no back-end state.
TEST_F(Transport, RequestsAreReadOffTheMainThread) {
  plat::MainThreadExecutor mainLoop;
  start(q12::OnMainThread(mainLoop));
  std::thread clients([&] {
    Client c(port);
    EXPECT_TRUE(frontendtest::failureText(c.request("not json")).starts_with("not a JSON text"));
    EXPECT_TRUE(frontendtest::failureText(c.request("{\"Type\": \"Check\"}")).starts_with("the request has no"));
    EXPECT_EQ(c.request("{\"Type\": \"NoSuchOperation\"}"), "");
    EXPECT_EQ(c.request("{\"Type\": \"Check\", \"Code\": 41}"), "{\"Result\": \"41\"}");
    EXPECT_EQ(mainLoop.tasksRun(), 0u);
    // A handler's call without a back-end form: its failure, from the main thread.
    EXPECT_FALSE(frontendtest::failureText(c.request("{\"Type\": \"GetPatientInfo\", \"MeasurementID\": 1}")).empty());
    EXPECT_EQ(mainLoop.tasksRun(), 1u);
    mainLoop.quit();
  });
  mainLoop.run();
  clients.join();
}

// "Check" is answered while the main thread runs a long request (a
// registration, a heavy document): it is not queued behind it, and the
// other codes of "Check" answer there too.
TEST_F(Transport, CheckIsAnsweredWhileTheMainThreadIsBusy) {
  plat::MainThreadExecutor mainLoop;
  start(q12::OnMainThread(mainLoop));
  std::atomic<bool> released{false};
  std::binary_semaphore busy(0), release(0);
  std::thread work([&] {
    mainLoop.call([&] {
      busy.release();
      // Held until the checks are answered (or, should they wait for this
      // task, for a while; they then come after the release).
      (void)release.try_acquire_for(std::chrono::seconds(10));
      released = true;
    });
  });
  std::thread clients([&] {
    busy.acquire();
    Client c(port);
    EXPECT_EQ(c.request("{\"Type\": \"Check\", \"Code\": 41}"), "{\"Result\": \"41\"}");
    EXPECT_FALSE(released) << "answered only after the main thread's task";
    for (const int code : {1, 2}) {
      const std::string reply = c.request("{\"Type\": \"Check\", \"Code\": " + std::to_string(code) + "}");
      EXPECT_TRUE(reply.starts_with("{\"Result\": \"")) << reply;
      EXPECT_FALSE(released) << code;
    }
    release.release();
    work.join();
    mainLoop.quit();
  });
  mainLoop.run();
  clients.join();
}

TEST_F(Transport, PayloadInSeveralSegmentsAndBackToBackRequests) {
  start();
  Client c(port);
  const std::string payload(70000, 'p');
  const std::string frame = le32(static_cast<std::int32_t>(payload.size())) + payload;
  for (std::size_t at = 0; at < frame.size(); at += 7001) {
    c.send(frame.substr(at, 7001));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(c.reply(), "echo:" + payload);
  c.send(le32(2) + "r1" + le32(2) + "r2" + le32(0) + le32(2) + "r3");
  EXPECT_EQ(c.reply(), "echo:r1");
  EXPECT_EQ(c.reply(), "echo:r2");
  EXPECT_EQ(c.reply(), "");
  EXPECT_EQ(c.reply(), "echo:r3");
}

// 64 clients at once, every request run by the dispatcher on the one main
// thread of an executor: every reply is the client's own, none is lost, and
// no two requests ever run at the same time.
TEST_F(Transport, ConcurrentClientsAreServedOneRequestAtATimeOnTheMainThread) {
  plat::MainThreadExecutor mainLoop;
  std::atomic<int> inside{0}, overlaps{0};
  std::atomic<long> onOtherThread{0};
  start([&](const std::string& request) {
    std::string reply;
    mainLoop.call([&] {
      if (++inside > 1) ++overlaps;
      if (!mainLoop.onMainThread()) ++onOtherThread;
      reply = q12::ProcessRequest(request);
      --inside;
    });
    return reply;
  });
  constexpr int kClients = 64, kRequests = 1000;
  std::atomic<int> wrong{0}, done{0};
  std::vector<std::thread> clients;
  for (int k = 0; k < kClients; ++k)
    clients.emplace_back([&, k] {
      Client c(port);
      for (int i = 0; i < kRequests; ++i) {
        const int code = 1000 + k * kRequests + i;  // "Check" with an unknown code answers the code
        if (c.request("{\"Type\": \"Check\", \"Code\": " + std::to_string(code) + "}") !=
            "{\"Result\": \"" + std::to_string(code) + "\"}")
          ++wrong;
      }
      if (++done == kClients) mainLoop.quit();
    });
  mainLoop.run();
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(onOtherThread, 0);
  EXPECT_EQ(mainLoop.tasksRun(), static_cast<unsigned long long>(kClients * kRequests));
}

TEST_F(Transport, StopClosesOpenConnections) {
  start();
  Client c(port);
  EXPECT_EQ(c.request("x"), "echo:x");
  server->Stop();
  EXPECT_TRUE(c.closedByServer());
  EXPECT_THROW(Client{port}, std::runtime_error);
}

// An IPv4 address of this machine other than the loopback one; empty when
// there is none.
std::string outsideAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return "";
  std::string found;
  for (const ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text))
      found = text;
  }
  ::freeifaddrs(list);
  return found;
}

bool canConnect(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return connected;
}

// The program's listener takes its address and frame limit from
// QXWServer.ini: only 127.0.0.1 and 256 MiB when the file says nothing.
TEST_F(Transport, TheProgramsListenerTakesItsAddressAndFrameLimitFromTheSettings) {
  const std::filesystem::path program = dir.path() / "Server/Velunor/Bin/1";
  std::filesystem::create_directories(program);
  plat::setProgramFolder(program.string() + "/");
  const std::string outside = outsideAddress();
  struct Case {
    std::string ini;
    bool reachableFromOutside;
    std::int32_t refusedLength;
  };
  const std::vector<Case> cases = {
      {"[Default]\r\nQXWDatabase=DB\r\n", false, 256 * 1024 * 1024 + 1},
      {"[Instance]\r\nListenAddress=0.0.0.0\r\nMaxFrameSize=1000\r\n", true, 1001},
  };
  for (const Case& c : cases) {
    testsupport::writeFile(dir.path() / "CFG/QXWServer.ini", c.ini);
    const int free = frontendtest::freePort();
    q12::InitializeServer(free).Start();
    {
      Client client(free);
      client.send(le32(c.refusedLength));
      EXPECT_TRUE(client.closedByServer()) << c.ini;
    }
    if (!outside.empty()) {
      EXPECT_EQ(canConnect(outside, free), c.reachableFromOutside) << outside << " " << c.ini;
    }
    q12::unitTCPServer::DataServer.reset();
  }
  if (outside.empty()) std::cout << "no address besides the loopback one: reachability not checked\n";
}

// The memory the frames may hold and how long a frame waits for its room
// come from QXWServer.ini: with RequestMemory of 300,000 bytes a frame of
// 50,000 bytes beside another finds no room, as reading both would cost
// more; with RequestWait=0 it is refused at once, by default it waits for
// the other to be served.
TEST_F(Budget, TheProgramsRequestMemoryAndWaitComeFromTheSettings) {
  const std::filesystem::path program = dir.path() / "Server/Velunor/Bin/1";
  std::filesystem::create_directories(program);
  plat::setProgramFolder(program.string() + "/");
  // "Check" needs no main loop: its reply comes from the connection's thread.
  const std::string head = "{\"Type\": \"Check\", \"Code\": 5, \"pad\": \"";
  const std::string check = head + std::string(50000 - head.size() - 2, 'x') + "\"}";
  for (const bool waits : {false, true}) {
    testsupport::writeFile(dir.path() / "CFG/QXWServer.ini",
                           std::string("[Instance]\r\nRequestMemory=300000\r\n") + (waits ? "" : "RequestWait=0\r\n"));
    const int free = frontendtest::freePort();
    q12::InitializeServer(free).Start();
    const q12::TFrameBudget& budget = q12::unitTCPServer::DataServer->Budget();
    {
      Client holder(free), other(free);
      holder.send(le32(50000) + check.substr(0, 49999));
      ASSERT_TRUE(eventually([&] { return budget.large() == 1; }));
      if (waits) {
        other.send(le32(50000) + check);
        ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
      } else {
        EXPECT_TRUE(isBusyReply(other.request(check)));
      }
      holder.send(check.substr(49999));
      EXPECT_EQ(holder.reply(), "{\"Result\": \"5\"}");
      EXPECT_EQ(waits ? other.reply() : other.request(check), "{\"Result\": \"5\"}");
    }
    q12::unitTCPServer::DataServer.reset();
  }
}

// A connection the process has no thread for (out of memory or threads)
// is closed and the server serves on; the process does not end. The
// child of the death test gets an address-space limit that leaves no room
// for another thread's stack.
TEST_F(Transport, AConnectionWithoutAThreadIsClosedAndTheServerServesOn) {
#if Q12_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory does not bear an address-space limit";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto refuseOneConnection = [this] {
    start();
    bool ok = false;
    try {
      Client warm(port);  // the acceptor's first allocations come before the limit
      ok = warm.request("a") == "echo:a";
      pthread_attr_t attr;
      std::size_t stack = 0;
      pthread_getattr_default_np(&attr);
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
      std::ifstream statm("/proc/self/statm");
      std::size_t pages = 0;
      statm >> pages;
      const rlimit tight{pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + stack / 2, RLIM_INFINITY};
      ok = ok && ::setrlimit(RLIMIT_AS, &tight) == 0;
      {
        Client refused(port);
        ok = ok && refused.closedByServer();
      }
      const rlimit loose{RLIM_INFINITY, RLIM_INFINITY};
      ::setrlimit(RLIMIT_AS, &loose);
      Client again(port);
      ok = ok && again.request("b") == "echo:b";
    } catch (const std::exception&) {
      ok = false;
    }
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(refuseOneConnection(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(InstanceNumber, IsTheProgramFolderNameReadAsAnInteger) {
  const std::map<std::string, int> cases = {{"/opt/q/Server/a/b/7/", 7},
                                            {"/opt/q/Server/a/b/7", 7},
                                            {"/opt/q/Server/a/b/Server/", 1},
                                            {"/opt/q/Server/a/b/12x/", 1},
                                            {"/opt/q/Server/a/b/-3/", -3},
                                            {"/opt/q/Server/a/b/99999999999/", 1},
                                            {"/", 1}};
  for (const auto& [folder, n] : cases) EXPECT_EQ(q12::unitTCPServer::InstanceNumber(folder), n) << folder;
}

TEST(GenerateGUID, IsBracedUpperCaseAndNewEachTime) {
  const std::string a = q12::GenerateGUID(), b = q12::GenerateGUID();
  ASSERT_EQ(a.size(), 38u);
  EXPECT_NE(a, b);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = a[i];
    if (i == 0) EXPECT_EQ(c, '{');
    else if (i == 37) EXPECT_EQ(c, '}');
    else if (i == 9 || i == 14 || i == 19 || i == 24) EXPECT_EQ(c, '-');
    else EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << a;
  }
}

} // namespace
