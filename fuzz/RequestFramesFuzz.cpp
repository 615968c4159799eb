// Fuzz target: the server's frame loop and request dispatcher on any bytes,
// as a TCP connection delivers them: length-prefixed frames (zero, negative
// and oversized counts, frames cut short) whose payloads the dispatcher
// parses as requests of every operation. No back-end form exists, so every
// operation that reaches the handler fails there with its failure reply;
// the loop either ends (a negative count, the end of the bytes between
// frames; in the middle of a frame or a frame above the limit:
// std::exception) or answers every frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Path.h"
#include "service/frontend/RequestDispatcher.h"
#include "service/frontend/unitTCPServer.h"

namespace {

class BytesChannel : public q12::FrameChannel {
public:
  explicit BytesChannel(std::string_view bytes) : in_(bytes) {}
  std::size_t read(char* buffer, std::size_t n) override {
    n = std::min(n, in_.size());
    std::memcpy(buffer, in_.data(), n);
    in_.remove_prefix(n);
    return n;
  }
  void write(std::string_view first, std::string_view second) override { written_ += first.size() + second.size(); }

private:
  std::string_view in_;
  std::size_t written_ = 0;
};

} // namespace

namespace {
std::string logFolder;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The logs and in-flight files of the failing requests go to a folder of
  // their own, in memory where the system has one, removed at the end.
  std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  pattern += "/q12-fuzz-frames-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  logFolder = pattern;
  plat::setProgramFolder(logFolder + "/");
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(logFolder, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each log line rewrites its whole log: the folder is emptied now and then
  // so that the logs stay short and the fuzzing fast.
  static unsigned runs = 0;
  if (++runs % 64 == 0) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(logFolder, ec)) std::filesystem::remove_all(e.path(), ec);
  }
  BytesChannel channel(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    q12::TFrameBudget budget(1 << 18);
    q12::ServeFrames(channel, 1 << 16, budget, [](const std::string& request) { return q12::ProcessRequest(request); });
  } catch (const std::exception&) {
  }
  return 0;
}
