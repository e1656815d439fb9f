// The host's windows in Qt, offscreen, over a real main frame with links in memory: each dialog's
// controls and texts, what its buttons and check boxes do to the frame and the settings, the tray
// menu, the missing tray, and the Open dialog of a file install.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <fstream>
#include <set>

#include "connect_request.h"
#include "handheld_client.h"
#include "host_directory.h"
#include "host_fakes.h"
#include "host_messages.h"
#include "main_frame.h"
#include "qt_host_shell.h"
#include "recording_shell.h"
#include "frame_pump.h"
#include "offscreen_qt.h"
#include "wait.h"

namespace {

// Presses the controls of the host's dialogs and checks what comes of it in the frame, the stored
// settings, the fake links and the recorded message boxes. Controls are found by number, lists are
// read back as rows of strings, and the frame is driven with WM_COMMAND messages. SendMessage and
// click return after their handlers have run, so most results can be checked at once; the end of a
// dialog or of the host comes later and needs PumpUntil. The file install tests steer a modal
// dialog from a timer, because OpenFiles returns only when that dialog ends.
[[maybe_unused]] ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new OffscreenQtApplication);

// A control's object name is its id in decimal. Ids are unique only within one dialog: 2 is Hide
// in the main dialog and Cancel in the add-port dialog. A null dialog, an unknown id and a widget
// of another class all give null.
template <class Widget = QWidget>
Widget* Control(QWidget* dialog, int id) {
    return dialog ? dialog->findChild<Widget*>(QString::number(id)) : nullptr;
}

// Keeps the order shown on screen, so comparing the result with a vector checks the sorting as
// well.
std::vector<std::vector<std::string>> Rows(QTreeWidget* list) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        std::vector<std::string> row;
        for (int c = 0; c < list->columnCount(); ++c) row.push_back(list->topLevelItem(i)->text(c).toStdString());
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> Headers(QTreeWidget* list) {
    std::vector<std::string> headers;
    for (int c = 0; c < list->columnCount(); ++c) headers.push_back(list->headerItem()->text(c).toStdString());
    return headers;
}

// Makes the row current whose first column is `first`. With equal rows nth picks one, counting
// from 0: the countdown runs only on a match, so nth = 1 passes over the first match and takes the
// second. If there is no such row the test is marked failed, but only this helper returns.
void Select(QTreeWidget* list, const QString& first, int nth = 0) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == first && nth-- == 0) {
            list->setCurrentItem(list->topLevelItem(i));
            return;
        }
    }
    FAIL() << "no row " << first.toStdString();
}

// Where a developer asked for them, pictures of the dialogs as drawn.
void Keep(QWidget* window, const char* name) {
    if (const char* dir = std::getenv("TAVOLIN_TEST_SCREENSHOTS")) window->grab().save(QString(dir) + "/" + name);
}

class HostWindowsTest : public ::testing::Test {
protected:
    // The folders are new for each test, so each begins as a first start with no settings stored.
    // The variables have to be set before CreateFrame opens the settings.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
        m_dir.AddPlugin("Echo");
        CreateFrame();
    }
    void TearDown() override {
        m_frame.reset();
        m_shell.reset();
    }
    // A tray host never shows up offscreen; the wait is long unless a test is about that.
    void CreateFrame(int trayWaitMs = 600000) {
        // A test may call this again to start the host anew. The old frame goes before the shell
        // it was built on is replaced. The links, the fakes and the stored settings stay, so what
        // a test changed in them beforehand holds for the new frame.
        m_frame.reset();
        m_shell = std::make_unique<QtHostShell>(trayWaitMs);
        auto settings = std::make_unique<RegistryKey>();
        settings->Open(HKEY_CURRENT_USER, HOST_SETTINGS_KEY);
        m_frame = std::make_unique<CMainFrame>(m_dir.Path(), m_links, *m_shell, m_hotSync, m_presentation,
                                               std::move(settings));
        ASSERT_TRUE(m_frame->Create());
    }
    HWND Frame() const { return m_frame->GetSafeHwnd(); }
    // The frame has handled the command by the time this returns.
    void Command(WPARAM id) { SendMessage(Frame(), WM_COMMAND, id, 0); }
    template <class Done>
    bool PumpUntil(Done done) {
        return PumpFrameUntil(done);
    }
    // Nothing reaches a link in memory by itself: the request is fed in and then processed by an
    // explicit call, so the user is connected on return.
    void Connect(const std::shared_ptr<TestLink>& link, const std::string& plugin, const std::string& user) {
        link->Feed(ConnectPacket(plugin, user));
        link->ProcessIncoming();
    }
    // Opens the key afresh, so it sees what is stored and not what a dialog or the frame
    // remembers. `present` tells a stored 0 from a value that is not there.
    DWORD Setting(const char* name, bool* present = nullptr) {
        RegistryKey settings;
        settings.Open(HKEY_CURRENT_USER, HOST_SETTINGS_KEY);
        DWORD value = settings.GetDWORD(name);
        if (present) *present = settings.Status() == RegistryKey::OP_OK;
        return value;
    }
    CMainDialog* Main() { return m_shell->MainDialog(); }

    RecordingShell m_boxes;
    RecordingDebugSink m_debug;
    // Everything the frame is built from is declared before it and so outlives it, even if
    // TearDown did not reset it.
    TempHostDirectory m_dir, m_config, m_runtime;
    FakeLinks m_links;
    NoHotSyncManager m_hotSync;
    FakePresentationWindows m_presentation;
    std::unique_ptr<QtHostShell> m_shell;
    std::unique_ptr<CMainFrame> m_frame;
};

struct TextCase {
    int id;
    const char* text;
};

TEST_F(HostWindowsTest, MainDialogControlsTextsAndFirstStartSwitches) {
    ASSERT_NE(Main(), nullptr);
    EXPECT_FALSE(Main()->isVisible()) << "created hidden";
    EXPECT_EQ(Main()->windowTitle(), "TavolinPC");
    EXPECT_FALSE(Main()->windowIcon().isNull());
    std::set<QString> labels;
    for (QLabel* label : Main()->findChildren<QLabel*>()) labels.insert(label->text());
    // The whole set is compared, so a label too many fails as well as a missing one.
    EXPECT_EQ(labels, (std::set<QString>{"TavolinPC", "Version 4.0", "Network connections are off",
                                         "Not listening on the network"}));
    // Only the first entry names its type. That fixes the element type of the list, and the bare
    // braces after it convert to it.
    for (TextCase c : {TextCase{3, "Add Port..."}, {7, "Delete Port"}, {4, "Plugins..."}, {5, "About..."}, {2, "Hide"},
                       {6, "Exit"}}) {
        auto* button = Control<QPushButton>(Main(), c.id);
        ASSERT_NE(button, nullptr) << c.id;
        EXPECT_EQ(button->text(), c.text);
    }
    struct SwitchCase {
        int id;
        const char* text;
        bool checked;
    };
    // Nothing is stored yet, so these are the defaults: the first two are on and networking is
    // off.
    for (SwitchCase c : {SwitchCase{1025, "Start TavolinPC automatically when LibreOffice Impress starts", true},
                         {1026, "Disable HotSync while TavolinPC is running", true},
                         {1027, "Allow network connections", false}}) {
        auto* box = Control<QCheckBox>(Main(), c.id);
        ASSERT_NE(box, nullptr) << c.id;
        EXPECT_EQ(box->text(), c.text);
        EXPECT_EQ(box->isChecked(), c.checked) << c.text;
    }
    QTreeWidget* list = Control<QTreeWidget>(Main(), 1019);
    ASSERT_EQ(list, Main()->PortList());
    EXPECT_EQ(Headers(list), (std::vector<std::string>{"Connection", "Current Plugin", "User Name"}));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(list->columnWidth(c), 100);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(m_links.listenerStarts, 0) << "networking is off on a first start";
}

TEST_F(HostWindowsTest, HideKeepsTheHostRunningAndExitClosesIt) {
    // The port gives the host a user, whose presence later tells a hidden host from a closed one.
    ASSERT_TRUE(m_frame->AddPort(3));
    Command(ID_CURRENT_PORTS);
    ASSERT_TRUE(Main()->isVisible());
    Control<QPushButton>(Main(), 2)->click();
    EXPECT_FALSE(Main()->isVisible());
    Command(ID_CURRENT_PORTS);
    Main()->close();  // the close box
    EXPECT_FALSE(Main()->isVisible());
    // Kept aside, because the wait below asks about this window after it has gone.
    const HWND frame = Frame();
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_NE(m_frame->FindUser(3), nullptr);
    Command(ID_CURRENT_PORTS);
    Control<QPushButton>(Main(), 6)->click();
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(frame); })) << "Exit closes the host";
    EXPECT_EQ(m_frame->FindUser(3), nullptr);
}

TEST_F(HostWindowsTest, PortListHasARowPerUserForComTcpAndHotSyncUsers) {
    ASSERT_TRUE(m_frame->AddPort(3));
    ASSERT_TRUE(m_frame->AddPort(1));
    // Each OnAcceptUser takes the next waiting peer, and network users are numbered from 100. So
    // port 50412 becomes user 100 and port 50398 becomes user 101.
    m_links.waitingPeers = {"192.168.178.20:50412", "192.168.178.20:50398"};  // two handhelds of one PC
    m_frame->OnAcceptUser();
    m_frame->OnAcceptUser();
    Connect(m_links.links.at(3), "Echo", "Ann");
    Connect(m_links.peers.at(100), "Echo", "Bea");
    // A released port keeps its row: the given name stands in the plugin column, and the user
    // reads None.
    m_frame->ReleasePort(1, "HotSync");
    QTreeWidget* list = Main()->PortList();
    auto rows = Rows(list);
    ASSERT_EQ(rows.size(), 4u);
    std::vector<std::string> connections;
    for (const auto& row : rows) connections.push_back(row[0]);
    // The order is that of the text: digits come before "COM", and 50398 comes before 50412
    // although it was accepted second.
    EXPECT_EQ(connections, (std::vector<std::string>{"192.168.178.20:50398", "192.168.178.20:50412", "COM1", "COM3"}))
        << "sorted ascending";
    // Shown whole, so that the two rows differ on the screen too.
    EXPECT_GT(list->columnWidth(0), list->fontMetrics().horizontalAdvance("192.168.178.20:50412"));
    Keep(Main(), "main-dialog.png");
    // The order was checked above, so here only the contents of the rows count.
    std::multiset<std::vector<std::string>> expected{{"192.168.178.20:50412", "Echo", "Bea"},
                                                     {"192.168.178.20:50398", "None", "None"},
                                                     {"COM1", "HotSync", "None"},
                                                     {"COM3", "Echo", "Ann"}};
    EXPECT_EQ(std::multiset<std::vector<std::string>>(rows.begin(), rows.end()), expected);

    // The selection stays with its user while rows change; the user who left takes only its own row.
    Select(list, "COM3");
    // The message names the leaving user by id and by the serial of its link, so both have to come
    // from the same peer.
    const uint64_t serial = m_links.peers.at(101)->Serial();
    SendMessage(Frame(), WM_HOST_LINK_ENDED, 101, LPARAM(serial));
    rows = Rows(list);
    EXPECT_EQ(std::multiset<std::vector<std::string>>(rows.begin(), rows.end()),
              (std::multiset<std::vector<std::string>>{
                  {"192.168.178.20:50412", "Echo", "Bea"}, {"COM1", "HotSync", "None"}, {"COM3", "Echo", "Ann"}}));
    // COM3 was row 3 and is row 2 now that the first row has gone. A selection kept by position
    // would have lost it.
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().front()->text(0), "COM3");
}

TEST_F(HostWindowsTest, CheckBoxesStoreTheirSettingsAtOnceAndNetworkingRunsTheListeners) {
    struct Case {
        int id;
        const char* setting;
    };
    // The stored names differ from the captions: StartWithPowerPoint belongs to the box that
    // speaks of LibreOffice Impress.
    for (Case c : {Case{1025, "StartWithPowerPoint"}, {1026, "AutoCloseHotSync"}, {1027, "AllowNetworking"}}) {
        auto* box = Control<QCheckBox>(Main(), c.id);
        const bool was = box->isChecked();
        box->click();
        bool present = false;
        // The first click stores the opposite of what was shown. Box 1025 starts checked, so it
        // stores 0 and then 1; box 1027 starts clear, so it stores 1 and then 0. Presence is
        // checked too, since a 0 alone could also mean that nothing was stored.
        EXPECT_EQ(Setting(c.setting, &present), was ? 0u : 1u) << c.setting;
        EXPECT_TRUE(present) << c.setting;
        box->click();
        EXPECT_EQ(Setting(c.setting), was ? 1u : 0u) << c.setting;
    }
    // Networking went on and off again above.
    EXPECT_EQ(m_links.listenerStarts, 1);
    EXPECT_EQ(m_links.listenerStops, 1);
    EXPECT_FALSE(m_frame->Listening());
    Control<QCheckBox>(Main(), 1027)->click();
    EXPECT_TRUE(m_frame->Listening());
    EXPECT_EQ(m_links.listenerStarts, 2);

    // A dialog shown again reads what the settings hold now.
    RegistryKey settings;
    // This key writes past the frame and its dialog, so only a fresh read when the dialog is shown
    // can clear the box.
    settings.Open(HKEY_CURRENT_USER, HOST_SETTINGS_KEY);
    settings.SetDWORD("StartWithPowerPoint", 0);
    Command(ID_CURRENT_PORTS);
    EXPECT_FALSE(Control<QCheckBox>(Main(), 1025)->isChecked());
}

TEST_F(HostWindowsTest, DeletePortAsksFirstAndRemovesOnlyComPorts) {
    ASSERT_TRUE(m_frame->AddPort(3));
    m_links.waitingPeers = {"192.168.178.20:50412"};
    m_frame->OnAcceptUser();
    QTreeWidget* list = Main()->PortList();
    auto* deletePort = Control<QPushButton>(Main(), 7);

    // With nothing selected the button is on, but a click only explains itself; both rows stay.
    deletePort->click();
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].text, "You must first select a port to delete from the list.");
    EXPECT_EQ(m_boxes.Boxes()[0].caption, "DeckKeeper");
    EXPECT_EQ(m_boxes.Boxes()[0].type, UINT(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(list->topLevelItemCount(), 2);

    // A network handheld's row cannot be deleted, so the button is off while it is selected, also
    // after the rows change.
    Select(list, "192.168.178.20:50412");
    EXPECT_FALSE(deletePort->isEnabled());
    Connect(m_links.peers.at(100), "Echo", "Bea");
    EXPECT_FALSE(deletePort->isEnabled());
    // click does nothing on a disabled button, so no second box may appear.
    deletePort->click();
    EXPECT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_NE(m_frame->FindUser(100), nullptr);

    Select(list, "COM3");
    EXPECT_TRUE(deletePort->isEnabled());
    deletePort->click();  // answered Yes
    ASSERT_EQ(m_boxes.Boxes().size(), 2u);
    EXPECT_EQ(m_boxes.Boxes()[1].text,
              "Users will no longer be able to connect on the currently selected COM port.  Continue?");
    EXPECT_EQ(m_boxes.Boxes()[1].type, UINT(MB_YESNO | MB_ICONQUESTION));
    // Yes takes away three things: the user, its link and the stored PortUser3. The fake still
    // holds the link, which is why its state can be asked for afterwards.
    EXPECT_EQ(m_frame->FindUser(3), nullptr);
    EXPECT_TRUE(m_links.links.at(3)->IsDestroyed());
    // Starts as true, so the check passes only if Setting found the value missing.
    bool stored = true;
    Setting("PortUser3", &stored);
    EXPECT_FALSE(stored);
    EXPECT_EQ(Rows(list), (std::vector<std::vector<std::string>>{{"192.168.178.20:50412", "Echo", "Bea"}}));
    // With the selected row gone nothing is selected, and the button says what to select.
    EXPECT_TRUE(deletePort->isEnabled());
}

TEST_F(HostWindowsTest, AddPortOffersTheHotSyncPortAndStaysOpenWhileThePortFails) {
    // The frame from SetUp was created without this port, so the host is created once more after
    // the fakes are set. Ports 2 and 9 will fail to open; 4 will work.
    m_hotSync.port = 2;
    m_links.failing = {2, 9};
    CreateFrame();
    Command(ID_ADD_PORT);
    CAddPortDialog* dialog = m_shell->AddPortDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Add Port...");
    EXPECT_EQ(dialog->PortEdit(), Control<QLineEdit>(dialog, 1012));
    // The HotSync port is offered even though it is one that fails to open.
    EXPECT_EQ(dialog->PortEdit()->text(), "2");
    for (TextCase c : {TextCase{1, "OK"}, {2, "Cancel"}, {57670, "Help"}})
        EXPECT_EQ(Control<QPushButton>(dialog, c.id)->text(), c.text);
    EXPECT_FALSE(Control<QPushButton>(dialog, 57670)->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(dialog, 1)->isDefault());
    Keep(dialog, "add-port.png");
    std::set<QString> labels;
    for (QLabel* label : dialog->findChildren<QLabel*>()) labels.insert(label->text());
    EXPECT_EQ(labels, std::set<QString>{"Com Port:"});

    // Asked again: the same dialog comes to the front.
    SendMessage(Frame(), WM_COMMAND, ID_ADD_PORT, 0);
    // The command and the main dialog's button both lead to the one open dialog; neither makes a
    // second.
    Control<QPushButton>(Main(), 3)->click();
    EXPECT_EQ(m_shell->AddPortDialog(), dialog);

    dialog->PortEdit()->setText("9");
    Control<QPushButton>(dialog, 1)->click();
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].text, "Couldn't open COM9");
    EXPECT_TRUE(dialog->isVisible()) << "asked again after a port that failed";
    EXPECT_EQ(dialog->PortEdit()->text(), "9");
    // The main dialog comes up only once the add-port dialog has ended, and a failed port does not
    // end it.
    EXPECT_FALSE(Main()->isVisible());

    dialog->PortEdit()->setText("4");
    Control<QPushButton>(dialog, 1)->click();
    EXPECT_NE(m_frame->FindUser(4), nullptr);
    // The user is there at once, but the dialog object goes only when deferred deletions are
    // served, which the pump does.
    EXPECT_TRUE(PumpUntil([&] { return m_shell->AddPortDialog() == nullptr; })) << "ended once the port opened";
    EXPECT_TRUE(Main()->isVisible());

    // Hidden again, so that the last check shows that Cancel brought it up.
    Main()->hide();
    Command(ID_ADD_PORT);
    ASSERT_NE(m_shell->AddPortDialog(), nullptr);
    Control<QPushButton>(m_shell->AddPortDialog(), 2)->click();
    EXPECT_TRUE(PumpUntil([&] { return m_shell->AddPortDialog() == nullptr; }));
    EXPECT_TRUE(Main()->isVisible()) << "Cancel shows the main dialog too";
}

TEST_F(HostWindowsTest, InstalledPluginsListsSortedEnablesByPluginAndPostsRequests) {
    m_dir.AddPlugin("Zeta");
    m_dir.AddPlugin("Alpha");
    // Loaded out of alphabetical order, after Echo, so the sorted list cannot pass by merely
    // keeping the order of loading.
    ASSERT_GE(m_frame->LoadPlugin("Zeta"), 0);
    ASSERT_GE(m_frame->LoadPlugin("Alpha"), 0);
    auto remote = std::make_unique<PluginRecord>();
    remote->name = "Remote";
    remote->connection = "10.0.0.9";
    remote->networkLink = TestLink::Create();
    // The pointer and the serial are taken before the record is moved into the frame, since
    // `remote` is empty afterwards and both are needed for the leaving message.
    PluginRecord* remoteRecord = remote.get();
    const uint64_t remoteSerial = remoteRecord->networkLink->Serial();
    m_frame->AddPlugin(std::move(remote));

    Control<QPushButton>(Main(), 4)->click();
    CPluginsDialog* dialog = m_shell->PluginsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Installed Plugins");
    for (TextCase c : {TextCase{1, "Close"}, {57670, "Help"}, {1003, "About..."}, {1007, "Preferences..."}})
        EXPECT_EQ(Control<QPushButton>(dialog, c.id)->text(), c.text);
    QTreeWidget* list = Control<QTreeWidget>(dialog, 1024);
    ASSERT_EQ(list, dialog->PluginList());
    EXPECT_EQ(Headers(list), (std::vector<std::string>{"Plugin Name", "Connection"}));
    EXPECT_EQ(Rows(list), (std::vector<std::vector<std::string>>{
                              {"Alpha", "Local"}, {"Echo", "Local"}, {"Remote", "10.0.0.9"}, {"Zeta", "Local"}}));
    auto* about = Control<QPushButton>(dialog, 1003);
    auto* preferences = Control<QPushButton>(dialog, 1007);
    EXPECT_FALSE(about->isEnabled());
    EXPECT_FALSE(preferences->isEnabled());

    // Alpha and Zeta are both local, yet only Zeta turns the buttons on, so this depends on the
    // plugin and not on the kind of connection.
    Select(list, "Alpha");
    EXPECT_FALSE(about->isEnabled());
    EXPECT_FALSE(preferences->isEnabled());
    Select(list, "Zeta");
    EXPECT_TRUE(about->isEnabled());
    EXPECT_TRUE(preferences->isEnabled());
    Keep(dialog, "installed-plugins.png");
    about->click();
    preferences->click();
    // The plugin prints the window it was given as a decimal number, so this shows that the
    // request carried the frame's handle.
    const std::string window = std::to_string(reinterpret_cast<uintptr_t>(Frame()));
    // The requests are posted to the plugin's own thread, so its lines may come a little later.
    // The frame has nothing to do meanwhile, and a wait without pumping is enough.
    EXPECT_TRUE(WaitUntil([&] {
        const std::string text = m_debug.Text();
        return text.find("Zeta: about " + window + "\n") != std::string::npos &&
               text.find("Zeta: preferences " + window + "\n") != std::string::npos;
    })) << m_debug.Text();

    // A network plugin that leaves takes its row with it; the selection stays.
    PluginTableChange gone{false, "", remoteSerial};
    // `gone` is a local whose address travels in the message. That works because SendMessage
    // returns only after the frame has handled it; a posted message would need a longer-lived
    // object.
    SendMessage(Frame(), WM_HOST_PLUGIN_TABLE, reinterpret_cast<WPARAM>(remoteRecord), reinterpret_cast<LPARAM>(&gone));
    EXPECT_EQ(Rows(list), (std::vector<std::vector<std::string>>{{"Alpha", "Local"}, {"Echo", "Local"}, {"Zeta", "Local"}}));
    // Zeta moved from row 3 to row 2 and is still the selected one, so its buttons stay on.
    EXPECT_TRUE(about->isEnabled());

    Command(ID_INSTALLED_PLUGINS);
    EXPECT_EQ(m_shell->PluginsDialog(), dialog) << "one at a time";
    Control<QPushButton>(dialog, 1)->click();
    EXPECT_TRUE(PumpUntil([&] { return m_shell->PluginsDialog() == nullptr; }));
}

TEST_F(HostWindowsTest, ReadyDialogAndAboutBox) {
    CReadyDialog* ready = m_shell->ReadyDialog();
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->windowTitle(), "View Slide Show on Palm");
    EXPECT_TRUE(ready->windowFlags() & Qt::WindowStaysOnTopHint);
    std::set<QString> labels;
    for (QLabel* label : ready->findChildren<QLabel*>()) labels.insert(label->text());
    EXPECT_EQ(labels, (std::set<QString>{"DeckKeeper is ready to connect to your Palm device.",
                                         "To make the connection, attach your Palm device to its serial cable or "
                                         "cradle, then start the DeckPad application on your Palm."}));
    EXPECT_EQ(Control<QPushButton>(ready, 1)->text(), "OK");
    EXPECT_EQ(Control<QPushButton>(ready, 32774)->text(), "Settings...");
    Keep(ready, "ready.png");

    // Shown first, so that its disappearance can be put down to the ready dialog.
    Command(ID_CURRENT_PORTS);
    Command(ID_SHOW_READY);
    EXPECT_TRUE(ready->isVisible());
    EXPECT_FALSE(Main()->isVisible()) << "the ready dialog takes the main dialog's place";
    // This button has the number of the tray menu's Current Ports entry and leads to the same
    // dialog.
    Control<QPushButton>(ready, 32774)->click();
    EXPECT_FALSE(ready->isVisible());
    EXPECT_TRUE(Main()->isVisible());
    Command(ID_SHOW_READY);
    Control<QPushButton>(ready, 1)->click();
    EXPECT_FALSE(ready->isVisible());
    // OK only puts the ready dialog away, whereas Settings also opened the main one.
    EXPECT_FALSE(Main()->isVisible());

    Command(ID_APP_ABOUT);
    CAboutDialog* about = m_shell->AboutDialog();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), "About TavolinPC");
    auto* text = Control<QPlainTextEdit>(about, 1021);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->toPlainText().startsWith("TavolinPC Version 4.0\n")) << text->toPlainText().toStdString();
    Keep(about, "about.png");
    // The main dialog is hidden at this point; click works on its enabled buttons all the same.
    Control<QPushButton>(Main(), 5)->click();
    EXPECT_EQ(m_shell->AboutDialog(), about) << "brought to the top, not opened twice";
    Control<QPushButton>(about, 1)->click();
    EXPECT_TRUE(PumpUntil([&] { return m_shell->AboutDialog() == nullptr; }));
}

TEST_F(HostWindowsTest, TrayMenuEntriesDefaultAndCommands) {
    QMenu* menu = m_shell->Tray().Menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(m_shell->Tray().Icon()->toolTip(), "TavolinPC\nNetwork connections are off");
    struct Entry {
        std::string text, id;
    };
    std::vector<std::pair<std::string, std::string>> entries;
    // An entry's object name is its command number, as with the controls of the dialogs. The
    // separator has neither text nor number, so it is written as "-".
    for (QAction* action : menu->actions())
        entries.emplace_back(action->isSeparator() ? "-" : action->text().toStdString(), action->objectName().toStdString());
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{"Add &Port...", "32772"},
                                                                         {"&Current Ports...", "32774"},
                                                                         {"Installed &Plugins...", "32779"},
                                                                         {"Pair a Phone...", "32790"},
                                                                         {"-", ""},
                                                                         {"&About TavolinPC...", "57664"},
                                                                         {"E&xit", "57665"}}));
    ASSERT_NE(menu->defaultAction(), nullptr);
    EXPECT_EQ(menu->defaultAction()->text(), "&Current Ports...");
    EXPECT_TRUE(menu->defaultAction()->font().bold());

    EXPECT_FALSE(m_shell->Tray().OnIconMessage(IDR_TRAY_MENU + 1, WM_LBUTTONDBLCLK)) << "another icon's message";
    EXPECT_FALSE(Main()->isVisible());
    EXPECT_TRUE(m_shell->Tray().OnIconMessage(IDR_TRAY_MENU, WM_LBUTTONDBLCLK));
    EXPECT_TRUE(Main()->isVisible()) << "a double click runs the default entry";

    // Positions follow the list checked above, with the separator counted as 4: 0 is Add Port and
    // 6 is Exit.
    menu->actions()[0]->trigger();
    EXPECT_TRUE(PumpUntil([&] { return m_shell->AddPortDialog() != nullptr; }));
    menu->actions()[6]->trigger();
    const HWND frame = Frame();
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(frame); })) << "Exit closes the host";
    EXPECT_EQ(m_shell->Tray().Icon(), nullptr) << "the icon goes with the frame";
    // Closing the host takes its dialogs along, the add-port dialog that was still open among
    // them, while the shell object itself lives on until TearDown.
    EXPECT_TRUE(PumpUntil([&] { return m_shell->AddPortDialog() == nullptr && !Main(); }));
}

TEST_F(HostWindowsTest, WithoutATrayTheHostShowsTheMainDialogAndSaysWhyOnce) {
    // With no time to wait for a tray, the host finds at start-up that there is none.
    CreateFrame(0);
    // Starts the host with arguments that ask for port 3, to show that a missing tray does not
    // stop them from being carried out.
    m_frame->StartUp({"-p", "3"});
    EXPECT_FALSE(m_shell->Tray().Added());
    ASSERT_NE(Main(), nullptr);
    EXPECT_TRUE(Main()->isVisible());
    // The notice is a child of the main dialog and is found by its object name.
    auto boxes = Main()->findChildren<QMessageBox*>("NoTray");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front()->text().contains("no tray icon")) << boxes.front()->text().toStdString();
    EXPECT_NE(m_frame->FindUser(3), nullptr) << "started all the same";
    // Later looks for a tray say nothing more.
    QTimer later;
    // Serves events for two and a half seconds before the notices are counted again.
    later.start(2500);
    bool fired = false;
    QObject::connect(&later, &QTimer::timeout, [&] { fired = true; });
    EXPECT_TRUE(PumpUntil([&] { return fired; }));
    EXPECT_EQ(Main()->findChildren<QMessageBox*>("NoTray").size(), 1);
}

// The Open dialog of a file install, driven while it runs its own loop.
class OpenFilesTest : public HostWindowsTest {
protected:
    void SetUp() override {
        HostWindowsTest::SetUp();
        // Three names fit the filter in different letter case. d.pdbx begins like a fitting
        // extension but goes on, so it shows that the whole extension has to match.
        for (const char* name : {"a.prc", "B.PDB", "c.Prc", "notes.txt", "d.pdbx"}) std::ofstream(m_files.Path() + name) << name;
    }
    // Runs `drive` on the dialog once it is up, then asks for files.
    std::vector<std::string> Ask(const std::string& initialFile, std::function<void(QFileDialog&)> drive) {
        // Has to be set up before OpenFiles, which does not return while the dialog is up; the
        // timer fires inside the dialog's own event loop. For the same reason `drive` must bring
        // the dialog to an end, or Ask would not come back. Capturing by reference is fine, as
        // everything captured lives until then.
        QTimer::singleShot(0, [&] {
            QFileDialog* dialog = m_shell->FileDialog();
            ASSERT_NE(dialog, nullptr);
            drive(*dialog);
        });
        return m_shell->OpenFiles(initialFile);
    }
    TempHostDirectory m_files;
};

TEST_F(OpenFilesTest, FilterMatchesPalmFilesInAnyCaseAndOffersTheInitialFile) {
    // Filled in while the dialog runs and checked after it has ended.
    std::set<std::string> shown;
    QString directory;
    QStringList preselected;
    auto files = Ask(m_files.Path() + "c.Prc", [&](QFileDialog& dialog) {
        directory = dialog.directory().absolutePath();
        preselected = dialog.selectedFiles();
        auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        const QModelIndex folder = model->index(dialog.directory().absolutePath());
        // The model reads the folder in the background and adds its rows through events, so the
        // rows are not there at once.
        WaitUntil([&] {
            QCoreApplication::processEvents();
            return model->rowCount(folder) >= 3;
        });
        // Let the listing settle: a slow gatherer may still add what the filter lets through.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        for (int row = 0; row < model->rowCount(folder); ++row) {
            const QModelIndex index = model->index(row, 0, folder);
            // A file system model can list files outside the filter as disabled rows, so only
            // enabled rows count as offered.
            if (model->flags(index) & Qt::ItemIsEnabled) shown.insert(model->fileName(index).toStdString());
        }
        // accept is a protected slot in QFileDialog and cannot be called directly, so it is
        // invoked by name.
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    // The set sorts by byte value, which puts the capital B first; the order says nothing about
    // the dialog.
    EXPECT_EQ(shown, (std::set<std::string>{"B.PDB", "a.prc", "c.Prc"}));
    // absolutePath has no slash at its end, but the test folder's path has one.
    EXPECT_EQ(directory.toStdString() + "/", m_files.Path());
    EXPECT_EQ(preselected, QStringList{QString::fromStdString(m_files.Path() + "c.Prc")});
    EXPECT_EQ(files, std::vector<std::string>{m_files.Path() + "c.Prc"});
    EXPECT_EQ(m_shell->FileDialog(), nullptr);

    EXPECT_TRUE(Ask("", [](QFileDialog& dialog) { dialog.reject(); }).empty()) << "Cancel";

    // A folder is where the dialog starts, with nothing chosen yet.
    directory.clear();
    // The same path without a file name after it, ending in a slash.
    Ask(m_files.Path(), [&](QFileDialog& dialog) {
        directory = dialog.directory().absolutePath();
        preselected = dialog.selectedFiles();
        dialog.reject();
    });
    EXPECT_EQ(directory.toStdString() + "/", m_files.Path());
    // selectedFiles may still name something, such as the folder itself, so the list need not be
    // empty; it just must not hold one of the .prc files.
    for (const QString& file : preselected) EXPECT_FALSE(file.endsWith(".prc") || file.endsWith(".Prc")) << file.toStdString();
}

TEST_F(OpenFilesTest, ClosingTheHostCancelsTheDialogFirstAndThenCloses) {
    ASSERT_TRUE(m_frame->AddPort(3));
    const HWND frame = Frame();
    bool userThereAtCancel = false;
    auto files = Ask("", [&](QFileDialog&) {
        // Sent from within the dialog's loop, with OpenFiles still running below it. Closing right
        // away would destroy the frame under that call, so the close only cancels the dialog for
        // now, and user 3 must still be there when SendMessage returns.
        SendMessage(frame, WM_CLOSE, 0, 0);
        userThereAtCancel = m_frame->FindUser(3) != nullptr;
    });
    EXPECT_TRUE(files.empty()) << "the install hears Cancel";
    EXPECT_TRUE(userThereAtCancel) << "the close waited for the dialog";
    // OpenFiles has returned by now, and the close that was put off is carried out once messages
    // are pumped.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(frame); })) << "and then went on";
    EXPECT_EQ(m_frame->FindUser(3), nullptr);
}

}  // namespace
