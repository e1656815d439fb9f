// Synthetic input through the desktop's RemoteDesktop portal, for Wayland desktops, where XTest
// reaches only the X clients.
//
// The portal's session starts with the first input a user sends: the portal then asks the user
// whether to allow it, and that answer is the consent. Input sent before the session is up is
// dropped, as is everything once the portal is missing, the user refused or the session ended;
// each of those is told once. Keys go as keysyms, so the desktop picks the key and the level for
// each character and no keyboard map is read here; a Shift the desktop pressed for a character is
// let go after it. Moves to a point are measured against the screens the session shows, so the
// session asks to show them as well; where it cannot, those moves alone are dropped.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "synthetic_input.h"

// One call for the portal, in its own terms.
struct PortalEvent {
    enum class Kind { Motion, MotionAbsolute, Button, Keysym };
    Kind kind = Kind::Motion;
    double x = 0, y = 0;  // pixels for Motion; 0..65535 across the desktop for MotionAbsolute
    int32_t code = 0;     // an evdev button code, or a keysym
    bool pressed = false;
};

// One session with the portal, shared by the backends made on it, so that the user answers one
// question for the whole process. It lives on a thread of its own with a bus connection of its
// own; backends only hand it their calls, so no plugin thread ever waits for the bus or the user.
class TAVOLIN_DESKTOP_API PortalSession {
public:
    struct Options {
        std::string busAddress;  // empty: the user's session bus
        // For each call to the portal, and for each of its answers that needs no user.
        std::chrono::milliseconds callTimeout{10000};
        // Where the portal can remember the user's answer for the next session, its token for it.
        std::function<std::string()> loadRestoreToken;
        std::function<void(const std::string&)> saveRestoreToken;
        // Why input is dropped from now on, said once.
        std::function<void(const std::string&)> tell;
    };

    explicit PortalSession(Options options);
    ~PortalSession();
    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;

    // The process's session on the user's bus, made for the first backend that asks: its token
    // kept in the host's settings, its news in a message box.
    static std::shared_ptr<PortalSession> Shared();

    // From any thread; dropped unless the session is up.
    void Send(const PortalEvent& event);

private:
    class Worker;
    struct Thread;
    std::unique_ptr<Thread> m_thread;
    std::atomic<bool> m_dropping{false};
};

class TAVOLIN_DESKTOP_API PortalInput : public InputBackend {
public:
    explicit PortalInput(std::shared_ptr<PortalSession> session);
    ~PortalInput() override;

    void mouse_event(DWORD flags, int32_t dx, int32_t dy, DWORD data, uintptr_t extra) override;
    void keybd_event(BYTE vk, BYTE scan, DWORD flags, uintptr_t extra) override;
    // Every character is the key of its own keysym, without Shift: the desktop adds the level.
    int16_t VkKeyScanA(char ch) override;

private:
    void Key(unsigned long keysym, bool pressed);

    std::shared_ptr<PortalSession> m_session;
    unsigned long m_lastScanned = 0;
    std::array<unsigned long, 256> m_pressed{};  // the keysym each virtual key holds down
};
