/*
 * Keeps typed values under named keys in one text file per root. A change checks the key path,
 * takes the file's cross-process lock, parses the whole file into a list of keys, alters that list
 * and writes it back, with the lock held until the write is over. Reads parse the file afresh and
 * take no lock, so nothing is cached between calls. Names compare through upperRu, while the
 * spelling first stored stays in the file. Escaping and unescaping have to mirror each other,
 * since a raw '=' or line end in a name would break the line form.
 */
#include "platform/Registry.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <system_error>

#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/NamedMutex.h"
#include "platform/Path.h"

namespace fs = std::filesystem;

namespace plat {

namespace {

struct Value {
  std::string name;
  RegValue v;
};
struct Key {
  std::string path;
  std::vector<Value> values;
};

const char* hexDigits = "0123456789abcdef";

// A line end, '=' or bracket in a name would be read back as part of the line's own form, so it
// goes as hex: "a=b" becomes "a%3Db". atFront is set for value names, where a name that is just
// "@" must become "%40" so that it is not taken for the default value.
std::string escape(std::string_view s, bool atFront) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f || c == '%' || c == '=' || c == '[' || c == ']' || (i == 0 && atFront && c == '@')) {
      out += '%';
      out += static_cast<char>(std::toupper(hexDigits[c >> 4]));
      out += static_cast<char>(std::toupper(hexDigits[c & 15]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescape(std::string_view s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Two characters must follow the '%': in "a%4" i is 1 and 1 + 2 reaches the size 3, so the
    // name is refused.
    if (i + 2 >= s.size()) return false;
    const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool sameName(std::string_view a, std::string_view b) { return upperRu(a) == upperRu(b); }

// Key path as stored: parts separated by one '\'; empty when the path is bad.
std::string normalKey(std::string_view key) {
  if (key.empty() || key.front() == '\\' || key.back() == '\\' || key.find("\\\\") != std::string_view::npos) return {};
  return std::string(key);
}

std::vector<Key> parse(const fs::path& file) {
  std::vector<Key> keys;
  std::error_code ec;
  if (!fs::exists(file, ec)) return keys;
  const std::string bytes = readFileBytes(file);
  std::size_t start = 0, lineNo = 0;
  // Throws, so the code after a failed check can count on what was checked, such as keys.back()
  // having a key. lineNo is taken by reference and is current at each call.
  auto bad = [&](const std::string& why) {
    throw RegistryError("Malformed registry file \"" + file.string() + "\", line " + std::to_string(lineNo) + ": " +
                        why);
  };
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + start, end - start);
    start = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') bad("a key line without ']'");
      Key k;
      if (!unescape(line.substr(1, line.size() - 2), k.path) || normalKey(k.path).empty()) bad("a bad key name");
      keys.push_back(std::move(k));
      continue;
    }
    if (keys.empty()) bad("a value outside any key");
    // The ':' is sought from the '=' on, since a name may hold one: in "a:b=1:31" the '=' is at 3
    // and the ':' found is the one at 5.
    const std::size_t eq = line.find('='), colon = line.find(':', eq == std::string_view::npos ? 0 : eq);
    if (eq == std::string_view::npos || colon == std::string_view::npos) bad("a value line without '=' and ':'");
    Value v;
    const std::string_view rawName = line.substr(0, eq);
    if (rawName != "@" && !unescape(rawName, v.name)) bad("a bad value name");
    const std::string_view type = line.substr(eq + 1, colon - eq - 1);
    // Nine digits at most keep the number below 2^32, so stoul cannot overflow and the cast loses
    // nothing.
    if (type.empty() || type.size() > 9 || type.find_first_not_of("0123456789") != std::string_view::npos)
      bad("a bad value type");
    v.v.type = static_cast<std::uint32_t>(std::stoul(std::string(type)));
    const std::string_view hex = line.substr(colon + 1);
    if (hex.size() % 2 != 0) bad("odd number of hex digits");
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      const int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
      if (hi < 0 || lo < 0) bad("a bad hex digit");
      v.v.data.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    keys.back().values.push_back(std::move(v));
  }
  return keys;
}

// Writes the list as a whole new text. Comment lines of the old file are gone by then, as parse
// drops them; the heading line is written anew.
void store(const fs::path& file, const char* root, const std::vector<Key>& keys) {
  std::string out = std::string("; registry stand-in: ") + root + "\r\n";
  for (const Key& k : keys) {
    out += "[" + escape(k.path, false) + "]\r\n";
    for (const Value& v : k.values) {
      out += v.name.empty() ? std::string("@") : escape(v.name, true);
      out += "=" + std::to_string(v.v.type) + ":";
      for (std::uint8_t b : v.v.data) {
        out += hexDigits[b >> 4];
        out += hexDigits[b & 15];
      }
      out += "\r\n";
    }
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  writeFileAtomic(file, out);
}

// True when the key path is the key `upperKey` (upper-cased) or lies below it.
bool isInside(std::string_view path, const std::string& upperKey) {
  const std::string kp = upperRu(path);
  // The character after the prefix must be '\', or "Soft" would take in "Software"; the size check
  // before it keeps the index in range.
  return kp == upperKey ||
         (kp.size() > upperKey.size() && kp.compare(0, upperKey.size(), upperKey) == 0 && kp[upperKey.size()] == '\\');
}

Key* findKey(std::vector<Key>& keys, std::string_view path) {
  for (Key& k : keys)
    if (sameName(k.path, path)) return &k;
  return nullptr;
}

// Holds the cross-process lock of one registry file for a read-modify-write.
class FileLock {
public:
  // The mutex is named after the path text, so processes meet on one lock when they spell the
  // file's path alike. Waits up to 30 seconds and throws after that, with nothing held.
  explicit FileLock(const fs::path& file) : m_("q12 registry " + file.string()) {
    if (!m_.acquire(std::chrono::seconds(30))) throw FileError("Registry file \"" + file.string() + "\" stays locked");
  }
  ~FileLock() { m_.release(); }

private:
  NamedMutex m_;
};

std::mutex folderMutex;
fs::path folderValue;  // guarded by folderMutex

} // namespace

Registry::Registry(fs::path folder) : folder_(std::move(folder)) {}

const char* Registry::rootName(RegRoot root) {
  switch (root) {
    case RegRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RegRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case RegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegRoot::Users: return "HKEY_USERS";
    case RegRoot::CurrentConfig: return "HKEY_CURRENT_CONFIG";
  }
  return "HKEY_UNKNOWN";
}

fs::path Registry::fileOf(RegRoot root) const { return folder_ / (std::string(rootName(root)) + ".reg"); }

bool Registry::setValue(RegRoot root, std::string_view key, std::string_view name, std::uint32_t type,
                        std::span<const std::uint8_t> data) {
  const std::string path = normalKey(key);
  if (path.empty()) return false;
  const fs::path file = fileOf(root);
  FileLock lock(file);
  std::vector<Key> keys = parse(file);
  Key* k = findKey(keys, path);
  if (!k) {
    // Parents get no line of their own: keyExists finds them through the keys below them. k is
    // taken after push_back, which may move the list.
    keys.push_back(Key{path, {}});
    k = &keys.back();
  }
  RegValue v{type, std::vector<std::uint8_t>(data.begin(), data.end())};
  bool replaced = false;
  for (Value& old : k->values)
    if (sameName(old.name, name)) {
      // The old name and place stay; the type and data are replaced.
      old.v = v;
      replaced = true;
      break;
    }
  if (!replaced) k->values.push_back(Value{std::string(name), v});
  store(file, rootName(root), keys);
  return true;
}

bool Registry::deleteValue(RegRoot root, std::string_view key, std::string_view name) {
  const std::string path = normalKey(key);
  if (path.empty()) return false;
  const fs::path file = fileOf(root);
  FileLock lock(file);
  std::vector<Key> keys = parse(file);
  Key* k = findKey(keys, path);
  if (!k) return false;
  for (auto it = k->values.begin(); it != k->values.end(); ++it)
    if (sameName(it->name, name)) {
      // The key stays even when this was its last value.
      k->values.erase(it);
      store(file, rootName(root), keys);
      return true;
    }
  return false;
}

bool Registry::deleteKey(RegRoot root, std::string_view key) {
  const std::string path = normalKey(key);
  if (path.empty()) return false;
  const fs::path file = fileOf(root);
  FileLock lock(file);
  std::vector<Key> keys = parse(file);
  const std::string up = upperRu(path);
  const auto end = std::remove_if(keys.begin(), keys.end(), [&](const Key& k) { return isInside(k.path, up); });
  if (end == keys.end()) return false;
  keys.erase(end, keys.end());
  store(file, rootName(root), keys);
  return true;
}

// A malformed path needs no check of its own here: parse refuses such keys, so none can match.
std::optional<RegValue> Registry::getValue(RegRoot root, std::string_view key, std::string_view name) const {
  std::vector<Key> keys = parse(fileOf(root));
  if (Key* k = findKey(keys, key))
    for (const Value& v : k->values)
      if (sameName(v.name, name)) return v.v;
  return std::nullopt;
}

bool Registry::keyExists(RegRoot root, std::string_view key) const {
  const std::string path = normalKey(key);
  if (path.empty()) return false;
  const std::string up = upperRu(path);
  for (const Key& k : parse(fileOf(root)))
    if (isInside(k.path, up)) return true;
  return false;
}

fs::path Registry::defaultFolder() {
  {
    std::lock_guard<std::mutex> g(folderMutex);
    if (!folderValue.empty()) return folderValue;
  }
  // The trailing separator must go first, or the first parent_path would remove that alone. From
  // "/opt/q/a/b/c/d/" four steps up reach "/opt/q", which gives "/opt/q/CFG/Registry".
  fs::path root = fs::path(excludeTrailingSep(programFolder()));
  for (int i = 0; i < 4; ++i) root = root.parent_path();
  return root / "CFG" / "Registry";
}

void Registry::setDefaultFolder(const fs::path& folder) {
  std::lock_guard<std::mutex> g(folderMutex);
  folderValue = folder;
}

} // namespace plat
