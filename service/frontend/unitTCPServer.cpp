#include "service/frontend/unitTCPServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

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
  void readExact(char* buffer, std::size_t n) override {
    while (n > 0) {
      const ssize_t got = ::recv(fd_, buffer, n, 0);
      if (got > 0) {
        buffer += got;
        n -= static_cast<std::size_t>(got);
      } else if (got == 0) {
        throw std::runtime_error("Connection closed by the peer");
      } else if (errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "Connection broken while reading");
      }
    }
  }
  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent >= 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
      } else if (errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "Connection broken while writing");
      }
    }
  }

private:
  int fd_;
};

std::string frameOf(std::string_view payload) {
  if (payload.size() > static_cast<std::size_t>(INT32_MAX))
    throw std::runtime_error("a reply of " + std::to_string(payload.size()) + " bytes does not fit a frame");
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string frame(4 + payload.size(), '\0');
  for (int b = 0; b < 4; ++b) frame[static_cast<std::size_t>(b)] = static_cast<char>((n >> (8 * b)) & 0xFF);
  payload.copy(frame.data() + 4, payload.size());
  return frame;
}

} // namespace

RequestExecutor OnMainThread() {
  return [](const std::string& request) {
    std::string reply;
    plat::mainThread().call([&] { reply = ProcessRequest(request); });
    return reply;
  };
}

void ServeFrames(FrameChannel& channel, std::size_t maxFrame, const RequestExecutor& execute) {
  std::string request;
  while (true) {
    unsigned char d[4];
    channel.readExact(reinterpret_cast<char*>(d), 4);
    const auto count =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(d[0]) | (static_cast<std::uint32_t>(d[1]) << 8) |
                                  (static_cast<std::uint32_t>(d[2]) << 16) | (static_cast<std::uint32_t>(d[3]) << 24));
    if (count == 0) {
      channel.write(std::string_view("\0\0\0\0", 4));
      continue;
    }
    if (count < 0) return;
    if (static_cast<std::size_t>(count) > maxFrame)
      throw std::runtime_error("a request frame of " + std::to_string(count) + " bytes is larger than the limit of " +
                               std::to_string(maxFrame) + " bytes");
    request.resize(static_cast<std::size_t>(count));
    channel.readExact(request.data(), request.size());
    channel.write(frameOf(execute(request)));
  }
}

TTCPServer::TTCPServer(int port, std::string address, std::size_t maxFrame, RequestExecutor execute)
    : port_(port), address_(std::move(address)), maxFrame_(maxFrame), execute_(std::move(execute)) {}

TTCPServer::~TTCPServer() { Stop(); }

void TTCPServer::Start() {
  if (port_ == 0 || listener_ >= 0) return;
  const std::string where = address_ + ":" + std::to_string(port_);
  if (port_ < 1 || port_ > 65535) throw TMyException("TTCPServer.Start", "no TCP port " + std::to_string(port_));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port_);
  if (const int rc = ::getaddrinfo(address_.c_str(), service.c_str(), &hints, &found); rc != 0)
    throw TMyException("TTCPServer.Start", "cannot listen on " + where + ": " + ::gai_strerror(rc));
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
  if (fd < 0) throw TMyException("TTCPServer.Start", "cannot listen on " + where + ": " + error);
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
      TMyException("TCPServerSessionError:", std::string("a connection was refused: ") + e.what());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void TTCPServer::serve(Connection& c) {
  const int on = 1;
  ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  SocketChannel channel(c.fd);
  try {
    ServeFrames(channel, maxFrame_, execute_);
  } catch (const std::exception& e) {
    TMyException("TCPServerSessionError:", e.what());  // the line in the error log is all
  }
  {
    std::lock_guard<std::mutex> g(m_);
    ::close(c.fd);
    c.fd = -1;
  }
  c.done = true;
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
      std::make_unique<TTCPServer>(port, s.ListenAddress, static_cast<std::size_t>(s.MaxFrameSize));
  return *unitTCPServer::DataServer;
}

std::string TNetEncoding_Base64_Encode(std::string_view text) {
  return plat::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string TNetEncoding_Base64_EncodeBytesToString(std::span<const std::uint8_t> bytes) {
  return plat::base64Encode(bytes);
}

std::vector<std::uint8_t> TNetEncoding_Base64_DecodeStringToBytes(std::string_view text) {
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
