/*
 * Gives the device a name in the registry on the first run, taken from the host name.
 */
#include "device_name.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "registry.h"

BOOL SeedDeviceName() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Ident", &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        return TRUE;
    }
    char host[HOST_NAME_MAX + 1] = {};
    // The last byte is left out of the size, so the zero fill ends even a truncated name. A failed
    // call gives an empty name.
    if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    host[DEVICE_NAME_MAX] = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Ident", &key, nullptr) != ERROR_SUCCESS) return FALSE;
    // Another program may have named the device meanwhile; its name stays.
    DWORD size = 0;
    if (RegQueryValueExA(key, "Name", nullptr, nullptr, &size) == ERROR_FILE_NOT_FOUND)
        RegSetValueExA(key, "Name", REG_SZ, reinterpret_cast<const BYTE*>(host), DWORD(std::strlen(host) + 1));
    RegCloseKey(key);
    return TRUE;
}
