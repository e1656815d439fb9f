// The other process of the cross-process runtime tests: owns one window of class kPeerClass.
// "serve" pumps its queue and answers; "stall" never takes a message, as a hung program does.
#include <cstdio>
#include <string>

#include "peer_messages.h"

namespace {

LRESULT PeerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kPeerDouble: return LRESULT(wParam * 2);
    case kPeerSlow: Sleep(DWORD(wParam)); return kPeerSlowAnswer;
    case kPeerShow: return ShowWindow(window, int(wParam));
    case WM_COPYDATA: {
        const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        std::string line = "copied: " + std::to_string(data.dwData) + " " +
                           std::string(static_cast<const char*>(data.lpData), data.cbData) + "\n";
        std::fputs(line.c_str(), stderr);
        PostMessage(reinterpret_cast<HWND>(wParam), kPeerAck, data.dwData, 0);
        return LRESULT(data.cbData) + kPeerCopyBias;
    }
    case WM_CLOSE: PostQuitMessage(0); return 0;
    default: return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string mode = argv[1];
    HWND window = CreateWindowA(kPeerClass, "peer", &PeerProc, nullptr);
    if (mode == "stall") {
        for (;;) Sleep(1000);
    }
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    DestroyWindow(window);
    return 0;
}
