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
#include <thread>
#include <vector>

#include "platform/FileIO.h"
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
  void start(
      q12::RequestExecutor execute = [](const std::string& r) { return "echo:" + r; }, std::size_t maxFrame = 1 << 20) {
    for (int attempt = 0; attempt < 20 && !server; ++attempt) {
      port = frontendtest::freePort();
      auto s = std::make_unique<q12::TTCPServer>(port, "127.0.0.1", maxFrame, execute);
      try {
        s->Start();
        server = std::move(s);
      } catch (const std::exception&) {
      }
    }
    ASSERT_TRUE(server && server->Active());
  }
  std::string errorLog() { return frontendtest::errorLog(); }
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
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the connection threads have read what came
  EXPECT_LT(resident(), before + (64u << 20)) << "grew by " << (resident() - before) / 1048576 << " MiB";
  // A frame whose bytes do come is read whole.
  const std::string payload(3u << 20, 'p');
  held.front()->send(payload.substr(3) + std::string(kFrame - payload.size(), 'q'));
  EXPECT_EQ(held.front()->reply(), "got " + std::to_string(kFrame));
}

// Frames above the first block of 16 KiB, whose room the budget can refuse.
constexpr std::size_t kBudgetFrame = 64u << 10;

// Time for the server's connection threads to read what was sent.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

bool isBusyReply(const std::string& reply) { return frontendtest::failureText(reply).rfind("Сервер занят", 0) == 0; }

// The echo of a frame of one letter; the start of anything else, for the
// failure's message.
::testing::AssertionResult echoes(const std::string& reply, char letter, std::size_t size) {
  if (reply == "echo:" + std::string(size, letter)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not the echo of " << size << " x " << letter << ": " << reply.substr(0, 120);
}

// The frames of all connections together hold at most four frame limits:
// of five frames of the limit that arrive at once, one finds no room; it is
// read to its end, dropped and answered with the failure reply, its
// connection stays usable, and the four others are served.
TEST_F(Transport, FramesOfAllConnectionsShareABoundedBudget) {
  start(q12::RequestExecutor([](const std::string& r) { return "echo:" + r; }), kBudgetFrame);
  std::vector<std::unique_ptr<Client>> clients;
  for (int k = 0; k < 5; ++k) {  // each holds its frame but for the last byte
    clients.push_back(std::make_unique<Client>(port));
    clients.back()->send(le32(static_cast<std::int32_t>(kBudgetFrame)) +
                         std::string(kBudgetFrame - 1, static_cast<char>('a' + k)));
  }
  settle();
  int served = 0;
  std::vector<std::size_t> refused;
  for (std::size_t k = 0; k < clients.size(); ++k) {
    const std::string frame(kBudgetFrame, static_cast<char>('a' + k));
    clients[k]->send(frame.substr(kBudgetFrame - 1));
    const std::string reply = clients[k]->reply();
    if (echoes(reply, frame[0], kBudgetFrame)) {
      ++served;
    } else {
      EXPECT_TRUE(isBusyReply(reply)) << reply.substr(0, 200);
      refused.push_back(k);
    }
  }
  EXPECT_EQ(served, 4);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(errorLog().find("bytes was dropped"), std::string::npos);
  // The refused connection reads on, and all the room is free again.
  EXPECT_TRUE(echoes(clients[refused[0]]->request(std::string(kBudgetFrame, 'l')), 'l', kBudgetFrame));
}

// The room goes back as soon as it is not needed, and light requests never
// wait for it: with the budget held by large frames, a frame within the
// first block is served; a frame whose request has run holds nothing while
// its peer is slow to read the reply; a refused frame holds nothing while
// it is read to its end.
TEST_F(Transport, TheBudgetIsHeldOnlyWhileAFrameNeedsIt) {
  // A request that begins with "big" gets more than the socket buffers take.
  start(q12::RequestExecutor(
            [](const std::string& r) { return r.rfind("big", 0) == 0 ? std::string(32u << 20, 'r') : "echo:" + r; }),
        kBudgetFrame);
  const auto frameHeader = [](std::size_t n) { return le32(static_cast<std::int32_t>(n)); };
  const auto almostWhole = [&](char c) {
    auto client = std::make_unique<Client>(port);
    client->send(frameHeader(kBudgetFrame) + std::string(kBudgetFrame - 1, c));
    settle();
    return client;
  };
  {
    // Four frames of the limit hold all the room.
    std::vector<std::unique_ptr<Client>> holders;
    for (char c : {'a', 'b', 'c', 'd'}) holders.push_back(almostWhole(c));
    Client light(port);
    EXPECT_EQ(light.request("ping"), "echo:ping");
    const std::string block(16u << 10, 's');
    EXPECT_TRUE(echoes(light.request(block), 's', block.size()));
    EXPECT_TRUE(isBusyReply(light.request(block + "s")));
    for (std::size_t k = 0; k < holders.size(); ++k) {
      const char c = static_cast<char>('a' + k);
      holders[k]->send(std::string(1, c));
      EXPECT_TRUE(echoes(holders[k]->reply(), c, kBudgetFrame));
    }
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
    // e and g hold half a frame each, a, b and f whole ones: all the room.
    // e's next half finds none and is refused; the room e held serves g.
    auto a = almostWhole('a');
    auto b = almostWhole('b');
    Client e(port);
    e.send(frameHeader(kBudgetFrame) + std::string(20u << 10, 'e'));
    settle();
    auto f = almostWhole('f');
    Client g(port);
    g.send(frameHeader(kBudgetFrame) + std::string(20u << 10, 'g'));
    settle();
    e.send(std::string(20u << 10, 'e'));
    settle();
    g.send(std::string(kBudgetFrame - (20u << 10), 'g'));
    EXPECT_TRUE(echoes(g.reply(), 'g', kBudgetFrame));
    e.send(std::string(kBudgetFrame - (40u << 10), 'e'));
    EXPECT_TRUE(isBusyReply(e.reply()));
    for (const auto& [client, c] : {std::pair{a.get(), 'a'}, std::pair{b.get(), 'b'}, std::pair{f.get(), 'f'}}) {
      client->send(std::string(1, c));
      EXPECT_TRUE(echoes(client->reply(), c, kBudgetFrame));
    }
  }
}

// The server's executor reads each request on its connection's thread: a
// request that does not read, or names no operation, is answered without
// the main thread; only calls of the handler run there.
TEST_F(Transport, RequestsAreReadOffTheMainThread) {
  plat::MainThreadExecutor mainLoop;
  start(q12::OnMainThread(mainLoop));
  std::thread clients([&] {
    Client c(port);
    EXPECT_TRUE(frontendtest::failureText(c.request("not json")).starts_with("not a JSON text"));
    EXPECT_TRUE(frontendtest::failureText(c.request("{\"Type\": \"Check\"}")).starts_with("the request has no"));
    EXPECT_EQ(c.request("{\"Type\": \"NoSuchOperation\"}"), "");
    EXPECT_EQ(mainLoop.tasksRun(), 0u);
    EXPECT_EQ(c.request("{\"Type\": \"Check\", \"Code\": 41}"), "{\"Result\": \"41\"}");
    EXPECT_EQ(mainLoop.tasksRun(), 1u);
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
