// Settings files with the rules of the Windows profile functions: section and
// key names are case-blind (Cyrillic too), blanks around names and values are
// dropped, a value in matching quotes loses them, the first of two equal keys
// counts, a missing file, section or key reads as the caller's default, and
// ';' starts a comment line. Lines without '=' carry no value and lines before
// the first section belong to none; both are kept as they are but never read.
// A section line without its closing ']' is refused with IniError naming the
// file and the line. The file is Windows-1251 text; names and values are UTF-8
// in the program. Each write goes to the file at once, as a whole.
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class IniError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class IniFile {
public:
  // Reads the file when it exists; FileError when it exists but cannot be read.
  explicit IniFile(std::filesystem::path file);
  // The settings of the file's bytes, read elsewhere (a file of outside
  // input, read by the rule of plat::InputFile); writes go to the file.
  IniFile(std::filesystem::path file, std::string_view bytes);

  const std::filesystem::path& fileName() const { return file_; }

  std::string readString(std::string_view section, std::string_view key, std::string_view def) const;
  // Delphi's integer text rules (decimal, '$' or 0x hex); the default otherwise.
  std::int32_t readInteger(std::string_view section, std::string_view key, std::int32_t def) const;
  // An integer: 0 is false, anything else true; the default when not a number.
  bool readBool(std::string_view section, std::string_view key, bool def) const;
  // A number with '.' as decimal separator; the default when not a number.
  double readFloat(std::string_view section, std::string_view key, double def) const;

  // Create the section and key when missing; FileError when the file cannot be written.
  void writeString(std::string_view section, std::string_view key, std::string_view value);
  void writeInteger(std::string_view section, std::string_view key, std::int32_t value);
  void writeBool(std::string_view section, std::string_view key, bool value);

private:
  struct Line {
    std::string text;     // the line as read (UTF-8), rewritten on change
    std::string section;  // upper-cased section name, for a section line
    std::string key;      // upper-cased key, for a key line
    std::string value;    // value of a key line, quotes removed
    bool isSection = false;
    bool isKey = false;
  };
  void take(const std::vector<std::string>& text);
  const Line* find(std::string_view section, std::string_view key) const;
  void save() const;

  std::filesystem::path file_;
  std::vector<Line> lines_;
};

} // namespace plat
