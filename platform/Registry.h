// The registry stand-in: a file-backed store of keys and typed values, one
// text file per root key (HKEY_CLASSES_ROOT.reg, ...) in the registry folder
// under the installation's CFG folder. Key and value names are case-blind
// (Cyrillic too); the empty value name is the key's default value. Every
// change rewrites its file as a whole under a cross-process lock.
//
// File form (UTF-8): a line "[key\sub]" opens a key, a line "name=type:hex"
// holds a value (type = the REG_* number, hex = the data bytes, "@" = the
// default value); '%', '=', '[', ']', '@' at the start and control
// characters in names are written as %XX.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

enum RegType : std::uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
};

struct RegValue {
  std::uint32_t type = REG_NONE;
  std::vector<std::uint8_t> data;
};

// A registry file that is not in the form above.
class RegistryError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Registry {
public:
  explicit Registry(std::filesystem::path folder);

  // Creates the key (and its parents) when missing and sets the value. The key
  // path must be non-empty with non-empty parts separated by '\'. False for a
  // bad path; FileError or RegistryError when the file cannot be used.
  bool setValue(RegRoot root, std::string_view key, std::string_view name, std::uint32_t type,
                std::span<const std::uint8_t> data);
  // False when the key or the value does not exist.
  bool deleteValue(RegRoot root, std::string_view key, std::string_view name);
  // Removes the key with its values and sub-keys; false when it does not
  // exist.
  bool deleteKey(RegRoot root, std::string_view key);
  std::optional<RegValue> getValue(RegRoot root, std::string_view key, std::string_view name) const;
  bool keyExists(RegRoot root, std::string_view key) const;

  std::filesystem::path fileOf(RegRoot root) const;
  static const char* rootName(RegRoot root);

  // The process's registry folder: <installation root>/CFG/Registry, the root
  // being the fourth folder above the program folder, unless set otherwise
  // ("" returns to the default).
  static std::filesystem::path defaultFolder();
  static void setDefaultFolder(const std::filesystem::path& folder);

private:
  std::filesystem::path folder_;
};

} // namespace plat
