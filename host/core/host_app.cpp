/*
 * Ends the start with FALSE when the frame's window cannot be created, before m_pMainWnd is set.
 */
#include "host_app.h"

BOOL CHostApp::InitInstance() {
    m_frame = std::make_unique<CMainFrame>(ProgramDirectory());
    if (!m_frame->Create()) return FALSE;
    m_pMainWnd = m_frame->GetSafeHwnd();
    return TRUE;
}

int CHostApp::ExitInstance() {
    m_frame.reset();
    m_pMainWnd = nullptr;
    return 0;
}
