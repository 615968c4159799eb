// Stands in for the server program in the instance manager's tests. Like the
// server, it holds its class identifier twice in its program file (class data
// and type library) and uses whatever those bytes hold at run time. Each
// start appends one line to calls.log in its own folder:
//   <switches> | cwd=<current folder> | class=<hex> | typelib=<hex> | fds=<open handles above 2>
// and writes a line to standard output (which the manager must hide). When
// the file fail.txt in its folder holds the first switch, it exits with 3.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// The identifier {8BE0AD5F-88D3-42B7-A718-E1F9543565E0} in its binary form.
volatile const unsigned char classData[16] = {0x5F, 0xAD, 0xE0, 0x8B, 0xD3, 0x88, 0xB7, 0x42,
                                              0xA7, 0x18, 0xE1, 0xF9, 0x54, 0x35, 0x65, 0xE0};
volatile const unsigned char typeLibrary[16] = {0x5F, 0xAD, 0xE0, 0x8B, 0xD3, 0x88, 0xB7, 0x42,
                                                0xA7, 0x18, 0xE1, 0xF9, 0x54, 0x35, 0x65, 0xE0};

std::string hexOf(volatile const unsigned char* bytes) {
  std::string s;
  char h[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(h, sizeof h, "%02X", static_cast<unsigned>(bytes[i]));
    s += h;
  }
  return s;
}

int openHandlesAbove2() {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::stoi(e.path().filename().string());
    if (fd > 2) ++n;
  }
  return n - 1;  // the listing's own handle
}

} // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path folder = self.parent_path();
  std::string switches;
  for (int i = 1; i < argc; ++i) switches += (i > 1 ? " " : "") + std::string(argv[i]);
  const int fds = openHandlesAbove2();
  {
    std::ofstream log(folder / "calls.log", std::ios::app);
    log << switches << " | cwd=" << fs::current_path().string() << " | class=" << hexOf(classData)
        << " | typelib=" << hexOf(typeLibrary) << " | fds=" << fds << "\n";
  }
  std::printf("fake server output\n");
  std::ifstream fail(folder / "fail.txt");
  std::string failing((std::istreambuf_iterator<char>(fail)), std::istreambuf_iterator<char>());
  while (!failing.empty() && (failing.back() == '\n' || failing.back() == '\r')) failing.pop_back();
  if (argc > 1 && !failing.empty() && failing == argv[1]) return 3;
  return 0;
}
