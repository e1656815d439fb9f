/*
 * Builds the main dialog and keeps it in step with the frame, through which it reaches the ports,
 * settings, listeners and approved peers. Clicks go out to the frame or the shell, while the
 * Refresh methods read the current state back and rebuild the lists from scratch. Each row carries
 * its key under Qt::UserRole, a user id or an approved peer's value name, and removal acts on that
 * key. The constructor creates and connects the controls before it fills them; showEvent later
 * rereads the switches and the network texts.
 */
#include "main_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "dialog_controls.h"
#include "dialog_units.h"
#include "host_icon.h"
#include "host_shell.h"
#include "main_frame.h"

namespace {
constexpr int IDC_PORT_LIST = 1019;
constexpr int IDC_START_WITH_IMPRESS = 1025;
constexpr int IDC_DISABLE_HOTSYNC = 1026;
constexpr int IDC_ALLOW_NETWORKING = 1027;
constexpr int IDC_ALLOW_WEB = 1028;
constexpr int IDC_PAIR_PHONE = 1029;
constexpr int IDC_PHONES = 1030;
constexpr int IDC_ADD_PORT = 3;
constexpr int IDC_DELETE_PORT = 7;
constexpr int IDC_PLUGINS = 4;
constexpr int IDC_ABOUT = 5;
constexpr int IDC_HIDE = 2;
constexpr int IDC_EXIT = 6;
constexpr int COLUMN_WIDTH = 100;
constexpr int IDC_HANDHELDS_CONNECT = 1030;
constexpr int IDC_LISTENING = 1031;
constexpr int IDC_APPROVED_PEERS = 1032;
constexpr int IDC_REMOVE_APPROVED = 1033;

QString KindText(PeerKind kind) { return kind == PeerKind::Handheld ? "Handheld" : "Network plugin"; }
// Rows are compared over the width the list's text buffer had.
constexpr int CONNECTION_CHARS = 19;

// Only COM ports are deleted from the list; a network handheld's row goes when it hangs up.
bool IsComPortRow(const QTreeWidgetItem* item) { return item && item->text(0).left(CONNECTION_CHARS).startsWith("COM"); }
}  // namespace

CMainDialog::CMainDialog(CMainFrame& frame, HostShell& shell) : m_frame(frame), m_shell(shell) {
    setObjectName("142");
    SetDialogWindow(this, "TavolinPC");
    // Minimising is how changeEvent gets to hide the dialog, so the button has to be there.
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);

    auto* title = new QLabel("TavolinPC", this);
    auto* version = new QLabel("Version 4.0", this);
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* heading = new QHBoxLayout;
    heading->addWidget(title, 1);
    heading->addWidget(version);

    m_ports = ReportList(this, IDC_PORT_LIST, {"Connection", "Current Plugin", "User Name"}, COLUMN_WIDTH);
    // At least the list's size in the dialog's layout, in units of the desktop's font.
    m_ports->setMinimumSize(DialogUnitsToPixels(font(), 203, 106));

    auto* buttons = new QVBoxLayout;
    auto* addPort = DialogButton(this, IDC_ADD_PORT, "Add Port...");
    m_deletePort = DialogButton(this, IDC_DELETE_PORT, "Delete Port");
    auto* plugins = DialogButton(this, IDC_PLUGINS, "Plugins...");
    auto* about = DialogButton(this, IDC_ABOUT, "About...");
    auto* pairPhone = DialogButton(this, IDC_PAIR_PHONE, "Pair a Phone...");
    auto* phones = DialogButton(this, IDC_PHONES, "Phones...");
    auto* hide = DialogButton(this, IDC_HIDE, "Hide");
    auto* exit = DialogButton(this, IDC_EXIT, "Exit");
    // This order is the one on screen. Keyboard focus moves in the order of creation above, where
    // About comes before the phone buttons.
    for (QPushButton* button : {addPort, m_deletePort, plugins, pairPhone, phones, about, hide, exit})
        buttons->addWidget(button);
    buttons->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_ports, 1);
    middle->addLayout(buttons);

    m_startWithImpress = WithId(new QCheckBox("Start TavolinPC automatically when LibreOffice Impress starts", this),
                                IDC_START_WITH_IMPRESS);
    m_disableHotSync = WithId(new QCheckBox("Disable HotSync while TavolinPC is running", this), IDC_DISABLE_HOTSYNC);
    m_allowNetworking = WithId(new QCheckBox("Allow network connections", this), IDC_ALLOW_NETWORKING);
    m_allowWeb = WithId(new QCheckBox("Allow phones to connect through the browser", this), IDC_ALLOW_WEB);
    // Without a web listener the phone controls are hidden, not left out, so m_allowWeb stays a
    // valid pointer for ReadSwitches and the connections below.
    for (QWidget* phoneControl : std::initializer_list<QWidget*>{m_allowWeb, pairPhone, phones})
        phoneControl->setVisible(m_frame.HasWebListener());

    m_handheldsConnect = WithId(new QLabel(this), IDC_HANDHELDS_CONNECT);
    m_listening = WithId(new QLabel(this), IDC_LISTENING);
    m_approved = ReportList(this, IDC_APPROVED_PEERS, {"Approved Peer", "Kind", "Since (UTC)"}, 100);
    m_approved->setColumnWidth(0, 150);
    m_approved->setColumnWidth(2, 150);
    // The height is held between 40 and 64 dialog units, so extra room goes to the port list,
    // which has the stretch in the layout.
    m_approved->setMinimumHeight(DialogUnitsToPixels(font(), 0, 40).height());
    m_approved->setMaximumHeight(DialogUnitsToPixels(font(), 0, 64).height());
    m_removeApproved = DialogButton(this, IDC_REMOVE_APPROVED, "Remove");
    auto* approvedButtons = new QVBoxLayout;
    approvedButtons->addWidget(m_removeApproved);
    approvedButtons->addStretch(1);
    auto* approved = new QHBoxLayout;
    approved->addWidget(m_approved, 1);
    approved->addLayout(approvedButtons);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addLayout(middle, 1);
    for (QCheckBox* box : {m_startWithImpress, m_disableHotSync, m_allowNetworking, m_allowWeb})
        layout->addWidget(box);
    layout->addWidget(m_handheldsConnect);
    layout->addWidget(m_listening);
    layout->addLayout(approved);

    connect(addPort, &QPushButton::clicked, this, [this] { m_shell.ShowDialog(HostDialog::AddPort); });
    connect(m_deletePort, &QPushButton::clicked, this, [this] { DeletePort(); });
    connect(m_ports, &QTreeWidget::itemSelectionChanged, this, [this] { EnableDeletePort(); });
    connect(plugins, &QPushButton::clicked, this, [this] { m_shell.ShowDialog(HostDialog::Plugins); });
    connect(about, &QPushButton::clicked, this, [this] { m_shell.ShowDialog(HostDialog::About); });
    // Posted to the frame as a menu command, so it is handled from the message queue after this
    // click handler has returned.
    connect(pairPhone, &QPushButton::clicked, this,
            [this] { PostMessage(m_frame.GetSafeHwnd(), WM_COMMAND, ID_PAIR_PHONE, 0); });
    connect(phones, &QPushButton::clicked, this, [this] { m_shell.ShowDialog(HostDialog::PairedPhones); });
    connect(hide, &QPushButton::clicked, this, &QDialog::hide);
    // Posting lets the click finish before the exit command is handled; closing the host from
    // inside the handler could destroy the button that is still emitting.
    connect(exit, &QPushButton::clicked, this,
            [this] { PostMessage(m_frame.GetSafeHwnd(), WM_COMMAND, ID_APP_EXIT, 0); });
    // The value keeps its old name: stored settings rely on it.
    connect(m_startWithImpress, &QCheckBox::clicked, this, [this](bool on) { StoreSwitch("StartWithPowerPoint", on); });
    connect(m_disableHotSync, &QCheckBox::clicked, this, [this](bool on) { StoreSwitch("AutoCloseHotSync", on); });
    // The clicked signal comes from the user's action and not from setChecked, so loading the
    // switches in ReadSwitches neither writes settings nor starts or stops listeners. The setting
    // is stored first, so it already holds the new value when the listeners change.
    connect(m_allowNetworking, &QCheckBox::clicked, this, [this](bool on) {
        StoreSwitch("AllowNetworking", on);
        if (on) m_frame.StartListeners();
        else m_frame.StopListeners();
    });
    connect(m_allowWeb, &QCheckBox::clicked, this, [this](bool on) {
        StoreSwitch("AllowWeb", on);
        if (on) m_frame.StartWebListener();
        else m_frame.StopWebListener();
    });

    connect(m_removeApproved, &QPushButton::clicked, this, [this] { RemoveApproved(); });

    // These need every control to exist, so they come last. RefreshPorts also sets the state of
    // the Delete Port button through EnableDeletePort.
    ReadSwitches();
    RefreshPorts();
    RefreshNetwork();
    RefreshApproved();
}

void CMainDialog::RefreshNetwork() {
    m_handheldsConnect->setText(QString::fromStdString(m_frame.HandheldsConnectText()));
    m_listening->setText(QString::fromStdString(m_frame.ListeningText()));
}

void CMainDialog::RefreshApproved() {
    // With sorting on, the tree would move rows as they are added. It is switched off for the fill
    // and the rows are sorted once at the end.
    m_approved->setSortingEnabled(false);
    m_approved->clear();
    for (const PeerApproval::Approved& approved : m_frame.ApprovedPeers()) {
        const PeerIdentity& peer = approved.peer;
        auto* item = new QTreeWidgetItem(m_approved, {QString::fromStdString(peer.Label()), KindText(peer.kind),
                                                      QString::fromStdString(approved.since)});
        // The value name goes with the row because RemoveApproved must turn it back into a peer,
        // which the label shown in the first column is not meant for.
        item->setData(0, Qt::UserRole, QString::fromStdString(ApprovedValueName(peer)));
    }
    m_approved->setSortingEnabled(true);
    // The button follows whether the list has rows, not whether one is selected, so RemoveApproved
    // has to cope with an empty selection itself.
    m_removeApproved->setEnabled(m_approved->topLevelItemCount() > 0);
}

void CMainDialog::RemoveApproved() {
    const QList<QTreeWidgetItem*> selection = m_approved->selectedItems();
    if (selection.isEmpty()) return;
    // The name may not yield a peer; then nothing is forgotten.
    auto peer = PeerFromValueName(selection.front()->data(0, Qt::UserRole).toString().toStdString());
    if (peer) m_frame.ForgetApprovedPeer(*peer);
}

void CMainDialog::ReadSwitches() {
    // Loads the boxes from the stored settings. The names must match those that the click handlers
    // pass to StoreSwitch, or a box would show a different value from the one it writes.
    RegistryKey& settings = m_frame.Settings();
    m_startWithImpress->setChecked(settings.ReadSwitchDefaultOn("StartWithPowerPoint"));
    m_disableHotSync->setChecked(settings.ReadSwitchDefaultOn("AutoCloseHotSync"));
    m_allowNetworking->setChecked(settings.ReadSwitchDefaultOff("AllowNetworking"));
    m_allowWeb->setChecked(settings.ReadSwitchDefaultOff("AllowWeb"));
}

void CMainDialog::StoreSwitch(const char* name, bool on) { m_frame.Settings().SetDWORD(name, on ? 1 : 0); }

void CMainDialog::RefreshPorts() {
    QTreeWidgetItem* current = m_ports->currentItem();
    // The id is copied out before clear() deletes the items, since `current` dangles after that. A
    // current row that is not selected gives an invalid QVariant, so the rebuild does not select a
    // row the user had not chosen.
    const QVariant selected = current && current->isSelected() ? current->data(0, Qt::UserRole) : QVariant();
    m_ports->setSortingEnabled(false);
    m_ports->clear();
    for (const PortList::Row& row : m_frame.Ports().Rows()) {
        // The list is the item's parent and owns it; the next clear() deletes it, so no item
        // pointer may be kept across a refresh.
        auto* item = new QTreeWidgetItem(m_ports, {QString::fromStdString(row.connection),
                                                   QString::fromStdString(row.plugin), QString::fromStdString(row.user)});
        item->setData(0, Qt::UserRole, QVariant::fromValue<quint32>(row.userId));
        // Rows are matched by user id, so the selection survives a change of plugin or user name.
        // If that user has no row any more, nothing is selected.
        if (selected.isValid() && selected.value<quint32>() == row.userId) m_ports->setCurrentItem(item);
    }
    m_ports->setSortingEnabled(true);  // sorted again by the header's column and order
    // A network handheld's address with its port is wider than the column: it grows to show it.
    m_ports->resizeColumnToContents(0);
    // Fitting to the contents can also shrink the column, so 100 pixels is the floor: contents of
    // 70 give 100, contents of 160 stay 160.
    if (m_ports->columnWidth(0) < COLUMN_WIDTH) m_ports->setColumnWidth(0, COLUMN_WIDTH);
    // The rebuild may have dropped the selection or changed the selected row, so the button is
    // worked out again.
    EnableDeletePort();
}

void CMainDialog::EnableDeletePort() {
    const QList<QTreeWidgetItem*> selection = m_ports->selectedItems();
    // With nothing selected it stays usable, to say what to select.
    m_deletePort->setEnabled(selection.isEmpty() || IsComPortRow(selection.front()));
}

void CMainDialog::DeletePort() {
    const QList<QTreeWidgetItem*> selection = m_ports->selectedItems();
    const HWND owner = m_frame.GetSafeHwnd();
    if (selection.isEmpty()) {
        MessageBoxA(owner, "You must first select a port to delete from the list.", HOST_MESSAGE_TITLE,
                    MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The method is public and can be called while the button is disabled, so the kind of row is
    // checked here as well.
    if (!IsComPortRow(selection.front())) return;
    // The id is read before the question is asked. RefreshPorts may rebuild the list while the box
    // is up, and the selected item would then be deleted.
    const DWORD userId = selection.front()->data(0, Qt::UserRole).value<quint32>();
    if (MessageBoxA(owner, "Users will no longer be able to connect on the currently selected COM port.  Continue?",
                    HOST_MESSAGE_TITLE, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (!IsWindow(owner)) return;  // the host closed while the question was up
    // A COM port's user has the port's number as its id.
    m_frame.RemovePort(userId);
}

void CMainDialog::showEvent(QShowEvent* event) {
    // Settings can change while the dialog is hidden, so the boxes are read again at each show.
    ReadSwitches();
    // The PC's addresses may have changed since.
    RefreshNetwork();
    QDialog::showEvent(event);
}

void CMainDialog::changeEvent(QEvent* event) {
    // Minimising hides: the host lives on in the tray.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // Waits until the window system's state change has been dealt with before changing the
        // state again. With `this` as the context, the call is dropped if the dialog is destroyed
        // first.
        QTimer::singleShot(0, this, [this] {
            // Clears just the minimised bit, so a maximised dialog keeps that state and the next
            // show does not bring it up minimised.
            setWindowState(windowState() & ~Qt::WindowMinimized);
            hide();
        });
    }
    QDialog::changeEvent(event);
}
