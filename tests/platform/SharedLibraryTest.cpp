#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <libxml/parser.h>

#include "tests/support/TestSupport.h"

using namespace plat;

namespace {

// The file of a library this test program has loaded (libxml2).
std::filesystem::path loadedLibrary() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&xmlReadMemory), &info) == 0 || !info.dli_fname) return {};
  return std::filesystem::canonical(info.dli_fname);
}

} // namespace

// A library cut short (a partial copy, a full disk) is refused before it is
// mapped, where the loader would map its segments past the end of the file
// and the first touch of them would kill the process; so are files that are
// no shared library of this machine. A whole copy loads, and a library
// loaded once is handed back under its path.
TEST(SharedLibrary, ADamagedLibraryIsRefusedBeforeItIsMapped) {
  const std::filesystem::path library = loadedLibrary();
  ASSERT_FALSE(library.empty());
  const std::string whole = testsupport::readFile(library);
  ASSERT_GT(whole.size(), 200u * 1024);
  testsupport::TempDir dir;
  std::string notShared = whole;
  notShared[16] = ET_EXEC;  // e_type: an executable
  std::string otherClass = whole;
  otherClass[EI_CLASS] = ELFCLASS32;
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } damaged[] = {
      {"its first 200 KB", whole.substr(0, 200 * 1024), "lies past its end"},
      {"all but its last byte", whole.substr(0, whole.size() - 1), "lies past its end"},
      {"its ELF header only", whole.substr(0, 64), "lies past its end"},
      {"half an ELF header", whole.substr(0, 32), "no ELF header"},
      {"an empty file", "", "no ELF header"},
      {"a text", std::string(100, 'x'), "no ELF file"},
      {"an executable", notShared, "no shared library"},
      {"another class", otherClass, "not of this machine"},
  };
  int n = 0;
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path file = dir / ("lib" + std::to_string(++n) + ".so");
    testsupport::writeFile(file, c.bytes);
    EXPECT_NE(libraryDamage(file).find(c.message), std::string::npos) << libraryDamage(file);
    try {
      openSharedLibrary(file);
      ADD_FAILURE() << "loaded";
    } catch (const LibraryError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(openSharedLibrary(dir / "missing.so"), LibraryError);

  const std::filesystem::path copy = dir / "libcopy.so";
  testsupport::writeFile(copy, whole);
  EXPECT_EQ(libraryDamage(copy), "");
  void* handle = openSharedLibrary(copy);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(::dlsym(handle, "xmlReadMemory"), nullptr);
  // Loaded once, it is handed back without the file being read again (a
  // damaged one installed under its name meanwhile, as a new file renamed
  // over it: the loaded one keeps its pages).
  testsupport::writeFile(dir / "new.so", whole.substr(0, 200 * 1024));
  std::filesystem::rename(dir / "new.so", copy);
  EXPECT_EQ(openSharedLibrary(copy), handle);
}
