// A plugin whose thread, told to quit, first sends a message to the host's main window and waits
// for the answer, as a plugin asking the host something at shutdown does. The answer goes to the
// debug output.
#include <string>

#include "plugin_api.h"
#include "send_on_quit.h"
#include "win_thread.h"

namespace {
class CSendOnQuit : public CWinThread {
public:
    explicit CSendOnQuit(HWND mainWindow) : m_mainWindow(mainWindow) {}

    int ExitInstance() override {
        LRESULT answer = SendMessage(m_mainWindow, SEND_ON_QUIT_MESSAGE, 0, 0);
        OutputDebugStringA(("SendOnQuit: answer " + std::to_string(answer) + "\n").c_str());
        return 0;
    }

private:
    HWND m_mainWindow;
};
}  // namespace

TAVOLIN_PLUGIN_EXPORT BOOL TavolinMain(HWND mainWindow, PluginStartInfo* info) {
    return StartPluginThread(new CSendOnQuit(mainWindow), info, FALSE, FALSE);
}
