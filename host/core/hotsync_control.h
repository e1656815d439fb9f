// The HotSync Manager as the main frame sees it: its port, closing and starting it, and the
// host's notifier in its settings. host/desktop talks to the real program.
#pragma once

#include "runtime.h"

class HotSyncControl {
public:
    virtual ~HotSyncControl() = default;
    // The manager's COM port from its settings, 0 when they name no valid one.
    virtual DWORD ReadHotSyncPort() = 0;
    virtual bool IsManagerRunning() = 0;
    // Whether the program the last StartManager started still runs (its window may not be up yet).
    virtual bool IsStartedManagerAlive() = 0;
    // Closes a running manager without its question; true only when its window is gone.
    virtual bool CloseManager() = 0;
    // Starts the manager unless one runs already; false when it cannot be started.
    virtual bool StartManager() = 0;
    // Adds the host's notifier library to the manager's notifiers unless it is there already.
    virtual void RegisterNotifier() = 0;
    // Removes every notifier entry of the host's, left by this run or an earlier one.
    virtual void UnregisterNotifiers() = 0;
};
