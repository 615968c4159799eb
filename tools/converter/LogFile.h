// The converter's log files (Compare.txt, PatientUnited.txt): Windows-1251
// text, every line ending in CR LF, written line by line so that what was
// written stays when a later step fails.
#pragma once
#include <filesystem>
#include <fstream>
#include <string_view>

namespace q12::conv {

class LogFile {
public:
  // Creates the file, emptying an existing one.
  explicit LogFile(const std::filesystem::path& file);
  void line(std::string_view utf8);
  void close();

private:
  std::filesystem::path file_;
  std::ofstream out_;
};

} // namespace q12::conv
