// The handheld file install through the desktop's install library, Syncwell.so in the host
// directory: loaded at the first HotSync wake-up and kept; without it, or without one of its
// three functions, no install is available.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "handheld_install.h"

class SyncwellInstall : public HandheldInstall {
public:
    // `hostDirectory` ends with a slash.
    explicit SyncwellInstall(const std::string& hostDirectory);
    ~SyncwellInstall() override;

    bool Install(int portDescriptor, HWND mainWindow) override;

private:
    typedef intptr_t (*OpenProc)(int portDescriptor);
    typedef void (*InstallProc)(intptr_t session, const char* path);
    typedef void (*CloseProc)(intptr_t session);

    // Loads the library once; whether all three functions are there.
    bool Load();

    const std::string m_path;
    std::mutex m_mutex;  // two ports may see a wake-up at once; one install at a time
    bool m_tried = false;
    HMODULE m_library = nullptr;
    OpenProc m_open = nullptr;
    InstallProc m_install = nullptr;
    CloseProc m_close = nullptr;
};
