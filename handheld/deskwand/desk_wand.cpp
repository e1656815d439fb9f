#include "desk_wand.h"

#include <algorithm>

#include "ansi_char.h"
#include "deskwand_ids.h"
#include "message_beep.h"
#include "packet.h"
#include "wand_commands.h"

namespace {

// Payload reads follow their header closely; half a second is plenty.
constexpr int kPayloadWait = 50;

// A move is one signed byte per axis: a larger mean goes as far as a byte can, not backwards.
int ClampToByte(int value) { return std::clamp(value, -128, 127); }
int16_t ClampToShort(int value) { return int16_t(std::clamp(value, -32768, 32767)); }

}  // namespace

DeskWand::DeskWand(DeskWandView* view, LinkClock* clock) : m_view(view) { m_link.clock = clock; }

DeskWand::~DeskWand() {
    if (m_started) Close();
}

void DeskWand::Start() {
    LoadDeskWandSettings(&m_settings);
    m_started = true;
    Connect();
}

void DeskWand::Close() {
    if (!m_started) return;
    m_started = false;
    // What the PC holds down for this pad stays down otherwise, with nobody left to let it go.
    ReleaseHeld();
    LinkClose(&m_link);
    SaveDeskWandSettings(m_settings);
}

void DeskWand::Connect() {
    if (LinkOpen(&m_link, kDeskWandPlugins[m_settings.plugin].name, m_settings.connType, m_settings.hostname))
        return;
    // A network host that cannot be reached is the link's to retry, without a word.
    if (m_settings.connType == CONN_SERIAL)
        MessageBoxA(nullptr, "Serial Port not available.", "Error", MB_OK);
    else if (m_settings.connType == CONN_INFRARED)
        MessageBoxA(nullptr, "Infrared Port not available.", "Error", MB_OK);
}

void DeskWand::Reconnect() {
    ReleaseHeld();
    LinkClose(&m_link);
    Connect();
}

void DeskWand::ReleaseHeld() {
    if (m_enterHeld) SendLeftUp(&m_link);
    if (m_escapeHeld) SendRightUp(&m_link);
    if (m_ctrlHeld) SendCommand(&m_link, WAND_CTRL_UP);
    m_enterHeld = m_escapeHeld = m_ctrlHeld = m_shiftHeld = false;
}

void DeskWand::PenDown(int x, int y) {
    m_lastX = ClampToShort(x);
    m_lastY = ClampToShort(y);
    AveragerReset(&m_averageX, 0);
    AveragerReset(&m_averageY, 0);
}

void DeskWand::PenMove(int x, int y) {
    const int16_t newX = ClampToShort(x), newY = ClampToShort(y);
    AveragerPush(&m_averageX, newX - m_lastX);
    AveragerPush(&m_averageY, newY - m_lastY);
    SendTwoBytes(&m_link, WAND_MOVE, ClampToByte(AveragerMean(&m_averageX)), ClampToByte(AveragerMean(&m_averageY)));
    m_lastX = newX;
    m_lastY = newY;
}

void DeskWand::PenUp() {
    // A stroke that ended still, or never moved, is a tap.
    if (AveragerMean(&m_averageX) == 0 && AveragerMean(&m_averageY) == 0) {
        SendLeftDown(&m_link);
        SendLeftUp(&m_link);
    }
}

void DeskWand::KeyDown(int key) {
    switch (key) {
    case DeskWandKey::Return:
    case DeskWandKey::ActionLeft:
        if (!m_enterHeld) {
            SendLeftDown(&m_link);
            m_enterHeld = true;
        }
        break;
    case DeskWandKey::Escape:
    case DeskWandKey::ActionRight:
        if (!m_escapeHeld) {
            SendRightDown(&m_link);
            m_escapeHeld = true;
        }
        break;
    case DeskWandKey::Shift:
        m_shiftHeld = true;
        break;
    case DeskWandKey::Control:
        // Held, it goes down on the PC once.
        if (!m_ctrlHeld) SendCommand(&m_link, WAND_CTRL_DOWN);
        m_ctrlHeld = true;
        break;
    default:
        break;
    }
}

void DeskWand::KeyUp(int key) {
    switch (key) {
    case DeskWandKey::Return:
    case DeskWandKey::ActionLeft:
        m_enterHeld = false;
        SendLeftUp(&m_link);
        break;
    case DeskWandKey::Escape:
    case DeskWandKey::ActionRight:
        m_escapeHeld = false;
        SendRightUp(&m_link);
        break;
    case DeskWandKey::Shift:
        m_shiftHeld = false;
        break;
    case DeskWandKey::Control:
        m_ctrlHeld = false;
        SendCommand(&m_link, WAND_CTRL_UP);
        break;
    case DeskWandKey::Up:
        SendCommand(&m_link, WAND_KEY_UP);
        break;
    case DeskWandKey::Down:
        SendCommand(&m_link, WAND_KEY_DOWN);
        break;
    case DeskWandKey::Left:
        SendCommand(&m_link, WAND_KEY_LEFT);
        break;
    case DeskWandKey::Right:
        SendCommand(&m_link, WAND_KEY_RIGHT);
        break;
    default:
        break;
    }
}

void DeskWand::Character(char32_t character) {
    if (character == U'\r') {
        // A hardware Enter held as the left button types nothing.
        if (!m_enterHeld) SendChar(&m_link, '\r');
    } else if (character == 0x1B) {
        if (!m_escapeHeld) SendCommand(&m_link, WAND_KEY_ESCAPE);
    } else {
        SendTypedChar(&m_link, character);
    }
}

void DeskWand::Command(int id) {
    if (id == IDM_ABOUT) {
        m_view->ShowAbout();
    } else if (id >= IDM_PLUGIN_DESKWAND && id <= IDM_PLUGIN_SWARMPOINT) {
        const int plugin = id - IDM_PLUGIN_DESKWAND;
        if (plugin == m_settings.plugin) return;
        m_settings.plugin = plugin;
        m_view->StateChanged();
        Reconnect();
    } else if (id >= IDM_COLOUR_FIRST && id < IDM_COLOUR_FIRST + PEN_CHOICES) {
        m_colourCheck = id - IDM_COLOUR_FIRST;
        m_view->StateChanged();
        const BYTE colour = BYTE(m_colourCheck);
        LinkSend(&m_link, SCRIBBLE_PEN_COLOUR, &colour, 1);
        m_view->ReleaseToolButton(IDB_PEN_COLOUR);
    } else if (id >= IDM_SHAPE_FIRST && id < IDM_SHAPE_FIRST + PEN_CHOICES) {
        m_shapeCheck = id - IDM_SHAPE_FIRST;
        m_view->StateChanged();
        const BYTE shape = BYTE(m_shapeCheck);
        LinkSend(&m_link, SCRIBBLE_PEN_SHAPE, &shape, 1);
        m_view->ReleaseToolButton(IDB_PEN_SHAPE);
    } else if (id == IDM_OPTIONS) {
        // The dialog works on a copy: nothing changes unless it ends with valid choices.
        DeskWandSettings chosen = m_settings;
        if (!m_view->RunOptions(&chosen)) return;
        m_settings = chosen;
        Reconnect();
    } else if (id == IDM_HELP) {
        m_view->OpenHelp(kDeskWandPlugins[m_settings.plugin].helpTopic);
    } else if (id == IDM_REFRESH || id == IDB_REFRESH) {
        if (m_settings.plugin == 1)
            SendCommand(&m_link, SCRIBBLE_REFRESH);
        else
            MessageBeep(MB_OK);
    }
}

void DeskWand::Pump() {
    // No header waits: the window would stand still for each one on every tick.
    DWORD length = 0;
    for (int command = LinkReadHeader(&m_link, &length, LINK_WAIT_NONE); command != 0;
         command = LinkReadHeader(&m_link, &length, LINK_WAIT_NONE)) {
        if (command == LINK_PING) continue;
        const bool pen = command == SCRIBBLE_PEN_COLOUR || command == SCRIBBLE_PEN_SHAPE;
        if (pen && m_settings.plugin == 1) {
            // One byte is the report; what else it holds is read past, an empty one ignored.
            BYTE index;
            if (!LinkReadFixed(&m_link, &index, 1, length, kPayloadWait)) continue;
            // Only the eight positions of the pop-up can be checked.
            if (index < PEN_CHOICES) {
                (command == SCRIBBLE_PEN_COLOUR ? m_colourCheck : m_shapeCheck) = index;
                m_view->StateChanged();
            }
        } else if (int(length) != LinkRead(&m_link, nullptr, int(length), kPayloadWait, nullptr)) {
            // Came short: the link has started again from a packet boundary.
            return;
        }
    }
}
