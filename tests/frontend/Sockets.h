// A blocking client of the frame protocol on 127.0.0.1 for the tests.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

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
  bool closedByServer() {
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;  // a time-out (-1) is no close
  }
  void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

private:
  int fd_ = -1;
};

} // namespace frontendtest
