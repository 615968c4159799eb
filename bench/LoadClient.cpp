// A load client of a running server over its TCP protocol (plain sockets
// on 127.0.0.1), for speed and memory figures and for checking every reply
// under load:
//
//   load_client PORT check [options]        "Check" with a code of its own per request
//   load_client PORT patientinfo [options]  "GetPatientInfo" over studies of distinct patients
//   load_client PORT hold [options]         connections that announce a frame and send nothing
//   load_client PORT frames [options]       connections that each send one large real request
//   load_client PORT folders [options]      "ProcessMeasurementFolder" of given folders (or of a
//                                           long path that fails) from a few connections
//
// frames and folders run a probe beside: one more connection that sends
// "Check" every --probe-ms and times its replies, the latency a light
// request sees while the heavy ones run.
//
// options:
//   --clients K      connections at once (default 64)
//   --requests R     requests per connection, one at a time (default 1000)
//   --rounds N       repeat the whole run N times (default 1), figures per round
//   --studies N      patientinfo: this many patients, each with one study (default 200)
//   --capture FILE   patientinfo and check: every wrong reply, with its request, the
//                    expected reply and what came, one line each (JSON)
//   --announce B     hold: the frame length each connection announces (default 268435456)
//   --seconds S      hold: how long the connections stay (default 5)
//   --pid PID        hold, frames: the server's process, whose resident memory is reported
//   --frame B        frames: the size of each connection's request frame (default 52428800):
//                    "ProcessMeasurementFragment" with its samples as Base64
//   --after S        frames: the resident memory is read again S seconds after the last
//                    reply (default 5)
//   --folder PATH    folders: a folder to register (repeatable; the connections take them
//                    in turn)
//   --long-path B    folders: instead, a path of B bytes under --folder that names nothing
//                    (each request fails)
//   --seconds S      folders: send for S seconds (default: --requests per connection)
//   --probe-ms M     frames, folders: the probe's pause between its requests (default 10)
//   --probe-request J  frames, folders: the probe sends this request (JSON) instead of "Check";
//                    each of its replies must be the first one
//
// Every request is distinguishable: "Check" with a code the handler does not
// know answers that code; "GetPatientInfo" answers the names of the study's
// own patient and the study's TimeID. Each reply is compared byte for byte
// with the reply its own request must get (for GetPatientInfo: made from
// the names and times of the studies, which the run sets up itself through
// "CreatePatient" and "CheckCreateMeasurement", and checked by a first,
// single-client pass over them); a wrong
// reply is told apart as "another request's" (it is the reply of another
// request of the run), a failure reply (its text captured) or "none" (it
// matches no request). The figures are
// requests per second and the latency of one request as a client sees it
// (p50, p99, p99.9, max). Exit 1 when any reply was wrong or lost.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Base64.h"
#include "platform/DateTime.h"

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

struct Options {
  int port = 0;
  std::string mode;
  int clients = 64;
  int requests = 1000;
  int rounds = 1;
  int studies = 200;
  std::string capture;
  long long announce = 268435456;
  int seconds = 5;
  bool secondsGiven = false;
  int pid = 0;
  long long frame = 52428800;
  int after = 5;
  std::vector<std::string> folders;
  long long longPath = 0;
  int probeMs = 10;
  std::string probeRequest;
  bool requestsGiven = false;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "load_client: %s\nusage: load_client PORT check|patientinfo|hold|frames|folders [options]\n",
               why);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  if (argc < 3) usage("PORT and a mode are needed");
  Options o;
  o.port = std::atoi(argv[1]);
  o.mode = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) usage(("no value after " + a).c_str());
    const char* v = argv[++i];
    if (a == "--clients") o.clients = std::atoi(v);
    else if (a == "--requests") o.requests = std::atoi(v), o.requestsGiven = true;
    else if (a == "--rounds") o.rounds = std::atoi(v);
    else if (a == "--studies") o.studies = std::atoi(v);
    else if (a == "--capture") o.capture = v;
    else if (a == "--announce") o.announce = std::atoll(v);
    else if (a == "--seconds") o.seconds = std::atoi(v), o.secondsGiven = true;
    else if (a == "--pid") o.pid = std::atoi(v);
    else if (a == "--frame") o.frame = std::atoll(v);
    else if (a == "--after") o.after = std::atoi(v);
    else if (a == "--folder") o.folders.emplace_back(v);
    else if (a == "--long-path") o.longPath = std::atoll(v);
    else if (a == "--probe-ms") o.probeMs = std::atoi(v);
    else if (a == "--probe-request") o.probeRequest = v;
    else usage(("unknown option " + a).c_str());
  }
  if (o.port <= 0 || o.clients <= 0 || o.requests <= 0 || o.rounds <= 0 || o.studies <= 0) usage("bad numbers");
  return o;
}

std::string le32(std::uint32_t n) {
  return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                     static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
}

std::string b64(const std::string& text) {
  return plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
std::string unb64(const std::string& text) {
  const std::vector<std::uint8_t> bytes = plat::base64Decode(text);
  return std::string(bytes.begin(), bytes.end());
}

// The decoded "Text" of a failure reply; "" when the reply is none.
std::string failureText(const std::string& reply) {
  try {
    const json j = json::parse(reply);
    if (j.is_object() && j.contains("Exception")) return unb64(j["Exception"].at("Text").get<std::string>());
  } catch (const std::exception&) {
  }
  return "";
}

// One blocking connection to the server.
class Connection {
public:
  explicit Connection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      const std::string why = std::strerror(errno);
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("cannot connect: " + why);
    }
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval wait{120, 0};  // a server that never answers ends the run
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void send(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send: " + std::string(std::strerror(errno)));
      at += static_cast<std::size_t>(n);
    }
  }
  std::string reply() {
    std::string d = receive(4);
    const std::uint32_t n = static_cast<unsigned char>(d[0]) | (static_cast<unsigned char>(d[1]) << 8) |
                            (static_cast<unsigned char>(d[2]) << 16) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(d[3])) << 24);
    return receive(n);
  }
  std::string request(const std::string& payload) {
    send(le32(static_cast<std::uint32_t>(payload.size())) + payload);
    return reply();
  }

private:
  std::string receive(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t got = 0; got < n;) {
      const ssize_t k = ::recv(fd_, out.data() + got, n - got, 0);
      if (k == 0) throw std::runtime_error("the server closed the connection");
      if (k < 0) throw std::runtime_error("recv: " + std::string(std::strerror(errno)));
      got += static_cast<std::size_t>(k);
    }
    return out;
  }
  int fd_ = -1;
};

// The requests of one run: the payload of request i of client k and the
// reply it must get.
struct Workload {
  virtual ~Workload() = default;
  virtual std::string request(int client, int i) const = 0;
  virtual const std::string& expected(int client, int i) const = 0;
  // The request whose reply this is, or "" when none has it.
  virtual std::string whoseReply(const std::string& reply) const = 0;
};

// "Check" with a code of its own: the handler answers an unknown code with
// the code itself.
struct CheckWorkload : Workload {
  int perClient;
  mutable std::vector<std::string> replies;
  CheckWorkload(int clients, int requests) : perClient(requests) {
    replies.reserve(static_cast<std::size_t>(clients) * static_cast<std::size_t>(requests));
    for (int n = 0; n < clients * requests; ++n) replies.push_back("{\"Result\": \"" + std::to_string(code(n)) + "\"}");
  }
  static int code(int n) { return 1000 + n; }  // never 1 or 2, the codes with figures
  std::string request(int client, int i) const override {
    return "{\"Type\": \"Check\", \"Code\": " + std::to_string(code(client * perClient + i)) + "}";
  }
  const std::string& expected(int client, int i) const override {
    return replies[static_cast<std::size_t>(client * perClient + i)];
  }
  std::string whoseReply(const std::string& reply) const override {
    try {
      const json j = json::parse(reply);
      const int c = std::stoi(j.at("Result").get<std::string>());
      if (c >= code(0) && c < code(static_cast<int>(replies.size()))) return "Check code " + std::to_string(c);
    } catch (const std::exception&) {
    }
    return "";
  }
};

// "GetPatientInfo" over studies of distinct patients, set up through the
// protocol; the reply each study must get is made from what the set-up
// gave it (its patient's names, its TimeID), and a first pass on one
// connection must get exactly those replies.
struct PatientInfoWorkload : Workload {
  std::vector<std::int32_t> studies;
  std::vector<std::string> replies;  // by position in studies
  std::unordered_map<std::string, std::size_t> byReply;
  int perClient;

  PatientInfoWorkload(int port, int count, int requests) : perClient(requests) {
    Connection c(port);
    if (c.request("{\"Type\": \"Initialize\"}") != "") throw std::runtime_error("Initialize failed");
    for (int n = 0; n < count; ++n) {
      // A surname of its own per patient: capital letters only, as the
      // patient card keeps them.
      std::string surname = "НАГРУЗКИН";
      for (int k = n + 1; k > 0; k /= 26) surname += static_cast<char>('A' + k % 26);
      const std::string patient = "<R><NAME>" + surname +
                                  " Иван Петрович</NAME><BIRTHDATE>01.02.1960</BIRTHDATE>"
                                  "<GENDER>М</GENDER></R>";
      const std::string id = result(c.request("{\"Type\": \"CreatePatient\", \"str\": \"" + b64(patient) + "\"}"));
      // One study each, a minute apart from the others.
      const std::string time = std::to_string(45000.0 + n / 1440.0 + 0.5 / 86400.0);
      const std::string study =
          result(c.request("{\"Type\": \"CheckCreateMeasurement\", \"ObjectID\": " + unb64(id) +
                           ", \"MeasurementType\": 1, \"MeasurementTimeID\": " + time + ", \"MeasurementFormat\": 1}"));
      studies.push_back(std::stoi(study));
      // The patronymic carries the study's TimeID (ddmmyyhhnnss) after a comma.
      replies.push_back("{\"Fam\": \"" + b64(surname) + "\", \"Name\": \"" + b64("ИВАН") + "\", \"PName\": \"" +
                        b64("ПЕТРОВИЧ," + plat::formatDateTime("ddmmyyhhnnss", std::stod(time))) + "\"}");
      if (!byReply.emplace(replies.back(), studies.size() - 1).second)
        throw std::runtime_error("two studies answer alike: " + replies.back());
    }
    for (std::size_t i = 0; i < studies.size(); ++i) {
      const std::string r = c.request(payload(studies[i]));
      if (r != replies[i])
        throw std::runtime_error("set-up: GetPatientInfo of study " + std::to_string(studies[i]) + " answers " + r +
                                 " instead of " + replies[i]);
    }
  }
  // The "Result" of a reply (a failure raised).
  static std::string result(const std::string& reply) {
    const json j = json::parse(reply);
    if (!j.contains("Result")) throw std::runtime_error("set-up failed: " + reply);
    return j["Result"].get<std::string>();
  }
  static std::string payload(std::int32_t study) {
    return "{\"Type\": \"GetPatientInfo\", \"MeasurementID\": " + std::to_string(study) + "}";
  }
  std::size_t at(int client, int i) const { return static_cast<std::size_t>(client * perClient + i) % studies.size(); }
  std::string request(int client, int i) const override { return payload(studies[at(client, i)]); }
  const std::string& expected(int client, int i) const override { return replies[at(client, i)]; }
  std::string whoseReply(const std::string& reply) const override {
    const auto it = byReply.find(reply);
    return it == byReply.end() ? "" : "GetPatientInfo of study " + std::to_string(studies[it->second]);
  }
};

struct Figures {
  double seconds = 0;
  std::vector<double> latencies;  // microseconds
  long wrongOther = 0, failures = 0, wrongNone = 0, lost = 0;
};

double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
}

Figures runRound(const Options& o, const Workload& w, std::ofstream* capture, std::mutex& captureLock) {
  Figures f;
  std::vector<std::vector<double>> each(static_cast<std::size_t>(o.clients));
  std::atomic<long> other{0}, failures{0}, none{0}, lost{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  Clock::time_point start;
  for (int k = 0; k < o.clients; ++k)
    threads.emplace_back([&, k] {
      std::vector<double>& mine = each[static_cast<std::size_t>(k)];
      mine.reserve(static_cast<std::size_t>(o.requests));
      int i = 0;
      bool counted = false;
      try {
        Connection c(o.port);
        ++ready;
        counted = true;
        while (!go) std::this_thread::yield();
        for (; i < o.requests; ++i) {
          const std::string request = w.request(k, i);
          const auto t0 = Clock::now();
          const std::string got = c.request(request);
          mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
          const std::string& expected = w.expected(k, i);
          if (got == expected) continue;
          std::string whose = w.whoseReply(got);
          if (!whose.empty()) {
            ++other;
          } else if (const std::string text = failureText(got); !text.empty()) {
            ++failures;
            whose = "failure: " + text;
          } else {
            ++none;
          }
          if (capture) {
            // When and on which connection: wrong replies of a few whole
            // connections point at their client, wrong ones of all
            // connections in one stretch of time at the server.
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const json line = {{"client", k},          {"i", i},     {"ms", ms},      {"request", request},
                               {"expected", expected}, {"got", got}, {"whose", whose}};
            std::lock_guard<std::mutex> g(captureLock);
            *capture << line.dump() << "\n";
          }
        }
      } catch (const std::exception& e) {
        lost += o.requests - i;
        std::lock_guard<std::mutex> g(captureLock);
        std::fprintf(stderr, "client %d after %d requests: %s\n", k, i, e.what());
        if (!counted) ++ready;
      }
    });
  while (ready < o.clients) std::this_thread::yield();
  start = Clock::now();
  go = true;
  for (std::thread& t : threads) t.join();
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& v : each) f.latencies.insert(f.latencies.end(), v.begin(), v.end());
  std::sort(f.latencies.begin(), f.latencies.end());
  f.wrongOther = other;
  f.failures = failures;
  f.wrongNone = none;
  f.lost = lost;
  return f;
}

int runRequests(const Options& o) {
  std::unique_ptr<Workload> w;
  if (o.mode == "check") w = std::make_unique<CheckWorkload>(o.clients, o.requests);
  else w = std::make_unique<PatientInfoWorkload>(o.port, o.studies, o.requests);
  std::unique_ptr<std::ofstream> capture;
  if (!o.capture.empty()) capture = std::make_unique<std::ofstream>(o.capture, std::ios::trunc);
  std::mutex captureLock;
  long bad = 0;
  for (int round = 1; round <= o.rounds; ++round) {
    const Figures f = runRound(o, *w, capture.get(), captureLock);
    const auto n = static_cast<double>(f.latencies.size());
    std::printf(
        "%s round %d: %d clients x %d requests: %.0f requests/s, p50 %.3f ms, p99 %.3f ms, p99.9 %.3f ms, max %.3f "
        "ms; wrong: %ld another request's, %ld failure replies, %ld none; lost %ld\n",
        o.mode.c_str(), round, o.clients, o.requests, n / f.seconds, quantile(f.latencies, 0.50) / 1000,
        quantile(f.latencies, 0.99) / 1000, quantile(f.latencies, 0.999) / 1000,
        f.latencies.empty() ? 0 : f.latencies.back() / 1000, f.wrongOther, f.failures, f.wrongNone, f.lost);
    std::fflush(stdout);
    bad += f.wrongOther + f.failures + f.wrongNone + f.lost;
  }
  return bad == 0 ? 0 : 1;
}

long residentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Connections that announce a frame and send nothing of it; the server's
// memory while they wait, and whether it still answers another client.
int runHold(const Options& o) {
  const long before = o.pid ? residentKiB(o.pid) : -1;
  std::vector<std::unique_ptr<Connection>> held;
  for (int k = 0; k < o.clients; ++k) {
    try {
      held.push_back(std::make_unique<Connection>(o.port));
      held.back()->send(le32(static_cast<std::uint32_t>(o.announce)));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "connection %d: %s\n", k, e.what());
      break;
    }
  }
  long peak = before;
  const auto end = Clock::now() + std::chrono::seconds(o.seconds);
  while (Clock::now() < end) {
    if (o.pid) peak = std::max(peak, residentKiB(o.pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  bool answers = false;
  try {
    Connection c(o.port);
    answers = c.request("{\"Type\": \"Check\", \"Code\": 9}") == "{\"Result\": \"9\"}";
  } catch (const std::exception& e) {
    std::fprintf(stderr, "check: %s\n", e.what());
  }
  std::printf("hold: %zu connections announcing %lld bytes for %d s: server RSS %.1f MiB before, peak %.1f MiB; %s\n",
              held.size(), o.announce, o.seconds, before / 1024.0, peak / 1024.0,
              answers ? "still answers" : "DOES NOT ANSWER");
  return answers && static_cast<int>(held.size()) == o.clients ? 0 : 1;
}

// A light request beside heavy ones: "Check" (or the request given) every
// few milliseconds on a connection of its own, each reply checked and timed.
class Probe {
public:
  Probe(int port, int pauseMs, std::string request = "")
      : request_(std::move(request)), thread_([this, port, pauseMs] { run(port, pauseMs); }) {}
  ~Probe() { stop(); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // "probe: N Check replies, p50 .. ms, p99 .. ms, max .. ms, W wrong"
  std::string figures() const {
    std::vector<double> l = latencies_;
    std::sort(l.begin(), l.end());
    char text[200];
    std::snprintf(text, sizeof text, "probe: %zu %s replies, p50 %.3f ms, p99 %.3f ms, max %.3f ms, %ld wrong",
                  l.size(), request_.empty() ? "Check" : "probe request", quantile(l, 0.5) / 1000,
                  quantile(l, 0.99) / 1000, l.empty() ? 0 : l.back() / 1000, wrong_);
    return text;
  }
  long wrong() const { return wrong_; }

private:
  void run(int port, int pauseMs) {
    try {
      Connection c(port);
      std::string first;
      for (int code = 100000; !stop_; ++code) {
        const auto t0 = Clock::now();
        const std::string got =
            c.request(request_.empty() ? "{\"Type\": \"Check\", \"Code\": " + std::to_string(code) + "}" : request_);
        latencies_.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (!request_.empty() && first.empty()) first = got;
        if (request_.empty() ? got != "{\"Result\": \"" + std::to_string(code) + "\"}"
                             : got != first || !failureText(got).empty())
          ++wrong_;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "probe: %s\n", e.what());
      ++wrong_;
    }
  }
  std::string request_;
  std::atomic<bool> stop_{false};
  std::vector<double> latencies_;  // microseconds; read once the thread has ended
  long wrong_ = 0;
  std::thread thread_;
};

// The server's resident memory, read every 20 ms while it lives: its peak.
class MemoryWatch {
public:
  explicit MemoryWatch(int pid) : pid_(pid) {
    // The peak the kernel keeps (VmHWM) starts again from now.
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
    thread_ = std::thread([this] {
      while (!stop_) {
        peak_ = std::max(peak_.load(), residentKiB(pid_));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~MemoryWatch() {
    stop_ = true;
    thread_.join();
  }
  MemoryWatch(const MemoryWatch&) = delete;
  MemoryWatch& operator=(const MemoryWatch&) = delete;
  long peakKiB() const { return std::max(peak_.load(), highWaterKiB()); }

private:
  long highWaterKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
  }
  int pid_;
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

// How the replies of a run came out: by kind, with one example text each.
struct ReplyKinds {
  std::mutex m;
  std::map<std::string, long> counts;
  std::map<std::string, std::string> examples;
  void add(const std::string& kind, const std::string& example) {
    std::lock_guard<std::mutex> g(m);
    ++counts[kind];
    std::size_t cut = std::min<std::size_t>(example.size(), 160);
    while (cut < example.size() && cut > 0 && (static_cast<unsigned char>(example[cut]) & 0xC0) == 0x80) --cut;
    examples.emplace(kind, example.substr(0, cut));  // not inside a character
  }
  std::string text() {
    std::lock_guard<std::mutex> g(m);
    std::string t;
    for (const auto& [kind, n] : counts)
      t += (t.empty() ? "" : "; ") + std::to_string(n) + " " + kind + " (" + examples[kind] + ")";
    return t;
  }
};

// The kind of a reply: "result", "busy" (the server had no room for the
// frame) or "failure", and its text.
std::pair<std::string, std::string> kindOf(const std::string& reply) {
  const std::string text = failureText(reply);
  if (text.empty()) return {"result", reply};
  return {text.rfind("Сервер занят", 0) == 0 ? "busy" : "failure", text};
}

// Connections that each send one large request at once (the samples of a
// long-term recording, as Base64, for a study that does not exist): the
// server's peak memory meanwhile, its memory once every reply has come and
// a few seconds later, and what a light request waited.
int runFrames(const Options& o) {
  if (!o.pid) usage("frames needs --pid");
  {
    Connection c(o.port);
    if (c.request("{\"Type\": \"Initialize\"}") != "") throw std::runtime_error("Initialize failed");
  }
  const std::string head =
      "{\"Type\": \"ProcessMeasurementFragment\", \"MeasurementID\": 0, \"MeasurementFragment\": \"";
  const std::string tail = "\"}";
  const auto base64Chars = static_cast<std::size_t>(o.frame) - head.size() - tail.size();
  std::vector<std::uint8_t> samples(base64Chars / 4 * 3);
  std::uint32_t x = 12345;
  for (std::uint8_t& b : samples) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  const std::string payload = head + plat::base64Encode(samples) + tail;  // at most 3 bytes short of --frame
  const std::string frame = le32(static_cast<std::uint32_t>(payload.size())) + payload;
  std::vector<std::uint8_t>().swap(samples);

  const long before = residentKiB(o.pid);
  ReplyKinds kinds;
  std::atomic<long> lost{0};
  long atEnd = 0, later = 0, peak = 0;
  double seconds = 0;
  std::string probeFigures;
  {
    MemoryWatch watch(o.pid);
    Probe probe(o.port, o.probeMs, o.probeRequest);
    const auto start = Clock::now();
    std::vector<std::thread> senders;
    for (int k = 0; k < o.clients; ++k)
      senders.emplace_back([&] {
        try {
          Connection c(o.port);
          c.send(frame);
          const auto [kind, text] = kindOf(c.reply());
          kinds.add(kind, text);
        } catch (const std::exception& e) {
          ++lost;
          std::fprintf(stderr, "frame: %s\n", e.what());
        }
      });
    for (std::thread& t : senders) t.join();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    atEnd = residentKiB(o.pid);
    peak = watch.peakKiB();
    std::this_thread::sleep_for(std::chrono::seconds(o.after));
    later = residentKiB(o.pid);
    probe.stop();
    probeFigures = probe.figures();
    if (probe.wrong()) ++lost;
  }
  std::printf(
      "frames: %d connections x %lld bytes in %.1f s: server RSS %.1f MiB before, peak %.1f MiB, %.1f MiB at "
      "the last reply, %.1f MiB %d s later; replies: %s; lost %ld; %s\n",
      o.clients, o.frame, seconds, before / 1024.0, peak / 1024.0, atEnd / 1024.0, later / 1024.0, o.after,
      kinds.text().c_str(), lost.load(), probeFigures.c_str());
  return lost == 0 ? 0 : 1;
}

// "ProcessMeasurementFolder" from a few connections, each request waiting
// for its reply: of the given folders in turn, or of a long path that names
// nothing; what a light request waited meanwhile.
int runFolders(const Options& o) {
  if (o.folders.empty()) usage("folders needs --folder");
  std::vector<std::string> paths = o.folders;
  if (o.longPath > 0) {
    std::string p = o.folders.front();
    while (static_cast<long long>(p.size()) < o.longPath) p += "/" + std::string(200, 'x');
    paths = {p.substr(0, static_cast<std::size_t>(o.longPath))};
  }
  {
    Connection c(o.port);
    if (c.request("{\"Type\": \"Initialize\"}") != "") throw std::runtime_error("Initialize failed");
  }
  ReplyKinds kinds;
  std::atomic<long> sent{0}, lost{0};
  std::string probeFigures;
  double seconds = 0;
  {
    Probe probe(o.port, o.probeMs, o.probeRequest);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the probe's quiet figures first
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(o.seconds);
    std::vector<std::thread> senders;
    for (int k = 0; k < o.clients; ++k)
      senders.emplace_back([&, k] {
        try {
          Connection c(o.port);
          for (int i = 0; o.secondsGiven ? Clock::now() < end : i < o.requests; ++i) {
            const std::string& path = paths[static_cast<std::size_t>(k + i * o.clients) % paths.size()];
            const auto [kind, text] = kindOf(
                c.request("{\"Type\": \"ProcessMeasurementFolder\", \"MeasurementFolder\": \"" + b64(path) + "\"}"));
            kinds.add(kind, text);
            ++sent;
          }
        } catch (const std::exception& e) {
          ++lost;
          std::fprintf(stderr, "folder: %s\n", e.what());
        }
      });
    for (std::thread& t : senders) t.join();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    probe.stop();
    probeFigures = probe.figures();
    if (probe.wrong()) ++lost;
  }
  std::printf("folders: %d connections, %ld requests in %.1f s (%.1f/s); replies: %s; lost %ld; %s\n", o.clients,
              sent.load(), seconds, static_cast<double>(sent) / seconds, kinds.text().c_str(), lost.load(),
              probeFigures.c_str());
  return lost == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  try {
    if (o.mode == "hold") return runHold(o);
    if (o.mode == "frames") return runFrames(o);
    if (o.mode == "folders") return runFolders(o);
    if (o.mode == "check" || o.mode == "patientinfo") return runRequests(o);
    usage(("unknown mode " + o.mode).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "load_client: %s\n", e.what());
    return 1;
  }
}
