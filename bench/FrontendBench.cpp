// The server's TCP front end under load, in process: the listener on
// 127.0.0.1, one thread per connection, every request run by the dispatcher
// on one main thread. K clients send R requests each, one at a time per
// connection; the counters give the requests per second and the p50 and
// p99 latency of one request as a client sees it.
//   light: "Check" with a code the handler does not know (the request read
//   on the connection's thread, the hand-over to the main thread and back).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/MainThread.h"
#include "service/frontend/RequestDispatcher.h"
#include "service/frontend/unitTCPServer.h"

namespace {

using Clock = std::chrono::steady_clock;

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

void readAll(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::recv(fd, p, n, 0);
    if (k <= 0) throw std::runtime_error("closed");
    p += k;
    n -= static_cast<std::size_t>(k);
  }
}

std::string frame(const std::string& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                     static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)} +
         payload;
}

// The server with its main thread, for the whole benchmark program.
struct Server {
  plat::MainThreadExecutor* loop = nullptr;
  std::thread mainThread;
  std::unique_ptr<q12::TTCPServer> tcp;
  int port = 0;

  Server() {
    std::mutex m;
    std::condition_variable ready;
    mainThread = std::thread([&] {
      plat::MainThreadExecutor executor;
      {
        std::lock_guard<std::mutex> g(m);
        loop = &executor;
      }
      ready.notify_one();
      executor.run();
    });
    std::unique_lock<std::mutex> g(m);
    ready.wait(g, [&] { return loop != nullptr; });
    for (port = 39001; port < 39100 && !tcp; ++port) {
      auto s = std::make_unique<q12::TTCPServer>(port, "127.0.0.1", 1 << 20, 64u << 20, std::chrono::seconds(60),
                                                 q12::OnMainThread(*loop));
      try {
        s->Start();
        tcp = std::move(s);
      } catch (const std::exception&) {
      }
    }
    --port;
  }
  ~Server() {
    tcp.reset();
    loop->quit();
    mainThread.join();
  }
};

// Made and ended by main, around the benchmarks: its connection threads log
// to the process's error log, which must outlive them.
Server* theServer = nullptr;
Server& server() { return *theServer; }

void BM_Requests(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int perClient = static_cast<int>(state.range(1));
  const std::string request = frame("{\"Type\": \"Check\", \"Code\": 7}");
  std::vector<double> latencies;
  double seconds = 0;
  for (auto _ : state) {
    std::vector<std::vector<double>> each(static_cast<std::size_t>(clients));
    std::atomic<int> wrong{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int k = 0; k < clients; ++k)
      threads.emplace_back([&, k] {
        const int fd = connectTo(server().port);
        std::vector<double>& mine = each[static_cast<std::size_t>(k)];
        mine.reserve(static_cast<std::size_t>(perClient));
        char d[4];
        std::string reply;
        for (int i = 0; i < perClient; ++i) {
          const auto t0 = Clock::now();
          ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
          readAll(fd, d, 4);
          reply.resize(static_cast<unsigned char>(d[0]) | (static_cast<unsigned char>(d[1]) << 8));
          readAll(fd, reply.data(), reply.size());
          mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
          if (reply != "{\"Result\": \"7\"}") ++wrong;
        }
        ::close(fd);
      });
    for (std::thread& t : threads) t.join();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& v : each) latencies.insert(latencies.end(), v.begin(), v.end());
    if (wrong > 0) state.SkipWithError("a reply was wrong");
  }
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))];
  };
  state.counters["req_per_s"] = static_cast<double>(latencies.size()) / seconds;
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}
BENCHMARK(BM_Requests)->Args({1, 5000})->Args({64, 1000})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Server s;
  theServer = &s;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
