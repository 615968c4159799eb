// Unit unitTCPServer: the server's TCP transport. It listens on port
// 30000 + N (N the instance number), reads length-prefixed frames of UTF-8
// JSON on a thread per connection, hands every request to the main thread
// (plat::mainThread()), where the dispatcher (RequestDispatcher.h) runs it,
// and writes the reply back in the same framing. The unit also holds the
// Base64 functions of the protocol (the GUID text of its in-flight files
// comes from core/Guid.h).
//
// Frame, both directions: a signed 32-bit little-endian byte count, then
// that many bytes (no byte-order mark). A request count of 0 is answered at
// once with a count of 0 (four zero bytes); a negative count closes the
// connection without a reply; a count above the frame limit (setting
// MaxFrameSize) closes the connection after an error-log line, before
// anything is allocated for it. An empty reply is a count of 0 without
// payload. A connection has at most one request in flight: the next frame
// is read once the reply to the previous one is written.
//
// Memory: a frame's buffer grows with the bytes that arrive (a count alone
// reserves nothing beyond a first small block), and the frames of all
// connections together hold at most four times the frame limit
// (TFrameBudget). A frame that finds no room is read to its end and
// dropped, and answered with a failure reply ("Сервер занят: ..."); the
// connection stays usable. A frame's first 16 KiB always get their room
// (they count, but may pass the limit, by at most that much per
// connection), so a light request is never refused. A frame holds its
// room until its request has run: not while its reply is written, nor
// while a refused frame is read to its end.
//
// A peer that closes its connection between frames ends it normally (a
// line in Operations.log); a close in the middle of a frame or a broken
// connection is an error (Errors.log).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/Guid.h"

namespace plat {
class MainThreadExecutor;
}

namespace q12 {

// Runs one request text and answers its reply text.
using RequestExecutor = std::function<std::string(std::string)>;
// The server's executor: the request is read on the connection's thread
// (ReadRequest; a request above 1 MiB by one connection's thread at a
// time), its call runs on the loop's thread (the program's main thread),
// and the connection's thread waits for it.
RequestExecutor OnMainThread();
RequestExecutor OnMainThread(plat::MainThreadExecutor& loop);

// The byte stream of one connection.
class FrameChannel {
public:
  virtual ~FrameChannel() = default;
  // Reads at least one and at most n bytes; 0 when the stream has ended;
  // std::runtime_error when it broke.
  virtual std::size_t read(char* buffer, std::size_t n) = 0;
  // Writes the two parts one after the other.
  virtual void write(std::string_view first, std::string_view second) = 0;
};

// The bytes that the request frames of all connections hold at once.
class TFrameBudget {
public:
  explicit TFrameBudget(std::size_t limit) : limit_(limit) {}
  // Takes n bytes; false (nothing taken) when that would pass the limit.
  bool take(std::size_t n);
  // Takes n bytes even past the limit (the first block of a small frame).
  void takeAnyway(std::size_t n);
  void give(std::size_t n);
  std::size_t held() const { return held_; }
  std::size_t limit() const { return limit_; }

private:
  std::atomic<std::size_t> held_{0};
  std::size_t limit_;
};

// How a frame loop ended without a failure.
enum class TConnectionEnd {
  ByPeer,     // the peer closed the connection between frames
  ByRequest,  // a negative count
};

// The frame loop of one connection: reads frames until a negative count or
// the peer's close (returned) or a failure (raised: the stream ended in the
// middle of a frame or broke, a frame above the limit); each request's
// reply is written before the next frame is read.
TConnectionEnd ServeFrames(FrameChannel& channel, std::size_t maxFrame, TFrameBudget& budget,
                           const RequestExecutor& execute);

// The listener and its connections.
class TTCPServer {
public:
  // Listens on address:port once started; frames above maxFrame bytes
  // close their connection; the frames of all connections hold at most
  // 4 x maxFrame bytes.
  TTCPServer(int port, std::string address, std::size_t maxFrame, RequestExecutor execute = OnMainThread());
  ~TTCPServer();
  TTCPServer(const TTCPServer&) = delete;
  TTCPServer& operator=(const TTCPServer&) = delete;

  // Activates the listener when the port is not 0 (with port 0 it does
  // nothing); TMyException "TTCPServer.Start" when it cannot listen.
  void Start();
  // Closes the listener and every open connection and waits for their
  // threads; a request that runs meanwhile finishes first.
  void Stop();
  int ServerPort() const { return port_; }
  bool Active() const { return listener_ >= 0; }

private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void acceptLoop();
  void serve(Connection& c);
  void reapFinished();
  bool stopping();

  int port_;
  std::string address_;
  std::size_t maxFrame_;
  TFrameBudget budget_;
  RequestExecutor execute_;
  int listener_ = -1;
  std::thread acceptor_;
  std::mutex m_;
  std::list<Connection> connections_;  // guarded by m_
  bool stopping_ = false;              // guarded by m_
};

namespace unitTCPServer {
// The instance number N: the last folder name of the program folder read as
// an integer; 1 when it is none.
std::int32_t InstanceNumber(std::string_view programFolder);
// The instance number of this process (set by the start-up).
extern std::int32_t Port_Index;
// The single server, made by InitializeServer and kept for the process.
extern std::unique_ptr<TTCPServer> DataServer;
} // namespace unitTCPServer

// Replaces DataServer with a new server for the port (not started yet),
// listening on the address and with the frame limit of QXWServer.ini.
TTCPServer& InitializeServer(int port);

// Base64 of the protocol's fields: standard alphabet, one line.
std::string TNetEncoding_Base64_Encode(std::string_view text);
std::string TNetEncoding_Base64_EncodeBytesToString(std::span<const std::uint8_t> bytes);
// Decodes Base64; line breaks are skipped, and a text that is not Base64
// otherwise (plat::checkBase64) raises plat::Base64Error. A text of
// 8,388,608 characters or more is decoded file to file through the program
// folder's Temp (its two files removed afterwards), so a missing Temp folder
// gives the file error.
std::vector<std::uint8_t> TNetEncoding_Base64_DecodeStringToBytes(std::string_view text);
inline constexpr std::size_t kBase64FileThreshold = 0x800000;

} // namespace q12
