/*
 * Passes the typed argument to the running host's main window as a WM_COPYDATA message, waits for
 * the reply and turns it into a line on standard error and an exit code.
 */
#include "approve_command.h"

#include <cstdio>

#include "hotsync.h"
#include "main_frame.h"
#include "peer_approval.h"

namespace {
// Long enough for a host busy with a dialog's nested loop, which serves sends too.
constexpr UINT APPROVE_SEND_MS = 10000;
}  // namespace

int RunApproveCommand(const std::string& argument) {
    if (!ParseApproveArgument(argument)) {
        std::fprintf(stderr, "Usage: tavolinpc --approve <name>@<address>, the address in dotted form (10.0.0.7)\n");
        return 2;
    }
    HWND running = FindWindowA(nullptr, MAIN_FRAME_TITLE);
    if (!running) {
        std::fprintf(stderr, "TavolinPC is not running: nothing waits for approval\n");
        return 1;
    }
    // The size leaves out the terminating null, so the receiver has to go by the length.
    COPYDATASTRUCT data{COPYDATA_APPROVE, DWORD(argument.size()), const_cast<char*>(argument.data())};
    DWORD_PTR approved = 0;
    if (!SendMessageTimeout(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, APPROVE_SEND_MS,
                            &approved)) {
        std::fprintf(stderr, "TavolinPC did not answer\n");
        return 1;
    }
    // A reply of 0 is an answer too: the send succeeded, but the host approved nobody.
    if (!approved) {
        std::fprintf(stderr, "No network peer %s waits for approval\n", argument.c_str());
        return 1;
    }
    std::fprintf(stderr, "%s is approved\n", argument.c_str());
    return 0;
}
