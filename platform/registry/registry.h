// Typed keys and values kept in one text file per user, as the programs of this system expect
// of the registry: <settings folder>/tavolin/registry.reg (see config_home.h), in the
// REGEDIT4 syntax, readable and editable by a person. The file is read again only when it changed
// on disk (its inode, size or time stamps differ, or it changed so recently that its bytes must
// tell). Every change takes a lock shared by all processes, applies itself to the file as it is
// then and writes it back atomically, so two programs writing their own keys never lose each
// other's values; temporary files of writers killed on the way are removed at the next write.
// Key paths and value names compare without regard to letter case. A file that cannot be read is
// renamed registry.reg.broken-<unix time>, said once on standard error, and the store starts empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime.h"

typedef struct RegistryKeyHandle* HKEY;
typedef long LONG;

// Roots. Each is a section prefix in the file.
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(uintptr_t(0x80000001)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(uintptr_t(0x80000002)))

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_BINARY 3u
#define REG_DWORD 4u

#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L

// Opens `subKey` below `root`, creating it (and its parents) when missing. `disposition`, if
// given, receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
LONG RegCreateKeyExA(HKEY root, const char* subKey, HKEY* result, DWORD* disposition);
// Opens an existing key only.
LONG RegOpenKeyExA(HKEY root, const char* subKey, HKEY* result);
LONG RegCloseKey(HKEY key);
LONG RegSetValueExA(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size);
// As the system does: `size` in, bytes needed or copied out; ERROR_MORE_DATA when the buffer
// is too small; `data` may be null to ask for type and size only.
LONG RegQueryValueExA(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size);
LONG RegDeleteValueA(HKEY key, const char* name);
// Values in a stable order: the order of the file. `nameSize` in characters with room for the NUL.
// Deleting a value moves every later one down by one index, so to delete while enumerating,
// collect the names first and then delete them.
LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* type, BYTE* data, DWORD* dataSize);
LONG RegQueryInfoKeyA(HKEY key, DWORD* valueCount);

// The file in use (<settings folder>/tavolin/registry.reg).
std::string RegistryFilePath();
