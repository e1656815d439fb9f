/*
 * Keeps one process-wide table of the extra keys, turns clicks on them into command packets, and
 * packs the pointer and character packets. KeyPanelInit has to run first, and then the client
 * records each button's window, because a press is matched by window pointer. The Alt latch
 * belongs to the caller and is passed in, while the senders all end in LinkSend. The motion
 * averager stands apart and keeps its state in the caller's struct.
 */
#include "key_panel.h"

#include <vector>

#include "wand_commands.h"

namespace {
std::vector<KeyEntry> g_keys;
}  // namespace

// The order of entries matters: KEY_PAUSE_INDEX and KEY_ALT_INDEX pick Pause and Alt by position.
// Building the table again clears every recorded window.
void KeyPanelInit() {
    g_keys = {
        {nullptr, WAND_KEY_ESCAPE, u"Esc", 33, 3, 0},
        {nullptr, WAND_KEY_INSERT, u"Ins", 33, 3, 32},
        {nullptr, WAND_KEY_DELETE, u"Del", 33, 3, 64},
        {nullptr, WAND_KEY_HOME, u"Home", 40, 3, 96},
        {nullptr, WAND_KEY_END, u"End", 33, 3, 135},
        {nullptr, WAND_KEY_PRINT_SCREEN, u"PrtSc", 35, 3, 167},
        {nullptr, WAND_KEY_BREAK, u"Pause", 39, 3, 201},
        {nullptr, WAND_KEY_F1 + 0, u"F1", 25, 2, 0},
        {nullptr, WAND_KEY_F1 + 1, u"F2", 25, 2, 24},
        {nullptr, WAND_KEY_F1 + 2, u"F3", 25, 2, 48},
        {nullptr, WAND_KEY_F1 + 3, u"F4", 25, 2, 72},
        {nullptr, WAND_KEY_F1 + 4, u"F5", 25, 2, 96},
        {nullptr, WAND_KEY_F1 + 5, u"F6", 25, 2, 120},
        {nullptr, WAND_KEY_PAGE_UP, u"PgUp", 49, 2, 144},
        {nullptr, WAND_KEY_PAGE_DOWN, u"PgDn", 48, 2, 192},
        {nullptr, WAND_KEY_F1 + 6, u"F7", 33, 1, 0},
        {nullptr, WAND_KEY_F1 + 7, u"F8", 33, 1, 32},
        {nullptr, WAND_KEY_F1 + 8, u"F9", 33, 1, 64},
        {nullptr, WAND_KEY_F1 + 9, u"F10", 33, 1, 96},
        {nullptr, WAND_KEY_F1 + 10, u"F11", 33, 1, 128},
        {nullptr, WAND_KEY_F1 + 11, u"F12", 33, 1, 160},
        {nullptr, WAND_ALT_DOWN, u"Alt", 48, 1, 192},
    };
    // This only warns; the table stays as built.
    if (g_keys.size() != KEY_PANEL_KEYS)
        MessageBoxA(nullptr, "Assert failed: wrong number of keyboard buttons", "Error", MB_ICONEXCLAMATION | MB_OK);
}

KeyEntry* KeyPanelTable() { return g_keys.data(); }

int KeyPanelCount() { return static_cast<int>(g_keys.size()); }

void KeyPanelSetButton(int index, const void* window) {
    if (index >= 0 && index < KeyPanelCount()) g_keys[size_t(index)].window = window;
}

int KeyPanelPress(LinkContext* link, const void* window, BOOL shiftHeld, BOOL altLatched) {
    if (!window) return 0;
    for (KeyEntry& key : g_keys) {
        if (key.window != window) continue;
        // Both switching entries are set before the send because `key` refers into the table and
        // may be one of them: with Shift held, a click on Pause then finds WAND_KEY_PAUSE in its
        // own entry.
        g_keys[KEY_PAUSE_INDEX].command = shiftHeld ? WAND_KEY_PAUSE : WAND_KEY_BREAK;
        g_keys[KEY_ALT_INDEX].command = altLatched ? WAND_ALT_UP : WAND_ALT_DOWN;
        SendCommand(link, key.command);
        return key.command;
    }
    return 0;
}

void KeyPanelReleaseAlt(LinkContext* link) {
    // Alt up goes out through the Alt entry's own button, so nothing is sent while that entry has
    // no window.
    if (KeyPanelCount() > KEY_ALT_INDEX) KeyPanelPress(link, g_keys[KEY_ALT_INDEX].window, FALSE, TRUE);
}

int KeyPanelClick(LinkContext* link, const void* window, BOOL shiftHeld, BOOL* altLatched) {
    int sent = KeyPanelPress(link, window, shiftHeld, *altLatched);
    if (sent == 0) return 0;
    // `*altLatched` still holds the state from before this click. Alt then F4 sends Alt down and
    // latches, then sends F4 and Alt up and clears the latch.
    if (*altLatched) {
        KeyPanelReleaseAlt(link);
        *altLatched = FALSE;
    } else if (sent == WAND_ALT_DOWN) {
        *altLatched = TRUE;
    }
    return sent;
}

void KeyPanelAfterCharacter(LinkContext* link, BOOL* altLatched) {
    if (!*altLatched) return;
    KeyPanelReleaseAlt(link);
    *altLatched = FALSE;
}

BOOL SendLeftDown(LinkContext* link) { return SendCommand(link, WAND_LEFT_DOWN); }
BOOL SendLeftUp(LinkContext* link) { return SendCommand(link, WAND_LEFT_UP); }
BOOL SendRightDown(LinkContext* link) { return SendCommand(link, WAND_RIGHT_DOWN); }
BOOL SendRightUp(LinkContext* link) { return SendCommand(link, WAND_RIGHT_UP); }

BOOL SendTwoBytes(LinkContext* link, BYTE command, int first, int second) {
    const BYTE payload[2] = {BYTE(first), BYTE(second)};
    return LinkSend(link, command, payload, sizeof payload);
}

BOOL SendTwoWords(LinkContext* link, BYTE command, unsigned first, unsigned second) {
    // Low byte first: 0x1234 goes out as 0x34, 0x12.
    const BYTE payload[4] = {BYTE(first), BYTE(first >> 8), BYTE(second), BYTE(second >> 8)};
    return LinkSend(link, command, payload, sizeof payload);
}

BOOL SendChar(LinkContext* link, int character) {
    const BYTE payload[1] = {BYTE(character)};
    return LinkSend(link, WAND_CHAR, payload, sizeof payload);
}

BOOL SendCommand(LinkContext* link, BYTE command) { return LinkSend(link, command, nullptr, 0); }

void AveragerReset(MotionAverager* averager, int32_t value) {
    for (int32_t& sample : averager->samples) sample = value;
    averager->sum = 4 * value;
    averager->index = 0;
}

// Keeps `sum` equal to the total of the four samples by swapping the oldest one out. After a reset
// to 0, pushing 8 gives sum 8 and mean 2.
void AveragerPush(MotionAverager* averager, int32_t value) {
    averager->sum += value - averager->samples[averager->index];
    averager->samples[averager->index] = value;
    averager->index = (averager->index + 1) % 4;
}

// Integer division drops the fraction toward zero, so a sum of -3 gives 0.
int32_t AveragerMean(const MotionAverager* averager) { return averager->sum / 4; }
