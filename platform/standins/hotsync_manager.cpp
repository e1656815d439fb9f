// The HotSync Manager stand-in: one instance per user with a window of class "KittyHawk", its
// "direct" COM port held exclusively, a session served on each HotSync attempt, and its notifier
// libraries called as a session begins and ends. Every step is logged on standard error.
//
// A session begins on the first wake-up byte read after the port opened: the manager writes
// "HOTSYNC BEGIN\n" on the port. It ends when the handheld sends "END\n" or after 3 seconds
// without a byte; the manager writes "HOTSYNC END\n" and calls every registered notifier.
// WM_CLOSE ends the program at once while "DontAskExit" is 1; otherwise the user is asked
// (answered No when nobody can be asked). `--ignore-close` ignores WM_CLOSE altogether.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hotsync.h"
#include "registry_key.h"
#include "runtime.h"
#include "serial_port.h"

namespace {

constexpr auto OPEN_RETRY = std::chrono::seconds(2);
constexpr DWORD SESSION_SILENCE_MS = 3000;

void Log(const std::string& text) {
    std::string line = "HotSyncManager " + std::to_string(::getpid()) + ": " + text + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

struct Manager {
    bool ignoreClose = false;
    std::string portName;
    std::mutex mutex;
    std::shared_ptr<SerialPort> port;  // null until opened; closed when the manager ends
    bool ending = false;
};
Manager g_manager;

void CallNotifiers(int event) {
    RegistryKey key;
    key.Open(HKEY_CURRENT_USER, HOTSYNC_MANAGER_KEY);
    const DWORD count = key.CountValues();
    for (DWORD i = 0; i < count; ++i) {
        char name[256];
        if (key.EnumValueName(i, name, sizeof name) != ERROR_SUCCESS || !NotifierNumber(name)) continue;
        std::optional<std::string> path = key.GetString(name);
        if (!path || key.Status() != RegistryKey::OP_OK) continue;
        if (::access(path->c_str(), F_OK) != 0) {
            Log("skipping notifier " + std::string(name) + ", no file " + *path);
            continue;
        }
        HMODULE library = LoadLibraryA(path->c_str());
        auto notify = library ? reinterpret_cast<HOTSYNCNOTIFYPROC>(GetProcAddress(library, HOTSYNC_NOTIFY_ENTRY)) : nullptr;
        if (notify) {
            Log("calling notifier " + *path + " with event " + std::to_string(event));
            notify(event);
        } else {
            Log("notifier " + *path + " cannot be called");
        }
        if (library) FreeLibrary(library);
    }
}

void WriteLine(SerialPort& port, const char* text) {
    DWORD written = 0;
    port.WriteFile(reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text)), &written);
}

// The host has just let the port go when it starts the manager, so it may not be free yet.
std::shared_ptr<SerialPort> OpenPortRetrying(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + OPEN_RETRY;
    for (;;) {
        DWORD error = 0;
        if (auto port = SerialPort::Open(name, &error)) return port;
        if (std::chrono::steady_clock::now() >= deadline) {
            Log("couldn't open " + name + " (error " + std::to_string(error) + ")");
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void ServePort() {
    auto port = OpenPortRetrying(g_manager.portName);
    if (!port) return;
    {
        std::lock_guard lock(g_manager.mutex);
        if (g_manager.ending) return;
        g_manager.port = port;
    }
    Log("opened " + g_manager.portName);
    COMMTIMEOUTS timeouts;
    timeouts.ReadTotalTimeoutConstant = SESSION_SILENCE_MS;
    port->SetCommTimeouts(&timeouts);
    bool inSession = false;
    std::string line;
    for (;;) {
        BYTE byte = 0;
        DWORD got = 0;
        if (!port->ReadFile(&byte, 1, &got)) return;  // closed
        if (!inSession) {
            if (got == 1 && IsHotSyncByte(byte)) {
                inSession = true;
                line.clear();
                Log("session begins");
                WriteLine(*port, "HOTSYNC BEGIN\n");
                CallNotifiers(HSN_SESSION_BEGIN);
            }
            continue;
        }
        if (got == 1 && byte != '\n') {
            if (!IsHotSyncByte(byte)) line += char(byte);
            continue;
        }
        if (got == 1 && line != "END") {
            line.clear();
            continue;
        }
        Log(got == 1 ? "session ends: the handheld said END" : "session ends: the handheld went silent");
        WriteLine(*port, "HOTSYNC END\n");
        CallNotifiers(HSN_SESSION_END);
        inSession = false;
    }
}

bool DontAskExit() {
    RegistryKey key;
    key.Open(HKEY_CURRENT_USER, HOTSYNC_MANAGER_KEY);
    DWORD value = key.GetDWORD("DontAskExit");
    return key.Status() == RegistryKey::OP_OK && value == 1;
}

LRESULT ManagerWindowProc(HWND window, UINT message, WPARAM, LPARAM) {
    if (message != WM_CLOSE) return 0;
    if (g_manager.ignoreClose) {
        Log("ignoring WM_CLOSE");
        return 0;
    }
    if (!DontAskExit() && MessageBoxA(window, "Do you want to exit the HotSync Manager?", "HotSync Manager",
                                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        Log("WM_CLOSE asked the user, who said No");
        return 0;
    }
    Log("closing on WM_CLOSE");
    {
        std::lock_guard lock(g_manager.mutex);
        g_manager.ending = true;
        if (g_manager.port) g_manager.port->Close();
    }
    DestroyWindow(window);
    PostQuitMessage(0);
    return 0;
}

std::string DirectComPort() {
    RegistryKey key;
    key.Open(HKEY_CURRENT_USER, HOTSYNC_MANAGER_KEY);
    std::string name = key.GetString("DirectComPort").value_or("");
    return name.empty() ? "COM1" : name;
}

std::string HotSyncPath() {
    RegistryKey key;
    key.Open(HKEY_CURRENT_USER, HOTSYNC_CORE_KEY);
    return key.GetString("HotSyncPath").value_or("");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ignore-close") == 0) g_manager.ignoreClose = true;
    }
    if (FindWindowA(HOTSYNC_MANAGER_CLASS, nullptr)) {
        Log("another HotSync Manager runs; ending");
        return 0;
    }
    g_manager.portName = DirectComPort();
    HWND window = CreateWindowA(HOTSYNC_MANAGER_CLASS, "HotSync Manager", ManagerWindowProc, nullptr);
    if (!window) {
        Log("couldn't create the window");
        return 1;
    }
    Log("running on " + g_manager.portName + ", HotSyncPath \"" + HotSyncPath() + "\"");
    std::thread server(ServePort);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    {
        std::lock_guard lock(g_manager.mutex);
        g_manager.ending = true;
        if (g_manager.port) g_manager.port->Close();
    }
    server.join();
    Log("ended");
    return 0;
}
