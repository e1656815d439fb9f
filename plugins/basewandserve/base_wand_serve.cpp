#include "base_wand_serve.h"

#include <cstdio>

CBaseWandServe::CBaseWandServe(InputBackend& input) : m_input(input) {}

CBaseWandServe::CBaseWandServe(std::unique_ptr<InputBackend> input)
    : m_ownedInput(std::move(input)), m_input(*m_ownedInput) {}

CBaseWandServe::~CBaseWandServe() = default;

const CWinThread::MessageMap* CBaseWandServe::GetMessageMap() const {
    static const MessageMapEntry entries[] = {
        {PM_PACKET_FROM_USER, On(&CBaseWandServe::OnPacketFromUser)},
    };
    static const MessageMap map{CWinThread::GetMessageMap(), entries};
    return &map;
}

BOOL CBaseWandServe::InitInstance() { return TRUE; }

void CBaseWandServe::ReleaseLeftButton() {
    if (!m_leftHeld) return;
    m_leftHeld = 0;
    m_input.mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
}

void CBaseWandServe::Press(BYTE vk) {
    m_input.keybd_event(vk, 0, 0, 0);
    m_input.keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
}

void CBaseWandServe::Char(BYTE ch) {
    int16_t key = m_input.VkKeyScanA(static_cast<char>(ch));
    BYTE vk = BYTE(key & 0xFF);
    // Only Shift of the shift state is honoured; a latched Shift is already down.
    bool shift = !m_shiftLatch && (key & VKSCAN_SHIFT);
    if (shift) m_input.keybd_event(VK_SHIFT, 0, 0, 0);
    Press(vk);
    if (shift) m_input.keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
}

void CBaseWandServe::OnPacketFromUser(WPARAM, LPARAM lParam) {
    auto* packet = reinterpret_cast<BYTE*>(lParam);
    if (!packet) return;
    const BYTE* payload = PacketPayload(packet);
    uint32_t length = PacketPayloadLength(packet);
    // Lengths are not checked: a command takes the bytes it needs, and a byte the packet does
    // not have reads as 0 rather than past the block.
    auto at = [&](uint32_t offset) -> BYTE { return offset < length ? payload[offset] : 0; };
    BYTE command = PacketCommand(packet);
    switch (command) {
    case WAND_MOVE:
        m_input.mouse_event(MOUSEEVENTF_MOVE, m_moveFactor * int8_t(at(0)), m_moveFactor * int8_t(at(1)), 0, 0);
        break;
    case WAND_LEFT_DOWN:
        m_leftHeld = !m_leftHeld;
        m_input.mouse_event(m_leftHeld ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
        break;
    case WAND_LEFT_UP:
        m_leftHeld = 0;
        m_input.mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
        break;
    case WAND_RIGHT_DOWN: m_input.mouse_event(MOUSEEVENTF_RIGHTDOWN, 0, 0, 0, 0); break;
    case WAND_RIGHT_UP: m_input.mouse_event(MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0); break;
    case WAND_CHAR: Char(at(0)); break;
    case WAND_ALT_DOWN: m_input.keybd_event(VK_MENU, 0, 0, 0); break;
    case WAND_ALT_UP: m_input.keybd_event(VK_MENU, 0, KEYEVENTF_KEYUP, 0); break;
    case WAND_CTRL_DOWN: m_input.keybd_event(VK_CONTROL, 0, 0, 0); break;
    case WAND_CTRL_UP: m_input.keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0); break;
    case WAND_KEY_ESCAPE: Press(VK_ESCAPE); break;
    case WAND_KEY_INSERT: Press(VK_INSERT); break;
    case WAND_KEY_DELETE: Press(VK_DELETE); break;
    case WAND_KEY_HOME: Press(VK_HOME); break;
    case WAND_KEY_PAGE_UP: Press(VK_PRIOR); break;
    case WAND_KEY_PAGE_DOWN: Press(VK_NEXT); break;
    case WAND_KEY_END: Press(VK_END); break;
    case WAND_KEY_UP: Press(VK_UP); break;
    case WAND_KEY_DOWN: Press(VK_DOWN); break;
    case WAND_KEY_LEFT: Press(VK_LEFT); break;
    case WAND_KEY_RIGHT: Press(VK_RIGHT); break;
    case WAND_SHIFT_DOWN:
        m_input.keybd_event(VK_SHIFT, 0, 0, 0);
        m_shiftLatch = 1;
        break;
    case WAND_SHIFT_UP:
        m_input.keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
        m_shiftLatch = 0;
        break;
    case WAND_CAPS_LOCK:
        Press(VK_CAPITAL);
        m_shiftLatch = !m_shiftLatch;
        break;
    case WAND_KEY_PRINT_SCREEN: Press(VK_SNAPSHOT); break;
    case WAND_KEY_PAUSE: Press(VK_PAUSE); break;
    case WAND_KEY_BREAK: Press(VK_CANCEL); break;
    case 0x54:
    case 0x55:
    case 0x57:
    case 0x58:
        // Commands of other clients that this one accepts and leaves alone.
        break;
    case WAND_MOVE_TO:
        m_input.mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, at(0) | at(1) << 8, at(2) | at(3) << 8, 0, 0);
        break;
    case WAND_MIDDLE_DOWN: m_input.mouse_event(MOUSEEVENTF_MIDDLEDOWN, 0, 0, 0, 0); break;
    case WAND_MIDDLE_UP: m_input.mouse_event(MOUSEEVENTF_MIDDLEUP, 0, 0, 0, 0); break;
    default:
        if (command >= WAND_KEY_F1 && command <= WAND_KEY_F12) {
            Press(BYTE(command + 0x36));
        } else {
            char text[100];
            std::snprintf(text, sizeof text, "What's this?! (WandServe)\n\n%d!", int(int8_t(command)));
            OutputDebugStringA(text);
        }
        break;
    }
    PacketFree(packet);
}
