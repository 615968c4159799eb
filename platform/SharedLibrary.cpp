/*
 * Loads a shared library at run time, after checking that its file is whole. The check reads the
 * ELF header, then the program header table, and compares the ranges they give with the file's
 * size; each step relies on the ones before it. A defect comes back as a phrase that the loader
 * puts into its exception, while a file that cannot be opened or read throws at once. A library
 * already in the process skips the check.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace plat {

namespace {

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kMachine = EM_386;
#else
constexpr int kMachine = -1;  // not checked
#endif

// Class and byte order of the running process, which a library must share to be loaded into it.
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kData = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// Closes the descriptor on every way out of the check, whether a return or an exception.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void cannotRead(const std::filesystem::path& file, int err) {
  throw LibraryError("the file " + file.string() + " cannot be read: " + std::strerror(err));
}

// Reads exactly count bytes at offset; false when the file ends before.
bool readAt(int fd, void* into, std::size_t count, std::uint64_t offset, const std::filesystem::path& file) {
  auto* p = static_cast<char*>(into);
  for (std::size_t done = 0; done < count;) {
    // pread may deliver fewer bytes than asked for, so the loop goes on from what is done; a
    // signal's interruption is simply retried.
    const ssize_t n = ::pread(fd, p + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) cannotRead(file, errno);
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Whether [offset, offset + count) lies within a file of `size` bytes.
bool within(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
  // Subtracts instead of adding, since offset + count could wrap around with values from a damaged
  // header. For size 100, offset 90 and count 20, 20 <= 10 fails.
  return offset <= size && count <= size - offset;
}

std::string bytes(std::uint64_t n) { return std::to_string(n) + " bytes"; }

} // namespace

std::string libraryDamage(const std::filesystem::path& file) {
  OpenFile f{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) cannotRead(file, errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) cannotRead(file, errno);
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  const auto size = static_cast<std::uint64_t>(st.st_size);
  ElfW(Ehdr) h{};
  if (!readAt(f.fd, &h, sizeof h, 0, file)) return "its " + bytes(size) + " hold no ELF header";
  if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return "it is no ELF file";
  // Class and byte order decide how the wider fields are laid out, so this comes before those
  // fields are relied on.
  if (h.e_ident[EI_CLASS] != kClass || h.e_ident[EI_DATA] != kData || h.e_ident[EI_VERSION] != EV_CURRENT ||
      h.e_version != EV_CURRENT)
    return "its ELF header is not of this machine (class, byte order or version)";
  if (h.e_type != ET_DYN) return "it is no shared library (ELF type " + std::to_string(h.e_type) + ")";
  if (kMachine >= 0 && h.e_machine != kMachine)
    return "it is built for another machine (ELF machine " + std::to_string(h.e_machine) + ")";
  // PN_XNUM means that the real count is kept elsewhere; such a file is refused too. The fixed
  // entry size lets the table be read straight into an array of Phdr.
  if (h.e_ehsize != sizeof h || h.e_phentsize != sizeof(ElfW(Phdr)) || h.e_phnum == 0 || h.e_phnum == PN_XNUM)
    return "its ELF header is damaged (header or program header sizes)";
  const std::uint64_t table = static_cast<std::uint64_t>(h.e_phnum) * sizeof(ElfW(Phdr));
  if (!within(h.e_phoff, table, size))
    return "its program header table (" + bytes(table) + " at " + std::to_string(h.e_phoff) + ") lies past its end (" +
           bytes(size) + ")";
  // An offset of 0 means no section table, which is allowed. Only the table's place is checked;
  // its entries are not read.
  if (h.e_shoff != 0 && (h.e_shentsize != sizeof(ElfW(Shdr)) ||
                         !within(h.e_shoff, static_cast<std::uint64_t>(h.e_shnum) * sizeof(ElfW(Shdr)), size)))
    return "its section header table lies past its end (" + bytes(size) + ") or is damaged";
  std::vector<ElfW(Phdr)> segments(h.e_phnum);
  if (!readAt(f.fd, segments.data(), table, h.e_phoff, file)) return "its program header table lies past its end";
  int loadable = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const ElfW(Phdr)& s = segments[i];
    // The dynamic segment must lie within the file as well, but does not count as loadable.
    if (s.p_type != PT_LOAD && s.p_type != PT_DYNAMIC) continue;
    if (s.p_type == PT_LOAD) ++loadable;
    // Fewer bytes in the file than in memory is normal: the rest is zero-filled data.
    if (s.p_type == PT_LOAD && s.p_filesz > s.p_memsz)
      return "its segment " + std::to_string(i) + " holds more bytes in the file than in memory";
    if (!within(s.p_offset, s.p_filesz, size))
      return "its segment " + std::to_string(i) + " (" + bytes(s.p_filesz) + " at " + std::to_string(s.p_offset) +
             ") lies past its end (" + bytes(size) + "): the file is cut short";
  }
  if (loadable == 0) return "it has no loadable segment";
  // An empty string means that no damage was found.
  return {};
}

void* openSharedLibrary(const std::filesystem::path& file) {
  // RTLD_NOLOAD loads nothing: it gives a handle only when the library is already in the process,
  // and that handle counts as one more reference.
  if (void* loaded = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) return loaded;
  // Must come before the real dlopen: touching a mapped page past the end of a cut file raises
  // SIGBUS, which cannot be caught as an exception.
  if (const std::string damage = libraryDamage(file); !damage.empty()) throw LibraryError("it is damaged: " + damage);
  // RTLD_NOW resolves all functions here, so a missing one fails the load and not a later call.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message when read, so it is called once and kept.
    const char* why = ::dlerror();
    throw LibraryError(why ? why : "unknown error");
  }
  return handle;
}

} // namespace plat
