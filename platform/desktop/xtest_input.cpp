#include "xtest_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ansi_keysyms.h"
#include "xlib_connection.h"

namespace {

using Clock = std::chrono::steady_clock;

// Spare keys taken at most; a few, so that quick runs of characters the keyboard map lacks
// each keep a key of their own while the focused program reads them.
constexpr size_t kMaxSpares = 8;

// The virtual key of a key whose unshifted symbol is this, for the keys that have one of their
// own whatever the layout; 0 for the rest.
BYTE VkForKeysym(KeySym keysym) {
    if (keysym >= XK_a && keysym <= XK_z) return BYTE('A' + (keysym - XK_a));
    if (keysym >= XK_0 && keysym <= XK_9) return BYTE('0' + (keysym - XK_0));
    if (keysym == XK_space) return VK_SPACE;
    return 0;
}

// Maps a normalised coordinate onto pixels so that 0 and 65535 are the first and last.
int ScaleAbsolute(int32_t value, int pixels) {
    int64_t v = std::clamp<int64_t>(value, 0, 65535);
    return int((v * (pixels - 1) + 32767) / 65535);
}

// The core keyboard map as the server has it now, seen through the active layout group.
class Keymap {
public:
    Keymap(Display* display, int minCode, int maxCode) : m_min(minCode) {
        m_syms = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &m_per);
        m_count = m_syms ? maxCode - minCode + 1 : 0;
        XkbStateRec state;
        if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) m_group = state.group;
    }
    ~Keymap() {
        if (m_syms) XFree(m_syms);
    }
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    KeySym At(int code, int column) const {
        int index = code - m_min;
        if (index < 0 || index >= m_count || column >= m_per) return NoSymbol;
        return m_syms[index * m_per + column];
    }
    // The column of a level (0 plain, 1 Shift) in the active group, or -1. The core map holds
    // the first two levels of the first two groups in its first four columns; a third or fourth
    // group has no place there.
    int Column(int level) const { return m_group > 1 ? -1 : 2 * m_group + level; }
    bool Empty(int code) const {
        for (int column = 0; column < m_per; ++column) {
            if (At(code, column) != NoSymbol) return false;
        }
        return true;
    }
    int Min() const { return m_min; }
    int Max() const { return m_min + m_count - 1; }

private:
    int m_min;
    int m_group = 0;
    int m_count = 0;
    int m_per = 0;
    KeySym* m_syms = nullptr;
};

void MarkBroken(Display*, void* flag) {
    if (!static_cast<std::atomic<bool>*>(flag)->exchange(true))
        OutputDebugStringA("Synthetic input stopped: the connection to the X display is lost.\n");
}

}  // namespace

struct XTestInput::State {
    struct Spare {
        KeyCode code;
        KeySym shown = NoSymbol;  // what it types now; NoSymbol when emptied
        int held = 0;             // virtual keys pressing it
        Clock::time_point emptyAt{};
    };
    struct Pressed {
        KeyCode code = 0;
        bool spare = false;
    };

    Display* display = nullptr;         // the calling thread's
    Display* restoreDisplay = nullptr;  // the restorer's
    int minCode = 0, maxCode = 0;
    // Set when a connection breaks; everything after that does nothing, and the process lives on.
    std::atomic<bool> broken{false};
    KeySym lastScanned = NoSymbol;
    std::array<Pressed, 256> pressed{};

    std::mutex mutex;  // guards the spares and the stop flag
    std::condition_variable wake;
    std::vector<Spare> spares;
    bool stopping = false;
    std::thread restorer;

    // False once the connection is gone, which is said once. `readable` tells whether the
    // server has sent something that waits to be read.
    bool Usable(Display* d, bool* readable = nullptr) {
        if (broken) return false;
        XConnection state = XConnectionState(d);
        if (readable) *readable = state == XConnection::Readable;
        if (state != XConnection::Lost) return true;
        MarkBroken(d, &broken);
        return false;
    }

    ~State() {
        if (restorer.joinable()) {
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            wake.notify_all();
            restorer.join();
        }
        for (Display* d : {restoreDisplay, display}) CloseXDisplay(d, broken);
    }

    bool IsSpare(int code) const {
        return std::any_of(spares.begin(), spares.end(), [&](const Spare& s) { return s.code == code; });
    }

    // A key that types `keysym` at `level` (0 plain, 1 with Shift) in the active group, spare
    // keys left out. Named keys (Return, F1, Shift) are the same in every group, so for them
    // the first group serves where the active one has no columns.
    KeyCode Find(const Keymap& map, KeySym keysym, int level, bool named = false) {
        int column = map.Column(level);
        if (column < 0 && named) column = level;
        if (keysym == NoSymbol || column < 0) return 0;
        std::lock_guard lock(mutex);
        for (int code = map.Min(); code <= map.Max(); ++code) {
            if (map.At(code, column) == keysym && !IsSpare(code)) return KeyCode(code);
        }
        return 0;
    }

    // Drains what the server sent (mapping notices, mostly), and so flushes the requests.
    static void Drain(Display* d) {
        XEvent event;
        while (XPending(d)) XNextEvent(d, &event);
    }

    // Flushes the requests, and drains only when the server has sent something: a pointer move
    // is then one write to the server, with no read that finds nothing.
    static void Send(Display* d, bool readable) {
        if (readable || QLength(d)) Drain(d);
        else XFlush(d);
    }

    // True when the spare's symbols are what we last left there; another program that took it
    // meanwhile keeps it.
    static bool StillOurs(Display* d, const Spare& spare) {
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(d, spare.code, 1, &per);
        // The server may repeat our symbol for the other group; nothing else may be there.
        bool ours = syms != nullptr && per > 0 && syms[0] == spare.shown;
        for (int column = 1; ours && column < per; ++column) ours = syms[column] == spare.shown || syms[column] == NoSymbol;
        if (syms) XFree(syms);
        return ours;
    }

    // A spare key showing `keysym`, pressed by one more virtual key; 0 when none is free.
    KeyCode Borrow(KeySym keysym) {
        std::lock_guard lock(mutex);
        for (Spare& spare : spares) {
            if (spare.shown == keysym) {
                ++spare.held;
                return spare.code;
            }
        }
        while (!spares.empty()) {
            // An empty spare, else the one emptied soonest; never one that is held.
            Spare* pick = nullptr;
            for (Spare& spare : spares) {
                if (spare.held) continue;
                if (!pick || (pick->shown != NoSymbol && (spare.shown == NoSymbol || spare.emptyAt < pick->emptyAt)))
                    pick = &spare;
            }
            if (!pick) return 0;
            // The server is held so that no other program changes the key between look and change.
            XGrabServer(display);
            bool ours = StillOurs(display, *pick);
            if (ours) {
                KeySym syms[2] = {keysym, keysym};  // the same with Shift, as a latched Shift may be down
                XChangeKeyboardMapping(display, pick->code, 2, syms, 1);
            }
            XUngrabServer(display);
            XSync(display, False);
            if (ours) {
                pick->shown = keysym;
                pick->held = 1;
                return pick->code;
            }
            spares.erase(spares.begin() + (pick - spares.data()));
        }
        return 0;
    }

    void GiveBack(KeyCode code) {
        {
            std::lock_guard lock(mutex);
            for (Spare& spare : spares) {
                if (spare.code == code && spare.held > 0 && --spare.held == 0) spare.emptyAt = Clock::now() + kSpareHold;
            }
        }
        wake.notify_all();
    }

    void Empty(Spare& spare) {
        XGrabServer(restoreDisplay);
        if (StillOurs(restoreDisplay, spare)) {
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(restoreDisplay, spare.code, 1, &none, 1);
        }
        XUngrabServer(restoreDisplay);
        XSync(restoreDisplay, False);
        Drain(restoreDisplay);
        spare.shown = NoSymbol;
    }

    // Empties each spare once its time has come; all of them at the end.
    void RestoreLoop() {
        std::unique_lock lock(mutex);
        for (;;) {
            Spare* next = nullptr;
            for (Spare& spare : spares) {
                if (spare.shown == NoSymbol) continue;
                if (stopping || (!spare.held && (!next || spare.emptyAt < next->emptyAt))) next = &spare;
                if (stopping) break;
            }
            if (!next) {
                if (stopping) return;
                wake.wait(lock);
            } else if (!stopping && Clock::now() < next->emptyAt) {
                wake.wait_until(lock, next->emptyAt);
            } else if (Usable(restoreDisplay)) {
                Empty(*next);
            } else {
                next->shown = NoSymbol;
            }
        }
    }
};

XTestInput::XTestInput(std::unique_ptr<State> state) : m_state(std::move(state)) {}

XTestInput::~XTestInput() = default;

std::unique_ptr<XTestInput> XTestInput::Open(const char* displayName, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return nullptr;
    };
    auto state = std::make_unique<State>();
    const char* name = displayName ? displayName : XDisplayName(nullptr);
    // Both connections are opened here, on one thread; after that each is used by one thread only.
    for (Display** d : {&state->display, &state->restoreDisplay}) {
        *d = OpenXDisplay(displayName, &MarkBroken, &state->broken);
        if (!*d) return fail(std::string("cannot open X display \"") + name + "\"");
    }
    int event, error, major, minor;
    if (!XTestQueryExtension(state->display, &event, &error, &major, &minor))
        return fail(std::string("X display \"") + name + "\" has no XTEST extension");
    XDisplayKeycodes(state->display, &state->minCode, &state->maxCode);
    {
        // The spares: keys without symbols, from the top, where no keyboard has keys.
        Keymap map(state->display, state->minCode, state->maxCode);
        for (int code = state->maxCode; code >= state->minCode && state->spares.size() < kMaxSpares; --code) {
            if (map.Empty(code)) state->spares.push_back(State::Spare{KeyCode(code)});
        }
    }
    State* s = state.get();
    state->restorer = std::thread([s] {
        BlockTerminationSignals();
        s->RestoreLoop();
    });
    return std::unique_ptr<XTestInput>(new XTestInput(std::move(state)));
}

void XTestInput::mouse_event(DWORD flags, int32_t dx, int32_t dy, DWORD, uintptr_t) {
    State& s = *m_state;
    bool readable = false;
    if (!s.Usable(s.display, &readable)) return;
    if (flags & MOUSEEVENTF_MOVE) {
        if (flags & MOUSEEVENTF_ABSOLUTE) {
            int screen = DefaultScreen(s.display);
            XTestFakeMotionEvent(s.display, screen, ScaleAbsolute(dx, DisplayWidth(s.display, screen)),
                                 ScaleAbsolute(dy, DisplayHeight(s.display, screen)), CurrentTime);
        } else {
            XTestFakeRelativeMotionEvent(s.display, dx, dy, CurrentTime);
        }
    }
    static const struct {
        DWORD flag;
        unsigned button;
        Bool press;
    } buttons[] = {
        {MOUSEEVENTF_LEFTDOWN, 1, True},    {MOUSEEVENTF_LEFTUP, 1, False},    {MOUSEEVENTF_RIGHTDOWN, 3, True},
        {MOUSEEVENTF_RIGHTUP, 3, False},    {MOUSEEVENTF_MIDDLEDOWN, 2, True}, {MOUSEEVENTF_MIDDLEUP, 2, False},
    };
    for (const auto& b : buttons) {
        if (flags & b.flag) XTestFakeButtonEvent(s.display, b.button, b.press, CurrentTime);
    }
    State::Send(s.display, readable);
}

void XTestInput::keybd_event(BYTE vk, BYTE, DWORD flags, uintptr_t) {
    State& s = *m_state;
    if (!s.Usable(s.display)) return;
    State::Pressed& pressed = s.pressed[vk];
    auto release = [&] {
        XTestFakeKeyEvent(s.display, pressed.code, False, CurrentTime);
        // The release is through before the spare's time starts to run.
        XSync(s.display, False);
        if (pressed.spare) s.GiveBack(pressed.code);
        pressed = {};
    };
    if (flags & KEYEVENTF_KEYUP) {
        if (pressed.code) {
            release();
        } else {
            // A release of a key that was never pressed here still goes to its key.
            Keymap map(s.display, s.minCode, s.maxCode);
            if (KeyCode code = s.Find(map, VkToKeysym(vk), 0, true))
                XTestFakeKeyEvent(s.display, code, False, CurrentTime);
        }
        State::Drain(s.display);
        return;
    }
    KeySym keysym = vk == VK_LAST_SCANNED ? s.lastScanned : VkToKeysym(vk);
    if (keysym == NoSymbol) return;
    Keymap map(s.display, s.minCode, s.maxCode);
    KeyCode code = s.Find(map, keysym, 0, vk != VK_LAST_SCANNED && !VkForKeysym(keysym));
    bool spare = false;
    if (!code) {
        // Not on the map without Shift (Break, say, or a character the layout lacks).
        code = s.Borrow(keysym);
        spare = true;
        if (!code) return;
    }
    // A second press of the same virtual key without its release lets the first key go.
    if (pressed.code && (pressed.code != code || pressed.spare)) release();
    XTestFakeKeyEvent(s.display, code, True, CurrentTime);
    pressed = {code, spare};
    State::Drain(s.display);
}

int16_t XTestInput::VkKeyScanA(char ch) {
    State& s = *m_state;
    auto c = static_cast<BYTE>(ch);
    s.lastScanned = NoSymbol;
    if (BYTE key = ControlCharacterKey(c)) return key;
    KeySym keysym = AnsiToKeysym(c);
    // An undefined character types nothing: no Shift, no key.
    if (keysym == NoSymbol || !s.Usable(s.display)) return VK_LAST_SCANNED;
    Keymap map(s.display, s.minCode, s.maxCode);
    for (int level = 0; level < 2; ++level) {
        KeyCode code = s.Find(map, keysym, level);
        if (!code) continue;
        int16_t shift = level ? VKSCAN_SHIFT : 0;
        KeySym plain = map.At(code, map.Column(0));
        BYTE vk = VkForKeysym(plain);
        if (vk && s.Find(map, VkToKeysym(vk), 0) == code) return int16_t(shift | vk);
        if (plain == NoSymbol) break;
        s.lastScanned = plain;
        return int16_t(shift | VK_LAST_SCANNED);
    }
    // Not on the map: typed on a spare key, which types it with or without Shift.
    s.lastScanned = keysym;
    return VK_LAST_SCANNED;
}
