// The instance manager: for the numbered copies of the server program that
// live in the folders 0..1000 beside it, registers or unregisters a copy as
// the automation server (by starting it with its registration switches),
// gives a copy its own class identifier by writing the instance number into
// two bytes of the identifier stored in the copy's program file, and
// switches an instance on or off in its settings file Server.ini.
//
// Instance folder: a sub-folder of the current folder whose name reads as an
// integer of 0 or more and which holds "Server.ini"; the copy of the server
// program inside it is "VeluService".
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace q12::instances {

// The server's class identifier {8BE0AD5F-88D3-42B7-A718-E1F9543565E0} in
// its 16-byte binary form (first three fields little-endian), as the server
// program holds it; its first 12 bytes are the search pattern.
inline constexpr std::array<std::uint8_t, 16> kStoredIdentifier = {0x5F, 0xAD, 0xE0, 0x8B, 0xD3, 0x88, 0xB7, 0x42,
                                                                   0xA7, 0x18, 0xE1, 0xF9, 0x54, 0x35, 0x65, 0xE0};
inline constexpr std::size_t kPatternLength = 12;
// Offsets (within an occurrence) of the bytes that take the instance
// number's high and low byte.
inline constexpr std::size_t kHighByteOffset = 13;
inline constexpr std::size_t kLowByteOffset = 15;
inline constexpr int kMaxInstanceNumber = 1000;

inline constexpr std::string_view kServerProgram = "VeluService";
inline constexpr std::string_view kInstanceSettings = "Server.ini";
inline constexpr std::string_view kProfileSection = "PROFILE";

// An error of one instance's action; its message is printed after "! ERROR: ".
class InstanceError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class InstanceAction : int {
  Register = 0,
  Unregister = 1,
  GenerateGUID = 2,
  GenerateGUIDAndRegister = 3,
  Enable = 4,
  Disable = 5,
};

// The action of the second argument, compared exactly; anything else (also
// the empty text) is GenerateGUIDAndRegister.
InstanceAction ActionOf(std::string_view argument);

// Every instance folder of the current folder, as the number its name reads
// as, in decimal, in the order the file system lists the entries.
std::vector<std::string> ListInstanceFolders();
// The instances the first argument names: all instance folders for "" or
// "ALL"; otherwise the argument read as an integer when that is 0 or more,
// else none.
std::vector<std::string> InstanceList(std::string_view argument);

// The identifier text of instance n: the registry form of the stored
// identifier with bytes 13 and 15 replaced by the high and low byte of n.
std::string InstanceGUIDText(int n);
// Writes the high and low byte of n into bytes 13 and 15 of every occurrence
// of the search pattern that is followed by at least four more bytes, going
// on after each occurrence's 16th byte; returns the number of occurrences
// changed.
std::size_t PatchServerIdentifier(std::string& bytes, int n);

// Starts the program with the arguments (a process of its own, no handles of
// the manager's inherited, standard input and output on /dev/null, the
// current folder as its folder), waits until it ends and returns its exit
// code; InstanceError "could not CreateProcess()" when it cannot be started,
// and a text naming the signal when one ended it.
int RunHidden(const std::vector<std::string>& command);

// Registers (REGSERVER, then SETCALLPERMISSIONS) or unregisters
// (UNREGSERVER) the copy of instance n, printing each command line first.
// InstanceError naming the command when the copy reports a failure.
void RegisterInstance(const std::string& n, bool doRegister, std::ostream& out);
// Patches the copy's program file (replaced as a whole, never half-written)
// and writes ServerGUID (and, with disable, Enabled = 0) into Server.ini;
// returns the identifier text. InstanceError "Server Number is too long" for
// n above 1000, before anything is changed.
std::string GenerateInstanceGUID(const std::string& n, bool disable);
void SetInstanceEnabled(const std::string& n, int value);

// The program: arguments [instances [action [/WAIT]]] (the program's own
// name not included), console lines to `out`, the line that /WAIT waits for
// from `in`, all paths relative to the current folder. Exit code 0 when
// every action succeeded, 1 when one failed.
int RunInstanceManager(const std::vector<std::string>& args, std::ostream& out, std::istream& in);

} // namespace q12::instances
