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

namespace q12 {

// Runs one request text and answers its reply text; the transport's
// default runs the dispatcher on the main thread and waits for it.
using RequestExecutor = std::function<std::string(const std::string&)>;
RequestExecutor OnMainThread();

// The byte stream of one connection.
class FrameChannel {
public:
  virtual ~FrameChannel() = default;
  // Reads exactly n bytes; std::runtime_error when the stream ends or
  // breaks first.
  virtual void readExact(char* buffer, std::size_t n) = 0;
  virtual void write(std::string_view bytes) = 0;
};

// The frame loop of one connection: reads frames until a negative count
// (returns) or a failure (raised: the stream ended or broke, a frame above
// the limit); each request's reply is written before the next frame is read.
void ServeFrames(FrameChannel& channel, std::size_t maxFrame, const RequestExecutor& execute);

// The listener and its connections.
class TTCPServer {
public:
  // Listens on address:port once started; frames above maxFrame bytes
  // close their connection.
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

  int port_;
  std::string address_;
  std::size_t maxFrame_;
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
// Decodes Base64 (line breaks and other characters outside the alphabet are
// skipped). A text of 8,388,608 characters or more is decoded file to file
// through the program folder's Temp (its two files removed afterwards), so
// a missing Temp folder gives the file error.
std::vector<std::uint8_t> TNetEncoding_Base64_DecodeStringToBytes(std::string_view text);
inline constexpr std::size_t kBase64FileThreshold = 0x800000;

} // namespace q12
