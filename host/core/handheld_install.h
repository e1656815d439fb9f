// Installing files onto a handheld in a cradle when it starts a HotSync: the install library
// does the work on the link's thread, and the main thread shows the file dialog.
#pragma once

#include <string>
#include <vector>

#include "host_messages.h"
#include "runtime.h"

// WM_HOST_OPEN_FILES: the main frame fills `files` (empty for Cancel); the first dialog of an
// install offers the host's "-i" file.
struct OpenFilesRequest {
    bool first = true;
    std::vector<std::string> files;
};

class HandheldInstall {
public:
    virtual ~HandheldInstall() = default;
    // Offered a HotSync wake-up on the open COM port `portDescriptor`, on the link's thread, which
    // waits meanwhile; true when the install took it, false when no install is available. The
    // line's settings are as it found them when it returns.
    virtual bool Install(int portDescriptor, HWND mainWindow) = 0;
};
