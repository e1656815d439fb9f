// The windows for phones: pairing one (its QR codes, addresses and the certificate's
// fingerprint), the paired phones with Revoke, and the question "Allow ... to control this PC?".
#pragma once

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTreeWidget>

#include <map>
#include <string>

#include "pairing_confirmation.h"

class CWebLink;
class HostShell;

// Pair a Phone: a fresh token each time it opens; one QR code and address per LAN address.
class CPairPhoneDialog : public QDialog {
public:
    explicit CPairPhoneDialog(CWebLink& web);
};

// Paired Phones: name and time of pairing of each; Revoke forgets one and closes its sockets.
class CPairedPhonesDialog : public QDialog {
public:
    CPairedPhonesDialog(CWebLink& web, HostShell& shell);
    void Refresh();

private:
    CWebLink& m_web;
    QTreeWidget* m_list;
};

// The question as a window of its own per request, answered with Yes or No.
class CQtPairingConfirmation : public PairingConfirmation {
public:
    ~CQtPairingConfirmation() override;
    void Ask(const PairingRequest& request, std::function<void(bool yes)> answer) override;
    void Withdraw(const PairingRequest& request) override;

private:
    std::map<std::string, QPointer<QMessageBox>> m_questions;
};

// A QR code as a picture, `scale` pixels a module, with its quiet zone.
QImage QrCodeImage(const std::string& text, int scale);
