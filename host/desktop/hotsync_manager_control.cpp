/*
 * Finds, closes and starts the HotSync Manager, and edits the registry values that list notifier
 * libraries. Whether a manager runs is judged by its window; the process id kept by StartManager
 * serves only to tell whether that child is alive. CollectStartedManager has to reap the child
 * before the id is consulted, or one that has ended would still count as alive. Registry keys are
 * opened afresh in each method that needs one.
 */
#include "hotsync_manager_control.h"

#include <strings.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <vector>

#include "hotsync.h"
#include "process.h"
#include "registry_key.h"

namespace {
constexpr char DONT_ASK_EXIT[] = "DontAskExit";
constexpr char NOTIFIER_FILE[] = "TavolinHSNotify.so";
constexpr char NOTIFIER_MARK[] = "TavolinHSNotify";

struct NotifierEntry {
    std::string name;
    unsigned number;
    std::string path;
};

// The key's "Notifier<N>" values, read before any is changed, so deleting never skips one.
std::vector<NotifierEntry> ReadNotifiers(RegistryKey& key) {
    std::vector<NotifierEntry> entries;
    const DWORD count = key.CountValues();
    for (DWORD i = 0; i < count; ++i) {
        char name[256];
        if (key.EnumValueName(i, name, sizeof name) != ERROR_SUCCESS) continue;
        std::optional<unsigned> number = NotifierNumber(name);
        if (!number) continue;
        std::optional<std::string> path = key.GetString(name);
        if (path && key.Status() == RegistryKey::OP_OK) entries.push_back({name, *number, *path});
    }
    return entries;
}

bool WaitForWindowToGo(HWND window, DWORD milliseconds) {
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps to zero.
    const DWORD start = GetTickCount();
    while (IsWindow(window)) {
        if (GetTickCount() - start >= milliseconds) return false;
        Sleep(20);
    }
    return true;
}
}  // namespace

DWORD ParseComPortName(const std::string& name) {
    // Four to six characters leave one to three digits, so the number cannot overflow: "COM12"
    // gives 1, then 12, while "COM0" and "COM256" end as 0.
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0) return 0;
    DWORD number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        number = number * 10 + DWORD(name[i] - '0');
    }
    return number >= 1 && number <= 255 ? number : 0;
}

HotSyncManagerControl::HotSyncManagerControl(const std::string& hostDirectory)
    : m_notifierPath(hostDirectory + NOTIFIER_FILE) {}

DWORD HotSyncManagerControl::ReadHotSyncPort() {
    RegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, HOTSYNC_MANAGER_KEY)) return 0;
    std::optional<std::string> name = key.GetString("DirectComPort");
    return name ? ParseComPortName(*name) : 0;
}

void HotSyncManagerControl::CollectStartedManager() {
    // With WNOHANG, waitpid returns 0 while the child still runs. Its id once it has ended, or -1
    // if there is no such child, both mean the stored id must be forgotten.
    if (m_startedManager > 0 && ::waitpid(m_startedManager, nullptr, WNOHANG) != 0) m_startedManager = -1;
}

bool HotSyncManagerControl::IsManagerRunning() {
    CollectStartedManager();
    return FindWindowA(HOTSYNC_MANAGER_CLASS, nullptr) != nullptr;
}

bool HotSyncManagerControl::IsStartedManagerAlive() {
    CollectStartedManager();
    return m_startedManager > 0;
}

bool HotSyncManagerControl::CloseManager() {
    CollectStartedManager();
    HWND window = FindWindowA(HOTSYNC_MANAGER_CLASS, nullptr);
    if (!window) return false;
    RegistryKey key;
    key.Open(HKEY_CURRENT_USER, HOTSYNC_MANAGER_KEY);
    // The old value is put aside before it is overwritten. The status tells a stored 0 from an
    // absent value, which is deleted again afterwards rather than written back as 0.
    const DWORD saved = key.GetDWORD(DONT_ASK_EXIT);
    const bool present = key.Status() == RegistryKey::OP_OK;
    key.SetDWORD(DONT_ASK_EXIT, 1);
    // Each send is bounded, so a manager that hangs cannot hold the host for long.
    for (int attempt = 0; attempt < CLOSE_ATTEMPTS && IsWindow(window); ++attempt) {
        DWORD_PTR result = 0;
        // The worst case is 10 rounds of 1000 + 450 ms, 14.5 seconds in all.
        SendMessageTimeout(window, WM_CLOSE, 0, 0, SMTO_BLOCK, CLOSE_SEND_LIMIT_MS, &result);
        if (WaitForWindowToGo(window, CLOSE_GRACE_MS)) break;
    }
    if (present) key.SetDWORD(DONT_ASK_EXIT, saved);
    else key.DeleteValue(DONT_ASK_EXIT);
    return !IsWindow(window);
}

bool HotSyncManagerControl::StartManager() {
    // A manager with a window counts as success whoever started it, and its process id is not
    // taken over.
    if (IsManagerRunning()) return true;
    RegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, HOTSYNC_CORE_KEY)) return false;
    std::optional<std::string> path = key.GetString("HotSyncPath");
    if (!path || path->empty()) return false;
    CollectStartedManager();
    pid_t pid = StartProgram({*path});
    if (pid <= 0) return false;
    m_startedManager = pid;
    return true;
}

void HotSyncManagerControl::RegisterNotifier() {
    RegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, HOTSYNC_MANAGER_KEY)) return;
    // Starting at -1 gives the first notifier the number 0. With 0 and 3 present the new one
    // becomes 4, so gaps are not reused.
    long highest = -1;
    for (const NotifierEntry& entry : ReadNotifiers(key)) {
        if (::strcasecmp(entry.path.c_str(), m_notifierPath.c_str()) == 0) return;
        highest = std::max<long>(highest, long(entry.number));
    }
    key.SetString(HOTSYNC_NOTIFIER_PREFIX + std::to_string(highest + 1), m_notifierPath);
}

void HotSyncManagerControl::UnregisterNotifiers() {
    RegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, HOTSYNC_MANAGER_KEY)) return;
    for (const NotifierEntry& entry : ReadNotifiers(key)) {
        // Matches the library's name anywhere in the path, so entries for a host in another
        // directory go too, unlike the whole-path comparison in RegisterNotifier.
        if (entry.path.find(NOTIFIER_MARK) != std::string::npos) key.DeleteValue(entry.name);
    }
}
