/*
 * Turns the launcher's packets into actions on the desktop and answers the user who asked. Packets
 * and notices arrive as thread messages through the message map, and the window lookups,
 * activation and recording they need go through virtual methods that a derived class provides. At
 * most one user is held as the recorder, until a command is seen, that user stops or leaves, or
 * the thread exits. Programs started here are remembered by process id so that they can be reaped
 * once they have ended.
 */
#include "jumpkit_thread.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "process.h"

void SendJumpkitPacket(const UserRecord* user, BYTE command, const void* payload, uint32_t length) {
    BYTE* packet = PacketAlloc(command, length);
    if (!packet) return;
    if (length > 0) std::memcpy(PacketPayload(packet), payload, length);
    PostToUser(user, packet);
}

const CWinThread::MessageMap* CJumpkitThread::GetMessageMap() const {
    static const MessageMapEntry entries[] = {
        {PM_PACKET_FROM_USER, On(&CJumpkitThread::OnPacketFromUser)},
        {PM_USER_JOINED, On(&CJumpkitThread::OnNothing)},
        {PM_USER_LEFT, On(&CJumpkitThread::OnUserLeft)},
        {PM_ABOUT, On(&CJumpkitThread::OnAbout)},
        {PM_PREFERENCES, On(&CJumpkitThread::OnNothing)},
        {JM_COMMAND_SEEN, On(&CJumpkitThread::OnCommandSeen)},
    };
    static const MessageMap map{CWinThread::GetMessageMap(), entries};
    return &map;
}

BOOL CJumpkitThread::InitInstance() { return TRUE; }

// Recording stops first, while the derived class still has what StopRecording works on. The reap
// does not wait, so programs still running are left running.
int CJumpkitThread::ExitInstance() {
    EndRecording();
    ReapStarted();
    return CWinThread::ExitInstance();
}

void CJumpkitThread::OnNothing(WPARAM, LPARAM) {}

// Forgets a recorder who leaves, so that a command seen later is not sent to a user who has gone.
void CJumpkitThread::OnUserLeft(WPARAM wParam, LPARAM) {
    if (reinterpret_cast<const UserRecord*>(wParam) == m_recordingUser) EndRecording();
}

void CJumpkitThread::OnAbout(WPARAM, LPARAM) { MessageBoxA(nullptr, "Jumpkit Version 4.0", "About Jumpkit", MB_OK); }

void CJumpkitThread::OnCommandSeen(WPARAM, LPARAM lParam) {
    // The first command ends the recording, whoever asked for it. The recording stops before the
    // reply goes, so a command given after the recorder has its answer is never reported.
    const UserRecord* recorder = m_recordingUser;
    EndRecording();
    if (recorder) {
        const DWORD value = DWORD(lParam);
        // Lowest byte first whatever the host's byte order: 0x00010203 goes out as 03 02 01 00.
        const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
        SendJumpkitPacket(recorder, JUMPKIT_COMMAND, bytes, sizeof bytes);
    }
}

// The packet belongs to this handler, so each case must break to the PacketFree at the end; a
// return inside the switch would leak the block.
void CJumpkitThread::OnPacketFromUser(WPARAM wParam, LPARAM lParam) {
    auto* sender = reinterpret_cast<const UserRecord*>(wParam);
    auto* packet = reinterpret_cast<BYTE*>(lParam);
    if (!packet) return;
    ReapStarted();
    const BYTE* payload = PacketPayload(packet);
    const uint32_t length = PacketPayloadLength(packet);
    switch (PacketCommand(packet)) {
    case JUMPKIT_RECORD:
        m_recordingUser = sender;
        StartRecording();
        break;
    case JUMPKIT_COMMAND:
        if (length >= 4) {
            const DWORD value = DWORD(payload[0]) | DWORD(payload[1]) << 8 | DWORD(payload[2]) << 16 |
                                DWORD(payload[3]) << 24;
            if (XWindowId front = ForegroundWindow()) PostCommand(front, value);
        }
        break;
    case JUMPKIT_STOP:
        // Only the user who is recording can stop it; a stop from someone else changes nothing.
        if (sender && sender == m_recordingUser) EndRecording();
        break;
    case JUMPKIT_QUERY:
        if (sender) Query(sender);
        break;
    case JUMPKIT_APP:
        // A path without its NUL ends where the payload does.
        if (length > 0) {
            const char* text = reinterpret_cast<const char*>(payload);
            OpenApp(std::string(text, strnlen(text, length)).c_str());
        }
        break;
    default:
        break;
    }
    PacketFree(packet);
}

// Sends no reply when there is no front window or its program cannot be found. The length counts
// the closing NUL.
void CJumpkitThread::Query(const UserRecord* sender) {
    XWindowId front = ForegroundWindow();
    if (!front) return;
    const char* path = GetWindowAppPath(front);
    if (!path || !*path) return;
    SendJumpkitPacket(sender, JUMPKIT_APP, path, uint32_t(std::strlen(path) + 1));
}

void CJumpkitThread::OpenApp(const char* path) {
    if (XWindowId window = FindAppWindow(path)) {
        BringToFront(window);
        return;
    }
    const char* slash = std::strrchr(path, '/');
    if (Start(path)) return;
    // For /opt/bin/foo, the second try is foo, looked up in PATH. A path without a slash, or
    // ending in one, gets no second try.
    if (slash && slash[1] && Start(slash + 1)) return;
    std::string text = std::string("Cannot find the application:\n") + path;
    MessageBoxA(nullptr, text.c_str(), "Error", MB_OK | MB_ICONSTOP);
}

bool CJumpkitThread::Start(const char* program) {
    // A bare name is looked up in PATH; anything with a slash is taken as it is.
    pid_t pid = StartProgram({program});
    if (pid < 0) return false;
    m_started.push_back(pid);
    return true;
}

void CJumpkitThread::EndRecording() {
    m_recordingUser = nullptr;
    StopRecording();
}

void CJumpkitThread::ReapStarted() {
    // The programs outlive the plugin; only those that have ended are waited for.
    std::erase_if(m_started, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}
