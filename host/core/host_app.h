// The host's application object: creates the main frame at start and frees it at the end.
#pragma once

#include <memory>

#include "main_frame.h"
#include "win_app.h"

class CHostApp : public CWinApp {
public:
    using CWinApp::CWinApp;

    BOOL InitInstance() override;
    int ExitInstance() override;

private:
    std::unique_ptr<CMainFrame> m_frame;
};
