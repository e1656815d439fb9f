// The approval question and the approved peers in the host's Qt windows, offscreen, over a real
// main frame with its real listeners, and handhelds on TCP from a second, non-loopback address of
// the test's own network: Allow once, Always allow, Refuse, and removing an approved peer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "handheld_client.h"
#include "host_directory.h"
#include "host_fakes.h"
#include "host_links.h"
#include "main_frame.h"
#include "qt_host_shell.h"
#include "recording_shell.h"
#include "second_address.h"
#include "frame_pump.h"
#include "offscreen_qt.h"
#include "wait.h"

namespace {

// Follows a handheld from its TCP connect through the approval question to the answer on its
// socket. A test connects with Ask, finds the message box with Question, presses a button with
// Answer, and then looks at what the client's socket receives or whether it closes. The host
// accepts connections and handles its messages on the test's own thread, so waits go through
// PumpUntil; a plain sleep would leave the host standing still. The fixture stores the networking
// setting before it creates the frame, because the frame starts its listeners from it.
[[maybe_unused]] ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new OffscreenQtApplication);

class NoInstall : public HandheldInstall {
public:
    // These tests only connect, so an installer that reports failure for everything is enough for
    // the links.
    bool Install(int, HWND) override { return false; }
};

// Writes a picture only if the variable names a folder, which must already exist because save does
// not create one.
void Keep(QWidget* window, const char* name) {
    if (const char* dir = std::getenv("TAVOLIN_TEST_SCREENSHOTS")) window->grab().save(QString(dir) + "/" + name);
}

class HostApprovalWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The question's text and the approved entry both name this address, so the tests cannot
        // go on without it.
        ASSERT_TRUE(AddSecondAddress()) << "no " << SECOND_ADDRESS << " in this network";
        ::setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
        m_dir.AddPlugin("Echo");
        // The wait for a tray, in milliseconds. Offscreen no tray comes, and ten minutes keeps the
        // notice about it out of these tests.
        m_shell = std::make_unique<QtHostShell>(600000);
        auto settings = std::make_unique<RegistryKey>();
        settings->Open(HKEY_CURRENT_USER, HOST_SETTINGS_KEY);
        // Networking is off on a first start. Stored any later than this, the setting would miss
        // the frame's creation and the handhelds would find nobody listening.
        settings->SetDWORD("AllowNetworking", 1);
        m_frame = std::make_unique<CMainFrame>(m_dir.Path(), m_links, *m_shell, m_hotSync, m_presentation,
                                               std::move(settings));
        ASSERT_TRUE(m_frame->Create());
    }
    void TearDown() override {
        // The frame was built on the shell, so it has to go first.
        m_frame.reset();
        m_shell.reset();
    }

    template <class Done>
    bool PumpUntil(Done done) {
        return PumpFrameUntil(done);
    }
    // Does not wait. poll also returns 1 for a hang-up or an error, so a closed connection counts
    // as readable even with no bytes left.
    static bool Readable(const HandheldClient& client) {
        pollfd p{client.Descriptor(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    // Reads past whatever came before: true once the host's end has closed.
    static bool ClosedByHost(const HandheldClient& client) {
        // What is read here is thrown away, so an answer a test wants to see must be received
        // before this is called. False means only "not yet"; callers repeat it inside PumpUntil.
        // After the end of the stream recv keeps returning 0, so asking again still gives true.
        char bytes[256];
        while (Readable(client)) {
            const ssize_t n = ::recv(client.Descriptor(), bytes, sizeof bytes, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0) return false;
        }
        return false;
    }
    // The host accepts only while events are pumped, so on return the connection may still be
    // waiting in the listen queue. Callers pump before they expect an effect.
    HandheldClient Ask(const std::string& name) {
        HandheldClient client = HandheldClient::Tcp(HANDHELD_PORT, SECOND_ADDRESS);
        EXPECT_TRUE(client.Connected());
        client.Send(ConnectPacket("Echo", name));
        return client;
    }
    // The question about `name` as it shows, once it does.
    QMessageBox* Question(const std::string& name) {
        // Compares the whole text, so a question about another name does not count. After a
        // timeout the result may be null or a different box.
        const QString text = QString::fromStdString("Allow " + name + " at " + SECOND_ADDRESS + " to use TavolinPC?");
        EXPECT_TRUE(PumpUntil([&] { return m_shell->ApprovalBox() && m_shell->ApprovalBox()->text() == text; }))
            << "no question about " << name;
        return m_shell->ApprovalBox();
    }
    void Answer(QMessageBox* box, const char* button) {
        auto* b = box ? box->findChild<QPushButton*>(button) : nullptr;
        // A null box ends here as a failed check and not as a crash. The assertion leaves only
        // this helper; the test itself goes on.
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }
    void ExpectAccepted(HandheldClient& client) {
        ASSERT_TRUE(PumpUntil([&] { return Readable(client); }));
        // The command byte followed by a length of zero.
        EXPECT_EQ(client.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0}));
    }
    QTreeWidget* ApprovedList() { return m_shell->MainDialog()->findChild<QTreeWidget*>("1032"); }

    RecordingShell m_boxes;
    RecordingDebugSink m_debug;
    // Members are destroyed in reverse order, so the folders, links and fakes declared before the
    // frame outlive it.
    TempHostDirectory m_dir, m_config, m_runtime;
    NoInstall m_install;
    CHostLinks m_links{m_install};
    NoHotSyncManager m_hotSync;
    FakePresentationWindows m_presentation;
    std::unique_ptr<QtHostShell> m_shell;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(HostApprovalWindowsTest, AllowOnceLetsThatConnectionInAndTheNextOneIsAskedAbout) {
    HandheldClient ann = Ask("Ann");
    QMessageBox* box = Question("Ann");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), HOST_MESSAGE_TITLE);
    std::vector<QString> buttons;
    for (QAbstractButton* b : box->buttons()) buttons.push_back(b->text());
    EXPECT_EQ(buttons, (std::vector<QString>{"Allow once", "Always allow", "Refuse"}));
    EXPECT_EQ(box->defaultButton()->text(), "Refuse") << "Enter by chance lets nobody in";
    Keep(box, "approval-question.png");
    EXPECT_FALSE(Readable(ann)) << "nothing back while it waits";

    Answer(box, "AllowOnce");
    ExpectAccepted(ann);
    EXPECT_TRUE(PumpUntil([&] { return m_shell->ApprovalBox() == nullptr; })) << "answered: the question goes";
    EXPECT_EQ(ApprovedList()->topLevelItemCount(), 0);
    // The first box has to be gone by now: it has the same text, and Question would take it for
    // the new one.
    HandheldClient again = Ask("Ann");
    EXPECT_NE(Question("Ann"), nullptr) << "allowed once: the next connection is asked about";
}

TEST_F(HostApprovalWindowsTest, AlwaysAllowIsListedAndRemovingItClosesItsConnection) {
    HandheldClient ann = Ask("Ann");
    Answer(Question("Ann"), "AlwaysAllow");
    ExpectAccepted(ann);

    // Brings up the main dialog as the menu's command does, before its list and labels are read.
    SendMessage(m_frame->GetSafeHwnd(), WM_COMMAND, ID_CURRENT_PORTS, 0);
    CMainDialog* main = m_shell->MainDialog();
    ASSERT_TRUE(PumpUntil([&] { return main->isVisible(); }));
    QTreeWidget* list = ApprovedList();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "Ann@" + std::string(SECOND_ADDRESS));
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Handheld");
    const std::string connect = "Handhelds connect to " + std::string(SECOND_ADDRESS) + ", port 4343";
    EXPECT_EQ(main->findChild<QLabel*>("1030")->text().toStdString(), connect);
    EXPECT_EQ(main->findChild<QLabel*>("1031")->text(),
              "Listening on every address: handhelds on port 4343, network plugins on port 4242");
    EXPECT_EQ(m_shell->Tray().Icon()->toolTip().toStdString(), "TavolinPC\n" + connect);
    Keep(main, "main-approved-peer.png");

    HandheldClient later = Ask("Ann");
    ExpectAccepted(later);
    // ExpectAccepted has pumped until the answer came, so a question would have had its chance to
    // show.
    EXPECT_EQ(m_shell->ApprovalBox(), nullptr) << "approved always: no question";

    // The remove button works on the current row, so one has to be chosen first.
    list->setCurrentItem(list->topLevelItem(0));
    main->findChild<QPushButton*>("1033")->click();
    EXPECT_TRUE(PumpUntil([&] { return ClosedByHost(ann) && ClosedByHost(later); }))
        << "both of its connections close";
    EXPECT_EQ(list->topLevelItemCount(), 0);
    HandheldClient after = Ask("Ann");
    EXPECT_NE(Question("Ann"), nullptr);
}

TEST_F(HostApprovalWindowsTest, RefuseClosesAndThatPeerIsRefusedSilentlyAfterwards) {
    HandheldClient ann = Ask("Ann");
    Answer(Question("Ann"), "Refuse");
    EXPECT_TRUE(PumpUntil([&] { return ClosedByHost(ann); }));
    HandheldClient again = Ask("Ann");
    EXPECT_TRUE(PumpUntil([&] { return ClosedByHost(again); })) << "refused again within ten minutes";
    EXPECT_EQ(m_shell->ApprovalBox(), nullptr) << "without a question";
    // Bob comes from the same address and is still asked about, so a refusal goes by name and
    // address together.
    HandheldClient bob = Ask("Bob");
    QMessageBox* box = Question("Bob");
    ASSERT_NE(box, nullptr) << "the refusal is Ann's";
    box->close();  // the window's close box
    EXPECT_TRUE(PumpUntil([&] { return ClosedByHost(bob); })) << "closing the question refuses";
}

}  // namespace
