// The host's application object: one instance per user, the settings key, the main frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host_links.h"
#include "headless_host_shell.h"
#include "hotsync_manager_control.h"
#include "syncwell_install.h"
#include "main_frame.h"
#include "win_app.h"

class CHostApp : public CWinApp {
public:
    CHostApp(int& argc, char** argv);

    BOOL InitInstance() override;
    int ExitInstance() override;

private:
    std::vector<std::string> m_tokens;  // the command line, split at spaces
    std::string m_commandLine;
    SyncwellInstall m_install{ProgramDirectory()};
    CHostLinks m_links{m_install};
    HeadlessHostShell m_shell;
    std::unique_ptr<HotSyncManagerControl> m_hotSync;
    std::unique_ptr<CMainFrame> m_frame;
};
