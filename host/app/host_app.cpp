#include "host_app.h"

#include <sstream>

#include "hotsync.h"
#include "registry.h"

namespace {
// The certificate for phones sits beside the settings file.
std::string SettingsFolder() {
    const std::string file = RegistryFilePath();
    return file.substr(0, file.rfind('/'));
}
}  // namespace

CHostApp::CHostApp(int& argc, char** argv, std::unique_ptr<HostShell> shell,
                   std::unique_ptr<PairingConfirmation> confirmation)
    : CWinApp(argc, argv),
      m_shell(std::move(shell)),
      m_pairingConfirmation(std::move(confirmation)),
      m_web(std::make_unique<CWebLink>(SettingsFolder(), ProgramDirectory() + "web/")) {
    m_web->SetConfirmation(m_pairingConfirmation.get());
    for (int i = 1; i < argc; ++i) m_commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
    std::istringstream split(m_commandLine);
    for (std::string token; std::getline(split, token, ' ');) {
        if (!token.empty()) m_tokens.push_back(token);
    }
}

BOOL CHostApp::InitInstance() {
    auto settings = std::make_unique<RegistryKey>();
    settings->Open(HKEY_CURRENT_USER, HOST_SETTINGS_KEY);
    char path[1024];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    settings->SetString("Location", std::string(path, length));
    // Bytes that may wait for one TCP peer or phone before it counts as gone.
    SendLimits limits;
    if (DWORD limit = settings->GetDWORD("SendQueueLimit"); limit > 0) {
        limits.maxQueuedBytes = limit;
        m_links.SetSendLimits(limits);
        m_web->SetSendLimits(limits);
    }
    // Both network ports on one address (127.0.0.1 for a PC that only serves itself); every address without it.
    if (auto address = settings->GetString("ListenAddress")) m_links.SetListenAddress(*address);

    // One host per user: a second start pokes the first and ends.
    if (HWND running = FindWindowA(nullptr, MAIN_FRAME_TITLE)) {
        if (m_commandLine == "-r") PostMessage(running, WM_COMMAND, ID_SHOW_READY, 0);
        else if (m_commandLine != "-p") PostMessage(running, WM_COMMAND, ID_CURRENT_PORTS, 0);
        return FALSE;
    }

    m_hotSync = std::make_unique<HotSyncManagerControl>(ProgramDirectory());
    m_frame = std::make_unique<CMainFrame>(ProgramDirectory(), m_links, *m_shell, *m_hotSync, *m_presentation,
                                           std::move(settings));
    m_frame->SetWebListener(m_web.get());
    if (!m_frame->Create()) return FALSE;
    m_pMainWnd = m_frame->GetSafeHwnd();
    m_web->SetPluginNames([this] {
        std::vector<std::string> names;
        // Network plugins that have not said their name yet are "None".
        for (int i = 0; i < m_frame->Plugins().GetPluginCount(); ++i) {
            if (const PluginRecord* plugin = m_frame->Plugins().GetPlugin(i); plugin && plugin->name != "None")
                names.push_back(plugin->name);
        }
        return names;
    });
    m_frame->StartUp(m_tokens);
    return TRUE;
}

int CHostApp::ExitInstance() {
    m_frame.reset();
    m_web->Stop();
    m_pMainWnd = nullptr;
    return 0;
}
