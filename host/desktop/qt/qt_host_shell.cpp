#include "qt_host_shell.h"

#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "host_icon.h"
#include "host_messages.h"
#include "main_frame.h"

namespace {
constexpr int TRAY_DEFAULT_ITEM = 1;  // "&Current Ports..."

void BringToFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}
}  // namespace

const char* const PALM_FILE_FILTER = "All Palm File Types (*.prc *.pdb)";

QtHostShell::QtHostShell(int trayWaitMs) : m_trayWaitMs(trayWaitMs) {
    // The dialogs come and go; the host ends only through its own close.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtHostShell::~QtHostShell() {
    Detach();
    // The loop has ended, so what Detach left for it goes now.
    for (QDialog* dialog : Dialogs()) delete dialog;
}

std::vector<QDialog*> QtHostShell::Dialogs() const {
    std::vector<QDialog*> dialogs;
    for (QDialog* dialog : std::initializer_list<QDialog*>{m_main, m_ready, m_addPort, m_plugins, m_about,
                                                           m_approvalBox, m_pairPhone, m_pairedPhones}) {
        if (dialog) dialogs.push_back(dialog);
    }
    return dialogs;
}

void QtHostShell::Attach(CMainFrame& frame) {
    m_frame = &frame;
    m_main = new CMainDialog(frame, *this);
    m_ready = new CReadyDialog(*this);
    m_tray.AddIcon(frame.GetSafeHwnd(), IDR_TRAY_MENU, "TavolinPC", HostIcon(), WM_HOST_TRAY, TRAY_DEFAULT_ITEM,
                   m_trayWaitMs, [this] { OnNoTray(); });
    UpdateTip();
}

void QtHostShell::Detach() {
    m_tray.RemoveIcon();
    m_questions.clear();
    // Later, not now: the close may have come while a dialog's button or message box runs.
    for (QDialog* dialog : Dialogs()) {
        dialog->hide();
        dialog->deleteLater();
    }
    m_frame = nullptr;
}

void QtHostShell::OnNoTray() {
    const char* why =
        "No notification area (system tray) is running on this desktop, so TavolinPC shows no tray icon.\n"
        "This window stands in for it: Hide keeps TavolinPC running, and starting TavolinPC again shows "
        "the window.";
    std::string line = std::string("TavolinPC: no system tray: the main dialog is shown instead\n");
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (!m_main) return;
    ShowMainDialog();
    auto* box = new QMessageBox(QMessageBox::Information, "DeckKeeper", why, QMessageBox::Ok, m_main);
    box->setObjectName("NoTray");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void QtHostShell::ShowMainDialog() {
    if (!m_main) return;
    if (m_ready) m_ready->hide();
    BringToFront(m_main);
}

void QtHostShell::ShowReadyDialog() {
    if (!m_ready) return;
    if (m_main) m_main->hide();
    BringToFront(m_ready);
}

template <class Dialog, class Make>
void QtHostShell::Open(QPointer<Dialog>& slot, Make make) {
    if (!slot) {
        slot = make();
        slot->setAttribute(Qt::WA_DeleteOnClose);
    }
    BringToFront(slot.data());
}

void QtHostShell::ShowDialog(HostDialog dialog) {
    if (!m_frame) return;
    switch (dialog) {
    case HostDialog::Main:
        ShowMainDialog();
        break;
    case HostDialog::Ready:
        ShowReadyDialog();
        break;
    case HostDialog::AddPort:
        Open(m_addPort, [this] { return new CAddPortDialog(*m_frame, *this, m_frame->HotSyncPort()); });
        break;
    case HostDialog::Plugins:
        Open(m_plugins, [this] { return new CPluginsDialog(*m_frame); });
        break;
    case HostDialog::About:
        Open(m_about, [] { return new CAboutDialog; });
        break;
    case HostDialog::PairPhone:
        // A fresh token each time: the one shown before stops working.
        if (!m_web) break;
        delete m_pairPhone.data();
        Open(m_pairPhone, [this] { return new CPairPhoneDialog(*m_web); });
        break;
    case HostDialog::PairedPhones:
        if (!m_web) break;
        Open(m_pairedPhones, [this] { return new CPairedPhonesDialog(*m_web, *this); });
        if (m_pairedPhones) m_pairedPhones->Refresh();
        break;
    }
}

// Once detached, the rows and plugins going with the close are nobody's to show.
void QtHostShell::PortsChanged() {
    if (m_frame && m_main) m_main->RefreshPorts();
}

void QtHostShell::PluginsChanged() {
    if (m_frame && m_plugins) m_plugins->Refresh();
}

void QtHostShell::AskApproval(const PeerApproval::Question& question) {
    if (!m_frame) return;
    m_questions.push_back(question);
    if (!m_approvalBox) ShowNextApproval();
}

void QtHostShell::WithdrawApproval(uint64_t question) {
    const bool showing = !m_questions.empty() && m_questions.front().id == question;
    std::erase_if(m_questions, [&](const PeerApproval::Question& q) { return q.id == question; });
    if (!showing || !m_approvalBox) return;
    QMessageBox* box = m_approvalBox;
    m_approvalBox = nullptr;
    box->hide();
    box->deleteLater();
    ShowNextApproval();
}

void QtHostShell::ShowNextApproval() {
    if (m_questions.empty() || !m_frame) return;
    const PeerApproval::Question question = m_questions.front();
    auto* box = new QMessageBox(QMessageBox::Question, HOST_MESSAGE_TITLE,
                                QString::fromStdString(ApprovalQuestionText(question.peer)));
    box->setObjectName("ApprovePeer");
    box->setWindowIcon(HostIcon());
    // One role for all three keeps them in the order the question reads.
    QPushButton* once = box->addButton("Allow once", QMessageBox::ActionRole);
    QPushButton* always = box->addButton("Always allow", QMessageBox::ActionRole);
    QPushButton* refuse = box->addButton("Refuse", QMessageBox::ActionRole);
    once->setObjectName("AllowOnce");
    always->setObjectName("AlwaysAllow");
    refuse->setObjectName("Refuse");
    // Enter or Escape pressed by chance lets nobody in.
    box->setDefaultButton(refuse);
    box->setEscapeButton(refuse);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto answered = [this, box, id = question.id](ApprovalAnswer answer) {
        if (m_approvalBox != box) return;  // withdrawn or answered meanwhile
        m_approvalBox = nullptr;
        if (!m_questions.empty() && m_questions.front().id == id) m_questions.pop_front();
        if (m_frame) m_frame->AnswerApproval(id, answer);
        ShowNextApproval();
    };
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box, once, always, answered](QAbstractButton* b) {
        answered(b == once ? ApprovalAnswer::AllowOnce : b == always ? ApprovalAnswer::AlwaysAllow : ApprovalAnswer::Refuse);
        box->close();
    });
    // Closed by its window's close box, which clicks no button: a refusal, as Escape is.
    QObject::connect(box, &QDialog::finished, box, [answered] { answered(ApprovalAnswer::Refuse); });
    m_approvalBox = box;
    BringToFront(box);
}

void QtHostShell::ApprovalsChanged() {
    if (m_frame && m_main) m_main->RefreshApproved();
}

void QtHostShell::NetworkChanged() {
    if (m_frame && m_main) m_main->RefreshNetwork();
    UpdateTip();
}

void QtHostShell::UpdateTip() {
    if (!m_frame || !m_tray.Icon()) return;
    m_tray.Icon()->setToolTip(QString::fromStdString("TavolinPC\n" + m_frame->HandheldsConnectText()));
}

std::vector<std::string> QtHostShell::OpenFiles(const std::string& initialFile) {
    // One Open dialog at a time: a second install asking meanwhile hears Cancel.
    if (m_fileDialog || !m_frame) return {};
    QFileDialog dialog(nullptr, "Open");
    dialog.setObjectName("OpenPalmFiles");
    dialog.setWindowIcon(HostIcon());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // Qt's own dialog, whose filter this host controls: a desktop's dialog may match case.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(PALM_FILE_FILTER);
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    // "-i" may name a file to offer or the folder to start in; without it the user's home, not
    // wherever the host happened to be started.
    const QString initial = QString::fromStdString(initialFile);
    if (initial.isEmpty()) dialog.setDirectory(QDir::homePath());
    else if (QFileInfo(initial).isDir()) dialog.setDirectory(initial);
    else dialog.selectFile(initial);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Modal to the hidden frame only: the tray menu and the other dialogs still answer, so the
    // host can be closed (which cancels this dialog first) while an install waits.
    dialog.setWindowModality(Qt::WindowModal);
    m_fileDialog = &dialog;
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    m_fileDialog = nullptr;
    if (m_closeAfterFileDialog) {
        // The close that cancelled this dialog goes on once the install has its answer.
        m_closeAfterFileDialog = false;
        if (m_frame) PostMessage(m_frame->GetSafeHwnd(), WM_CLOSE, 0, 0);
        return {};
    }
    if (!accepted) return {};
    std::vector<std::string> files;
    for (const QString& file : dialog.selectedFiles()) files.push_back(file.toStdString());
    return files;
}

bool QtHostShell::CancelForClose() {
    if (!m_fileDialog) return false;
    if (m_closeAfterFileDialog) return true;  // that close is on its way
    m_closeAfterFileDialog = true;
    m_fileDialog->reject();
    return true;
}
