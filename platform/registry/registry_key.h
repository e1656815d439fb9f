// The host's hold on one settings key: open (created if missing), typed reads and writes, and
// after each call a status that says whether the key was new and whether the last value
// operation worked. Calls on a key that is not open change nothing; those answering a number answer 1.
#pragma once

#include <optional>
#include <string>

#include "registry.h"

class RegistryKey {
public:
    static constexpr int KEY_CREATED = 1;
    static constexpr int KEY_OPENED = 2;
    static constexpr int OP_OK = 3;
    static constexpr int OP_FAILED = 4;

    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Status KEY_CREATED or KEY_OPENED; 0 when the key cannot be opened.
    BOOL Open(HKEY root, const std::string& path);
    void Close();

    void SetDWORD(const std::string& name, DWORD value);
    void SetString(const std::string& name, const std::string& text);
    // 0 and OP_FAILED when the value is absent or not a REG_DWORD.
    DWORD GetDWORD(const std::string& name);
    // Nothing when not open; an empty text and OP_FAILED when absent, not a REG_SZ or longer than 254.
    std::optional<std::string> GetString(const std::string& name);
    DWORD CountValues();
    // The registry's result; `buffer` holds the name, or an empty text on failure.
    LONG EnumValueName(DWORD index, char* buffer, DWORD size);
    LONG DeleteValue(const std::string& name);

    // Switches stored as 0 or 1. A switch that is on unless the user turned it off reads as on
    // when the value is missing or of the wrong type; one that is off by default needs a non-zero.
    bool ReadSwitchDefaultOn(const std::string& name);
    bool ReadSwitchDefaultOff(const std::string& name);
    void WriteSwitch(const std::string& name, bool on);

    BOOL IsOpen() const { return m_open; }
    int Status() const { return m_status; }

private:
    void Done(LONG result) { m_status = result == ERROR_SUCCESS ? OP_OK : OP_FAILED; }

    HKEY m_handle = nullptr;
    BOOL m_open = FALSE;
    int m_status = 0;
};
