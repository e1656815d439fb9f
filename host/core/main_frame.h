// The host's hidden main frame: owns the plugin table and answers the messages that links send.
#pragma once

#include <memory>
#include <string>

#include "frame_wnd.h"
#include "plugin_table.h"

constexpr const char* MAIN_FRAME_TITLE = "TavolinPC Main Frame";

class CMainFrame : public CFrameWnd {
public:
    explicit CMainFrame(std::string hostDirectory);
    ~CMainFrame() override;

    // Creates the hidden window and loads the plugins of the host directory.
    BOOL Create();

    int LoadPlugin(const std::string& name) { return m_plugins.LoadPlugin(name, GetSafeHwnd()); }
    int FindPlugin(const std::string& name) const { return m_plugins.FindPlugin(name); }
    void PostToPlugin(const std::string& name, UINT message, WPARAM wParam, LPARAM lParam) const {
        m_plugins.PostToPlugin(name, message, wParam, lParam);
    }
    PluginTable& Plugins() { return m_plugins; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The orderly close: every plugin is told to stop, waited for and unloaded; then the loop ends.
    void OnClose() override;

private:
    LRESULT OnPluginTable(PluginRecord* record, BOOL add);

    PluginTable m_plugins;
};
