// The stand-in for COM automation. Linux has no COM clients: a class of
// automation objects is a C++ abstract interface with the interface's
// methods, made by a factory of the program; what stays of COM is
//   - the result convention (HRESULT, S_OK, the server-fault status a client
//     gets when a method fails) and the automation Boolean;
//   - the 16-byte identifiers and their registry text form;
//   - the framework's command-line switch words and its registration record:
//     "/REGSERVER" writes the class, its program identifier, its type library
//     and its interface into the registry stand-in (HKEY_CLASSES_ROOT, or
//     HKEY_CURRENT_USER\Software\Classes for the per-user words), and
//     "/UNREGSERVER" removes them;
//   - the lifetime of a server that COM started for a client (switch word
//     "AUTOMATION" or "EMBEDDING"): it ends when its last object is released;
//   - the self-relative security descriptors of an application's launch and
//     access permissions.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat::com {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
// What a client gets from a call whose server method failed.
inline constexpr HRESULT RPC_E_SERVERFAULT = static_cast<HRESULT>(0x80010105u);

// The automation Boolean: 0 false, -1 true (any other value reads as true).
using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// A class, interface or library identifier in its binary form: the first
// three fields little-endian, the last eight bytes in order.
using Guid = std::array<std::uint8_t, 16>;
// The braced registry text form, upper-case hexadecimal:
// "{8BE0AD5F-88D3-42B7-A718-E1F9543565E0}".
std::string guidText(const Guid& id);
// A new random identifier (version 4); std::runtime_error when the system
// gives no random bytes.
Guid newGuid();

// The framework's switch words found anywhere on the command line, each
// after "/" or "-", in any letter case.
struct Switches {
  bool regServer = false;    // REGSERVER or REGSERVERPERUSER
  bool unregServer = false;  // UNREGSERVER or UNREGSERVERPERUSER
  bool perUser = false;      // one of the per-user words
  bool startedByCom = false; // AUTOMATION or EMBEDDING
};
Switches findSwitches(const std::vector<std::string>& args);

// What the registration record of an out-of-process automation class holds.
struct ClassRegistration {
  Guid classId{};
  std::string className;  // "ZOROzuriv"
  std::string progId;     // library name + "." + class name
  std::string serverPath; // the program file
  Guid libraryId{};
  std::string libraryName;  // help string of the type library
  std::string libraryVersion = "1.0";
  Guid interfaceId{};
  std::string interfaceName;
};

// Writes the record: CLSID\{class} (name, LocalServer32, ProgID, TypeLib,
// Version, AppID), the program identifier's key, TypeLib\{library}\<version>
// (name, 0\win32, FLAGS, HELPDIR) and Interface\{interface} (name, the
// automation marshaller as ProxyStubClsid32, TypeLib). std::runtime_error
// when a value cannot be written.
void registerClass(const ClassRegistration& r, bool perUser);
// Removes the class's key, the program identifier's key when it names this
// class, and the type library's and interface's keys when the type library
// is this program's. std::runtime_error when the registry cannot be written.
void unregisterClass(const ClassRegistration& r, bool perUser);

// Counts the live objects of a server's classes. When COM started the
// server for a client, the release of the last object calls `onLastRelease`
// (the server then ends its main loop).
class ServerObjects {
public:
  void setStartedByCom(bool startedByCom, std::function<void()> onLastRelease);
  void created();
  void released();
  int count() const;

private:
  mutable std::mutex m_;
  int count_ = 0;
  bool startedByCom_ = false;
  std::function<void()> onLastRelease_;
};
ServerObjects& serverObjects();

// Security identifiers and descriptors (the binary forms Windows stores).
// A SID from its text form "S-1-5-32-544"; std::invalid_argument for a text
// that is none.
std::vector<std::uint8_t> sidFromText(std::string_view text);
// Access rights of the COM launch and access permissions.
inline constexpr std::uint32_t COM_RIGHTS_EXECUTE = 1;
inline constexpr std::uint32_t COM_RIGHTS_EXECUTE_LOCAL = 2;
inline constexpr std::uint32_t COM_RIGHTS_EXECUTE_REMOTE = 4;
inline constexpr std::uint32_t COM_RIGHTS_ACTIVATE_LOCAL = 8;
inline constexpr std::uint32_t COM_RIGHTS_ACTIVATE_REMOTE = 16;
// A self-relative security descriptor: owner and group SIDs and a
// discretionary access list with one access-allowed entry per (SID, mask).
std::vector<std::uint8_t> selfRelativeDescriptor(
    const std::vector<std::uint8_t>& owner, const std::vector<std::uint8_t>& group,
    const std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>>& allowed);

} // namespace plat::com
