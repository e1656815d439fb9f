// The real HotSync Manager behind core's HotSyncControl: its settings, its window "KittyHawk",
// and the host's notifier library TavolinHSNotify.so in the host directory.
#pragma once

#include <sys/types.h>

#include <string>

#include "hotsync_control.h"

class HotSyncManagerControl : public HotSyncControl {
public:
    // `hostDirectory` ends with a slash.
    explicit HotSyncManagerControl(const std::string& hostDirectory);

    DWORD ReadHotSyncPort() override;
    bool IsManagerRunning() override;
    bool IsStartedManagerAlive() override;
    bool CloseManager() override;
    bool StartManager() override;
    void RegisterNotifier() override;
    void UnregisterNotifiers() override;

    // How many times WM_CLOSE is sent, how long each send may take, and how long the window is
    // given to go after each: a manager that never answers is given up within 15 seconds.
    static constexpr int CLOSE_ATTEMPTS = 10;
    static constexpr UINT CLOSE_SEND_LIMIT_MS = 1000;
    static constexpr DWORD CLOSE_GRACE_MS = 450;

private:
    // A manager this host started and that ended is collected, so it no longer counts as running.
    void CollectStartedManager();

    const std::string m_notifierPath;
    pid_t m_startedManager = -1;
};

// The COM port number a "DirectComPort" value names: "COM" and a number from 1 to 255, else 0.
DWORD ParseComPortName(const std::string& name);
