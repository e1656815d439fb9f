#include "main_frame.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "connect_request.h"

namespace {
constexpr DWORD FIRST_SOCKET_USER_ID = 100;
constexpr const char* PORT_USER_PREFIX = "PortUser";
constexpr const char* NAME_USER_PREFIX = "NameUser";
constexpr uintptr_t IDENTIFY_TIMER_ID = 1;

// A token that is no option names a COM port: its decimal value, or that of what follows its first '@'.
DWORD PortFromToken(const std::string& token) {
    size_t at = token.find('@');
    const std::string digits = at == std::string::npos ? token : token.substr(at + 1);
    return static_cast<DWORD>(std::strtoul(digits.c_str(), nullptr, 10));
}

std::string ComName(DWORD port) { return "COM" + std::to_string(port); }
}  // namespace

CMainFrame::CMainFrame(std::string hostDirectory, LinkProvider& links, HostShell& shell,
                       std::unique_ptr<RegistryKey> settings)
    : m_links(links), m_shell(shell), m_settings(std::move(settings)), m_plugins(std::move(hostDirectory)) {}

CMainFrame::~CMainFrame() {
    StopListeners();
    RemoveAllUsers();
    m_unnamedPlugins.clear();
    m_unidentified.Clear();
    m_plugins.UnloadAll();
}

BOOL CMainFrame::Create() {
    if (!CFrameWnd::Create(MAIN_FRAME_CLASS, MAIN_FRAME_TITLE)) return FALSE;
    if (DWORD port = ReadHotSyncPort(); port > 0) m_hotSyncPort = port;
    m_plugins.ScanHostDirectory(GetSafeHwnd());
    m_identifyTimeoutMs = ReadCount("IdentifyTimeout", DEFAULT_IDENTIFY_TIMEOUT_MS);
    m_maxUnidentified = ReadCount("MaxUnidentified", DEFAULT_MAX_UNIDENTIFIED);
    if (m_settings->ReadSwitchDefaultOff("AllowNetworking")) StartListeners();
    return TRUE;
}

void CMainFrame::StartUp(const std::vector<std::string>& tokens) {
    FirstWindow first = FirstWindow::Main;
    bool opened = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token.empty()) continue;
        if (token[0] == '-') {
            // Only the first two characters of an option count.
            char option = token.size() > 1 ? token[1] : '\0';
            if (option == 'l') m_linkLog = true;
            else if (option == 'i' && i + 1 < tokens.size()) ++i;  // the install path, for the file install
            else if (option == 'p') first = FirstWindow::None;
            else if (option == 'r') first = FirstWindow::Ready;
            continue;
        }
        opened = AddPort(PortFromToken(token)) || opened;
    }
    if (!opened) {
        bool hotSyncPortFailed = false;
        OpenStoredPorts(hotSyncPortFailed);
        if (m_users.empty()) {
            if (hotSyncPortFailed) {
                m_shell.ShowDialog(HostDialog::AddPort);
                return;
            }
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
        if (std::string_view(name).substr(0, 8) != PORT_USER_PREFIX) continue;
        DWORD port = m_settings->GetDWORD(name);
        if (m_settings->Status() == RegistryKey::OP_OK) ports.push_back(port);
    }
    // Opened after the enumeration, so a deleted value never makes it skip one.
    for (DWORD port : ports) {
        if (AddPort(port)) continue;
        m_settings->DeleteValue(PORT_USER_PREFIX + std::to_string(port));
        if (port == m_hotSyncPort) hotSyncPortFailed = true;
    }
}

BOOL CMainFrame::AddPort(DWORD port) {
    if (port == m_hotSyncPort && m_settings->ReadSwitchDefaultOn("AutoCloseHotSync")) CloseHotSyncManager();
    // The port may be open already: then it cannot be opened twice, and the user stays as it is.
    auto entry = std::make_unique<UserEntry>(port, port);
    entry->link = m_links.CreateSerialLink(GetSafeHwnd(), entry->linkRecord, port, LinkLog());
    if (!entry->link || m_users.count(port) || !entry->link->Open()) {
        entry.reset();
        MessageBoxA(GetSafeHwnd(), ("Couldn't open " + ComName(port)).c_str(), HOST_MESSAGE_TITLE, MB_OK);
        return FALSE;
    }
    m_portList.Add(port, entry->link->GetName());
    m_users[port] = std::move(entry);
    m_settings->SetDWORD(PORT_USER_PREFIX + std::to_string(port), port);
    return TRUE;
}

void CMainFrame::RemovePort(DWORD port) {
    RemoveUser(port);
    m_settings->DeleteValue(PORT_USER_PREFIX + std::to_string(port));
    m_settings->DeleteValue(NAME_USER_PREFIX + std::to_string(port));
}

void CMainFrame::RemoveUser(DWORD userId) {
    auto it = m_users.find(userId);
    if (it == m_users.end()) return;
    std::unique_ptr<UserEntry> entry = std::move(it->second);
    m_users.erase(it);
    if (entry->link) m_unidentified.Remove(entry->link->Serial());
    m_portList.Remove(userId);
    entry.reset();
}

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
    DWORD id = ChooseSocketUserId();
    auto entry = std::make_unique<UserEntry>(id, id);
    entry->link = m_links.AcceptUserLink(GetSafeHwnd(), entry->linkRecord, LinkLog());
    if (!entry->link || !entry->link->Open()) return;
    const uint64_t serial = entry->link->Serial();
    m_portList.Add(id, entry->link->GetName());
    m_users[id] = std::move(entry);
    AwaitIdentity(serial, id, nullptr);
}

void CMainFrame::OnAcceptPlugin() {
    auto record = std::make_unique<PluginRecord>();
    record->networkLink = m_links.AcceptPluginLink(GetSafeHwnd(), record.get(), LinkLog());
    if (!record->networkLink || !record->networkLink->Open()) return;
    record->connection = record->networkLink->GetName();
    PluginRecord* plugin = record.get();
    m_unnamedPlugins.push_back(std::move(record));
    AwaitIdentity(plugin->networkLink->Serial(), NO_USER_ID, plugin);
}

void CMainFrame::AwaitIdentity(uint64_t linkSerial, DWORD userId, PluginRecord* plugin) {
    m_unidentified.Add({linkSerial, userId, plugin, UnidentifiedConnections::Clock::now()});
    for (const auto& oldest : m_unidentified.TakeOldestBeyond(m_maxUnidentified)) CloseUnidentified(oldest);
    ArmIdentifyTimer();
}

void CMainFrame::CloseUnidentified(const UnidentifiedConnections::Connection& connection) {
    // Only while that link is still the one waiting: ids and records are taken again.
    if (connection.plugin) {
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

void CMainFrame::OnIdentifyTimer() {
    const auto cutoff = UnidentifiedConnections::Clock::now() - std::chrono::milliseconds(m_identifyTimeoutMs);
    for (const auto& late : m_unidentified.TakeAcceptedBy(cutoff)) CloseUnidentified(late);
    ArmIdentifyTimer();
}

void CMainFrame::ArmIdentifyTimer() {
    auto oldest = m_unidentified.OldestAcceptedAt();
    if (!oldest) {
        KillTimer(GetSafeHwnd(), IDENTIFY_TIMER_ID);
        return;
    }
    auto due = *oldest + std::chrono::milliseconds(m_identifyTimeoutMs);
    auto left = std::chrono::ceil<std::chrono::milliseconds>(due - UnidentifiedConnections::Clock::now()).count();
    SetTimer(GetSafeHwnd(), IDENTIFY_TIMER_ID, UINT(std::max<long long>(left, 1)), nullptr);
}

DWORD CMainFrame::ReadCount(const char* name, DWORD fallback) {
    DWORD value = m_settings->GetDWORD(name);
    return m_settings->Status() == RegistryKey::OP_OK && value != 0 ? value : fallback;
}

LRESULT CMainFrame::OnConnect(UserRecord* user, const BYTE* packet) {
    if (!user || !packet) return 1;
    auto it = m_users.find(user->userId);
    // Only the link that belongs to this entry speaks for it.
    if (it == m_users.end() || it->second->linkRecord.get() != user || !it->second->link) return 1;
    UserEntry& entry = *it->second;
    std::shared_ptr<CStream> link = entry.link;
    m_unidentified.Remove(link->Serial());

    ConnectRequest request = ConnectRequest::Parse(packet);
    if (!request.userName.empty()) entry.name = request.userName;
    if (request.flag && *request.flag == 0) link->SetHardwareFlowControl(FALSE);

    PluginRecord* plugin = nullptr;
    if (!request.plugin.empty()) {
        int index = FindPlugin(request.plugin);
        if (index < 0) index = LoadPlugin(request.plugin);
        plugin = m_plugins.GetPlugin(index);
        if (!plugin) {
            const BYTE noPlugin[PACKET_HEADER_SIZE] = {LINK_NO_PLUGIN, 0, 0};
            link->WritePacket(noPlugin, user->userId);
        }
    }
    entry.LeavePlugin();
    entry.plugin = plugin;
    if (plugin && !entry.JoinPlugin(plugin, GetSafeHwnd(), PluginLog())) entry.plugin = nullptr;
    entry.detachedItself = entry.plugin == nullptr;
    UpdateUserRow(entry);
    if (!entry.plugin) return 1;
    const BYTE accepted[PACKET_HEADER_SIZE] = {LINK_ACCEPTED, 0, 0};
    link->WritePacket(accepted, user->userId);
    return 1;
}

void CMainFrame::ReleasePort(DWORD port, const char* label) {
    auto it = m_users.find(port);
    if (it == m_users.end()) return;
    UpdateUserRow(*it->second, label);
    it->second->DropLink();
}

void CMainFrame::ReclaimPort(DWORD port) {
    auto it = m_users.find(port);
    if (it == m_users.end()) return;
    UserEntry& entry = *it->second;
    auto link = m_links.CreateSerialLink(GetSafeHwnd(), entry.linkRecord, port, LinkLog());
    if (!link || !link->Open()) {
        if (link) link->Destroy();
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
    m_listening = true;
}

void CMainFrame::StopListeners() {
    if (!m_listening) return;
    m_links.StopListeners();
    m_listening = false;
}

void CMainFrame::AddPlugin(std::unique_ptr<PluginRecord> record) {
    std::unique_ptr<PluginRecord> replaced = m_plugins.AddPlugin(std::move(record));
    if (!replaced) return;
    // Users of the entry that gives way leave it before it is unloaded; they are not told.
    DetachUsersOf(replaced.get());
    replaced.reset();
}

void CMainFrame::DetachUsersOf(const PluginRecord* record) {
    for (auto& [id, entry] : m_users) {
        if (entry->plugin != record) continue;
        entry->LeavePlugin();
        entry->plugin = nullptr;
        UpdateUserRow(*entry);
    }
}

LRESULT CMainFrame::OnPluginTable(PluginRecord* record, const PluginTableChange* change) {
    if (!record || !change) return 1;
    auto unnamed = std::find_if(m_unnamedPlugins.begin(), m_unnamedPlugins.end(),
                                [&](const auto& r) { return r.get() == record; });
    const bool inTable = m_plugins.Contains(record);
    // The link asking must still be the record's own: records come and go while links wait.
    if ((unnamed == m_unnamedPlugins.end() && !inTable) || !record->networkLink ||
        record->networkLink->Serial() != change->linkSerial)
        return 1;
    std::unique_ptr<PluginRecord> owned;
    if (unnamed != m_unnamedPlugins.end()) {
        owned = std::move(*unnamed);
        m_unnamedPlugins.erase(unnamed);
        m_unidentified.Remove(change->linkSerial);
    } else {
        owned = m_plugins.RemovePlugin(record);
    }
    if (change->add) {
        owned->name = change->name;
        AddPlugin(std::move(owned));
    } else {
        DetachUsersOf(record);
        owned.reset();  // closes the connection
    }
    return 1;
}

void CMainFrame::OnLinkEnded(DWORD userId, uint64_t linkSerial) {
    auto it = m_users.find(userId);
    if (it == m_users.end() || !it->second->link || it->second->link->Serial() != linkSerial) return;
    // A handheld whose connection ended leaves its plugin, and its id is free again.
    RemoveUser(userId);
}

void CMainFrame::OnCommand(WPARAM command) {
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
        return 0;
    case WM_COMMAND_MESSAGE:
        OnCommand(wParam);
        return 0;
    case WM_TIMER:
        if (wParam != IDENTIFY_TIMER_ID) return CFrameWnd::WindowProc(message, wParam, lParam);
        OnIdentifyTimer();
        return 0;
    default:
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }
}

void CMainFrame::OnClose() {
    RemoveAllUsers();
    m_unnamedPlugins.clear();
    m_unidentified.Clear();
    m_plugins.UnloadAll();
    CFrameWnd::OnClose();
}

// No HotSync Manager runs beside the host yet: there is nothing to close and no port to read.
void CMainFrame::CloseHotSyncManager() {}

DWORD CMainFrame::ReadHotSyncPort() const { return 0; }
