// The host's windows on a desktop, in Qt: the tray icon and its menu, the main and ready dialogs
// that live with the frame, the dialogs opened on demand (one of each at a time), and the Open
// dialog of a handheld file install. Everything here runs on the main thread.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <deque>

#include "host_shell.h"
#include "main_dialog.h"
#include "phone_dialogs.h"
#include "small_dialogs.h"
#include "tray_notify_icon.h"

// How long the host waits for a tray host before it says there is none.
constexpr int TRAY_WAIT_MS = 5000;

class QtHostShell : public HostShell {
public:
    explicit QtHostShell(int trayWaitMs = TRAY_WAIT_MS);
    ~QtHostShell() override;

    void Attach(CMainFrame& frame) override;
    void Detach() override;
    void ShowDialog(HostDialog dialog) override;
    std::vector<std::string> OpenFiles(const std::string& initialFile) override;
    bool CancelForClose() override;
    void PortsChanged() override;
    void PluginsChanged() override;
    // One question shows at a time, the oldest first.
    void AskApproval(const PeerApproval::Question& question) override;
    void WithdrawApproval(uint64_t question) override;
    void ApprovalsChanged() override;
    void NetworkChanged() override;
    // The web link whose phones the phone windows pair and list; none shows no such windows.
    void SetWebLink(CWebLink* web) { m_web = web; }

    // The windows as they are now; the on-demand ones are null while closed.
    CMainDialog* MainDialog() const { return m_main; }
    CReadyDialog* ReadyDialog() const { return m_ready; }
    CAddPortDialog* AddPortDialog() const { return m_addPort; }
    CPluginsDialog* PluginsDialog() const { return m_plugins; }
    CAboutDialog* AboutDialog() const { return m_about; }
    CPairPhoneDialog* PairPhoneDialog() const { return m_pairPhone; }
    CPairedPhonesDialog* PairedPhonesDialog() const { return m_pairedPhones; }
    QFileDialog* FileDialog() const { return m_fileDialog; }
    // The approval question showing now, if any.
    QMessageBox* ApprovalBox() const { return m_approvalBox; }
    CTrayNotifyIcon& Tray() { return m_tray; }

private:
    void ShowMainDialog();
    void ShowReadyDialog();
    void OnNoTray();
    std::vector<QDialog*> Dialogs() const;
    void ShowNextApproval();
    void UpdateTip();
    // Shows an on-demand dialog, or brings the one already open to the front.
    template <class Dialog, class Make>
    void Open(QPointer<Dialog>& slot, Make make);

    int m_trayWaitMs;
    CMainFrame* m_frame = nullptr;
    CTrayNotifyIcon m_tray;
    QPointer<CMainDialog> m_main;
    QPointer<CReadyDialog> m_ready;
    QPointer<CAddPortDialog> m_addPort;
    QPointer<CPluginsDialog> m_plugins;
    QPointer<CAboutDialog> m_about;
    QPointer<CPairPhoneDialog> m_pairPhone;
    QPointer<CPairedPhonesDialog> m_pairedPhones;
    CWebLink* m_web = nullptr;
    QFileDialog* m_fileDialog = nullptr;
    bool m_closeAfterFileDialog = false;
    std::deque<PeerApproval::Question> m_questions;  // the one showing first
    QPointer<QMessageBox> m_approvalBox;
};

// The Open dialog's filter: Palm programs and databases, in any letter case.
extern const char* const PALM_FILE_FILTER;
