/*
 * Runs the host's main window, where links, users, plugins, approval of peers and the lending of
 * the HotSync port meet on one message loop. An accepted connection waits under a deadline until
 * it names itself through OnConnect or OnPluginTable; one from another machine may also wait for
 * the user's answer, which OnSettled carries out. m_users owns the users, while a plugin record
 * belongs either to m_unnamedPlugins or to the table in m_plugins. Messages can arrive after their
 * link is gone, so handlers compare link serials or addresses before acting. Create has to run
 * before StartUp.
 */
#include "main_frame.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "connect_request.h"
#include "host_messages.h"
#include "hotsync.h"

namespace {
// A COM port's user has the port number as its id; users from the network are numbered from here
// up.
constexpr DWORD FIRST_SOCKET_USER_ID = 100;
constexpr const char* PORT_USER_PREFIX = "PortUser";
constexpr const char* NAME_USER_PREFIX = "NameUser";
constexpr uintptr_t PRESENTATION_TIMER_ID = 1;
constexpr UINT PRESENTATION_WATCH_MS = 1000;
constexpr uintptr_t HOTSYNC_WATCH_TIMER_ID = 2;
constexpr uintptr_t IDENTIFY_TIMER_ID = 3;
constexpr UINT HOTSYNC_WATCH_MS = 250;
// How long a started manager may take to show its window before the port is taken back.
constexpr DWORD HOTSYNC_START_LIMIT_MS = 10000;
// How long a port just let go by the manager is tried again.
constexpr DWORD PORT_RETRY_MS = 2000;
constexpr DWORD PORT_RETRY_STEP_MS = 100;
constexpr const char* HOTSYNC_LABEL = "HotSync";

// A token that is no option names a COM port: its decimal value, or that of what follows its first '@'.
DWORD PortFromToken(const std::string& token) {
    // "COM@3" and "3" both give 3. "COM3" gives 0, because strtoul finds no digit at its start.
    size_t at = token.find('@');
    const std::string digits = at == std::string::npos ? token : token.substr(at + 1);
    return static_cast<DWORD>(std::strtoul(digits.c_str(), nullptr, 10));
}

std::string ComName(DWORD port) { return "COM" + std::to_string(port); }
}  // namespace

CMainFrame::CMainFrame(std::string hostDirectory, LinkProvider& links, HostShell& shell, HotSyncControl& hotSync,
                       PresentationWindows& presentation, std::unique_ptr<RegistryKey> settings)
    : m_links(links),
      m_shell(shell),
      m_hotSync(hotSync),
      m_presentation(presentation),
      m_settings(std::move(settings)),
      m_plugins(std::move(hostDirectory)) {
    // Entries an earlier run left behind, lent at its exit or ended without cleaning up.
    m_hotSync.UnregisterNotifiers();
    m_portList.SetObserver([this] { m_shell.PortsChanged(); });
    m_approvedStore.Open(HKEY_CURRENT_USER, APPROVED_PEERS_KEY);
}

// The listeners stop before the users are removed, and the users go before the plugin table is
// unloaded, because their entries point at plugin records. After OnClose the users and the unnamed
// plugins are gone already, and these steps find nothing to remove.
CMainFrame::~CMainFrame() {
    m_shell.Detach();
    // RemoveAllUsers takes rows out of the port list; with the observer cleared first, that no
    // longer calls PortsChanged on the shell.
    m_portList.SetObserver(nullptr);
    StopListeners();
    StopWebListener();
    RemoveAllUsers();
    if (m_replies) m_replies->Stop();
    m_unnamedPlugins.clear();
    m_unidentified.Clear();
    m_plugins.UnloadAll();
}

// The window is made first because its handle is passed to the plugin scan and to the listeners.
// Only a failure to create it makes the result FALSE.
BOOL CMainFrame::Create() {
    if (!CFrameWnd::Create(MAIN_FRAME_CLASS, MAIN_FRAME_TITLE)) return FALSE;
    m_shell.Attach(*this);
    // A result of 0 leaves m_hotSyncPort as it was.
    if (DWORD port = m_hotSync.ReadHotSyncPort(); port > 0) m_hotSyncPort = port;
    m_plugins.ScanHostDirectory(GetSafeHwnd());
    m_replies = CReplyServer::Start();
    // Both limits are read before the listeners start, so the first connection accepted is already
    // held to them.
    m_identifyTimeoutMs = ReadCount("IdentifyTimeout", DEFAULT_IDENTIFY_TIMEOUT_MS);
    m_maxUnidentified = ReadCount("MaxUnidentified", DEFAULT_MAX_UNIDENTIFIED);
    if (m_settings->ReadSwitchDefaultOff("AllowNetworking")) StartListeners();
    if (m_settings->ReadSwitchDefaultOff("AllowWeb")) StartWebListener();
    return TRUE;
}

// Reads the options, then looks for ports in falling order of preference: those on the command
// line, the stored ones if none of these opened, and the HotSync port if there is still no user.
// When the search ends in the AddPort dialog, that dialog takes the place of the first window
// chosen by the options.
void CMainFrame::StartUp(const std::vector<std::string>& tokens) {
    FirstWindow first = FirstWindow::Main;
    bool watch = false;
    bool opened = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token.empty()) continue;
        if (token[0] == '-') {
            // Only the first two characters of an option count.
            char option = token.size() > 1 ? token[1] : '\0';
            // "-i" takes the next token as its file name, even one that starts with '-'; as the
            // last token it has nothing to take and is ignored. If both "-p" and "-r" are given,
            // the later one decides the window.
            if (option == 'l') m_linkLog = true;
            else if (option == 'i' && i + 1 < tokens.size()) m_installFileName = tokens[++i];
            else if (option == 'p' || option == 'r') {
                // Started with the presentation program: no window, or the ready dialog.
                first = option == 'p' ? FirstWindow::None : FirstWindow::Ready;
                watch = true;
            }
            continue;
        }
        // AddPort stands on the left of `||` so that it still runs for the remaining ports once
        // one has opened.
        opened = AddPort(PortFromToken(token)) || opened;
    }
    if (watch) StartPresentationWatch();
    // One port opened from the command line is enough to leave the stored ones closed.
    if (!opened) {
        bool hotSyncPortFailed = false;
        OpenStoredPorts(hotSyncPortFailed);
        if (m_users.empty()) {
            // AddPort has just tried the HotSync port and told the user that it failed, so another
            // port is asked for at once instead of trying the same one again.
            if (hotSyncPortFailed) {
                m_shell.ShowDialog(HostDialog::AddPort);
                return;
            }
            // With the switch on, AddPort closes the manager before it opens this port. With the
            // switch off the port is not tried, and the first window comes up with no port open.
            if (m_settings->ReadSwitchDefaultOn("AutoCloseHotSync") && m_hotSyncPort != 0 && !AddPort(m_hotSyncPort)) {
                m_shell.ShowDialog(HostDialog::AddPort);
                return;
            }
        }
    }
    if (first == FirstWindow::Main) m_shell.ShowDialog(HostDialog::Main);
    else if (first == FirstWindow::Ready) m_shell.ShowDialog(HostDialog::Ready);
}

void CMainFrame::OpenStoredPorts(bool& hotSyncPortFailed) {
    if (!m_settings->IsOpen()) return;
    std::vector<DWORD> ports;
    DWORD count = m_settings->CountValues();
    for (DWORD i = 0; i < count; ++i) {
        char name[256];
        if (m_settings->EnumValueName(i, name, sizeof name) != ERROR_SUCCESS) continue;
        // Eight characters is the length of "PortUser", so "PortUser3" is taken and "NameUser3" is
        // passed over.
        if (std::string_view(name).substr(0, 8) != PORT_USER_PREFIX) continue;
        // The port is the value's data, not the digits in its name; a value that does not read as
        // a DWORD is left out.
        DWORD port = m_settings->GetDWORD(name);
        if (m_settings->Status() == RegistryKey::OP_OK) ports.push_back(port);
    }
    // Opened after the enumeration, so a deleted value never makes it skip one.
    for (DWORD port : ports) {
        if (AddPort(port)) continue;
        // A port that did not open is forgotten, so the next start does not try it again. The name
        // is built the same way as in AddPort.
        m_settings->DeleteValue(PORT_USER_PREFIX + std::to_string(port));
        if (port == m_hotSyncPort) hotSyncPortFailed = true;
    }
}

// Opens a COM port and makes a user whose id is the port number. The entry reaches m_users and the
// settings only once its link is open, so a port that fails leaves nothing in either. Each failure
// is shown to the user here, and callers need not report it again.
BOOL CMainFrame::AddPort(DWORD port) {
    auto fail = [&] {
        MessageBoxA(GetSafeHwnd(), ("Couldn't open " + ComName(port)).c_str(), HOST_MESSAGE_TITLE, MB_OK);
        return FALSE;
    };
    // A port open already, or lent to a running sync, is refused before the manager is touched.
    if (m_users.count(port)) return fail();
    bool managerClosed = false;
    // The manager is closed only for its own port. A successful close also turns on the retries in
    // OpenSerialLink, since the port may take a moment to come free.
    if (port == m_hotSyncPort && m_settings->ReadSwitchDefaultOn("AutoCloseHotSync"))
        managerClosed = CloseHotSyncManager();
    auto entry = std::make_unique<UserEntry>(port, port);
    entry->link = OpenSerialLink(entry->linkRecord, port, managerClosed);
    if (!entry->link) return fail();
    m_portList.Add(port, entry->link->GetName());
    m_users[port] = std::move(entry);
    // COM3 is stored as "PortUser3" with the value 3, which OpenStoredPorts reads at a later
    // start.
    m_settings->SetDWORD(PORT_USER_PREFIX + std::to_string(port), port);
    return TRUE;
}

// Forgets the port in the settings as well. RemoveUser alone, as used at exit, keeps the values,
// so the port is opened again at the next start.
void CMainFrame::RemovePort(DWORD port) {
    RemoveUser(port);
    m_settings->DeleteValue(PORT_USER_PREFIX + std::to_string(port));
    m_settings->DeleteValue(NAME_USER_PREFIX + std::to_string(port));
}

// Ends a user and its link; an unknown id does nothing. The entry leaves the map before it is
// destroyed, so a lookup during the teardown no longer finds it. Its link serial is also taken
// from the waiting list and from approval, which would otherwise keep a connection that is gone. A
// reference or pointer to the entry is dead after this call.
void CMainFrame::RemoveUser(DWORD userId) {
    auto it = m_users.find(userId);
    if (it == m_users.end()) return;
    std::unique_ptr<UserEntry> entry = std::move(it->second);
    m_users.erase(it);
    if (entry->link) {
        m_unidentified.Remove(entry->link->Serial());
        StopApproving(entry->link->Serial());
    }
    m_portList.Remove(userId);
    entry.reset();
}

// Scans upwards from 100 for an id. With 100 joined to a plugin, 101 detached by its own request
// and 102 free, the result is 101, not 102.
DWORD CMainFrame::ChooseSocketUserId() {
    for (DWORD id = FIRST_SOCKET_USER_ID;; ++id) {
        auto it = m_users.find(id);
        if (it == m_users.end()) return id;
        // A detached user gives way: its connection closes and the newcomer takes the id.
        if (!it->second->plugin && it->second->detachedItself) {
            RemoveUser(id);
            return id;
        }
    }
}

void CMainFrame::OnAcceptUser() {
    OnAcceptUserLink([this](HWND mainWindow, std::shared_ptr<UserRecord> user, LogSettings log) {
        return m_links.AcceptUserLink(mainWindow, std::move(user), std::move(log));
    });
}

// Takes in a user from the network whatever kind of link the factory makes. The entry enters
// m_users only after its link has opened; a null link or a failed Open drops it.
void CMainFrame::OnAcceptUserLink(const UserLinkFactory& makeLink) {
    DWORD id = ChooseSocketUserId();
    auto entry = std::make_unique<UserEntry>(id, id);
    entry->link = makeLink(GetSafeHwnd(), entry->linkRecord, LinkLog());
    if (!entry->link || !entry->link->Open()) return;
    // Read now because the move into the map empties `entry`.
    const uint64_t serial = entry->link->Serial();
    m_portList.Add(id, entry->link->GetName());
    m_users[id] = std::move(entry);
    // The user has to be in m_users before this call, which may close connections beyond the limit
    // by looking them up there.
    AwaitIdentity(serial, id, nullptr);
}

// A plugin has no name when its connection is accepted, so its record waits in m_unnamedPlugins,
// outside the table, until OnPluginTable or OnSettled moves it in.
void CMainFrame::OnAcceptPlugin() {
    auto record = std::make_unique<PluginRecord>();
    record->networkLink = m_links.AcceptPluginLink(GetSafeHwnd(), record.get(), LinkLog());
    if (!record->networkLink || !record->networkLink->Open()) return;
    record->connection = record->networkLink->GetName();
    // The pointer outlives the move below: the list owns the record through a unique_ptr, so the
    // record itself stays at its address.
    PluginRecord* plugin = record.get();
    m_unnamedPlugins.push_back(std::move(record));
    AwaitIdentity(plugin->networkLink->Serial(), NO_USER_ID, plugin);
}

// Puts a connection under the deadline and the limit on waiting ones. The newcomer is added before
// the limit is applied, so it counts too, and one too many costs the oldest its connection.
void CMainFrame::AwaitIdentity(uint64_t linkSerial, DWORD userId, PluginRecord* plugin) {
    m_unidentified.Add({linkSerial, userId, plugin, UnidentifiedConnections::Clock::now()});
    for (const auto& oldest : m_unidentified.TakeOldestBeyond(m_maxUnidentified)) CloseUnidentified(oldest);
    ArmIdentifyTimer();
}

void CMainFrame::CloseUnidentified(const UnidentifiedConnections::Connection& connection) {
    // Only while that link is still the one waiting: ids and records are taken again.
    if (connection.plugin) {
        // RemoveUser does this for a user; here the record is erased directly, so its question has
        // to be withdrawn first.
        StopApproving(connection.linkSerial);
        std::erase_if(m_unnamedPlugins, [&](const auto& record) {
            return record.get() == connection.plugin && record->networkLink &&
                   record->networkLink->Serial() == connection.linkSerial;
        });
        return;
    }
    auto it = m_users.find(connection.userId);
    if (it != m_users.end() && it->second->link && it->second->link->Serial() == connection.linkSerial)
        RemoveUser(connection.userId);
}

// Closes the connections whose time is up and sets the timer for the next one. The timer is not
// set anew when a connection identifies itself, so it can fire with nothing due; it is then just
// armed again.
void CMainFrame::OnIdentifyTimer() {
    const auto cutoff = UnidentifiedConnections::Clock::now() - std::chrono::milliseconds(m_identifyTimeoutMs);
    for (const auto& late : m_unidentified.TakeAcceptedBy(cutoff)) CloseUnidentified(late);
    ArmIdentifyTimer();
}

// One timer serves all waiting connections and is set for the oldest, whose deadline comes first.
// Setting it again under the same id replaces the running one.
void CMainFrame::ArmIdentifyTimer() {
    auto oldest = m_unidentified.OldestAcceptedAt();
    if (!oldest) {
        KillTimer(GetSafeHwnd(), IDENTIFY_TIMER_ID);
        return;
    }
    auto due = *oldest + std::chrono::milliseconds(m_identifyTimeoutMs);
    // Rounded up so the timer is not set short of the deadline: 1.2 ms left becomes 2. A deadline
    // already past gives zero or less, which the next line raises to 1.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(due - UnidentifiedConnections::Clock::now()).count();
    SetTimer(GetSafeHwnd(), IDENTIFY_TIMER_ID, UINT(std::max<long long>(left, 1)), nullptr);
}

// A value that is missing, unreadable or 0 gives the fallback, so 0 cannot be used to switch a
// limit off.
DWORD CMainFrame::ReadCount(const char* name, DWORD fallback) {
    DWORD value = m_settings->GetDWORD(name);
    return m_settings->Status() == RegistryKey::OP_OK && value != 0 ? value : fallback;
}

// Decides whether a handheld may join now, has to wait for the user or is refused; Connect does
// the joining. A link from this machine needs no approval. The result is 1 on each path, so it
// does not tell the sender how the request went.
LRESULT CMainFrame::OnConnect(UserRecord* user, const BYTE* packet) {
    if (!user || !packet) return 1;
    auto it = m_users.find(user->userId);
    // Only the link that belongs to this entry speaks for it.
    if (it == m_users.end() || it->second->linkRecord.get() != user || !it->second->link) return 1;
    UserEntry& entry = *it->second;
    // A reference of its own keeps the link object alive here even if RemoveUser destroys the
    // entry.
    const std::shared_ptr<CStream> link = entry.link;
    ConnectRequest request = ConnectRequest::Parse(packet);
    if (link->FromAnotherMachine()) {
        // A request without a user name is put forward under the name the entry already has.
        const PeerIdentity peer{PeerKind::Handheld, request.userName.empty() ? entry.name : request.userName,
                                link->PeerAddress()};
        const PeerApproval::Arrival arrival = m_approval.Arrive(link->Serial(), peer, PeerApproval::Clock::now());
        ShowArrival(arrival);
        if (arrival.verdict == PeerApproval::Verdict::Refuse) {
            // This destroys `entry`, so nothing may use it afterwards.
            RemoveUser(entry.userId);
            return 1;
        }
        if (arrival.verdict == PeerApproval::Verdict::Wait) {
            // Nothing of it reaches a plugin, and it hears nothing, until the user says yes.
            entry.held = std::move(request);
            // A link that has already joined can send another request. If that one needs an
            // answer, the user leaves its plugin while the question is open.
            if (entry.plugin) {
                entry.LeavePlugin();
                entry.plugin = nullptr;
                UpdateUserRow(entry);
            }
            // A connection that is waiting already keeps its first deadline, so repeating the
            // request does not buy more time.
            if (!m_unidentified.Contains(link->Serial())) AwaitIdentity(link->Serial(), entry.userId, nullptr);
            return 1;
        }
    }
    // From here the connection no longer falls under the deadline, and a request held earlier
    // gives way to this one.
    m_unidentified.Remove(link->Serial());
    entry.held.reset();
    Connect(entry, request);
    return 1;
}

// Joins the user to the plugin it asked for, called straight from OnConnect or later from
// OnSettled. A plugin that cannot be found is answered with LINK_NO_PLUGIN and a successful join
// with LINK_ACCEPTED; an empty plugin name or a failed join sends no answer from here.
void CMainFrame::Connect(UserEntry& entry, const ConnectRequest& request) {
    const std::shared_ptr<CStream> link = entry.link;
    if (!request.userName.empty()) entry.name = request.userName;
    // A request without the flag leaves flow control as it is; only a flag of 0 turns it off.
    if (request.flag && *request.flag == 0) link->SetHardwareFlowControl(FALSE);

    PluginRecord* plugin = nullptr;
    if (!request.plugin.empty()) {
        // A plugin already in the table is used before one is loaded by name.
        int index = FindPlugin(request.plugin);
        if (index < 0) index = LoadPlugin(request.plugin);
        plugin = m_plugins.GetPlugin(index);
        if (!plugin) {
            const BYTE noPlugin[PACKET_HEADER_SIZE] = {LINK_NO_PLUGIN, 0, 0};
            link->WritePacket(noPlugin, entry.userId);
        }
    }
    // The old plugin is left even when the new one was not found, so the user then has none.
    entry.LeavePlugin();
    entry.plugin = plugin;
    // A host that could not start its reply server tries again; meanwhile every user gets a
    // reply thread of its own.
    if (plugin && !m_replies) m_replies = CReplyServer::Start();
    if (plugin && !entry.JoinPlugin(plugin, GetSafeHwnd(), PluginLog(), m_replies)) entry.plugin = nullptr;
    // Marks a user left without a plugin by its own request, whose id ChooseSocketUserId may give
    // to a newcomer. DetachUsersOf does not set the mark when it takes a plugin away.
    entry.detachedItself = entry.plugin == nullptr;
    UpdateUserRow(entry);
    if (!entry.plugin) return;
    const BYTE accepted[PACKET_HEADER_SIZE] = {LINK_ACCEPTED, 0, 0};
    link->WritePacket(accepted, entry.userId);
}

// One arrival can both end a question and raise another; the old one is withdrawn before the new
// one is asked.
void CMainFrame::ShowArrival(const PeerApproval::Arrival& arrival) {
    if (arrival.withdrawn) m_shell.WithdrawApproval(*arrival.withdrawn);
    if (arrival.asked) m_shell.AskApproval(*arrival.asked);
}

void CMainFrame::StopApproving(uint64_t linkSerial) {
    if (auto withdrawn = m_approval.Leave(linkSerial)) m_shell.WithdrawApproval(*withdrawn);
}

// Searches by serial because user ids are used again. An entry without a link is skipped.
UserEntry* CMainFrame::FindUserByLink(uint64_t linkSerial) const {
    for (const auto& [id, entry] : m_users) {
        if (entry->link && entry->link->Serial() == linkSerial) return entry.get();
    }
    return nullptr;
}

PluginRecord* CMainFrame::FindUnnamedPlugin(uint64_t linkSerial) const {
    for (const auto& record : m_unnamedPlugins) {
        if (record->networkLink && record->networkLink->Serial() == linkSerial) return record.get();
    }
    return nullptr;
}

// Closes a plugin wherever its record is kept. One in the waiting list has no users and is simply
// erased. One in the table is taken out first and destroyed only after its users have let go of
// it. The caller's pointer is dead afterwards.
void CMainFrame::ClosePlugin(PluginRecord* record) {
    if (record->networkLink) {
        m_unidentified.Remove(record->networkLink->Serial());
        StopApproving(record->networkLink->Serial());
    }
    if (std::erase_if(m_unnamedPlugins, [&](const auto& r) { return r.get() == record; })) return;
    std::unique_ptr<PluginRecord> owned = m_plugins.RemovePlugin(record);
    if (!owned) return;
    DetachUsersOf(record);
    owned.reset();  // closes the connection
    m_shell.PluginsChanged();
}

// Carries out an answer for the connections that waited on the question: refused ones are closed,
// allowed ones go on from where they were held. Each is looked up by serial again, and one that
// has ended meanwhile is passed over.
void CMainFrame::OnSettled(const PeerApproval::Settled& settled) {
    m_shell.WithdrawApproval(settled.question);
    for (uint64_t serial : settled.connections) {
        if (UserEntry* entry = FindUserByLink(serial)) {
            // An allowed user with no held request has nothing to resume.
            if (!settled.allowed || !entry->held) {
                if (!settled.allowed) RemoveUser(entry->userId);
                continue;
            }
            m_unidentified.Remove(serial);
            const ConnectRequest request = std::move(*entry->held);
            // Moving the request out does not empty the optional, so it is cleared before Connect;
            // otherwise the entry would still count as holding a request.
            entry->held.reset();
            Connect(*entry, request);
        } else if (PluginRecord* record = FindUnnamedPlugin(serial)) {
            if (!settled.allowed) {
                ClosePlugin(record);
                continue;
            }
            m_unidentified.Remove(serial);
            // FindUnnamedPlugin has just found the record in this list, so the search cannot come
            // up empty.
            auto unnamed = std::find_if(m_unnamedPlugins.begin(), m_unnamedPlugins.end(),
                                        [&](const auto& r) { return r.get() == record; });
            // Ownership is taken before the erase, which would otherwise destroy the record.
            std::unique_ptr<PluginRecord> owned = std::move(*unnamed);
            m_unnamedPlugins.erase(unnamed);
            AddPlugin(std::move(owned));  // under the name it claimed while it waited
            m_shell.PluginsChanged();
        }
    }
    m_shell.ApprovalsChanged();
}

void CMainFrame::AnswerApproval(uint64_t question, ApprovalAnswer answer) {
    if (auto settled = m_approval.Answer(question, answer, PeerApproval::Clock::now())) OnSettled(*settled);
}

// One argument may settle several questions. False means that it could not be parsed or that
// nothing waiting was settled by it.
bool CMainFrame::ApproveFromCommand(const std::string& argument) {
    auto parsed = ParseApproveArgument(argument);
    if (!parsed) return false;
    const auto settled = m_approval.ApproveWaiting(*parsed, PeerApproval::Clock::now());
    for (const auto& s : settled) OnSettled(s);
    return !settled.empty();
}

// Takes an approval back and closes the connections reported with it. Each serial is looked for
// among the users first and then in the plugin table.
void CMainFrame::ForgetApprovedPeer(const PeerIdentity& peer) {
    for (uint64_t serial : m_approval.Forget(peer)) {
        if (UserEntry* entry = FindUserByLink(serial)) {
            RemoveUser(entry->userId);
            continue;
        }
        for (int i = 0; i < m_plugins.GetPluginCount(); ++i) {
            PluginRecord* record = m_plugins.GetPlugin(i);
            if (record->networkLink && record->networkLink->Serial() == serial) {
                // This takes the record out of the table and destroys it, so neither `record` nor
                // the loop index can be relied on, and the search ends here.
                ClosePlugin(record);
                break;
            }
        }
    }
    m_shell.ApprovalsChanged();
}

// The length comes from cbData, so the text needs no closing null; one that is sent becomes part
// of the argument. The result is 1 only when something was approved.
LRESULT CMainFrame::OnCopyData(const COPYDATASTRUCT* data) {
    if (!data || data->dwData != COPYDATA_APPROVE || !data->lpData) return 0;
    const std::string argument(static_cast<const char*>(data->lpData), data->cbData);
    return ApproveFromCommand(argument) ? 1 : 0;
}

// Without the leading `::` the name would find this member, which takes no arguments, and not the
// free function.
std::string CMainFrame::HandheldsConnectText() const { return ::HandheldsConnectText(m_links.Listeners(), m_listening); }

std::string CMainFrame::ListeningText() const { return ::ListeningText(m_links.Listeners(), m_listening); }

// Gives up the port's link but keeps its user. The entry stays in m_users, so AddPort refuses the
// port meanwhile and ReclaimPort can give it a new link.
void CMainFrame::ReleasePort(DWORD port, const char* label) {
    auto it = m_users.find(port);
    if (it == m_users.end()) return;
    // Comes before DropLink because UpdateUserRow does nothing for an entry without a link.
    UpdateUserRow(*it->second, label);
    it->second->DropLink();
}

// Tries at least once. With `retry` it goes on at steps of 100 ms until 2000 ms have passed, about
// 20 attempts if each fails at once, and holds the calling thread meanwhile. The unsigned
// subtraction stays right when the tick count wraps.
std::shared_ptr<CStream> CMainFrame::OpenSerialLink(const std::shared_ptr<UserRecord>& user, DWORD port, bool retry) {
    const DWORD start = GetTickCount();
    for (;;) {
        auto link = m_links.CreateSerialLink(GetSafeHwnd(), user, port, LinkLog());
        if (link && link->Open()) return link;
        if (link) link->Destroy();
        if (!retry || GetTickCount() - start >= PORT_RETRY_MS) return nullptr;
        Sleep(PORT_RETRY_STEP_MS);
    }
}

// Gives the user of a lent port a new link on the same record. If the port was removed meanwhile,
// nothing happens; if it does not open, the user and its stored values go too.
void CMainFrame::ReclaimPort(DWORD port, bool retry) {
    auto it = m_users.find(port);
    if (it == m_users.end()) return;
    UserEntry& entry = *it->second;
    auto link = OpenSerialLink(entry.linkRecord, port, retry);
    if (!link) {
        MessageBoxA(GetSafeHwnd(), ("Couldn't open " + ComName(port)).c_str(), HOST_MESSAGE_TITLE, MB_OK);
        RemovePort(port);
        return;
    }
    entry.link = link;
    UpdateUserRow(entry);
}

void CMainFrame::RemoveAllUsers() {
    while (!m_users.empty()) RemoveUser(m_users.begin()->first);
}

// A label replaces the plugin's name and hides the user: a lent port shows "HotSync" and "None".
// Without a label, a user that has joined shows its plugin and its own name.
void CMainFrame::UpdateUserRow(UserEntry& entry, const char* label) {
    if (!entry.link) return;
    std::string plugin = label ? label : entry.plugin ? entry.plugin->name : "None";
    std::string user = !label && entry.plugin ? entry.name : "None";
    m_portList.Update(entry.userId, plugin, user);
}

const UserEntry* CMainFrame::FindUser(DWORD userId) const {
    auto it = m_users.find(userId);
    return it == m_users.end() ? nullptr : it->second.get();
}

void CMainFrame::StartListeners() {
    if (m_listening) return;
    m_links.StartListeners(GetSafeHwnd(), *this);
    // Records that listening is switched on, not that a port could be bound; the texts shown to
    // the user take that from Listeners().
    m_listening = true;
    m_shell.NetworkChanged();
}

void CMainFrame::StopListeners() {
    if (!m_listening) return;
    m_links.StopListeners();
    m_listening = false;
    m_shell.NetworkChanged();
}

void CMainFrame::StartWebListener() {
    if (!m_web || m_webListening) return;
    DWORD port = ReadCount("WebPort", DEFAULT_WEB_PORT);
    // TCP ports end at 65535, so a larger setting gives the default; ReadCount has already
    // replaced 0.
    if (port > 65535) port = DEFAULT_WEB_PORT;
    // A start that fails leaves this false, so a later call may try again.
    m_webListening = m_web->Start(GetSafeHwnd(), *this, port);
}

void CMainFrame::StopWebListener() {
    if (!m_web || !m_webListening) return;
    m_web->Stop();
    m_webListening = false;
}

void CMainFrame::AddPlugin(std::unique_ptr<PluginRecord> record) {
    // What comes back is the entry the new one displaced, now owned here.
    std::unique_ptr<PluginRecord> replaced = m_plugins.AddPlugin(std::move(record));
    if (!replaced) return;
    // Users of the entry that gives way leave it before it is unloaded; they are not told.
    DetachUsersOf(replaced.get());
    replaced.reset();
}

// Has to run while the record still exists. The users keep their links and ids and can ask for
// another plugin.
void CMainFrame::DetachUsersOf(const PluginRecord* record) {
    for (auto& [id, entry] : m_users) {
        if (entry->plugin != record) continue;
        entry->LeavePlugin();
        entry->plugin = nullptr;
        UpdateUserRow(*entry);
    }
}

// Lets a network plugin enter the table under a name or leave it. Entering from another machine
// needs approval; leaving does not. As in OnConnect, the result is 1 on each path.
LRESULT CMainFrame::OnPluginTable(PluginRecord* record, const PluginTableChange* change) {
    if (!record || !change) return 1;
    auto unnamed = std::find_if(m_unnamedPlugins.begin(), m_unnamedPlugins.end(),
                                [&](const auto& r) { return r.get() == record; });
    // The record may have been destroyed while the message waited, so its address is looked up in
    // both places before anything in it is read.
    const bool inTable = m_plugins.Contains(record);
    // The link asking must still be the record's own: records come and go while links wait.
    if ((unnamed == m_unnamedPlugins.end() && !inTable) || !record->networkLink ||
        record->networkLink->Serial() != change->linkSerial)
        return 1;
    if (change->add && record->networkLink->FromAnotherMachine()) {
        const PeerIdentity peer{PeerKind::Plugin, change->name, record->networkLink->PeerAddress()};
        const PeerApproval::Arrival arrival = m_approval.Arrive(change->linkSerial, peer, PeerApproval::Clock::now());
        ShowArrival(arrival);
        if (arrival.verdict == PeerApproval::Verdict::Refuse) {
            ClosePlugin(record);
            return 1;
        }
        if (arrival.verdict == PeerApproval::Verdict::Wait) {
            // Out of the table until the user says yes: no user can join it meanwhile.
            if (inTable) {
                // `owned` keeps the record alive while its users leave it; the waiting list then
                // takes it over.
                std::unique_ptr<PluginRecord> owned = m_plugins.RemovePlugin(record);
                DetachUsersOf(record);
                m_unnamedPlugins.push_back(std::move(owned));
                m_shell.PluginsChanged();
            }
            record->name = change->name;
            if (!m_unidentified.Contains(change->linkSerial)) AwaitIdentity(change->linkSerial, NO_USER_ID, record);
            return 1;
        }
    }
    std::unique_ptr<PluginRecord> owned;
    if (unnamed != m_unnamedPlugins.end()) {
        owned = std::move(*unnamed);
        m_unnamedPlugins.erase(unnamed);
        m_unidentified.Remove(change->linkSerial);
    } else {
        // A plugin that names itself again is taken out and put back. The record object stays the
        // same, so its users remain joined.
        owned = m_plugins.RemovePlugin(record);
    }
    if (change->add) {
        owned->name = change->name;
        AddPlugin(std::move(owned));
    } else {
        StopApproving(change->linkSerial);
        // Users let go of the record before it is destroyed, or their entries would point at freed
        // memory.
        DetachUsersOf(record);
        owned.reset();  // closes the connection
    }
    m_shell.PluginsChanged();
    return 1;
}

void CMainFrame::OnLinkEnded(DWORD userId, uint64_t linkSerial) {
    auto it = m_users.find(userId);
    // The notice may come after the id has gone to a newcomer; a different serial leaves that one
    // alone.
    if (it == m_users.end() || !it->second->link || it->second->link->Serial() != linkSerial) return;
    // A handheld whose connection ended leaves its plugin, and its id is free again.
    RemoveUser(userId);
}

int CMainFrame::LoadPlugin(const std::string& name) {
    int index = m_plugins.LoadPlugin(name, GetSafeHwnd());
    if (index >= 0) m_shell.PluginsChanged();
    return index;
}

// Notes whether the window is shown now, which OnPresentationTimer compares with later. If no
// window is found, no timer is started.
void CMainFrame::StartPresentationWatch() {
    const uint64_t window = m_presentation.Find();
    if (!window) return;
    m_presentationWindow = window;
    m_presentationVisible = m_presentation.Shown(window);
    SetTimer(GetSafeHwnd(), PRESENTATION_TIMER_ID, PRESENTATION_WATCH_MS, nullptr);
}

void CMainFrame::OnPresentationTimer() {
    // A window that is gone counts as hidden.
    const bool visible = m_presentationWindow && m_presentation.Shown(m_presentationWindow);
    const bool wasVisible = m_presentationVisible;
    m_presentationVisible = visible;
    // Only the change from shown to hidden closes the host. A window that is still hidden at the
    // start does not, until it has been shown once.
    if (visible || !wasVisible) return;
    PostMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
}

void CMainFrame::OnCommand(WPARAM command) {
    // The high word of WM_COMMAND's wParam is a notification code, so only the low word is
    // compared.
    switch (command & 0xFFFF) {
    case ID_CURRENT_PORTS:
        m_shell.ShowDialog(HostDialog::Main);
        break;
    case ID_SHOW_READY:
        m_shell.ShowDialog(HostDialog::Ready);
        break;
    case ID_ADD_PORT:
        m_shell.ShowDialog(HostDialog::AddPort);
        break;
    case ID_INSTALLED_PLUGINS:
        m_shell.ShowDialog(HostDialog::Plugins);
        break;
    case ID_APP_ABOUT:
        m_shell.ShowDialog(HostDialog::About);
        break;
    case ID_PAIR_PHONE:
        if (m_webListening) m_shell.ShowDialog(HostDialog::PairPhone);
        else
            MessageBoxA(GetSafeHwnd(), "Phones are not allowed to connect.\nTurn on \"Allow phones to connect through the browser\" first.",
                        HOST_MESSAGE_TITLE, MB_OK | MB_ICONEXCLAMATION);
        break;
    case ID_APP_EXIT:
        PostMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_HOST_CONNECT:
        return OnConnect(reinterpret_cast<UserRecord*>(wParam), reinterpret_cast<const BYTE*>(lParam));
    case WM_HOST_PLUGIN_TABLE:
        return OnPluginTable(reinterpret_cast<PluginRecord*>(wParam), reinterpret_cast<const PluginTableChange*>(lParam));
    case WM_HOST_LINK_ENDED:
        OnLinkEnded(static_cast<DWORD>(wParam), static_cast<uint64_t>(lParam));
        return 0;
    case WM_HOST_HOTSYNC_SEEN:
        return OnHostHotSyncSeen(reinterpret_cast<CStream*>(wParam)) ? 1 : 0;
    case WM_HOST_HOTSYNC_DONE:
        OnHotSyncDone();
        return 0;
    case WM_HOST_OPEN_FILES:
        OnOpenFiles(reinterpret_cast<OpenFilesRequest*>(wParam));
        return 0;
    case WM_COMMAND:
        OnCommand(wParam);
        return 0;
    case WM_COPYDATA:
        return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_TIMER:
        if (wParam == PRESENTATION_TIMER_ID) OnPresentationTimer();
        else if (wParam == HOTSYNC_WATCH_TIMER_ID) OnHotSyncWatch();
        else if (wParam == IDENTIFY_TIMER_ID) OnIdentifyTimer();
        else return CFrameWnd::WindowProc(message, wParam, lParam);
        return 0;
    default:
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
}

// Shuts down while the window still exists. The users are removed before the plugins are unloaded,
// and with them the serial links, so the ports are let go before the manager is started again. It
// is started only if this host closed it.
void CMainFrame::OnClose() {
    // An install waiting for its file dialog gets Cancel first; the close comes again after.
    if (m_shell.CancelForClose()) return;
    KillTimer(GetSafeHwnd(), PRESENTATION_TIMER_ID);
    m_presentationWindow = 0;
    KillTimer(GetSafeHwnd(), HOTSYNC_WATCH_TIMER_ID);
    m_shell.Detach();
    RemoveAllUsers();
    m_unnamedPlugins.clear();
    m_unidentified.Clear();
    m_plugins.UnloadAll();
    // A port lent at exit stays with the manager; its notifier entry goes at the next start.
    if (m_hotSyncClosed) m_hotSync.StartManager();
    // The base class destroys the window, so this comes last.
    CFrameWnd::OnClose();
}

// Remembers a successful close so that OnClose can start the manager again at exit.
bool CMainFrame::CloseHotSyncManager() {
    if (!m_hotSync.CloseManager()) return false;
    m_hotSyncClosed = true;
    return true;
}

// Answers a link that has seen a HotSync wake-up. Only the path with the message box returns true.
bool CMainFrame::OnHostHotSyncSeen(CStream* link) {
    // The address is only compared until it has matched an entry's link. An entry without a link
    // would match null, hence the test for null below.
    auto it = std::find_if(m_users.begin(), m_users.end(),
                           [&](const auto& user) { return user.second->link.get() == link; });
    // Only a COM port has a cradle to sync in; a network handheld's wake-up bytes are just dropped.
    if (!link || it == m_users.end() || link->GetPortNumber() == 0) return false;
    if (link->GetPortNumber() == m_hotSyncPort && !m_hotSyncLent) {
        LendHotSyncPort();
        return false;
    }
    MessageBoxA(GetSafeHwnd(),
                "HotSync is not enabled for this COM port.\nPlease press Cancel on your Palm to cancel the HotSync session.",
                HOST_MESSAGE_TITLE, MB_OK);
    // What the handheld sent while the message was up is no packet. The link drains it on its own
    // thread: a line that never goes quiet must not hold this one.
    return true;
}

// Hands the port to the manager for one sync. The port is let go and the notifier registered
// before the manager starts, so both are ready when it comes up. The session ends in OnHotSyncDone
// or, failing that, in OnHotSyncWatch.
void CMainFrame::LendHotSyncPort() {
    ReleasePort(m_hotSyncPort, HOTSYNC_LABEL);
    m_hotSync.RegisterNotifier();
    m_hotSyncLent = true;
    m_hotSyncManagerSeen = false;
    m_hotSyncLentAt = GetTickCount();
    if (!m_hotSync.StartManager()) {
        // No manager was started that could still hold the port, so one attempt is enough.
        TakeHotSyncPortBack(false);
        MessageBoxA(GetSafeHwnd(),
                    ("The HotSync Manager could not be started, so " + ComName(m_hotSyncPort) +
                     " stays with TavolinPC.\nCheck the HotSync Manager's installation.")
                        .c_str(),
                    HOST_MESSAGE_TITLE, MB_OK);
        return;
    }
    SetTimer(GetSafeHwnd(), HOTSYNC_WATCH_TIMER_ID, HOTSYNC_WATCH_MS, nullptr);
}

void CMainFrame::OnHotSyncDone() {
    // A notice that comes after the watch has taken the port back is ignored; otherwise the port
    // would be opened a second time over its new link.
    if (!m_hotSyncLent) return;
    KillTimer(GetSafeHwnd(), HOTSYNC_WATCH_TIMER_ID);
    m_hotSyncLent = false;
    m_hotSync.UnregisterNotifiers();
    // The notifier runs inside the manager's session: let it finish before asking it to close.
    Sleep(200);
    CloseHotSyncManager();
    ReclaimPort(m_hotSyncPort, true);
}

// The result is written into the request, so the sender has to keep it until the message has been
// handled. The file name from "-i" goes only with a request marked as first.
void CMainFrame::OnOpenFiles(OpenFilesRequest* request) {
    if (request) request->files = m_shell.OpenFiles(request->first ? m_installFileName : std::string());
}

// Takes the port back when a session ends without its notice. A manager not seen yet, whose
// program is still alive, is waited for at 9,750 ms after lending and given up at 10,000.
void CMainFrame::OnHotSyncWatch() {
    if (!m_hotSyncLent) {
        KillTimer(GetSafeHwnd(), HOTSYNC_WATCH_TIMER_ID);
        return;
    }
    if (m_hotSync.IsManagerRunning()) {
        m_hotSyncManagerSeen = true;
        return;
    }
    // A manager still starting is given a while to show its window; one seen before, or whose
    // program ended, is gone.
    const bool starting = !m_hotSyncManagerSeen && m_hotSync.IsStartedManagerAlive();
    if (starting && GetTickCount() - m_hotSyncLentAt < HOTSYNC_START_LIMIT_MS) return;
    OutputDebugStringA(starting ? "TavolinPC: the HotSync Manager never came up\n"
                                : "TavolinPC: the HotSync Manager went away during a session\n");
    TakeHotSyncPortBack(true);
}

// Ends the lending without asking the manager to close, unlike OnHotSyncDone; it serves the cases
// where the manager failed to start, did not come up or went away.
void CMainFrame::TakeHotSyncPortBack(bool retry) {
    KillTimer(GetSafeHwnd(), HOTSYNC_WATCH_TIMER_ID);
    m_hotSyncLent = false;
    m_hotSync.UnregisterNotifiers();
    ReclaimPort(m_hotSyncPort, retry);
}
