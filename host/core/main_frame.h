// The host's hidden main frame: owns the users, the plugin table and the listeners, and answers
// the messages that links send. Everything here runs on the main thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame_wnd.h"
#include "host_shell.h"
#include "handheld_install.h"
#include "hotsync_control.h"
#include "link_provider.h"
#include "peer_approval.h"
#include "plugin_table.h"
#include "port_list.h"
#include "presentation_window.h"
#include "registry_key.h"
#include "unidentified_connections.h"
#include "user_entry.h"

// The host's settings, under HKEY_CURRENT_USER.
inline constexpr char HOST_SETTINGS_KEY[] = "Software\\Ostrel\\Tavolin\\TavolinPC";

constexpr const char* MAIN_FRAME_CLASS = "TavolinPCMainFrame";

// Commands the main frame takes (as WM_COMMAND wParam), from the tray menu or a second instance.
constexpr WPARAM ID_SHOW_READY = 105;
constexpr WPARAM ID_ADD_PORT = 32772;
constexpr WPARAM ID_CURRENT_PORTS = 32774;
constexpr WPARAM ID_INSTALLED_PLUGINS = 32779;
constexpr WPARAM ID_PAIR_PHONE = 32790;
constexpr WPARAM ID_APP_ABOUT = 57664;
constexpr WPARAM ID_APP_EXIT = 57665;

// WM_COPYDATA's dwData from `tavolinpc --approve`: the argument's text follows. The frame answers
// 1 when a waiting peer was approved, 0 when none matched.
constexpr DWORD_PTR COPYDATA_APPROVE = 0x41505256;
// The settings key of the peers approved always, under the host's settings.
inline constexpr char APPROVED_PEERS_KEY[] = "Software\\Ostrel\\Tavolin\\TavolinPC\\ApprovedPeers";

// How long a connection from the network may take to say who it is, and how many may wait at
// once, unless the settings say otherwise ("IdentifyTimeout" in milliseconds, "MaxUnidentified").
constexpr DWORD DEFAULT_IDENTIFY_TIMEOUT_MS = 30000;
constexpr DWORD DEFAULT_MAX_UNIDENTIFIED = 256;
// Where phones reach the host's pages, unless "WebPort" says otherwise.
constexpr DWORD DEFAULT_WEB_PORT = 4380;

// The first window at the end of start-up.
enum class FirstWindow { Main, Ready, None };

class CMainFrame : public CFrameWnd, public ListenerSink {
public:
    CMainFrame(std::string hostDirectory, LinkProvider& links, HostShell& shell, HotSyncControl& hotSync,
               PresentationWindows& presentation, std::unique_ptr<RegistryKey> settings);
    ~CMainFrame() override;

    // Creates the hidden window, reads the HotSync port and loads the plugins of the host directory;
    // starts the listeners when network connections are allowed.
    BOOL Create();
    // The rest of start-up: the command line (tokens in order), the stored ports, the first window.
    void StartUp(const std::vector<std::string>& tokens);

    // ---- users ----
    BOOL AddPort(DWORD port);
    void RemovePort(DWORD port);
    void OnAcceptUser() override;
    void OnAcceptPlugin() override;
    void OnAcceptUserLink(const UserLinkFactory& makeLink) override;
    // WM_HOST_CONNECT: `user` is the sending link's record; the packet is read, not freed.
    LRESULT OnConnect(UserRecord* user, const BYTE* packet);
    void ReleasePort(DWORD port, const char* label);
    // With `retry`, for a port its last holder may not have let go yet.
    void ReclaimPort(DWORD port, bool retry);
    void RemoveAllUsers();

    // ---- network ----
    void StartListeners();
    void StopListeners();
    // The web link, started in Create when "AllowWeb" is on; the caller keeps it alive beyond the frame.
    void SetWebListener(WebListener* web) { m_web = web; }
    bool HasWebListener() const { return m_web != nullptr; }
    void StartWebListener();
    void StopWebListener();

    // ---- plugins ----
    int LoadPlugin(const std::string& name);
    int FindPlugin(const std::string& name) const { return m_plugins.FindPlugin(name); }
    void PostToPlugin(const std::string& name, UINT message, WPARAM wParam, LPARAM lParam) const {
        m_plugins.PostToPlugin(name, message, wParam, lParam);
    }
    // Enters a plugin, detaching the users of an entry of the same name, which is then unloaded.
    void AddPlugin(std::unique_ptr<PluginRecord> record);
    PluginTable& Plugins() { return m_plugins; }
    const PluginTable& Plugins() const { return m_plugins; }

    // ---- what the dialogs show ----
    const PortList& Ports() const { return m_portList; }
    const UserEntry* FindUser(DWORD userId) const;
    size_t UserCount() const { return m_users.size(); }
    DWORD HotSyncPort() const { return m_hotSyncPort; }
    bool HotSyncLent() const { return m_hotSyncLent; }
    bool LinkLogSwitch() const { return m_linkLog; }
    // The host's settings key, for the switches the main dialog shows and writes.
    RegistryKey& Settings() { return *m_settings; }
    bool Listening() const { return m_listening; }
    // Where handhelds reach the host and what is listened on, for the user to read.
    std::string HandheldsConnectText() const;
    std::string ListeningText() const;

    // ---- approval of network peers ----
    void AnswerApproval(uint64_t question, ApprovalAnswer answer);
    // `tavolinpc --approve` from a terminal; true when a waiting peer was approved.
    bool ApproveFromCommand(const std::string& argument);
    std::vector<PeerApproval::Approved> ApprovedPeers() const { return m_approval.ApprovedPeers(); }
    // Forgets an approved peer and closes its connections.
    void ForgetApprovedPeer(const PeerIdentity& peer);
    std::vector<PeerApproval::Question> ApprovalQuestions() const { return m_approval.Questions(); }

    // ---- the presentation program's watch ----
    // Watches the presentation program's window, when one is there, and closes the host once
    // it was visible and is not any more.
    void StartPresentationWatch();
    bool Watching() const { return m_presentationWindow != 0; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The orderly close: users leave, plugins are told to stop, waited for and unloaded; then
    // the loop ends.
    void OnClose() override;

private:
    LogSettings LinkLog() const { return {m_linkLog, m_plugins.HostDirectory()}; }
    LogSettings PluginLog() const { return {m_pluginLog, m_plugins.HostDirectory()}; }
    DWORD ChooseSocketUserId();
    void UpdateUserRow(UserEntry& entry, const char* label = nullptr);
    void RemoveUser(DWORD userId);
    void DetachUsersOf(const PluginRecord* record);
    LRESULT OnPluginTable(PluginRecord* record, const PluginTableChange* change);
    void OnLinkEnded(DWORD userId, uint64_t linkSerial);
    // Today's connect: the plugin, the name, the answer.
    void Connect(UserEntry& entry, const ConnectRequest& request);
    // Puts the arrival's question to the user, or takes one back.
    void ShowArrival(const PeerApproval::Arrival& arrival);
    // The user answered: the connections that waited go on or are closed.
    void OnSettled(const PeerApproval::Settled& settled);
    // The connection no longer waits for approval nor counts as approved.
    void StopApproving(uint64_t linkSerial);
    // Closes a network plugin's connection, named or not.
    void ClosePlugin(PluginRecord* record);
    PluginRecord* FindUnnamedPlugin(uint64_t linkSerial) const;
    UserEntry* FindUserByLink(uint64_t linkSerial) const;
    LRESULT OnCopyData(const COPYDATASTRUCT* data);
    void OnCommand(WPARAM command);
    void OnPresentationTimer();
    // A number from the settings; `fallback` when it is missing, not a number or 0.
    DWORD ReadCount(const char* name, DWORD fallback);
    // An accepted connection starts waiting to say who it is; the oldest waiting go while too many wait.
    void AwaitIdentity(uint64_t linkSerial, DWORD userId, PluginRecord* plugin);
    void CloseUnidentified(const UnidentifiedConnections::Connection& connection);
    // Closes those that waited too long and sets the timer for the next.
    void OnIdentifyTimer();
    void ArmIdentifyTimer();
    void OpenStoredPorts(bool& hotSyncPortFailed);
    // A serial link for `user` on `port`, opened; with `retry`, opening goes on for a while, as a
    // HotSync Manager that has just closed may not have let the port go yet.
    std::shared_ptr<CStream> OpenSerialLink(const std::shared_ptr<UserRecord>& user, DWORD port, bool retry);

    // ---- HotSync ----
    // Closes a running HotSync Manager; true when it was running and is gone now.
    bool CloseHotSyncManager();
    // WM_HOST_HOTSYNC_SEEN from the link's thread, which waits meanwhile; true when that thread
    // is to drop what the handheld sent meanwhile.
    bool OnHostHotSyncSeen(CStream* link);
    void LendHotSyncPort();
    // WM_HOST_HOTSYNC_DONE from the notifier: the session is over.
    void OnHotSyncDone();
    // WM_HOST_OPEN_FILES from a COM port's install.
    void OnOpenFiles(OpenFilesRequest* request);
    // While lent: a manager that never came up or went away without notifying gives the port back.
    void OnHotSyncWatch();
    // Ends the lending and takes the port back.
    void TakeHotSyncPortBack(bool retry);

    LinkProvider& m_links;
    HostShell& m_shell;
    HotSyncControl& m_hotSync;
    PresentationWindows& m_presentation;
    std::unique_ptr<RegistryKey> m_settings;
    RegistryKey m_approvedStore;
    PluginTable m_plugins;
    PeerApproval m_approval{m_approvedStore};
    // Network plugins that connected but have not announced a name yet.
    std::vector<std::unique_ptr<PluginRecord>> m_unnamedPlugins;
    UnidentifiedConnections m_unidentified;
    DWORD m_identifyTimeoutMs = DEFAULT_IDENTIFY_TIMEOUT_MS;
    DWORD m_maxUnidentified = DEFAULT_MAX_UNIDENTIFIED;
    std::map<DWORD, std::unique_ptr<UserEntry>> m_users;
    std::shared_ptr<CReplyServer> m_replies;  // serves the reply queues of TCP users
    PortList m_portList;
    DWORD m_hotSyncPort = 1;
    std::string m_installFileName;  // "-i": offered by the first file dialog of each install
    bool m_hotSyncClosed = false;  // the host closed a running manager, so it starts it again at exit
    bool m_hotSyncLent = false;
    bool m_hotSyncManagerSeen = false;  // the lent-to manager's window has shown up
    DWORD m_hotSyncLentAt = 0;
    bool m_linkLog = false;
    bool m_pluginLog = false;
    bool m_listening = false;
    WebListener* m_web = nullptr;
    bool m_webListening = false;
    uint64_t m_presentationWindow = 0;
    bool m_presentationVisible = false;
};
