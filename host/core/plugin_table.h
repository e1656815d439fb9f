// The plugins the host knows: libraries from its own directory and programs that joined over the
// network, in one ordered table that the main thread alone reads and changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host_messages.h"
#include "plugin_api.h"

class CStream;

// How long unloading waits for a plugin's thread after WM_QUIT.
constexpr DWORD PLUGIN_QUIT_WAIT_MS = 5000;

class PluginRecord {
public:
    PluginRecord() = default;
    PluginRecord(const PluginRecord&) = delete;
    PluginRecord& operator=(const PluginRecord&) = delete;
    // Unloads the plugin: closes a network link, or quits the thread, waits for it and frees the
    // library, which stays loaded if its thread is still running.
    virtual ~PluginRecord();

    // Posts WM_QUIT once.
    void PostQuit();
    bool IsLibrary() const { return module != nullptr; }

    BOOL aboutSupported = FALSE;
    BOOL preferencesSupported = FALSE;
    BOOL quitPosted = FALSE;
    HMODULE module = nullptr;
    DWORD threadId = 0;
    HANDLE threadHandle = nullptr;
    std::shared_ptr<CStream> networkLink;
    std::string name = "None";
    std::string connection = "None";
};

class PluginTable {
public:
    // `hostDirectory` ends with a slash; `messageOwner` is the parent of message boxes.
    explicit PluginTable(std::string hostDirectory);
    PluginTable(const PluginTable&) = delete;
    PluginTable& operator=(const PluginTable&) = delete;
    ~PluginTable();

    // Loads every "*.so" of the host directory once; those without TavolinMain leave no trace.
    void ScanHostDirectory(HWND mainWindow);
    // The new entry's index, or -1.
    int LoadPlugin(const std::string& name, HWND mainWindow);
    int FindPlugin(const std::string& name) const;
    // Takes the place of an entry of the same name, or appends. The entry replaced is handed back
    // for the caller to detach its users from and destroy.
    [[nodiscard]] std::unique_ptr<PluginRecord> AddPlugin(std::unique_ptr<PluginRecord> record);
    // Takes the first entry whose name and connection match out of the table and hands it back.
    std::unique_ptr<PluginRecord> RemovePlugin(const PluginRecord* record);
    void PostToPlugin(const std::string& name, UINT message, WPARAM wParam, LPARAM lParam) const;
    // WM_QUIT to every plugin first, then each is waited for and unloaded in table order.
    void UnloadAll();

    int GetPluginCount() const { return static_cast<int>(m_records.size()); }
    bool Contains(const PluginRecord* record) const;
    PluginRecord* GetPlugin(int index) const;
    const std::string& HostDirectory() const { return m_hostDirectory; }

    // A name that could reach outside the host directory names no plugin.
    static bool IsValidPluginName(const std::string& name);

private:
    // The library's file name as the directory spells it, or empty.
    std::string FindLibraryFile(const std::string& file) const;

    std::string m_hostDirectory;
    std::vector<std::unique_ptr<PluginRecord>> m_records;
};

// What a network plugin's link asks of the main thread with WM_HOST_PLUGIN_TABLE (lParam). The
// link's serial number lets the main thread check that the record still has that link.
struct PluginTableChange {
    bool add;          // the plugin announced `name`; otherwise its connection ended
    std::string name;
    uint64_t linkSerial;
};

// The directory of the running program, with its trailing slash.
std::string ProgramDirectory();
// File names of plugin libraries.
constexpr const char* PLUGIN_SUFFIX = ".so";
// The title of the host's message boxes.
constexpr const char* HOST_MESSAGE_TITLE = "DeckKeeper";
