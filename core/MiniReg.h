// Writers of single registry values, each given as one path text: the key
// path and the value name joined by '\' (split at the last '\'; an empty name
// is the key's default value). They write into the registry stand-in in the
// process's registry folder and report every failure by returning false.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "core/Build.h"
#include "platform/Registry.h"

namespace Q12_NS {

using HKEY = plat::RegRoot;
inline constexpr HKEY HKEY_CLASSES_ROOT = plat::RegRoot::ClassesRoot;
inline constexpr HKEY HKEY_CURRENT_USER = plat::RegRoot::CurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = plat::RegRoot::LocalMachine;
inline constexpr HKEY HKEY_USERS = plat::RegRoot::Users;

// 1-based position of the last occurrence of c in s, 0 when absent.
std::int32_t LastPos(char c, std::string_view s);
bool RegSetValue(HKEY root, std::string_view path, std::uint32_t valueType, const void* data, std::uint32_t size);
// REG_MULTI_SZ: the text (strings separated by character 0) and two
// characters 0, in UTF-16; 2 x (length + 2) bytes.
bool RegSetMultiString(HKEY root, std::string_view path, std::string_view text);
bool RegSetDWORD(HKEY root, std::string_view path, std::uint32_t value);
bool RegSetBinary(HKEY root, std::string_view path, std::span<const std::uint8_t> data);
bool RegDelValue(HKEY root, std::string_view path);

} // namespace Q12_NS
