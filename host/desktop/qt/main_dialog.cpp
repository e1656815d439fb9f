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
constexpr int IDC_START_WITH_POWERPOINT = 1025;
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
// Rows are compared over the width the list's text buffer had.
constexpr int CONNECTION_CHARS = 19;
}  // namespace

CMainDialog::CMainDialog(CMainFrame& frame, HostShell& shell) : m_frame(frame), m_shell(shell) {
    setObjectName("142");
    SetDialogWindow(this, "TavolinPC");
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);

    auto* title = new QLabel("TavolinPC", this);
    auto* version = new QLabel("Version 4.0", this);
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* heading = new QHBoxLayout;
    heading->addWidget(title, 1);
    heading->addWidget(version);

    m_ports = ReportList(this, IDC_PORT_LIST, {"Connection", "Current Plugin", "User Name"}, 100);
    // At least the list's size in the dialog's layout, in units of the desktop's font.
    m_ports->setMinimumSize(DialogUnitsToPixels(font(), 203, 106));

    auto* buttons = new QVBoxLayout;
    auto* addPort = DialogButton(this, IDC_ADD_PORT, "Add Port...");
    auto* deletePort = DialogButton(this, IDC_DELETE_PORT, "Delete Port");
    auto* plugins = DialogButton(this, IDC_PLUGINS, "Plugins...");
    auto* about = DialogButton(this, IDC_ABOUT, "About...");
    auto* pairPhone = DialogButton(this, IDC_PAIR_PHONE, "Pair a Phone...");
    auto* phones = DialogButton(this, IDC_PHONES, "Phones...");
    auto* hide = DialogButton(this, IDC_HIDE, "Hide");
    auto* exit = DialogButton(this, IDC_EXIT, "Exit");
    for (QPushButton* button : {addPort, deletePort, plugins, pairPhone, phones, about, hide, exit})
        buttons->addWidget(button);
    buttons->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_ports, 1);
    middle->addLayout(buttons);

    m_startWithPowerPoint =
        WithId(new QCheckBox("Start TavolinPC automatically when PowerPoint starts", this), IDC_START_WITH_POWERPOINT);
    m_disableHotSync = WithId(new QCheckBox("Disable HotSync while TavolinPC is running", this), IDC_DISABLE_HOTSYNC);
    m_allowNetworking = WithId(new QCheckBox("Allow network connections", this), IDC_ALLOW_NETWORKING);
    m_allowWeb = WithId(new QCheckBox("Allow phones to connect through the browser", this), IDC_ALLOW_WEB);
    for (QWidget* phoneControl : std::initializer_list<QWidget*>{m_allowWeb, pairPhone, phones})
        phoneControl->setVisible(m_frame.HasWebListener());

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addLayout(middle, 1);
    for (QCheckBox* box : {m_startWithPowerPoint, m_disableHotSync, m_allowNetworking, m_allowWeb})
        layout->addWidget(box);

    connect(addPort, &QPushButton::clicked, this, [this] { m_shell.ShowDialog(HostDialog::AddPort); });
    connect(deletePort, &QPushButton::clicked, this, [this] { DeletePort(); });
    connect(plugins, &QPushButton::clicked, this, [this] { m_shell.ShowDialog(HostDialog::Plugins); });
    connect(about, &QPushButton::clicked, this, [this] { m_shell.ShowDialog(HostDialog::About); });
    connect(pairPhone, &QPushButton::clicked, this,
            [this] { PostMessage(m_frame.GetSafeHwnd(), WM_COMMAND, ID_PAIR_PHONE, 0); });
    connect(phones, &QPushButton::clicked, this, [this] { m_shell.ShowDialog(HostDialog::PairedPhones); });
    connect(hide, &QPushButton::clicked, this, &QDialog::hide);
    connect(exit, &QPushButton::clicked, this,
            [this] { PostMessage(m_frame.GetSafeHwnd(), WM_COMMAND, ID_APP_EXIT, 0); });
    connect(m_startWithPowerPoint, &QCheckBox::clicked, this,
            [this](bool on) { StoreSwitch("StartWithPowerPoint", on); });
    connect(m_disableHotSync, &QCheckBox::clicked, this, [this](bool on) { StoreSwitch("AutoCloseHotSync", on); });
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

    ReadSwitches();
    RefreshPorts();
}

void CMainDialog::ReadSwitches() {
    RegistryKey& settings = m_frame.Settings();
    m_startWithPowerPoint->setChecked(settings.ReadSwitchDefaultOn("StartWithPowerPoint"));
    m_disableHotSync->setChecked(settings.ReadSwitchDefaultOn("AutoCloseHotSync"));
    m_allowNetworking->setChecked(settings.ReadSwitchDefaultOff("AllowNetworking"));
    m_allowWeb->setChecked(settings.ReadSwitchDefaultOff("AllowWeb"));
}

void CMainDialog::StoreSwitch(const char* name, bool on) { m_frame.Settings().SetDWORD(name, on ? 1 : 0); }

void CMainDialog::RefreshPorts() {
    QTreeWidgetItem* current = m_ports->currentItem();
    const QVariant selected = current && current->isSelected() ? current->data(0, Qt::UserRole) : QVariant();
    m_ports->setSortingEnabled(false);
    m_ports->clear();
    for (const PortList::Row& row : m_frame.Ports().Rows()) {
        auto* item = new QTreeWidgetItem(m_ports, {QString::fromStdString(row.connection),
                                                   QString::fromStdString(row.plugin), QString::fromStdString(row.user)});
        item->setData(0, Qt::UserRole, QVariant::fromValue<quint32>(row.userId));
        if (selected.isValid() && selected.value<quint32>() == row.userId) m_ports->setCurrentItem(item);
    }
    m_ports->setSortingEnabled(true);  // sorted again by the header's column and order
}

void CMainDialog::DeletePort() {
    const QList<QTreeWidgetItem*> selection = m_ports->selectedItems();
    const HWND owner = m_frame.GetSafeHwnd();
    if (selection.isEmpty()) {
        MessageBoxA(owner, "You must first select a port to delete from the list.", HOST_MESSAGE_TITLE,
                    MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const std::string connection = selection.front()->text(0).left(CONNECTION_CHARS).toStdString();
    const DWORD userId = selection.front()->data(0, Qt::UserRole).value<quint32>();
    if (MessageBoxA(owner, "Users will no longer be able to connect on the currently selected COM port.  Continue?",
                    HOST_MESSAGE_TITLE, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (!IsWindow(owner)) return;  // the host closed while the question was up
    // Only COM ports are deleted here; a COM port's user has the port's number as its id.
    if (connection.rfind("COM", 0) == 0) m_frame.RemovePort(userId);
}

void CMainDialog::showEvent(QShowEvent* event) {
    ReadSwitches();
    QDialog::showEvent(event);
}

void CMainDialog::changeEvent(QEvent* event) {
    // Minimising hides: the host lives on in the tray.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            hide();
        });
    }
    QDialog::changeEvent(event);
}
