/*
 * Holds one registry key open and closes it when the object goes away. While no key is open, the
 * value calls return early and leave both the registry and the status untouched. With a key open,
 * they make one registry call and record its outcome in m_status, which the next value call
 * overwrites, so the status must be read straight after the call it concerns. The switch helpers
 * are built on the DWORD read and write.
 */
#include "registry_key.h"

#include <cstring>

namespace {
// Room for 254 characters and the NUL, as the host always read its strings.
constexpr DWORD kStringBuffer = 255;
// What a call on a key that is not open answers.
constexpr DWORD kNotOpen = 1;
}  // namespace

RegistryKey::~RegistryKey() { Close(); }

BOOL RegistryKey::Open(HKEY root, const std::string& path) {
    // Lets go of a key still held; overwriting the handle below would leave that one open.
    Close();
    m_status = 0;
    DWORD disposition = 0;
    if (RegCreateKeyExA(root, path.c_str(), &m_handle, &disposition) != ERROR_SUCCESS) {
        m_handle = nullptr;
        return FALSE;
    }
    m_open = TRUE;
    m_status = disposition == REG_CREATED_NEW_KEY ? KEY_CREATED : KEY_OPENED;
    return TRUE;
}

void RegistryKey::Close() {
    if (!m_open) return;
    RegCloseKey(m_handle);
    m_handle = nullptr;
    m_open = FALSE;
}

void RegistryKey::SetDWORD(const std::string& name, DWORD value) {
    if (!m_open) return;
    Done(RegSetValueExA(m_handle, name.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value));
}

void RegistryKey::SetString(const std::string& name, const std::string& text) {
    if (!m_open) return;
    Done(RegSetValueExA(m_handle, name.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        DWORD(text.size() + 1)));
}

DWORD RegistryKey::GetDWORD(const std::string& name) {
    if (!m_open) return kNotOpen;
    DWORD value = 0, type = REG_NONE, size = sizeof value;
    LONG result = RegQueryValueExA(m_handle, name.c_str(), &type, reinterpret_cast<BYTE*>(&value), &size);
    // The size is checked as well as the type, because a shorter entry would fill only part of
    // value.
    if (result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value) {
        m_status = OP_OK;
        return value;
    }
    m_status = OP_FAILED;
    return 0;
}

std::optional<std::string> RegistryKey::GetString(const std::string& name) {
    if (!m_open) return std::nullopt;
    char buffer[kStringBuffer];
    DWORD type = REG_NONE, size = sizeof buffer;
    LONG result = RegQueryValueExA(m_handle, name.c_str(), &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (result == ERROR_SUCCESS && type == REG_SZ) {
        m_status = OP_OK;
        // The stored bytes need not end in a NUL, so the search for one stops at the size copied.
        return std::string(buffer, strnlen(buffer, size));
    }
    m_status = OP_FAILED;
    return std::string();
}

DWORD RegistryKey::CountValues() {
    if (!m_open) return kNotOpen;
    DWORD count = 0;
    LONG result = RegQueryInfoKeyA(m_handle, &count);
    Done(result);
    return result == ERROR_SUCCESS ? count : 0;
}

LONG RegistryKey::EnumValueName(DWORD index, char* buffer, DWORD size) {
    if (!m_open) return kNotOpen;
    DWORD length = size;
    LONG result = RegEnumValueA(m_handle, index, buffer, &length, nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS && buffer && size > 0) buffer[0] = '\0';
    Done(result);
    return result;
}

LONG RegistryKey::DeleteValue(const std::string& name) {
    if (!m_open) return kNotOpen;
    LONG result = RegDeleteValueA(m_handle, name.c_str());
    Done(result);
    return result;
}

bool RegistryKey::ReadSwitchDefaultOn(const std::string& name) {
    DWORD value = GetDWORD(name);
    // GetDWORD answers 0 for a stored 0 and for a missing value alike; the status tells them
    // apart, so the first reads as off and the second as on.
    return value != 0 || m_status == OP_FAILED;
}

bool RegistryKey::ReadSwitchDefaultOff(const std::string& name) { return GetDWORD(name) != 0; }

void RegistryKey::WriteSwitch(const std::string& name, bool on) { SetDWORD(name, on ? 1 : 0); }
