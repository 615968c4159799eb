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
// connections together hold at most the memory the setting RequestMemory
// gives (TFrameBudget), counted as what a frame costs: kFrameCost times its
// bytes while it is read and its request parsed (the text, the parser's
// copies, the decoded arguments), then its bytes (what its arguments hold
// at most) until its request has run. A frame's first 16 KiB always get
// their room (they count, but may pass the limit, by at most that much per
// connection), so a light request never waits and is never refused. A
// larger frame takes the room of its whole cost at once when its bytes pass
// its first block, before more of them are read: when there is none, it
// waits its turn (first come, first served; its peer's further bytes stay
// unread meanwhile) for at most the setting RequestWait. A frame that gets
// no room in that time is read to its end and dropped, and answered with a
// failure reply ("Сервер занят: ..."); the connection stays usable. As no
// frame waits while it holds room beyond its first block, frames never
// wait on each other in a circle; a frame that is the only one to hold room
// beyond its first block may pass the limit, so that one whose cost passes
// the whole budget is read when its turn comes. A frame that holds such
// room and whose next bytes do not come for kStalledFrame ends its
// connection (an error-log line), so a peer that stops in the middle of a
// frame keeps no one else waiting. A frame holds its room until its request
// has run: not while its reply is written, nor while a refused frame is
// read to its end. The blocks of large frames (4 MiB and more) are mapped
// on their own and go back to the system when freed (the server sets the
// allocator so when it starts), and once a burst of large frames is over
// (none holds or waits for room beyond its first block) the memory the
// frames left free in the allocator's heaps goes back too (malloc_trim).
//
// A peer that closes its connection between frames ends it normally (a
// line in Operations.log); a close in the middle of a frame or a broken
// connection is an error (Errors.log).
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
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
// (ReadRequest; the frame's room then shrinks to its bytes), its call runs
// on the loop's thread (the program's main thread), and the connection's
// thread waits for it; a call that needs no back-end state ("Check") runs
// on the connection's thread.
RequestExecutor OnMainThread();
RequestExecutor OnMainThread(plat::MainThreadExecutor& loop);

// The byte stream of one connection.
class FrameChannel {
public:
  virtual ~FrameChannel() = default;
  // Reads at least one and at most n bytes; 0 when the stream has ended;
  // std::runtime_error when it broke.
  virtual std::size_t read(char* buffer, std::size_t n) = 0;
  // Whether read would answer within the time (bytes came, or the stream
  // ended or broke); a channel that cannot tell answers true.
  virtual bool readable(std::chrono::milliseconds within) {
    (void)within;
    return true;
  }
  // Writes the two parts one after the other.
  virtual void write(std::string_view first, std::string_view second) = 0;
};

// What a request frame costs while it is read and its request parsed, in
// times its bytes: the text, the parser's two copies of its longest value
// and the document's, and then the document with the decoded arguments.
inline constexpr std::size_t kFrameCost = 4;

// How long a frame that holds room beyond its first block may go without
// its next bytes before its connection ends.
inline constexpr std::chrono::milliseconds kStalledFrame{60000};

// The memory that the request frames of all connections hold at once.
class TFrameBudget {
public:
  // At most `limit` bytes; a frame waits at most `wait` for its room.
  explicit TFrameBudget(std::size_t limit, std::chrono::milliseconds wait = std::chrono::milliseconds(0))
      : limit_(limit), wait_(wait) {}
  // Takes n bytes more for a frame that holds `own` bytes for its first
  // block and no room beyond it yet: at once when they fit beside the
  // others' and no frame waits before it, else it waits its turn, first
  // come first served, for at most the wait. A frame is given its room when
  // it fits beside the room of the frames that do not wait (the first
  // blocks of those that do may pass the limit), or when no other frame
  // holds room beyond its first block (so that a frame whose cost passes
  // the limit is read alone). False (nothing taken) when the wait passed
  // first.
  bool reserve(std::size_t n, std::size_t own);
  // Takes n bytes even past the limit (the first block of a frame).
  void takeAnyway(std::size_t n);
  // Gives back n bytes of a frame that held room beyond its first block
  // (heldMore) and still does (stillHoldsMore); once none does and none
  // waits after a burst, the memory the frames left free goes back to the
  // system.
  void give(std::size_t n, bool heldMore, bool stillHoldsMore);
  std::size_t held() const;
  // The frames that hold room beyond their first block, those that wait
  // for it, and those refused it so far.
  std::size_t large() const;
  std::size_t waiting() const;
  std::size_t refused() const;
  std::size_t limit() const { return limit_; }

private:
  bool fits(std::size_t n, std::size_t own) const;  // with m_ held

  mutable std::mutex m_;
  std::condition_variable turn_;
  std::size_t held_ = 0;                // guarded by m_
  std::size_t large_ = 0;               // frames holding room beyond their first block; guarded by m_
  std::size_t peak_ = 0;                // the most held by large frames since the last trim; guarded by m_
  std::deque<std::uint64_t> queue_;     // the waiting frames' tickets, first come first; guarded by m_
  std::uint64_t nextTicket_ = 0;        // guarded by m_
  std::size_t refused_ = 0;             // guarded by m_
  std::size_t waitingFirstBlocks_ = 0;  // the room the waiting frames hold; guarded by m_
  std::size_t limit_;
  std::chrono::milliseconds wait_;
};

// How a frame loop ended without a failure.
enum class TConnectionEnd {
  ByPeer,     // the peer closed the connection between frames
  ByRequest,  // a negative count
};

// The frame loop of one connection: reads frames until a negative count or
// the peer's close (returned) or a failure (raised: the stream ended in the
// middle of a frame or broke, a frame above the limit, a frame holding room
// whose next bytes did not come within `stalled`); each request's reply is
// written before the next frame is read.
TConnectionEnd ServeFrames(FrameChannel& channel, std::size_t maxFrame, TFrameBudget& budget,
                           const RequestExecutor& execute, std::chrono::milliseconds stalled = kStalledFrame);

// The listener and its connections.
class TTCPServer {
public:
  // Listens on address:port once started; frames above maxFrame bytes
  // close their connection; the frames of all connections hold at most
  // `memory` bytes, a frame waiting at most `wait` for its room, and a frame
  // holding room stalls at most `stalled` (TFrameBudget, ServeFrames).
  TTCPServer(int port, std::string address, std::size_t maxFrame, std::size_t memory, std::chrono::milliseconds wait,
             RequestExecutor execute = OnMainThread(), std::chrono::milliseconds stalled = kStalledFrame);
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
  const TFrameBudget& Budget() const { return budget_; }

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
  std::chrono::milliseconds stalled_;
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
// listening on the address and with the frame limit, request memory and
// request wait of QXWServer.ini.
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
