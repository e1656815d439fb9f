#include "synthetic_input.h"

#include <string>

#include "desktop_session.h"
#include "portal_input.h"
#include "xtest_input.h"

namespace {

// Without a display there is nowhere to send input; the first call says so, the rest are quiet.
class NoDisplayInput : public InputBackend {
public:
    explicit NoDisplayInput(std::string why) : m_why(std::move(why)) {}

    void mouse_event(DWORD, int32_t, int32_t, DWORD, uintptr_t) override { Tell(); }
    void keybd_event(BYTE, BYTE, DWORD, uintptr_t) override { Tell(); }
    int16_t VkKeyScanA(char) override {
        Tell();
        return -1;
    }

private:
    void Tell() {
        if (m_told) return;
        m_told = true;
        OutputDebugStringA(("Synthetic input is dropped: " + m_why + ".\n").c_str());
    }

    std::string m_why;
    bool m_told = false;
};

}  // namespace

InputBackend::~InputBackend() = default;

std::unique_ptr<InputBackend> CreateDesktopInput() {
    // On Wayland XTest would reach the X clients alone.
    if (CurrentDesktopSession() == DesktopSession::Wayland) return std::make_unique<PortalInput>(PortalSession::Shared());
    std::string why;
    if (auto xtest = XTestInput::Open(nullptr, &why)) return xtest;
    return std::make_unique<NoDisplayInput>(why);
}
