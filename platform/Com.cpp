/*
 * Writes and removes the registry record of an automation class, recognises the switch words that
 * ask for it, counts live server objects and builds binary security identifiers and descriptors.
 * Registration and removal share ClassesKey for the place and guidText for the key names, so both
 * address the same keys only when given the same perUser value. The one shared mutable state is
 * the object counter, guarded by its own mutex. The byte vectors of sidFromText have the form that
 * selfRelativeDescriptor takes for owner, group and entries.
 */
#include "platform/Com.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "platform/Cp1251.h"
#include "platform/Path.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace plat::com {

namespace {

// The automation marshaller of type-library interfaces.
constexpr Guid kAutomationMarshaller = {0x24, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Where the classes are registered: HKEY_CLASSES_ROOT, or the user's part of
// it for a per-user registration.
struct ClassesKey {
  RegRoot root;
  std::string prefix;
  explicit ClassesKey(bool perUser)
      : root(perUser ? RegRoot::CurrentUser : RegRoot::ClassesRoot), prefix(perUser ? "Software\\Classes\\" : "") {}
  // The key must come without a leading backslash, because the per-user prefix already ends in
  // one: "CLSID\\X" becomes "Software\\Classes\\CLSID\\X".
  std::string operator()(std::string_view key) const { return prefix + std::string(key); }
};

// REG_SZ data carries its terminating zero, which toUtf16le leaves out, so two zero bytes follow
// the text: "0" is stored as 30 00 00 00.
std::vector<std::uint8_t> regText(std::string_view text) {
  std::vector<std::uint8_t> bytes = toUtf16le(text);
  bytes.insert(bytes.end(), 2, 0);
  return bytes;
}

// The text of a REG_SZ value, "" when it is missing or of another type.
std::string readText(const Registry& reg, RegRoot root, std::string_view key, std::string_view name) {
  const auto v = reg.getValue(root, key, name);
  if (!v || v->type != REG_SZ) return {};
  std::string out;
  // Reads whole 16-bit units, so an odd last byte is ignored. Data without a terminating zero is
  // read to its end.
  for (std::size_t i = 0; i + 1 < v->data.size(); i += 2) {
    const std::uint32_t u = v->data[i] | (static_cast<std::uint32_t>(v->data[i + 1]) << 8);
    if (u == 0) break;
    appendUtf8(out, u);  // the registration's texts hold no surrogate pairs
  }
  return out;
}

// A failed write throws, which ends registerClass at that value; the values set before it stay in
// place.
void setText(Registry& reg, RegRoot root, const std::string& key, std::string_view name, std::string_view text) {
  const std::vector<std::uint8_t> bytes = regText(text);
  if (!reg.setValue(root, key, name, REG_SZ, bytes))
    throw std::runtime_error("could not write the registry value " + key + "\\" + std::string(name));
}

} // namespace

std::string guidText(const Guid& id) {
  // The first three fields are little-endian, the rest in byte order.
  static constexpr int order[] = {3, 2, 1, 0, -1, 5, 4, -1, 7, 6, -1, 8, 9, -1, 10, 11, 12, 13, 14, 15};
  // Each entry of the order is the index of the next byte to print, and -1 is a hyphen. Leading
  // bytes 5F AD E0 8B therefore print as 8BE0AD5F.
  std::string text = "{";
  // Two digits and the terminating zero that snprintf writes.
  char hex[3];
  for (int i : order) {
    if (i < 0) {
      text += '-';
      continue;
    }
    std::snprintf(hex, sizeof hex, "%02X", id[static_cast<std::size_t>(i)]);
    text += hex;
  }
  return text + "}";
}

Guid newGuid() {
  Guid id{};
  std::ifstream random("/dev/urandom", std::ios::binary);
  if (!random.read(reinterpret_cast<char*>(id.data()), static_cast<std::streamsize>(id.size())))
    throw std::runtime_error("no random bytes");
  // The third field is little-endian in bytes 6 and 7, so its high nibble sits in byte 7: 3A
  // becomes 4A, and guidText prints the third group starting with 4.
  id[7] = static_cast<std::uint8_t>((id[7] & 0x0F) | 0x40);  // version 4 (high nibble of the third field)
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);  // variant 1
  return id;
}

// The flags add up over all arguments, so one command line can set both regServer and unregServer;
// choosing between them is left to the caller.
Switches findSwitches(const std::vector<std::string>& args) {
  Switches s;
  for (const std::string& a : args) {
    // A lone "/" or "-" holds no word. The words are compared whole, so "/REGSERVERX" sets
    // nothing.
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) continue;
    const std::string word = plat::upperAscii(std::string_view(a).substr(1));
    if (word == "REGSERVER") s.regServer = true;
    else if (word == "UNREGSERVER") s.unregServer = true;
    else if (word == "REGSERVERPERUSER") s.regServer = s.perUser = true;
    else if (word == "UNREGSERVERPERUSER") s.unregServer = s.perUser = true;
    else if (word == "AUTOMATION" || word == "EMBEDDING") s.startedByCom = true;
  }
  return s;
}

void registerClass(const ClassRegistration& r, bool perUser) {
  Registry reg(Registry::defaultFolder());
  const ClassesKey k(perUser);
  const std::string cls = guidText(r.classId), lib = guidText(r.libraryId), itf = guidText(r.interfaceId);
  const std::string clsKey = k("CLSID\\" + cls);
  setText(reg, k.root, clsKey, "", r.className);
  // The class identifier also serves as the application identifier.
  setText(reg, k.root, clsKey, "AppID", cls);
  setText(reg, k.root, clsKey + "\\LocalServer32", "", r.serverPath);
  setText(reg, k.root, clsKey + "\\ProgID", "", r.progId);
  setText(reg, k.root, clsKey + "\\TypeLib", "", lib);
  setText(reg, k.root, clsKey + "\\Version", "", r.libraryVersion);
  setText(reg, k.root, k(r.progId), "", r.className);
  setText(reg, k.root, k(r.progId + "\\CLSID"), "", cls);
  const std::string libKey = k("TypeLib\\" + lib + "\\" + r.libraryVersion);
  setText(reg, k.root, libKey, "", r.libraryName);
  // unregisterClass compares this value with its own serverPath to decide whether the library
  // still belongs to this program, so both calls need the path in the same spelling.
  setText(reg, k.root, libKey + "\\0\\win32", "", r.serverPath);
  setText(reg, k.root, libKey + "\\FLAGS", "", "0");
  setText(reg, k.root, libKey + "\\HELPDIR", "", excludeTrailingSep(extractFilePath(r.serverPath)));
  const std::string itfKey = k("Interface\\" + itf);
  setText(reg, k.root, itfKey, "", r.interfaceName);
  setText(reg, k.root, itfKey + "\\ProxyStubClsid32", "", guidText(kAutomationMarshaller));
  setText(reg, k.root, itfKey + "\\TypeLib", "", lib);
  setText(reg, k.root, itfKey + "\\TypeLib", "Version", r.libraryVersion);
}

void unregisterClass(const ClassRegistration& r, bool perUser) {
  Registry reg(Registry::defaultFolder());
  const ClassesKey k(perUser);
  const std::string cls = guidText(r.classId), lib = guidText(r.libraryId);
  reg.deleteKey(k.root, k("CLSID\\" + cls));
  // Another class may have taken over the program identifier since; its key goes only while its
  // CLSID still names this class. The stored text is upper-cased because guidText yields upper
  // case.
  if (plat::upperAscii(readText(reg, k.root, k(r.progId + "\\CLSID"), "")) == cls) reg.deleteKey(k.root, k(r.progId));
  // The type library and its interface are shared by every copy of the
  // program; they go with the copy that registered them last.
  const std::string libKey = k("TypeLib\\" + lib);
  // An exact text comparison: a path that differs even in letter case leaves both the library and
  // the interface registered.
  if (readText(reg, k.root, libKey + "\\" + r.libraryVersion + "\\0\\win32", "") == r.serverPath) {
    reg.deleteKey(k.root, libKey);
    reg.deleteKey(k.root, k("Interface\\" + guidText(r.interfaceId)));
  }
}

// Only stores the two values. If the count is already zero, nothing is called until a later
// release brings it back to zero.
void ServerObjects::setStartedByCom(bool startedByCom, std::function<void()> onLastRelease) {
  std::lock_guard<std::mutex> g(m_);
  startedByCom_ = startedByCom;
  onLastRelease_ = std::move(onLastRelease);
}

void ServerObjects::created() {
  std::lock_guard<std::mutex> g(m_);
  ++count_;
}

// Each call must pair with an earlier created(), or the count passes below zero and no longer
// matches the live objects.
void ServerObjects::released() {
  std::function<void()> last;
  {
    // The callback is copied under the lock but run after it is dropped: std::mutex is not
    // recursive, so a callback that calls count() or created() would otherwise block on itself.
    std::lock_guard<std::mutex> g(m_);
    if (--count_ == 0 && startedByCom_) last = onLastRelease_;
  }
  if (last) last();
}

int ServerObjects::count() const {
  std::lock_guard<std::mutex> g(m_);
  return count_;
}

ServerObjects& serverObjects() {
  // Built on the first call, which the language makes safe between threads; the whole process
  // shares this one counter.
  static ServerObjects objects;
  return objects;
}

// Splits the text at the hyphens into numbers, then packs them. "S-1-5-32-544" gives 1, 5, 32, 544
// and the 16 bytes 01 02, 00 00 00 00 00 05, 20 00 00 00, 20 02 00 00.
std::vector<std::uint8_t> sidFromText(std::string_view text) {
  const auto bad = [&] { return std::invalid_argument("not a security identifier: " + std::string(text)); };
  if (text.size() < 4 || plat::upperAscii(text.substr(0, 2)) != "S-") throw bad();
  std::vector<std::uint64_t> parts;
  std::size_t i = 2;
  // The bound includes text.size() so that a trailing hyphen yields one more, empty part, which is
  // then rejected.
  while (i <= text.size()) {
    const std::size_t dash = std::min(text.find('-', i), text.size());
    const std::string_view digits = text.substr(i, dash - i);
    // At most 15 digits keeps std::stoull from overflowing; the tighter limits of each field are
    // checked later.
    if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      throw bad();
    parts.push_back(std::stoull(std::string(digits)));
    i = dash + 1;
  }
  // Revision, identifier authority, then 1 to 15 sub-authorities.
  if (parts.size() < 3 || parts.size() > 17 || parts[0] != 1 || parts[1] >= (1ull << 48)) throw bad();
  std::vector<std::uint8_t> sid = {1, static_cast<std::uint8_t>(parts.size() - 2)};
  // The authority is stored as six bytes with the highest first, unlike the sub-authorities below,
  // which are little-endian.
  for (int shift = 40; shift >= 0; shift -= 8) sid.push_back(static_cast<std::uint8_t>(parts[1] >> shift));
  for (std::size_t p = 2; p < parts.size(); ++p) {
    if (parts[p] > 0xFFFFFFFFull) throw bad();
    for (int shift = 0; shift < 32; shift += 8) sid.push_back(static_cast<std::uint8_t>(parts[p] >> shift));
  }
  return sid;
}

// Lays out a 20-byte header, the owner, the group and the access list one after another. The
// header refers to them by offsets from its own start, so the result can be copied as one block.
std::vector<std::uint8_t> selfRelativeDescriptor(
    const std::vector<std::uint8_t>& owner, const std::vector<std::uint8_t>& group,
    const std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>>& allowed) {
  std::vector<std::uint8_t> out;
  // These write over bytes that exist already, so the space must be added first. They take
  // positions rather than pointers because growing the vector may move its storage.
  const auto put16 = [&](std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) out[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v >> (8 * b));
  };
  const auto append = [&](const std::vector<std::uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
  };
  constexpr std::uint32_t kSelfRelative = 0x8000, kDaclPresent = 0x0004;
  out.assign(20, 0);
  out[0] = 1;  // revision
  put16(2, kSelfRelative | kDaclPresent);
  // The size before each append is the offset of what comes next: the owner starts at 20, and a
  // 16-byte owner puts the group at 36.
  put32(4, static_cast<std::uint32_t>(out.size()));
  append(owner);
  put32(8, static_cast<std::uint32_t>(out.size()));
  append(group);
  // offset 12: no system access list
  const std::size_t acl = out.size();
  put32(16, static_cast<std::uint32_t>(acl));
  // The list header is reserved now and its size and count are filled in last. With no entries the
  // list is present but empty, which in Windows grants access to nobody.
  out.resize(acl + 8, 0);
  out[acl] = 2;  // access-list revision
  for (const auto& [sid, mask] : allowed) {
    const std::size_t ace = out.size();
    out.resize(ace + 8, 0);
    out[ace] = 0;  // access allowed
    out[ace + 1] = 0;
    // An entry's size covers its 8-byte head and the SID, so a 16-byte SID gives 24.
    put16(ace + 2, static_cast<std::uint32_t>(8 + sid.size()));
    put32(ace + 4, mask);
    append(sid);
  }
  // Known only once all entries are in: one entry of 24 bytes makes 32. The field has 16 bits, so
  // the whole list must stay below 64 KiB.
  put16(acl + 2, static_cast<std::uint32_t>(out.size() - acl));
  put16(acl + 4, static_cast<std::uint32_t>(allowed.size()));
  return out;
}

} // namespace plat::com
