// A plugin that says whether it has an About box and a Preferences dialog (both when built with
// SHOWS_BOXES=1), and writes each request for them to the debug output with the window that
// asked, as "<name>: about <window>".
#include <string>

#include "plugin_api.h"
#include "win_thread.h"

namespace {
class CShows : public CWinThread {
public:
    const MessageMap* GetMessageMap() const override {
        static const MessageMapEntry entries[] = {
            {PM_ABOUT, On(&CShows::OnAbout)},
            {PM_PREFERENCES, On(&CShows::OnPreferences)},
        };
        static const MessageMap map{CWinThread::GetMessageMap(), entries};
        return &map;
    }

private:
    static void Say(const char* what, WPARAM window) {
        OutputDebugStringA((std::string(PLUGIN_NAME) + ": " + what + " " + std::to_string(window) + "\n").c_str());
    }
    void OnAbout(WPARAM wParam, LPARAM) { Say("about", wParam); }
    void OnPreferences(WPARAM wParam, LPARAM) { Say("preferences", wParam); }
};
}  // namespace

TAVOLIN_PLUGIN_EXPORT BOOL TavolinMain(HWND, PluginStartInfo* info) {
    return StartPluginThread(new CShows, info, SHOWS_BOXES, SHOWS_BOXES);
}
