// A blocking client of the frame protocol on 127.0.0.1 for the tests.
#pragma once
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace frontendtest {

// A port of 127.0.0.1 that was free a moment ago.
inline int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

inline std::string le32(std::int32_t n) {
  const auto u = static_cast<std::uint32_t>(n);
  return std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                     static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)};
}

class Client {
public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("cannot connect");
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A server that never answers fails the test instead of holding it.
    timeval wait{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Exactly n bytes; false when the server closed the connection first.
  bool receive(std::string& out, std::size_t n) {
    out.assign(n, '\0');
    for (std::size_t got = 0; got < n;) {
      const ssize_t k = ::recv(fd_, out.data() + got, n - got, 0);
      if (k <= 0) return false;
      got += static_cast<std::size_t>(k);
    }
    return true;
  }
  // One reply frame's payload; throws when the connection closed.
  std::string reply() {
    std::string d;
    if (!receive(d, 4)) throw std::runtime_error("closed");
    const std::uint32_t n = static_cast<unsigned char>(d[0]) | (static_cast<unsigned char>(d[1]) << 8) |
                            (static_cast<unsigned char>(d[2]) << 16) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(d[3])) << 24);
    std::string payload;
    if (!receive(payload, n)) throw std::runtime_error("closed");
    return payload;
  }
  std::string request(std::string_view json) {
    send(le32(static_cast<std::int32_t>(json.size())) + std::string(json));
    return reply();
  }
  // True when the server has closed the connection (a read sees its end).
  // An orderly close reads as no byte; a close while bytes of ours lay
  // unread at the server arrives as a reset. A time-out is no close.
  bool closedByServer() {
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }
  void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

private:
  int fd_ = -1;
};

// Whether the server listening on 127.0.0.1:port has read every byte its
// clients sent, as the kernel's table of TCP sockets (/proc/net/tcp) shows
// it: no connection waits to be accepted, no accepted connection holds
// bytes its thread has not read, no client holds bytes not yet taken in.
inline bool serverReadAllSent(int port) {
  std::ifstream table("/proc/net/tcp");
  if (!table) throw std::runtime_error("cannot read /proc/net/tcp");
  const auto portOf = [](const std::string& address) {
    return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
  };
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
    const std::size_t colon = queues.find(':');
    const long sent = std::stol(queues.substr(0, colon), nullptr, 16);
    const long received = std::stol(queues.substr(colon + 1), nullptr, 16);
    const bool listening = state == "0A", established = state == "01";
    if (portOf(local) == port && (listening || established) && received != 0) return false;
    if (portOf(remote) == port && established && sent != 0) return false;
  }
  return true;
}

// Waits until the server on the port has read every byte sent to it (so
// that its connection threads have done with what came); false when it has
// not within a minute. The table is read twice in a row, for a byte that
// was on its way between two sockets as the table was read.
inline bool awaitServerReadAllSent(int port) {
  for (int i = 0; i < 6000; ++i) {
    if (serverReadAllSent(port)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (serverReadAllSent(port)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

} // namespace frontendtest
