/*
 * Lays out four small dialogs and turns their buttons into calls on the frame and the shell. Add
 * Port hands the typed number to the frame and returns to the main dialog through the shell;
 * Installed Plugins reads the frame's plugin table and posts messages to the plugin picked. The
 * list is a snapshot of that table, so it needs a Refresh whenever the table changes. Frame and
 * shell are held by reference and must still exist when a button is handled.
 */
#include "small_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "dialog_controls.h"
#include "dialog_units.h"
#include "host_icon.h"
#include "host_shell.h"
#include "main_frame.h"
#include "packet_block.h"

namespace {
// Control numbers need to differ only within one dialog: 1 is OK in three of them and Close in
// Installed Plugins.
constexpr int IDC_OK = 1;
constexpr int IDC_CANCEL = 2;
constexpr int IDC_HELP = 57670;
constexpr int IDC_SETTINGS = 32774;
constexpr int IDC_PORT_EDIT = 1012;
constexpr int IDC_PLUGIN_LIST = 1024;
constexpr int IDC_PLUGIN_ABOUT = 1003;
constexpr int IDC_PLUGIN_PREFERENCES = 1007;
constexpr int IDC_ABOUT_TEXT = 1021;
constexpr int PLUGIN_NAME_CHARS = 19;

// Without wrapping, a long sentence on one line would set the width of the whole dialog.
QLabel* WrappedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}
}  // namespace

const char* const ABOUT_TEXT =
    "TavolinPC Version 4.0\r\n\r\n"
    "Lets handheld computers act as input devices and second screens for this PC, over a serial "
    "cable, a cradle or the network.";

// OK only hides the window, because the shell keeps this one dialog from Attach to Detach and
// shows it again.
CReadyDialog::CReadyDialog(HostShell& shell) : QDialog(nullptr, Qt::WindowStaysOnTopHint), m_shell(shell) {
    setObjectName("146");
    SetDialogWindow(this, "View Slide Show on Palm");
    auto* ok = DialogButton(this, IDC_OK, "OK", true);
    auto* settings = DialogButton(this, IDC_SETTINGS, "Settings...");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(settings);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(WrappedLabel("DeckKeeper is ready to connect to your Palm device.", this));
    layout->addWidget(WrappedLabel("To make the connection, attach your Palm device to its serial cable or cradle, "
                                   "then start the DeckPad application on your Palm.",
                                   this));
    layout->addLayout(buttons);
    // Only the width is fixed; the height follows from how the labels wrap.
    setMinimumWidth(DialogUnitsToPixels(font(), 186, 84).width());
    connect(ok, &QPushButton::clicked, this, &QDialog::hide);
    connect(settings, &QPushButton::clicked, this, [this] {
        hide();
        m_shell.ShowDialog(HostDialog::Main);
    });
}

CAddPortDialog::CAddPortDialog(CMainFrame& frame, HostShell& shell, DWORD initialPort)
    : m_frame(frame), m_shell(shell) {
    setObjectName("131");
    SetDialogWindow(this, "Add Port...");
    m_port = WithId(new QLineEdit(QString::number(initialPort), this), IDC_PORT_EDIT);
    m_port->setValidator(new QIntValidator(0, 255, m_port));
    m_port->setMaxLength(3);
    // Room for four digits where three can be typed, plus 12 pixels for the frame and cursor.
    m_port->setFixedWidth(m_port->fontMetrics().horizontalAdvance("0000") + 12);
    m_port->selectAll();
    auto* ok = DialogButton(this, IDC_OK, "OK", true);
    auto* cancel = DialogButton(this, IDC_CANCEL, "Cancel");
    auto* help = DialogButton(this, IDC_HELP, "Help");
    help->setEnabled(false);

    auto* field = new QHBoxLayout;
    field->addWidget(new QLabel("Com Port:", this));
    field->addWidget(m_port);
    field->addStretch(1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {ok, cancel, help}) buttons->addWidget(button);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(field, 1);
    layout->addLayout(buttons);
    // accept and reject are virtual, so these connections reach the overrides below.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CAddPortDialog::accept() {
    // The box takes digits only; an empty one is port 0, which no port has.
    const DWORD port = m_port->text().toUInt();
    // Copied before AddPort, since the frame may be gone when that returns and m_frame could not
    // be asked for its handle then.
    const HWND frame = m_frame.GetSafeHwnd();
    if (!m_frame.AddPort(port)) {
        if (!IsWindow(frame)) return;  // the host closed while the message was up
        // Written back from the parsed number: an empty box comes back as 0, and 007 as 7.
        m_port->setText(QString::number(port));
        m_port->selectAll();
        raise();
        activateWindow();
        return;
    }
    // The base call hides the dialog and, as the shell sets WA_DeleteOnClose, schedules its
    // deletion. That waits for the event loop, so m_shell can still be used on the next line.
    QDialog::accept();
    m_shell.ShowDialog(HostDialog::Main);
}

// Escape and the window's close box arrive here as well as Cancel. The shell's Detach hides the
// dialog instead, so a closing host does not bring the main dialog back.
void CAddPortDialog::reject() {
    QDialog::reject();
    m_shell.ShowDialog(HostDialog::Main);
}

CPluginsDialog::CPluginsDialog(CMainFrame& frame) : m_frame(frame) {
    setObjectName("135");
    SetDialogWindow(this, "Installed Plugins");
    m_plugins = ReportList(this, IDC_PLUGIN_LIST, {"Plugin Name", "Connection"}, 90);
    m_plugins->setMinimumSize(DialogUnitsToPixels(font(), 138, 98));
    auto* close = DialogButton(this, IDC_OK, "Close", true);
    auto* help = DialogButton(this, IDC_HELP, "Help");
    help->setEnabled(false);
    m_about = DialogButton(this, IDC_PLUGIN_ABOUT, "About...");
    m_preferences = DialogButton(this, IDC_PLUGIN_PREFERENCES, "Preferences...");

    auto* list = new QVBoxLayout;
    list->addWidget(new QLabel("Installed Plugins:", this));
    list->addWidget(m_plugins, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addSpacing(16);
    for (QPushButton* button : {close, help, m_about, m_preferences}) buttons->addWidget(button);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(list, 1);
    layout->addLayout(buttons);

    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_plugins, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(m_about, &QPushButton::clicked, this, [this] { PostToSelected(PM_ABOUT); });
    connect(m_preferences, &QPushButton::clicked, this, [this] { PostToSelected(PM_PREFERENCES); });
    // Has to come after both buttons exist, because Refresh ends in UpdateButtons, which enables
    // or disables them.
    Refresh();
}

void CPluginsDialog::Refresh() {
    QTreeWidgetItem* current = m_plugins->currentItem();
    // The name is copied because clear() deletes the items. A current row need not be selected,
    // hence the second test.
    const QString selected = current && current->isSelected() ? current->text(0) : QString();
    // With sorting on, rows would be moved about while they are being added.
    m_plugins->setSortingEnabled(false);
    m_plugins->clear();
    const PluginTable& table = m_frame.Plugins();
    for (int i = 0; i < table.GetPluginCount(); ++i) {
        const PluginRecord* record = table.GetPlugin(i);
        const QString connection = record->IsLibrary() ? QString("Local") : QString::fromStdString(record->connection);
        auto* item = new QTreeWidgetItem(m_plugins, {QString::fromStdString(record->name), connection});
        if (!selected.isEmpty() && item->text(0) == selected) m_plugins->setCurrentItem(item);
    }
    m_plugins->setSortingEnabled(true);  // sorted again by the header's column and order
    // Called directly because an empty selection that stays empty sends no signal, as on the first
    // fill.
    UpdateButtons();
}

void CPluginsDialog::UpdateButtons() {
    // Nothing selected, or a plugin gone meanwhile: neither button has anyone to ask.
    const QList<QTreeWidgetItem*> selection = m_plugins->selectedItems();
    const PluginRecord* record = nullptr;
    if (!selection.isEmpty()) {
        const PluginTable& table = m_frame.Plugins();
        // Looked up by name, not by row number: the rows are sorted, so the first row may be the
        // table's third plugin.
        record = table.GetPlugin(table.FindPlugin(selection.front()->text(0).toStdString()));
    }
    m_about->setEnabled(record && record->aboutSupported);
    m_preferences->setEnabled(record && record->preferencesSupported);
}

void CPluginsDialog::PostToSelected(UINT message) {
    const QList<QTreeWidgetItem*> selection = m_plugins->selectedItems();
    if (selection.isEmpty()) return;
    // Cut before the conversion to UTF-8, so the limit counts QString characters, not bytes: a
    // name of 25 is posted as its first 19.
    const std::string name = selection.front()->text(0).left(PLUGIN_NAME_CHARS).toStdString();
    m_frame.PostToPlugin(name, message, reinterpret_cast<WPARAM>(m_frame.GetSafeHwnd()), 0);
}

CAboutDialog::CAboutDialog() {
    setObjectName("100");
    SetDialogWindow(this, "About TavolinPC");
    auto* icon = new QLabel(this);
    icon->setPixmap(HostIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    // The text's lines end in "\r\n"; with each '\r' removed, the "\r\n\r\n" after the version
    // becomes two line feeds, which show as one blank line.
    auto* text = WithId(new QPlainTextEdit(QString(ABOUT_TEXT).remove('\r'), this), IDC_ABOUT_TEXT);
    text->setReadOnly(true);
    text->setMinimumSize(DialogUnitsToPixels(font(), 124, 58));
    auto* ok = DialogButton(this, IDC_OK, "OK", true);
    auto* okColumn = new QVBoxLayout;
    okColumn->addWidget(ok);
    okColumn->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(icon);
    layout->addWidget(text, 1);
    layout->addLayout(okColumn);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
