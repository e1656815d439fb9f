// The PC's side of pairing: the question "Allow <device> to control this PC?" with the code the
// phone shows. Qt asks in a window; without a display the question is a line on standard error,
// answered with `tavolinpc --approve <code>`.
#pragma once

#include <functional>

#include "web_pairing.h"

class PairingConfirmation {
public:
    virtual ~PairingConfirmation() = default;
    // Puts the question; `answer` takes the user's answer, if one comes before Withdraw.
    virtual void Ask(const PairingRequest& request, std::function<void(bool yes)> answer) = 0;
    // The request was settled another way or lapsed: its question goes.
    virtual void Withdraw(const PairingRequest& request) = 0;
};

// Standard error's question, for a host without a display.
class CHeadlessPairingConfirmation : public PairingConfirmation {
public:
    void Ask(const PairingRequest& request, std::function<void(bool yes)> answer) override;
    void Withdraw(const PairingRequest& request) override;
};

// The code as the phone shows it: four digits.
std::string PairingCodeText(unsigned code);
