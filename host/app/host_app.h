// The host's application object: one instance per user, the settings key, the main frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host_links.h"
#include "host_shell.h"
#include "hotsync_manager_control.h"
#include "syncwell_install.h"
#include "main_frame.h"
#include "presentation_watch.h"
#include "web_link.h"
#include "win_app.h"

class CHostApp : public CWinApp {
public:
    // `shell` shows the host's windows: in Qt on a desktop, as lines on standard error without one;
    // `confirmation` asks the user whether a phone may pair.
    CHostApp(int& argc, char** argv, std::unique_ptr<HostShell> shell,
             std::unique_ptr<PairingConfirmation> confirmation);

    // The web link for phones, also for the windows that pair them.
    CWebLink& WebLink() { return *m_web; }

    BOOL InitInstance() override;
    int ExitInstance() override;

private:
    std::vector<std::string> m_tokens;  // the command line, split at spaces
    std::string m_commandLine;
    SyncwellInstall m_install{ProgramDirectory()};
    CHostLinks m_links{m_install};
    std::unique_ptr<HostShell> m_shell;
    std::unique_ptr<HotSyncManagerControl> m_hotSync;
    std::unique_ptr<PresentationWindows> m_presentation = CreatePresentationWindows();
    std::unique_ptr<PairingConfirmation> m_pairingConfirmation;
    std::unique_ptr<CWebLink> m_web;
    std::unique_ptr<CMainFrame> m_frame;
};
