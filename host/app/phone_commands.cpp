/*
 * Talks to the running host through its web link's window. Approving sends the code as a number;
 * pairing sends the path of a temporary file. The reply to a message is only a number, so the
 * pairing offer comes back through that file, to be parsed and printed.
 */
#include "phone_commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "hotsync.h"
#include "main_frame.h"
#include "pairing_confirmation.h"
#include "qr_code.h"
#include "web_link.h"

namespace {
constexpr UINT kAnswerMs = 10000;

bool IsCode(const char* text) {
    return std::strlen(text) == 4 && std::strspn(text, "0123456789") == 4;
}

// The web link's window, or null after saying why there is none.
HWND WebLinkWindow() {
    // The main window is looked for only when the web link's is missing, to tell a host that
    // refuses phones from no host at all.
    if (HWND web = FindWindowA(WEB_LINK_WINDOW_CLASS, nullptr)) return web;
    if (FindWindowA(nullptr, MAIN_FRAME_TITLE))
        std::fprintf(stderr, "tavolinpc: phones are not allowed: turn on \"AllowWeb\" "
                             "(\"Allow phones to connect through the browser\")\n");
    else
        std::fprintf(stderr, "tavolinpc: TavolinPC is not running\n");
    return nullptr;
}

int Approve(const char* codeText) {
    HWND web = WebLinkWindow();
    if (!web) return 1;
    DWORD_PTR answer = 0;
    // The code travels as a number, so 0042 is sent as 42; the messages below keep it as typed.
    if (!SendMessageTimeout(web, WM_WEB_APPROVE_CODE, WPARAM(std::atoi(codeText)), 0, SMTO_BLOCK, kAnswerMs, &answer) ||
        answer != 1) {
        std::fprintf(stderr, "tavolinpc: no phone waits with the code %s\n", codeText);
        return 1;
    }
    std::printf("The phone that showed %s is paired.\n", codeText);
    return 0;
}

int Pair() {
    HWND web = WebLinkWindow();
    if (!web) return 1;
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkstemp replaces the six X's in place, so `path` names the
    // real file afterwards.
    std::string path = std::string(folder && folder[0] ? folder : P_tmpdir) + "/tavolin-pair-XXXXXX";
    int fd = ::mkstemp(path.data());
    if (fd < 0) {
        std::perror("tavolinpc: a file for the host's answer");
        return 1;
    }
    ::close(fd);
    COPYDATASTRUCT data{COPYDATA_PAIR_PHONE, DWORD(path.size()), path.data()};
    DWORD_PTR answer = 0;
    const bool sent = SendMessageTimeout(web, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, kAnswerMs,
                                         &answer) != 0;
    // Read and removed before the reply is checked, so a failed send leaves no file behind either.
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    ::unlink(path.c_str());
    if (!sent || answer != 1) {
        std::fprintf(stderr, "tavolinpc: the host did not start pairing (are phones allowed?)\n");
        return 1;
    }
    const PairingOffer offer = ParsePairingOffer(text.str());
    if (offer.urls.empty()) {
        std::fprintf(stderr, "tavolinpc: this PC has no LAN address for a phone to reach\n");
        return 1;
    }
    std::printf("Scan a code with the phone's camera, or open its address in the phone's browser.\n"
                "It works once, within 2 minutes; then answer on this PC with the code the phone shows:\n"
                "  tavolinpc --approve <code>\n\n");
    for (const std::string& url : offer.urls) {
        // An address that yields no QR code is still printed, to be typed by hand.
        if (std::optional<QrCode> code = MakeQrCode(url)) std::fputs(QrCodeText(*code).c_str(), stdout);
        std::printf("%s\n\n", url.c_str());
    }
    std::printf("The browser warns about this PC's certificate once; its fingerprint starts %s.\n",
                offer.fingerprint.c_str());
    return 0;
}
}  // namespace

bool IsPhoneCommand(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--pair") == 0) return true;
    return argc == 3 && std::strcmp(argv[1], "--approve") == 0 && IsCode(argv[2]);
}

int RunPhoneCommand(int argc, char** argv) {
    // Relies on IsPhoneCommand having said yes: an `argc` of 2 can then only mean `--pair`.
    if (argc == 2) return Pair();
    return Approve(argv[2]);
}
