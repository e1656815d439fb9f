/*
 * Loads plugin libraries and keeps them in one ordered table, together with plugins joined over a
 * network link. A load goes through the name check, the file lookup and the library's start
 * function before a record enters the table. A record owns its library, thread handle or link, so
 * destroying it is the unloading, which can wait up to 5 seconds for the thread. Records leave the
 * table before they are destroyed, since messages served during that wait may look at it.
 */
#include "plugin_table.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <strings.h>

#include "stream.h"

namespace {
bool SameName(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }
}  // namespace

PluginRecord::~PluginRecord() {
    if (networkLink) {
        networkLink->Destroy();
        networkLink.reset();
    }
    // Stays true for a record without a thread. A thread id without a handle cannot be waited for,
    // so it counts as still running and the library stays mapped.
    bool ended = true;
    if (threadId != 0) {
        PostQuit();
        // A plugin may send to the main window as it quits: serve it, or the two wait on each other.
        ended = threadHandle &&
                MsgWaitForMultipleObjects(1, &threadHandle, FALSE, PLUGIN_QUIT_WAIT_MS, 0) == WAIT_OBJECT_0;
    }
    // A library whose thread still runs keeps its code mapped.
    if (module && ended) FreeLibrary(module);
    if (threadHandle) CloseHandle(threadHandle);
}

void PluginRecord::PostQuit() {
    // UnloadAll posts the quit ahead of the destructor, which calls this again; the flag keeps
    // that second call from posting another WM_QUIT.
    if (threadId == 0 || quitPosted) return;
    PostThreadMessage(threadId, WM_QUIT, 0, 0);
    quitPosted = TRUE;
}

PluginTable::PluginTable(std::string hostDirectory) : m_hostDirectory(std::move(hostDirectory)) {}

PluginTable::~PluginTable() { UnloadAll(); }

// Slashes and colons are refused anywhere, and so is "..", even inside a name such as "a..b".
bool PluginTable::IsValidPluginName(const std::string& name) {
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name.find("..") == std::string::npos;
}

void PluginTable::ScanHostDirectory(HWND mainWindow) {
    DIR* dir = ::opendir(m_hostDirectory.c_str());
    if (!dir) return;
    // Titles are collected and the directory closed before any plugin code runs. "notes.so" gives
    // "notes"; a file called just ".so" is passed over.
    std::vector<std::string> titles;
    const std::string suffix = PLUGIN_SUFFIX;
    while (dirent* entry = ::readdir(dir)) {
        std::string file = entry->d_name;
        if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
            titles.push_back(file.substr(0, file.size() - suffix.size()));
    }
    ::closedir(dir);
    for (const std::string& title : titles) LoadPlugin(title, mainWindow);
}

std::string PluginTable::FindLibraryFile(const std::string& file) const {
    // An exact hit saves the scan; otherwise the first entry that differs only in case wins, so
    // "Notes.so" is found for "notes.so".
    if (::access((m_hostDirectory + file).c_str(), F_OK) == 0) return file;
    // Handhelds name plugins in any letter case, as they always could.
    std::string found;
    if (DIR* dir = ::opendir(m_hostDirectory.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (SameName(entry->d_name, file)) {
                found = entry->d_name;
                break;
            }
        }
        ::closedir(dir);
    }
    return found;
}

int PluginTable::LoadPlugin(const std::string& name, HWND mainWindow) {
    if (!IsValidPluginName(name)) return -1;
    const std::string file = name + PLUGIN_SUFFIX;
    const std::string onDisk = FindLibraryFile(file);
    if (onDisk.empty()) return -1;
    HMODULE module = LoadLibraryA((m_hostDirectory + onDisk).c_str());
    if (!module) return -1;
    auto tavolinMain = reinterpret_cast<TavolinMainProc>(GetProcAddress(module, TAVOLIN_MAIN_EXPORT));
    if (!tavolinMain) {
        FreeLibrary(module);
        return -1;
    }
    // Zeroed, so a start function that reports success without filling in a thread id is still
    // refused below.
    PluginStartInfo info{};
    BOOL started = tavolinMain(mainWindow, &info);
    if (!started || info.threadId == 0) {
        if (info.threadHandle) CloseHandle(info.threadHandle);
        MessageBoxA(mainWindow, ("Couldn't load plugin " + file).c_str(), HOST_MESSAGE_TITLE, MB_OK);
        return -1;
    }
    auto record = std::make_unique<PluginRecord>();
    record->aboutSupported = info.aboutSupported;
    record->preferencesSupported = info.preferencesSupported;
    record->module = module;
    record->threadId = info.threadId;
    record->threadHandle = info.threadHandle;
    record->name = name;
    record->connection = "Local";
    // A name that finds no entry cannot replace one.
    std::unique_ptr<PluginRecord> replaced = AddPlugin(std::move(record));
    replaced.reset();
    // Searched afresh, as destroying the replaced record may have served messages that changed the
    // table.
    return FindPlugin(name);
}

int PluginTable::FindPlugin(const std::string& name) const {
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (SameName(m_records[i]->name, name)) return static_cast<int>(i);
    }
    return -1;
}

std::unique_ptr<PluginRecord> PluginTable::AddPlugin(std::unique_ptr<PluginRecord> record) {
    int index = FindPlugin(record->name);
    if (index < 0) {
        m_records.push_back(std::move(record));
        return nullptr;
    }
    // The newcomer takes the same slot, so no other plugin's index moves.
    std::unique_ptr<PluginRecord> old = std::move(m_records[size_t(index)]);
    m_records[size_t(index)] = std::move(record);
    return old;
}

// Only addresses are compared, so a pointer to a record already destroyed can be asked about.
bool PluginTable::Contains(const PluginRecord* record) const {
    return std::any_of(m_records.begin(), m_records.end(), [&](const auto& r) { return r.get() == record; });
}

std::unique_ptr<PluginRecord> PluginTable::RemovePlugin(const PluginRecord* record) {
    auto it = std::find_if(m_records.begin(), m_records.end(), [&](const std::unique_ptr<PluginRecord>& r) {
        return SameName(r->name, record->name) && SameName(r->connection, record->connection);
    });
    if (it == m_records.end()) return nullptr;
    // Moved out before the erase, which would otherwise destroy the record; later entries move
    // down one index.
    std::unique_ptr<PluginRecord> removed = std::move(*it);
    m_records.erase(it);
    return removed;
}

void PluginTable::PostToPlugin(const std::string& name, UINT message, WPARAM wParam, LPARAM lParam) const {
    int index = FindPlugin(name);
    if (index >= 0 && m_records[size_t(index)]->threadId != 0)
        PostThreadMessage(m_records[size_t(index)]->threadId, message, wParam, lParam);
}

void PluginTable::UnloadAll() {
    // Out of the table first: while a record waits for its thread, the main thread serves what
    // plugins send it, and that may walk the table.
    std::vector<std::unique_ptr<PluginRecord>> records;
    records.swap(m_records);
    // Each thread gets WM_QUIT before the first wait, so they wind down side by side; three stuck
    // ones can still cost three waits of 5 seconds.
    for (auto& record : records) record->PostQuit();
    for (auto& record : records) record.reset();
}

PluginRecord* PluginTable::GetPlugin(int index) const {
    return index >= 0 && index < GetPluginCount() ? m_records[size_t(index)].get() : nullptr;
}

// "/opt/host/app" gives "/opt/host/"; a path without a slash gives "./".
std::string ProgramDirectory() {
    char path[1024];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string program(path, length);
    size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string("./") : program.substr(0, slash + 1);
}
