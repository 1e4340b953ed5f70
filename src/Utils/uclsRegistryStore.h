// The registry: a store of keys and typed values of our own, on disk, with the calls, access masks and
// Windows return codes that scripts written for the system registry rely on.
//
// The store lives in the directory MORVANE_REGISTRY names, else $XDG_CONFIG_HOME/morvane/registry (else
// ~/.config/morvane/registry). Each predefined root key is a folder of that name; a key's sub-keys are
// folders under its "keys" folder and its values one file "values" beside it, which is replaced whole
// (written to a temporary file, then renamed over it), so a failed or interrupted write leaves the old
// values. A write holds a lock on its key's folder (flock) from reading the values to replacing them,
// so that writes of several threads or processes lose nothing. Key and value names compare without
// regard to case; keys are opened, never created, except the root keys, which always exist. Inside the
// store every folder and file is opened beneath the one above it without following a symbolic link.
//
// Open keys are entries of the process-wide handle table that remember the access asked for: reading a
// value needs KEY_QUERY_VALUE, writing one KEY_SET_VALUE (else 5). Every call answers a Windows code: 2
// for a key or value that does not exist, 6 for a handle that names no key, 123 for a key name that
// cannot be a folder ("." or "..", "/" or a zero character), 234 when the caller's buffer is too small,
// 1009 for a values entry that is not a file of ours (refused after its first bytes), 1921 for a
// symbolic link where a key or its values should be.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Strings.h"

namespace Vesk {

// The predefined root keys, sign-extended to 64 bits as the system's handles are.
inline constexpr uint64_t HKEY_CLASSES_ROOT = 0xFFFFFFFF80000000ull;
inline constexpr uint64_t HKEY_CURRENT_USER = 0xFFFFFFFF80000001ull;
inline constexpr uint64_t HKEY_LOCAL_MACHINE = 0xFFFFFFFF80000002ull;
inline constexpr uint64_t HKEY_USERS = 0xFFFFFFFF80000003ull;
inline constexpr uint64_t HKEY_CURRENT_CONFIG = 0xFFFFFFFF80000005ull;

inline constexpr uint32_t KEY_QUERY_VALUE = 0x1;
inline constexpr uint32_t KEY_SET_VALUE = 0x2;

inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr uint32_t REG_LINK = 6;
inline constexpr uint32_t REG_MULTI_SZ = 7;
inline constexpr uint32_t REG_QWORD = 11;

// The store's directory, as the environment names it now.
std::string RegistryDirectory();

// Opens SubKey below Parent (an open key or a root key); a null SubKey opens Parent itself again.
uint32_t RegOpenKeyExOS(uint64_t Parent, const UnicodeString* SubKey, uint32_t DesiredAccess, uint64_t& Key);
// Only handles of keys; 6 for others.
uint32_t RegCloseKeyOS(uint64_t Key);
// Stores Size bytes of Data under Name with Type, replacing a value of that name.
uint32_t RegSetValueExWOS(uint64_t Key, const UnicodeString& Name, uint32_t Type, const uint8_t* Data,
                          uint32_t Size);
// The same from 8-bit text in code page 1252: a name, and for the string types (1, 2, 7) data that is
// stored as the UTF-16 text it converts to, as the wide call would have been given it.
uint32_t RegSetValueExAOS(uint64_t Key, const AnsiString& Name, uint32_t Type, const uint8_t* Data,
                          uint32_t Size);
// Reads the value Name: Type gets its type and Size its length in bytes. With Data null only these are
// told; with Data, Size is the buffer's capacity on entry, and a value longer than that gives 234 with
// Size set to the length needed.
uint32_t RegQueryValueExOS(uint64_t Key, const UnicodeString& Name, uint32_t& Type, uint8_t* Data,
                           uint32_t& Size);

}  // namespace Vesk
