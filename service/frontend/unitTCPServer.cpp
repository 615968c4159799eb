#include "service/frontend/unitTCPServer.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "core/BaseLog.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/FileIO.h"
#include "platform/MainThread.h"
#include "platform/Path.h"
#include "service/backend/BaseSettings.h"
#include "service/frontend/RequestDispatcher.h"

namespace fs = std::filesystem;

namespace q12 {

namespace unitTCPServer {
std::int32_t Port_Index = 1;
std::unique_ptr<TTCPServer> DataServer;

std::int32_t InstanceNumber(std::string_view programFolder) {
  const std::string name = plat::extractFileName(plat::excludeTrailingSep(programFolder));
  if (name.empty() || name.size() > 10) return 1;
  std::size_t i = name[0] == '-' || name[0] == '+' ? 1 : 0;
  if (i == name.size() || name.find_first_not_of("0123456789", i) != std::string::npos) return 1;
  const long long n = std::stoll(name);
  return n < INT32_MIN || n > INT32_MAX ? 1 : static_cast<std::int32_t>(n);
}
} // namespace unitTCPServer

namespace {

// A connected socket as a frame channel.
class SocketChannel : public FrameChannel {
public:
  explicit SocketChannel(int fd) : fd_(fd) {}
  std::size_t read(char* buffer, std::size_t n) override {
    while (true) {
      const ssize_t got = ::recv(fd_, buffer, n, 0);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "Connection broken while reading");
    }
  }
  bool readable(std::chrono::milliseconds within) override {
    const auto until = std::chrono::steady_clock::now() + within;
    while (true) {
      pollfd p{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
      if (n > 0) return true;  // bytes, the end or a failure: read tells which
      if (n == 0) return false;
      if (errno != EINTR) return true;
    }
  }
  void write(std::string_view first, std::string_view second) override {
    while (!first.empty() || !second.empty()) {
      iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                        {const_cast<char*>(second.data()), second.size()}};
      msghdr m{};
      m.msg_iov = first.empty() ? parts + 1 : parts;
      m.msg_iovlen = first.empty() ? 1 : 2;
      const ssize_t sent = ::sendmsg(fd_, &m, MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "Connection broken while writing");
      }
      auto done = static_cast<std::size_t>(sent);
      const std::size_t fromFirst = std::min(done, first.size());
      first.remove_prefix(fromFirst);
      second.remove_prefix(done - fromFirst);
    }
  }

private:
  int fd_;
};

// Reads exactly n bytes; false when the stream ended before the first of
// them (atBoundary: between frames), else the failure of a stream that
// ended early. With `stalled` above 0, the failure of bytes that do not come
// within it.
bool readExact(FrameChannel& channel, char* buffer, std::size_t n, bool atBoundary = false,
               std::chrono::milliseconds stalled = std::chrono::milliseconds(0)) {
  for (std::size_t got = 0; got < n;) {
    if (stalled.count() > 0 && !channel.readable(stalled))
      throw std::runtime_error("the next bytes of a request frame did not come for " +
                               std::to_string(stalled.count() / 1000) + " s: the connection is closed");
    const std::size_t k = channel.read(buffer + got, n - got);
    if (k == 0) {
      if (atBoundary && got == 0) return false;
      throw std::runtime_error("Connection closed by the peer in the middle of a frame");
    }
    got += k;
  }
  return true;
}

std::string le32(std::size_t n) {
  const auto u = static_cast<std::uint32_t>(n);
  return std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                     static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)};
}

// The first block of a frame's buffer; it doubles as the bytes arrive.
constexpr std::size_t kFirstBlock = 16384;

// After a burst that held this much, the memory the frames left free goes
// back to the system once no large frame is held any more.
constexpr std::size_t kTrimAfter = 16u << 20;

// Blocks of this size and larger are mapped on their own (smaller bounds
// cost a registration, whose blocks of one to a few MiB would then each be
// mapped and faulted in afresh, a sixth of its time).
constexpr std::size_t kMappedBlock = 4u << 20;

// The budget a frame of `count` bytes holds, given back when it is done:
// kFrameCost times the bytes it holds within its first block, the cost of
// all its bytes once they pass it, then its bytes (what its arguments hold
// at most) once its request is read, until its request has run.
class HeldBytes {
public:
  HeldBytes(TFrameBudget& budget, std::size_t count) : budget_(budget), count_(count) {}
  ~HeldBytes() { release(); }
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;
  // Holds the room for n bytes of the frame; false when the budget gave
  // none. Within the first block it is always there, so a frame that fits
  // it (a light request) never waits, however much the large frames hold;
  // past it the frame takes its whole cost at once (waiting its turn), so
  // that it never waits again while it holds room.
  bool growTo(std::size_t n) {
    if (large_) return true;
    if (n <= kFirstBlock) {
      const std::size_t cost = kFrameCost * n;
      if (cost > held_) budget_.takeAnyway(cost - held_);
      held_ = std::max(held_, cost);
      return true;
    }
    const std::size_t whole = kFrameCost * count_;
    if (!budget_.reserve(whole - held_, held_)) return false;
    held_ = whole;
    large_ = true;
    return true;
  }
  // Holds no more than n bytes (the request is read: its arguments are left).
  void shrinkTo(std::size_t n) {
    if (n >= held_) return;
    budget_.give(held_ - n, large_, large_);
    held_ = n;
  }
  // Gives back all it holds (the frame's memory is gone).
  void release() {
    budget_.give(held_, large_, false);
    held_ = 0;
    large_ = false;
  }
  // Whether it holds room beyond its first block.
  bool large() const { return large_; }

private:
  TFrameBudget& budget_;
  std::size_t count_;
  std::size_t held_ = 0;
  bool large_ = false;
};

// The frame whose request this thread reads now (ServeFrames sets it): the
// server's executor shrinks its room once the request is read.
thread_local HeldBytes* currentFrame = nullptr;

class CurrentFrame {
public:
  explicit CurrentFrame(HeldBytes& held) { currentFrame = &held; }
  ~CurrentFrame() { currentFrame = nullptr; }
  CurrentFrame(const CurrentFrame&) = delete;
  CurrentFrame& operator=(const CurrentFrame&) = delete;
};

// Reads the payload of `count` bytes into `payload`, its buffer growing
// with the bytes that arrive and held against the budget; false when the
// budget gave no room: the rest of the frame is then read and dropped.
// While the frame holds room beyond its first block, its bytes come within
// `stalled` or the read fails.
bool readPayload(FrameChannel& channel, std::size_t count, HeldBytes& held, std::string& payload,
                 std::chrono::milliseconds stalled) {
  std::size_t got = 0;
  while (got < count) {
    const std::size_t size = std::min(count, std::max(kFirstBlock, 2 * payload.size()));
    if (!held.growTo(size)) break;
    payload.resize(size);
    readExact(channel, payload.data() + got, size - got, false, held.large() ? stalled : std::chrono::milliseconds(0));
    got = size;
  }
  if (got == count) return true;
  std::string().swap(payload);
  held.release();  // the rest is only read, not kept
  char scrap[65536];
  for (std::size_t left = count - got; left > 0;) {
    const std::size_t n = std::min(left, sizeof scrap);
    readExact(channel, scrap, n);
    left -= n;
  }
  return false;
}

} // namespace

bool TFrameBudget::fits(std::size_t n, std::size_t own) const {
  // The first blocks of the frames that wait are no one's room to wait for:
  // counted, they would keep the first in turn waiting for the others.
  const std::size_t others = held_ - waitingFirstBlocks_ + own;
  return large_ == 0 || (n <= limit_ && others <= limit_ - n);
}

bool TFrameBudget::reserve(std::size_t n, std::size_t own) {
  std::unique_lock<std::mutex> g(m_);
  if (queue_.empty() && fits(n, 0)) {
    held_ += n;
    ++large_;
    peak_ = std::max(peak_, held_);
    return true;
  }
  const std::uint64_t ticket = nextTicket_++;
  queue_.push_back(ticket);
  waitingFirstBlocks_ += own;
  const bool admitted = turn_.wait_for(g, wait_, [&] { return queue_.front() == ticket && fits(n, own); });
  queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
  waitingFirstBlocks_ -= own;
  if (admitted) {
    held_ += n;
    ++large_;
    peak_ = std::max(peak_, held_);
  } else {
    ++refused_;
  }
  // The next in turn may fit now (beside this frame, or in its place).
  turn_.notify_all();
  return admitted;
}

void TFrameBudget::takeAnyway(std::size_t n) {
  std::lock_guard<std::mutex> g(m_);
  held_ += n;
}

void TFrameBudget::give(std::size_t n, bool heldMore, bool stillHoldsMore) {
  bool trim = false;
  {
    std::lock_guard<std::mutex> g(m_);
    held_ -= n;
    if (heldMore && !stillHoldsMore) --large_;
    if (large_ == 0 && queue_.empty() && peak_ >= kTrimAfter) {
      trim = true;
      peak_ = 0;
    }
    if (n > 0 && !queue_.empty()) turn_.notify_all();
  }
  // The burst is over: the memory its frames left free in the allocator's
  // arenas (one per thread that read them) goes back to the system.
  if (trim) ::malloc_trim(0);
}

std::size_t TFrameBudget::held() const {
  std::lock_guard<std::mutex> g(m_);
  return held_;
}

std::size_t TFrameBudget::large() const {
  std::lock_guard<std::mutex> g(m_);
  return large_;
}

std::size_t TFrameBudget::waiting() const {
  std::lock_guard<std::mutex> g(m_);
  return queue_.size();
}

std::size_t TFrameBudget::refused() const {
  std::lock_guard<std::mutex> g(m_);
  return refused_;
}

RequestExecutor OnMainThread() { return OnMainThread(plat::mainThread()); }

RequestExecutor OnMainThread(plat::MainThreadExecutor& loop) {
  return [&loop](std::string request) {
    const std::size_t size = request.size();
    TReadRequest r = ReadRequest(std::move(request));
    // Read: the text and its document are gone, the arguments hold at most
    // its size until the call has run.
    if (currentFrame) currentFrame->shrinkTo(size);
    if (!r.call) return std::move(r.reply);
    if (r.anyThread) return r.call();  // not queued behind the main thread's work
    std::string reply;
    loop.call([&] { reply = r.call(); });
    return reply;
  };
}

TConnectionEnd ServeFrames(FrameChannel& channel, std::size_t maxFrame, TFrameBudget& budget,
                           const RequestExecutor& execute, std::chrono::milliseconds stalled) {
  while (true) {
    unsigned char d[4];
    if (!readExact(channel, reinterpret_cast<char*>(d), 4, true)) return TConnectionEnd::ByPeer;
    const auto count =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(d[0]) | (static_cast<std::uint32_t>(d[1]) << 8) |
                                  (static_cast<std::uint32_t>(d[2]) << 16) | (static_cast<std::uint32_t>(d[3]) << 24));
    if (count == 0) {
      channel.write(std::string_view("\0\0\0\0", 4), {});
      continue;
    }
    if (count < 0) return TConnectionEnd::ByRequest;
    if (static_cast<std::size_t>(count) > maxFrame)
      throw std::runtime_error("a request frame of " + std::to_string(count) + " bytes is larger than the limit of " +
                               std::to_string(maxFrame) + " bytes");
    HeldBytes held(budget, static_cast<std::size_t>(count));
    std::string request;
    std::string reply;
    if (readPayload(channel, static_cast<std::size_t>(count), held, request, stalled)) {
      const CurrentFrame current(held);
      reply = execute(std::move(request));
    } else {
      LogFailure(ErrorKind::Busy, "TCPServerSessionError:",
                 "a request frame of " + std::to_string(count) + " bytes was dropped: the connections hold " +
                     std::to_string(budget.held()) + " bytes of the limit of " + std::to_string(budget.limit()));
      reply = Reply::Failure("Сервер занят: не хватает памяти для запроса в " + std::to_string(count) +
                             " байт, повторите его позже");
    }
    // The request and its arguments are gone: a peer that is slow to read
    // its reply holds no room of the others.
    held.release();
    if (reply.size() > static_cast<std::size_t>(INT32_MAX))
      throw std::runtime_error("a reply of " + std::to_string(reply.size()) + " bytes does not fit a frame");
    channel.write(le32(reply.size()), reply);
  }
}

TTCPServer::TTCPServer(int port, std::string address, std::size_t maxFrame, std::size_t memory,
                       std::chrono::milliseconds wait, RequestExecutor execute, std::chrono::milliseconds stalled)
    : port_(port),
      address_(std::move(address)),
      maxFrame_(maxFrame),
      budget_(memory, wait),
      execute_(std::move(execute)),
      stalled_(stalled) {}

TTCPServer::~TTCPServer() { Stop(); }

void TTCPServer::Start() {
  if (port_ == 0 || listener_ >= 0) return;
  // A block of a large frame (its buffer, its text's copies, its decoded
  // arguments) is mapped on its own and goes back to the system when it is
  // freed. Left to itself the allocator raises this bound after the first
  // large block is freed (up to 32 MiB), and later large blocks then come
  // from the heaps of the connections' threads, whose free tops it keeps.
  static std::once_flag mapped;
  std::call_once(mapped, [] { ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlock)); });
  const std::string where = address_ + ":" + std::to_string(port_);
  if (port_ < 1 || port_ > 65535)
    throw TMyException(ErrorKind::Internal, "TTCPServer.Start", "no TCP port " + std::to_string(port_));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port_);
  if (const int rc = ::getaddrinfo(address_.c_str(), service.c_str(), &hints, &found); rc != 0)
    throw TMyException(ErrorKind::Internal, "TTCPServer.Start",
                       "cannot listen on " + where + ": " + ::gai_strerror(rc));
  std::string error;
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      error = std::strerror(errno);
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) throw TMyException(ErrorKind::Internal, "TTCPServer.Start", "cannot listen on " + where + ": " + error);
  listener_ = fd;
  {
    std::lock_guard<std::mutex> g(m_);
    stopping_ = false;
  }
  acceptor_ = std::thread(&TTCPServer::acceptLoop, this);
}

void TTCPServer::Stop() {
  {
    std::lock_guard<std::mutex> g(m_);
    stopping_ = true;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    for (Connection& c : connections_)
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
  }
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  for (Connection& c : connections_)
    if (c.thread.joinable()) c.thread.join();
  std::lock_guard<std::mutex> g(m_);
  connections_.clear();
}

void TTCPServer::acceptLoop() {
  while (true) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const int error = errno;
    std::unique_lock<std::mutex> g(m_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      g.unlock();
      // Out of handles or memory: give the open connections time to end.
      if (error != EINTR && error != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    reapFinished();
    try {
      Connection& c = connections_.emplace_back();
      c.fd = fd;
      c.thread = std::thread(&TTCPServer::serve, this, std::ref(c));
    } catch (const std::exception& e) {
      // No memory or thread for the connection: it is closed, the others
      // and the listener serve on.
      if (!connections_.empty() && connections_.back().fd == fd) connections_.pop_back();
      ::close(fd);
      g.unlock();
      LogError("TCPServerSessionError:", std::string("a connection was refused: ") + e.what());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void TTCPServer::serve(Connection& c) {
  const int on = 1;
  ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  SocketChannel channel(c.fd);
  try {
    if (ServeFrames(channel, maxFrame_, budget_, execute_, stalled_) == TConnectionEnd::ByPeer && !stopping())
      BaseLog::SaveToLog("TCPServerSession", "Connection closed by the peer");
  } catch (const std::exception& e) {
    LogError("TCPServerSessionError:", e.what());  // the line in the error log is all
  }
  {
    std::lock_guard<std::mutex> g(m_);
    ::close(c.fd);
    c.fd = -1;
  }
  c.done = true;
}

bool TTCPServer::stopping() {
  std::lock_guard<std::mutex> g(m_);
  return stopping_;
}

void TTCPServer::reapFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->done) {
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

TTCPServer& InitializeServer(int port) {
  const TServerSettings s = ReadServerSettings(ServerIniFile());
  unitTCPServer::DataServer.reset();
  unitTCPServer::DataServer =
      std::make_unique<TTCPServer>(port, s.ListenAddress, static_cast<std::size_t>(s.MaxFrameSize),
                                   static_cast<std::size_t>(s.RequestMemory), std::chrono::seconds(s.RequestWait));
  return *unitTCPServer::DataServer;
}

std::string TNetEncoding_Base64_Encode(std::string_view text) {
  return plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string TNetEncoding_Base64_EncodeBytesToString(std::span<const std::uint8_t> bytes) {
  return plat::base64Encode(bytes);
}

std::vector<std::uint8_t> TNetEncoding_Base64_DecodeStringToBytes(std::string_view text) {
  plat::checkBase64(text);
  if (text.size() < kBase64FileThreshold) return plat::base64Decode(text);
  // From file to file, a block of whole four-character groups at a time.
  const std::string input = plat::programFolder() + "Temp/" + GenerateGUID();
  const std::string output = input + "_out";
  struct Remove {
    std::string a, b;
    ~Remove() {
      std::error_code ec;
      fs::remove(a, ec);
      fs::remove(b, ec);
    }
  } remove{input, output};
  plat::writeFileAtomic(input, text);
  {
    std::ifstream in(input, std::ios::binary);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (!in || !out) throw plat::FileError("Cannot create file \"" + output + "\"");
    std::string block(1 << 20, '\0'), pending;
    std::vector<std::uint8_t> bytes;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
      for (std::streamsize i = 0; i < in.gcount(); ++i) {
        const char c = block[static_cast<std::size_t>(i)];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
          pending += c;
      }
      const std::size_t whole = pending.size() / 4 * 4;
      bytes.clear();
      plat::base64DecodeAppend(std::string_view(pending).substr(0, whole), bytes);
      pending.erase(0, whole);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    bytes.clear();
    plat::base64DecodeAppend(pending, bytes);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw plat::FileError("Cannot write file \"" + output + "\"");
  }
  const std::string decoded = plat::readFileBytes(output);
  return std::vector<std::uint8_t>(decoded.begin(), decoded.end());
}

} // namespace q12
