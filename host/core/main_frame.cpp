#include "main_frame.h"

CMainFrame::CMainFrame(std::string hostDirectory) : m_plugins(std::move(hostDirectory)) {}

CMainFrame::~CMainFrame() = default;

BOOL CMainFrame::Create() {
    if (!CFrameWnd::Create("TavolinPCMainFrame", MAIN_FRAME_TITLE)) return FALSE;
    m_plugins.ScanHostDirectory(GetSafeHwnd());
    return TRUE;
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_HOST_PLUGIN_TABLE:
        return OnPluginTable(reinterpret_cast<PluginRecord*>(wParam), lParam != 0);
    default:
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
}

LRESULT CMainFrame::OnPluginTable(PluginRecord* record, BOOL add) {
    if (!record) return 1;
    if (add) {
        m_plugins.AddPlugin(std::unique_ptr<PluginRecord>(record));
    } else {
        // The sender still owns the record and destroys it itself.
        m_plugins.RemovePlugin(record).release();
    }
    return 1;
}

void CMainFrame::OnClose() {
    m_plugins.UnloadAll();
    CFrameWnd::OnClose();
}
