#include "pairing_confirmation.h"

#include <cstdio>

std::string PairingCodeText(unsigned code) {
    char text[8];
    std::snprintf(text, sizeof text, "%04u", code % 10000);
    return text;
}

void CHeadlessPairingConfirmation::Ask(const PairingRequest& request, std::function<void(bool)>) {
    const std::string code = PairingCodeText(request.code);
    std::fprintf(stderr, "Pairing: Allow the %s to control this PC? The phone shows %s; to allow it: tavolinpc --approve %s\n",
                 request.device.c_str(), code.c_str(), code.c_str());
    std::fflush(stderr);
}

void CHeadlessPairingConfirmation::Withdraw(const PairingRequest& request) {
    std::fprintf(stderr, "Pairing: the request of %s (%s) is closed\n", request.device.c_str(),
                 PairingCodeText(request.code).c_str());
    std::fflush(stderr);
}
