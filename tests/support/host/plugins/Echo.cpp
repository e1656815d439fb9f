// Sends every packet back to the user it came from and greets each user who joins with a packet
// 'J' carrying its id. Departures and its own end go to the debug output, where a test that can
// no longer reach a departed user still sees them.
#include <string>

#include "plugin_api.h"
#include "win_thread.h"

namespace {
class CEcho : public CWinThread {
public:
    const MessageMap* GetMessageMap() const override {
        static const MessageMapEntry entries[] = {
            {PM_PACKET_FROM_USER, On(&CEcho::OnPacket)},
            {PM_USER_JOINED, On(&CEcho::OnJoined)},
            {PM_USER_LEFT, On(&CEcho::OnLeft)},
        };
        static const MessageMap map{CWinThread::GetMessageMap(), entries};
        return &map;
    }

    int ExitInstance() override {
        OutputDebugStringA("Echo: quit\n");
        return 0;
    }

private:
    void OnPacket(WPARAM wParam, LPARAM lParam) {
        PostToUser(reinterpret_cast<const UserRecord*>(wParam), reinterpret_cast<BYTE*>(lParam));
    }
    void OnJoined(WPARAM wParam, LPARAM) {
        auto* user = reinterpret_cast<const UserRecord*>(wParam);
        DWORD id = user->userId;
        PostToUser(user, PacketMake('J', &id, sizeof id));
    }
    void OnLeft(WPARAM wParam, LPARAM) {
        auto* user = reinterpret_cast<const UserRecord*>(wParam);
        OutputDebugStringA(("Echo: left " + std::to_string(user->userId) + "\n").c_str());
    }
};
}  // namespace

TAVOLIN_PLUGIN_EXPORT BOOL TavolinMain(HWND, PluginStartInfo* info) {
    return StartPluginThread(new CEcho, info, FALSE, FALSE);
}
