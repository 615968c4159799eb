// A small HTTP/1.1 server on 127.0.0.1 for the tests of HTTP clients: a
// thread accepts one connection at a time, reads one request, records it and
// answers with what the handler returns (then closes the connection). A reply
// marked `silent` is never sent: the connection stays open until the client
// gives up or the server stops.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Serves canned or computed replies to a client under test and keeps what that client sent. The
// constructor binds the socket and starts a thread that loops in serve(), passing each accepted
// connection to handle(), which parses, records, calls the handler and writes the reply. The
// blocking waits for input go through waitReadable(), which also watches a pipe that the
// destructor writes to. The recorded requests are shared with the test's thread under a mutex.
class LocalHttpServer {
public:
  struct Request {
    std::string method, target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  struct Reply {
    int status = 200;
    std::string contentType = "application/json";
    std::string body = "{}";
    bool silent = false;
  };
  using Handler = std::function<Reply(const Request&)>;

  explicit LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one; getsockname below reads it back for port_.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0)
      throw std::runtime_error("cannot start the local HTTP server");
    port_ = ntohs(a.sin_port);
    // Started last, when the descriptors and all members that serve() uses are ready.
    thread_ = std::thread([this] { serve(); });
  }
  ~LocalHttpServer() {
    (void)!::write(stop_[1], "x", 1);
    // Joined before the closes, so the thread never polls a closed descriptor. A handler still
    // running is waited for.
    thread_.join();
    ::close(listen_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return port_; }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy, so the caller can inspect it while the thread goes on recording.
  std::vector<Request> requests() const {
    std::lock_guard<std::mutex> g(mutex_);
    return requests_;
  }

private:
  // Waits until fd is readable; false when the server stops first.
  bool waitReadable(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (::poll(p, 2, -1) < 0) {
      if (errno != EINTR) return false;
    }
    // The stop byte is never read from the pipe, so once it is written every later wait returns
    // false too, even if fd has data.
    return !(p[1].revents & POLLIN);
  }

  void serve() {
    while (waitReadable(listen_)) {
      const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      handle(c);
      ::close(c);
    }
  }

  void handle(int c) {
    std::string data;
    char buf[4096];
    std::size_t headerEnd;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
      if (!waitReadable(c)) return;
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
    }
    Request r;
    const std::string head = data.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    // For "GET /x HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4:
    // "/x".
    const std::size_t s1 = first.find(' '), s2 = first.rfind(' ');
    r.method = first.substr(0, s1);
    r.target = first.substr(s1 + 1, s2 - s1 - 1);
    while (lineEnd != std::string::npos) {
      const std::size_t next = head.find("\r\n", lineEnd + 2);
      const std::string line =
          head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
        // A repeated header keeps its last value.
        r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      }
      lineEnd = next;
    }
    const std::size_t length = r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
    // The reads that found the blank line may already have brought part of the body.
    r.body = data.substr(headerEnd + 4);
    while (r.body.size() < length) {
      if (!waitReadable(c)) return;
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) return;
      r.body.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard<std::mutex> g(mutex_);
      // Recorded before the handler runs, so a client that has its reply finds the request in
      // requests(). The lock is released first, so the handler may call requests() itself.
      requests_.push_back(r);
    }
    const Reply reply = handler_(r);
    // No other connection is accepted while this one is held.
    if (reply.silent) {
      // Hold the connection until the client closes it or the server stops.
      while (waitReadable(c) && ::read(c, buf, sizeof buf) > 0) {
      }
      return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: " + reply.contentType +
                      "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                      reply.body;
    for (std::size_t done = 0; done < out.size();) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
      // closed by the client into an error return instead of a SIGPIPE that would end the test
      // process.
      const ssize_t n = ::send(c, out.data() + done, out.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  Handler handler_;
  int listen_ = -1;
  // Read end, polled by the thread, then write end.
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

} // namespace testsupport
