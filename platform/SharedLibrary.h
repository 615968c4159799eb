// Shared libraries loaded by path. The file is checked before it is
// mapped: the loader maps each loadable segment at the file offsets its
// header names, and a segment that lies past the end of a file cut short
// (a partial copy, a full disk) kills the process (SIGBUS) when it is
// touched, so such a file is refused with an error instead.
#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>

namespace plat {

// A library that cannot be loaded: missing, damaged or refused by the loader.
class LibraryError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What makes the file no shared library of this machine that the loader can
// map whole: its ELF header (magic, class, byte order, version, type,
// machine, the sizes of its tables), a program or section header table past
// the end of the file, no loadable segment, or a loadable or dynamic
// segment past the end of the file. "" for a sound file. LibraryError when
// the file cannot be opened or read.
std::string libraryDamage(const std::filesystem::path& file);

// dlopen(file, RTLD_NOW | RTLD_LOCAL) of a file libraryDamage finds sound;
// a library already loaded under that path is handed back as it is, without
// reading the file again. The handle is never closed by the caller's part;
// LibraryError with the loader's message or the damage found.
void* openSharedLibrary(const std::filesystem::path& file);

} // namespace plat
