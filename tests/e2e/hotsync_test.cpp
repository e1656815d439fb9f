// The HotSync Manager stand-in on its own and beside the real host, on pseudo-terminal COM ports:
// one manager per user, its sessions and notifiers, closing only without a question; the host
// closing it at start and starting it again at exit, lending the port for a session and taking
// it back, and what happens when the manager hangs, cannot start or goes away; and the install of
// files onto a handheld through the install library stand-in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "handheld_client.h"
#include "host_directory.h"
#include "host_instance.h"
#include "hotsync.h"
#include "registry_key.h"
#include "serial_port.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// Whole packets as the handheld receives them, so a test compares the entire answer and not just
// its command byte.
const Bytes kReady{LINK_READY, 0, 0};
const Bytes kAccepted{LINK_ACCEPTED, 0, 0};
// Joined without a separator, so BuiltHostDirectory() has to end in a slash; HostDir() and the
// Path() of the install files are used the same way below.
const std::string kManagerProgram = BuiltHostDirectory() + "standins/HotSyncManager";
// The number also stands written out in the host argument "4" and in expected texts such as
// "opened COM4", which have to change with it.
constexpr unsigned kPort = 4;

// Reads the handheld's end of a port byte by byte until `text` has come, so nothing after it
// (a packet from the host, say) is taken; `poke` runs before each wait, to keep a handheld asking.
template <class Poke>
bool ReadText(int fd, const std::string& text, std::chrono::milliseconds timeout, Poke poke) {
    // Everything read so far; `text` may come after other bytes, since only the tail is compared.
    std::string seen;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // Each turn waits at most 100 ms, so on a quiet line `poke` runs about ten times a second
        // and the deadline is overrun only slightly.
        poke();
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c;
        // Takes what is there without waiting, one byte per read: a larger read could swallow the
        // start of the packet that follows `text`, and a later Receive() would miss it.
        while (::poll(&p, 1, 0) > 0 && ::read(fd, &c, 1) == 1) {
            seen += c;
            // The size test comes first because the subtraction is unsigned and would wrap. For
            // "HOTSYNC BEGIN\n", 14 characters, the first comparison is made at the 14th byte.
            if (seen.size() >= text.size() && seen.compare(seen.size() - text.size(), text.size(), text) == 0)
                return true;
        }
    }
    // The bytes read up to the deadline are gone for the caller, so a false result also empties
    // the line of them.
    return false;
}

// For a handheld that just listens and sends nothing while it waits.
bool ReadText(int fd, const std::string& text, std::chrono::milliseconds timeout = 10s) {
    return ReadText(fd, text, timeout, [] {});
}

class HotSyncTest : public ::testing::Test {
protected:
    // The environment has to be set before ManagerKey() is first used, or the values would be
    // written to other settings than those the started programs read.
    void SetUp() override {
        // The test reads the same settings and finds the same windows as the programs it starts.
        ::setenv("XDG_CONFIG_HOME", m_instance.ConfigHome().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", m_instance.RuntimeDir().c_str(), 1);
        // The port the manager opens. A host told to use another port, as with "5" below, is
        // therefore not on the HotSync port.
        ManagerKey()->SetString("DirectComPort", "COM" + std::to_string(kPort));
        // Never a real serial port: tests that need the port put a pseudo-terminal there.
        LinkMissingPort(m_instance.ConfigHome(), kPort);
    }

    // googletest runs this after a failed ASSERT too. It catches a manager the host started, which
    // no ChildProcess in the test owns, and it runs before m_instance is destroyed.
    void TearDown() override { CloseAnyManager(); }

    // Gives each caller a key object of its own, so the Status() that DontAskExit() looks at
    // belongs to its own read.
    static std::unique_ptr<RegistryKey> ManagerKey() {
        auto key = std::make_unique<RegistryKey>();
        key->Open(HKEY_CURRENT_USER, HOTSYNC_MANAGER_KEY);
        return key;
    }
    // Names the program the host starts as the manager. Tests that leave it unset have a host with
    // no manager to start.
    static void SetHotSyncPath(const std::string& path) {
        RegistryKey core;
        core.Open(HKEY_CURRENT_USER, HOTSYNC_CORE_KEY);
        core.SetString("HotSyncPath", path);
    }
    // Keeps an absent value apart from a stored 0, which GetDWORD's result alone does not; the
    // tests need this to see that the host put back exactly what was there.
    static std::optional<DWORD> DontAskExit() {
        auto key = ManagerKey();
        DWORD value = key->GetDWORD("DontAskExit");
        return key->Status() == RegistryKey::OP_OK ? std::optional<DWORD>(value) : std::nullopt;
    }
    // Picks the values whose names begin with "Notifier", so DirectComPort and DontAskExit, kept
    // under the same key, stay out. The map sorts by name, which makes comparisons independent of
    // the order of enumeration.
    static std::map<std::string, std::string> Notifiers() {
        auto key = ManagerKey();
        std::map<std::string, std::string> found;
        for (DWORD i = 0, n = key->CountValues(); i < n; ++i) {
            char name[256];
            if (key->EnumValueName(i, name, sizeof name) == ERROR_SUCCESS && std::string(name).rfind("Notifier", 0) == 0)
                found[name] = key->GetString(name).value_or("");
        }
        return found;
    }

    // Headless, the manager writes its message boxes to standard error as text, where
    // WaitForError() can find them.
    std::unique_ptr<ChildProcess> StartManager(const std::vector<std::string>& arguments = {}) {
        return std::make_unique<ChildProcess>(kManagerProgram, arguments,
                                              std::vector<std::string>{"TAVOLIN_UI=headless"});
    }
    // Finds a manager by window class alone, whoever started it, and returns null after the
    // time-out. A caller that means a particular manager has to be sure no other one is up.
    static HWND WaitForManager(std::chrono::milliseconds timeout = 10s) {
        HWND window = nullptr;
        // The predicate stores the handle as it tests it, so the window found by the last try is
        // the one returned.
        WaitUntil([&] { return (window = FindWindowA(HOTSYNC_MANAGER_CLASS, nullptr)) != nullptr; }, timeout);
        return window;
    }
    // Stays 0 if the window has gone. Check before passing the result to kill(): a pid of 0 there
    // means the caller's whole process group, the test included.
    static pid_t ManagerPid(HWND window) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        return pid_t(pid);
    }
    // A manager the host started at its exit, or one a test left, is closed as the host would.
    static void CloseAnyManager() {
        HWND window = FindWindowA(HOTSYNC_MANAGER_CLASS, nullptr);
        if (!window) return;
        // Read while the window still exists, because it is needed after the close has failed.
        const pid_t pid = ManagerPid(window);
        // Without this the manager asks whether to exit, gets No for an answer when headless, and
        // stays.
        ManagerKey()->SetDWORD("DontAskExit", 1);
        DWORD_PTR result = 0;
        // The time-out keeps a hung manager from hanging the test as well.
        SendMessageTimeout(window, WM_CLOSE, 0, 0, SMTO_BLOCK, 1000, &result);
        // A manager that keeps its window for five seconds more is killed, so it cannot hold the
        // port or be found by class name later on.
        if (!WaitUntil([&] { return !IsWindow(window); }, 5s) && pid > 0) ::kill(pid, SIGKILL);
    }

    // Tests that need extra environment variables for the host call m_instance.Start() themselves.
    std::unique_ptr<ChildProcess> StartHost(const std::vector<std::string>& arguments = {}) {
        return m_instance.Start(arguments);
    }
    // Expects SIGTERM to lead to an orderly exit with status 0. For a host that will start a
    // manager as it exits, use StopRestartingManager() instead.
    static void Stop(ChildProcess& host) {
        host.Signal(SIGTERM);
        EXPECT_EQ(host.WaitForExit(), 0) << host.Errors();
    }
    // Stops a host that starts the manager as it exits; the pid of the manager started. That
    // manager shares the host's standard error, so it is closed before the host is waited for.
    static pid_t StopRestartingManager(ChildProcess& host) {
        host.Signal(SIGTERM);
        // Takes whatever manager window it finds for the restarted one, so no other manager may be
        // running when this is called. If none comes within ten seconds the result is -1, which
        // callers catch by expecting a pid above 0.
        HWND restarted = WaitForManager();
        const pid_t pid = restarted ? ManagerPid(restarted) : -1;
        CloseAnyManager();
        EXPECT_EQ(host.WaitForExit(), 0) << host.Errors();
        return pid;
    }

    // A handheld in the cradle asks for a HotSync until the manager answers; false if it never does.
    static bool HotSyncUntilAnswered(HandheldClient& handheld) {
        // Asks again before each wait, since a single byte could arrive while the port is passing
        // from host to manager and be lost. Reading stops right after the answer's newline,
        // leaving the rest of the session to the caller.
        return ReadText(handheld.Descriptor(), "HOTSYNC BEGIN\n", 10s, [&] { handheld.Send({0x00}); });
    }

    // The tests connect to Echo by name and expect TavolinHSNotify.so in HostDir(), so neither can
    // be dropped from this list.
    HostInstance m_instance{{"TavolinChat", "Echo", "TavolinHSNotify"}};
};

TEST_F(HotSyncTest, StandInHoldsItsPortServesSessionsAndCallsItsNotifiers) {
    PtyPort port(m_instance.ConfigHome(), kPort);
    auto key = ManagerKey();
    // Notifier0 names a file that is not there and Notifier1 is left out: neither the bad entry
    // nor the gap may keep Notifier2 from being called.
    key->SetString("Notifier0", m_instance.HostDir() + "Gone.so");
    key->SetString("Notifier2", m_instance.HostDir() + "TavolinHSNotify.so");
    auto manager = StartManager();
    // Waiting for this line matters: an earlier Open() below could get the port before the manager
    // does.
    ASSERT_TRUE(manager->WaitForError("opened COM4\n")) << manager->Errors();
    DWORD error = 0;
    EXPECT_EQ(SerialPort::Open("COM4", &error), nullptr) << "held exclusively";
    // The error code tells a port in use from one that does not exist.
    EXPECT_EQ(error, ERROR_PORT_ACCESS_DENIED);

    HandheldClient& handheld = port.Handheld();
    handheld.Send({'h', 'i'});
    EXPECT_FALSE(ReadText(handheld.Descriptor(), "HOTSYNC", 300ms)) << "bytes that wake nothing start no session";
    // 0xE0 starts a session here and 0x00 does further down, so both wake-up bytes are covered.
    handheld.Send({0xE0});
    ASSERT_TRUE(ReadText(handheld.Descriptor(), "HOTSYNC BEGIN\n")) << manager->Errors();
    handheld.Send({'E', 'N', 'D', '\n'});
    ASSERT_TRUE(ReadText(handheld.Descriptor(), "HOTSYNC END\n")) << manager->Errors();
    EXPECT_TRUE(manager->WaitForError("calling notifier " + m_instance.HostDir() + "TavolinHSNotify.so with event 2"));
    // Searched without waiting, as the test counts on Notifier0 having been dealt with before
    // Notifier2 was called.
    EXPECT_NE(manager->Errors().find("skipping notifier Notifier0"), std::string::npos) << manager->Errors();

    // A handheld that stops talking ends its session after three quiet seconds.
    handheld.Send({0x00});
    ASSERT_TRUE(ReadText(handheld.Descriptor(), "HOTSYNC BEGIN\n"));
    // The clock starts when the answer has been read, a little after the handheld's last byte, so
    // slightly less than three seconds may be measured; hence the bound of 2500 ms.
    const auto start = Clock::now();
    ASSERT_TRUE(ReadText(handheld.Descriptor(), "HOTSYNC END\n", 10s));
    EXPECT_GE(Clock::now() - start, 2500ms);
    EXPECT_TRUE(manager->WaitForError("session ends: the handheld went silent"));
}

TEST_F(HotSyncTest, StandInRunsOnceAndClosesOnlyWithoutAQuestion) {
    auto manager = StartManager();
    HWND window = WaitForManager();
    ASSERT_NE(window, nullptr) << manager->Errors();
    auto second = StartManager();
    // The second manager leaves with status 0: finding another one running is not a failure.
    EXPECT_EQ(second->WaitForExit(), 0);
    EXPECT_NE(second->Errors().find("another HotSync Manager runs; ending"), std::string::npos) << second->Errors();

    DWORD_PTR result = 0;
    // The call succeeds although the window stays, so a sender cannot tell from it that the
    // manager has closed; IsWindow() or the end of the process shows that.
    EXPECT_TRUE(SendMessageTimeout(window, WM_CLOSE, 0, 0, SMTO_BLOCK, 5000, &result));
    EXPECT_TRUE(manager->WaitForError("MessageBox: HotSync Manager: Do you want to exit the HotSync Manager?"));
    EXPECT_TRUE(IsWindow(window)) << "asked, and the answer was No";

    ManagerKey()->SetDWORD("DontAskExit", 1);
    EXPECT_TRUE(SendMessageTimeout(window, WM_CLOSE, 0, 0, SMTO_BLOCK, 5000, &result));
    EXPECT_EQ(manager->WaitForExit(), 0) << manager->Errors();
    EXPECT_FALSE(IsWindow(window));
}

// The DontAskExit value in place before the host starts, which must also be there afterwards;
// nullopt means no such value exists.
struct SavedDontAskExit {
    const char* name;
    std::optional<DWORD> value;
};
// googletest finds this by name and prints the case's name in place of its raw bytes.
void PrintTo(const SavedDontAskExit& c, std::ostream* os) { *os << c.name; }

class HotSyncCloseAtStartTest : public HotSyncTest, public ::testing::WithParamInterface<SavedDontAskExit> {};

TEST_P(HotSyncCloseAtStartTest, HostClosesTheManagerTakesItsPortAndStartsItAgainAtExit) {
    // For the absent case nothing is written, as writing a 0 would turn it into the other case.
    if (GetParam().value) ManagerKey()->SetDWORD("DontAskExit", *GetParam().value);
    SetHotSyncPath(kManagerProgram);
    PtyPort port(m_instance.ConfigHome(), kPort);
    auto manager = StartManager();
    ASSERT_TRUE(manager->WaitForError("opened COM4\n")) << manager->Errors();
    const pid_t first = manager->Pid();

    auto host = StartHost();
    EXPECT_EQ(manager->WaitForExit(), 0) << manager->Errors();
    EXPECT_NE(manager->Errors().find("closing on WM_CLOSE"), std::string::npos) << manager->Errors();
    // The ready packet reaches the handheld through the port, so it shows that the host has really
    // taken COM4 over.
    EXPECT_EQ(port.Handheld().Receive(), kReady) << host->Errors();
    ASSERT_TRUE(host->WaitForError("Dialog: TavolinPC\n")) << host->Errors();
    // The manager ended without its question, so the host must have set the value for the close.
    // Reading it after the main dialog is up leaves the host time to put the old state back:
    // absent again, or 0 again.
    EXPECT_EQ(DontAskExit(), GetParam().value);

    // The pid is compared with the first manager's to show that a new process came up.
    const pid_t restarted = StopRestartingManager(*host);
    EXPECT_GT(restarted, 0) << host->Errors();
    EXPECT_NE(restarted, first);
}

TEST_F(HotSyncTest, AtExitNoSecondManagerStartsBesideOneThatRuns) {
    SetHotSyncPath(kManagerProgram);
    PtyPort port(m_instance.ConfigHome(), kPort);
    auto closed = StartManager();
    ASSERT_TRUE(closed->WaitForError("opened COM4\n")) << closed->Errors();
    auto host = StartHost();
    ASSERT_TRUE(host->WaitForError("Dialog: TavolinPC\n")) << host->Errors();
    EXPECT_EQ(closed->WaitForExit(), 0) << "closed by the host";
    // The user starts the manager again while the host runs.
    auto reopened = StartManager();
    // The first manager has already exited by now, so the window found can only belong to the
    // reopened one.
    HWND window = WaitForManager();
    ASSERT_NE(window, nullptr) << reopened->Errors();
    Stop(*host);
    // The host's standard error would show the manager's program name had it started one. The same
    // window handle below shows that the user's manager was left running as well.
    EXPECT_EQ(host->Errors().find("HotSyncManager"), std::string::npos) << "the host started none: " << host->Errors();
    EXPECT_EQ(FindWindowA(HOTSYNC_MANAGER_CLASS, nullptr), window);
}

// Both cases are states in which a plain WM_CLOSE would not be enough, and the host has to give
// back two different things.
INSTANTIATE_TEST_SUITE_P(DontAskExit, HotSyncCloseAtStartTest,
                         ::testing::Values(SavedDontAskExit{"Absent", std::nullopt}, SavedDontAskExit{"Zero", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HotSyncTest, HostLendsThePortForASessionAndTakesItBack) {
    SetHotSyncPath(kManagerProgram);
    auto key = ManagerKey();
    // Entries of other programs, with gaps between the numbers; the host must neither remove them
    // nor write over them.
    key->SetString("Notifier3", "/opt/sync/Other.so");
    key->SetString("Notifier7", "/opt/sync/Another.so");
    key->SetString("Notifier1", "/old/host/TavolinHSNotify.so");  // left by an earlier run
    PtyPort port(m_instance.ConfigHome(), kPort);
    auto host = StartHost({"4"});
    HandheldClient& handheld = port.Handheld();
    ASSERT_EQ(handheld.Receive(), kReady) << host->Errors();
    // Notifier1 is gone although its directory is not this host's: a leftover entry is recognised
    // by its file name, not by its full path.
    EXPECT_EQ(Notifiers(), (std::map<std::string, std::string>{{"Notifier3", "/opt/sync/Other.so"},
                                                               {"Notifier7", "/opt/sync/Another.so"}}));
    handheld.Send(ConnectPacket("Echo", "Ann"));
    ASSERT_EQ(handheld.ReceiveCommand(LINK_ACCEPTED), kAccepted);

    // The zeros wake the host, which gives up the port; the asking that follows is meant for the
    // manager.
    handheld.Send({0x00, 0x00, 0x00});
    ASSERT_TRUE(HotSyncUntilAnswered(handheld)) << host->Errors();
    EXPECT_TRUE(host->WaitForError("Echo: left 4\n")) << "the user left its plugin as the port went";
    // The new entry takes the number after the highest in use, 7 + 1 = 8, and not one of the free
    // lower ones. If it were missing, the map would yield an empty string and the comparison would
    // fail.
    EXPECT_EQ(Notifiers()["Notifier8"], m_instance.HostDir() + "TavolinHSNotify.so");
    handheld.Send({'E', 'N', 'D', '\n'});
    ASSERT_TRUE(ReadText(handheld.Descriptor(), "HOTSYNC END\n")) << host->Errors();

    // The notifier tells the host, which closes the manager and opens the port again.
    EXPECT_EQ(handheld.ReceiveCommand(LINK_READY), kReady) << host->Errors();
    EXPECT_TRUE(host->WaitForError("closing on WM_CLOSE")) << host->Errors();
    // The host's own entry lasts only as long as the loan; the two others are as they were.
    EXPECT_EQ(Notifiers(), (std::map<std::string, std::string>{{"Notifier3", "/opt/sync/Other.so"},
                                                               {"Notifier7", "/opt/sync/Another.so"}}));
    // The host closed the manager without a question, then removed the value it had set for that.
    EXPECT_EQ(DontAskExit(), std::nullopt);
    // The same user name is accepted again, so the lost connection has left no user behind that
    // blocks it.
    handheld.Send(ConnectPacket("Echo", "Ann"));
    EXPECT_EQ(handheld.ReceiveCommand(LINK_ACCEPTED), kAccepted);

    // The host closed the manager, so it starts it at exit.
    EXPECT_GT(StopRestartingManager(*host), 0) << host->Errors();
}

TEST_F(HotSyncTest, AWakeUpOnAnotherPortIsRefusedAndTheHandheldCanStillConnect) {
    // SetUp gave the manager COM4, so COM5 is a port the host uses but HotSync does not.
    PtyPort port(m_instance.ConfigHome(), 5);
    auto host = StartHost({"5"});
    HandheldClient& handheld = port.Handheld();
    ASSERT_EQ(handheld.Receive(), kReady) << host->Errors();
    handheld.Send({0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    // The doubled backslash is meant: the headless output writes a line break inside a message as
    // the two characters \n, which keeps each message on one line.
    EXPECT_TRUE(host->WaitForError("MessageBox: DeckKeeper: HotSync is not enabled for this COM port.\\nPlease press "
                                   "Cancel on your Palm to cancel the HotSync session.\n"))
        << host->Errors();
    // The host drains the line until it has been quiet for a second; a connect sent meanwhile
    // is drained too, so the handheld asks again, as a user would.
    bool accepted = false;
    // Each try waits 1500 ms, longer than the second of quiet the host needs. If one connect is
    // drained, the pause after it lets the draining end and the next one gets through.
    for (int attempt = 0; attempt < 5 && !accepted; ++attempt) {
        handheld.Send(ConnectPacket("Echo", "Ann"));
        accepted = handheld.ReceiveCommand(LINK_ACCEPTED, 1500ms) == kAccepted;
    }
    EXPECT_TRUE(accepted) << host->Errors();
    EXPECT_EQ(FindWindowA(HOTSYNC_MANAGER_CLASS, nullptr), nullptr);
    Stop(*host);
}

TEST_F(HotSyncTest, AHungManagerIsGivenUpAndItsPortReported) {
    PtyPort port(m_instance.ConfigHome(), kPort);
    // This manager holds the port but does not act on WM_CLOSE, which stands for one that hangs.
    auto manager = StartManager({"--ignore-close"});
    ASSERT_TRUE(manager->WaitForError("opened COM4\n")) << manager->Errors();
    const auto start = Clock::now();
    auto host = StartHost();
    ASSERT_TRUE(host->WaitForError("MessageBox: DeckKeeper: Couldn't open COM4\n", 30s)) << host->Errors();
    // The host's whole start has to fit in here, its wait for the manager included. The 30 seconds
    // above are longer so that a slow host fails on this line, with a clear cause.
    EXPECT_LT(Clock::now() - start, 16s);
    EXPECT_TRUE(host->WaitForError("Dialog: Add Port...\n"));
    EXPECT_NE(manager->Errors().find("ignoring WM_CLOSE"), std::string::npos);
    EXPECT_EQ(DontAskExit(), std::nullopt) << "restored even though the manager never closed";
    // The manager is killed outright afterwards, since TearDown's WM_CLOSE would be ignored and
    // its waits would run out first.
    Stop(*host);
    ::kill(manager->Pid(), SIGKILL);
}

// What HotSyncPath holds when the wake-up comes; nullopt leaves the value unwritten.
struct FailedStart {
    const char* name;
    std::optional<std::string> hotSyncPath;
};
void PrintTo(const FailedStart& c, std::ostream* os) { *os << c.name; }

class HotSyncFailedStartTest : public HotSyncTest, public ::testing::WithParamInterface<FailedStart> {};

TEST_P(HotSyncFailedStartTest, ThePortComesBackAndTheUserIsTold) {
    if (GetParam().hotSyncPath) SetHotSyncPath(*GetParam().hotSyncPath);
    PtyPort port(m_instance.ConfigHome(), kPort);
    auto host = StartHost({"4"});
    HandheldClient& handheld = port.Handheld();
    ASSERT_EQ(handheld.Receive(), kReady) << host->Errors();
    handheld.Send({0x00, 0x00, 0x00});
    EXPECT_TRUE(host->WaitForError("MessageBox: DeckKeeper: The HotSync Manager could not be started, so COM4 stays "
                                   "with TavolinPC."))
        << host->Errors();
    // The second ready packet: the host had let go of the port before the start failed, and has
    // opened it again.
    EXPECT_EQ(handheld.Receive(), kReady) << "taken back";
    // The notifier entry belongs to a loan, and none took place, so it must not stay behind.
    EXPECT_TRUE(Notifiers().empty());
    handheld.Send(ConnectPacket("Echo", "Ann"));
    EXPECT_EQ(handheld.ReceiveCommand(LINK_ACCEPTED), kAccepted) << host->Errors();
    Stop(*host);
}

// One case has no program to try at all, the other a path at which nothing can be started; the
// user gets the same message for both.
INSTANTIATE_TEST_SUITE_P(
    Paths, HotSyncFailedStartTest,
    ::testing::Values(FailedStart{"NoHotSyncPath", std::nullopt},
                      FailedStart{"AProgramThatIsNotThere", std::string("/nonexistent/HotSyncManager")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HotSyncTest, AManagerThatGoesAwayMidSessionGivesThePortBack) {
    SetHotSyncPath(kManagerProgram);
    PtyPort port(m_instance.ConfigHome(), kPort);
    auto host = StartHost({"4"});
    HandheldClient& handheld = port.Handheld();
    ASSERT_EQ(handheld.Receive(), kReady) << host->Errors();
    handheld.Send({0x00, 0x00, 0x00});
    ASSERT_TRUE(HotSyncUntilAnswered(handheld)) << host->Errors();
    HWND manager = WaitForManager();
    // Has to stop the test here: for a null window ManagerPid() could give 0, and the kill would
    // hit the test's own process group.
    ASSERT_NE(manager, nullptr);
    ::kill(ManagerPid(manager), SIGKILL);
    // A killed manager calls no notifier, so the host has to notice the loss by itself.
    EXPECT_EQ(handheld.Receive(), kReady) << host->Errors();
    EXPECT_TRUE(host->WaitForError("the HotSync Manager went away during a session")) << host->Errors();
    EXPECT_TRUE(Notifiers().empty());
    Stop(*host);
}

// The install library stand-in beside the host, and files to install.
class HandheldInstallTest : public HotSyncTest {
protected:
    // The base goes first, as it sets the environment. With the library beside the host, a wake-up
    // leads to an install; the tests above run without it and get the manager.
    void SetUp() override {
        HotSyncTest::SetUp();
        std::filesystem::copy_file(BuiltHostDirectory() + "standins/Syncwell.so",
                                   m_instance.HostDir() + "Syncwell.so");
        // The lengths 3, 2 and 4 differ so that a mixed-up size or order shows in the stream, and
        // b.PDB checks an extension in capitals.
        for (const auto& [name, bytes] : {std::pair{"a.prc", "AAA"}, {"b.PDB", "BB"}, {"c.prc", "CCCC"}})
            std::ofstream(m_files.Path() + name, std::ios::binary) << bytes;
    }
    std::string File(const std::string& name) const { return m_files.Path() + name; }
    // Each line answers one file dialog.
    std::string Answers(const std::vector<std::string>& lines) const {
        // The file is complete when the function returns, because the stream closes then, so the
        // host can be started with the path at once. A second call in the same test would
        // overwrite it.
        const std::string path = m_files.Path() + "answers.txt";
        std::ofstream out(path);
        for (const std::string& line : lines) out << line << "\n";
        return path;
    }

    // Kept apart from the host's directory; its files go when the fixture does.
    TempHostDirectory m_files;
};

TEST_F(HandheldInstallTest, ThreeFilesGoInOrderAndThePortIsPutBack) {
    SetHotSyncPath(kManagerProgram);
    PtyPort port(m_instance.ConfigHome(), kPort);
    // One dialog can pick several files, parted by "|". The empty second line picks nothing and
    // ends the choosing.
    const std::string answers = Answers({File("a.prc") + "|" + File("b.PDB") + "|" + File("c.prc"), ""});
    // first.prc is never created: it is only what the first dialog proposes, and the answer
    // replaces it, so it must not turn up among the files sent.
    auto host = m_instance.Start({"4", "-i", File("first.prc")}, {"TAVOLIN_HEADLESS_ANSWERS=" + answers});
    HandheldClient& handheld = port.Handheld();
    ASSERT_EQ(handheld.Receive(), kReady) << host->Errors();
    handheld.Send({0x00, 0x00, 0x00});
    // No separator follows a file's bytes; the size in its header says where the next header
    // starts. After "FILE a.prc 3" come AAA and then directly "FILE b.PDB 2".
    EXPECT_TRUE(ReadText(handheld.Descriptor(),
                         "SYNCWELL OPEN\nFILE a.prc 3\nAAAFILE b.PDB 2\nBBFILE c.prc 4\nCCCCSYNCWELL CLOSE\n"))
        << host->Errors();
    EXPECT_TRUE(host->WaitForError("Dialog: Open: " + File("first.prc") + "\nDialog: Open: \n")) << host->Errors();
    // The library set 9600 bit/s; the host put its own settings back.
    EXPECT_TRUE(WaitUntil([&] {
        // Line settings belong to the terminal and not to one descriptor, so the test's own
        // descriptor shows what the host has set.
        termios settings{};
        return ::tcgetattr(port.SlaveDescriptor(), &settings) == 0 && ::cfgetospeed(&settings) == B57600;
    }));
    // The port is the host's again once the line has been quiet for a second.
    std::optional<Bytes> pong;
    // As with the connects above, each wait is longer than the second of quiet, so a ping that is
    // drained does not spoil the next try.
    for (int attempt = 0; attempt < 5 && !pong; ++attempt) {
        handheld.Send({LINK_PING, 1, 0, 'x'});
        pong = handheld.Receive(1500ms);
    }
    // The ping carried one data byte, the answer carries none.
    EXPECT_EQ(pong, (Bytes{LINK_PING, 0, 0}));
    EXPECT_EQ(FindWindowA(HOTSYNC_MANAGER_CLASS, nullptr), nullptr) << "the install took the wake-up";
    Stop(*host);
}

// Whether the host's descriptor on `device` is non-blocking, as its port reads rely on; none
// when the host holds no such descriptor.
std::optional<bool> HostDescriptorNonBlocking(pid_t host, const std::string& device) {
    const std::string fds = "/proc/" + std::to_string(host) + "/fd/";
    std::error_code error;
    // With an error code given, a directory that cannot be read yields an empty loop and so
    // nullopt, not an exception; likewise a descriptor closed meanwhile gives an empty link and is
    // passed over.
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        if (std::filesystem::read_symlink(entry.path(), error) != device) continue;
        std::ifstream info("/proc/" + std::to_string(host) + "/fdinfo/" + entry.path().filename().string());
        for (std::string key; info >> key;) {
            if (key != "flags:") continue;
            std::string octal;
            info >> octal;
            // Linux writes these flags in octal. Where O_NONBLOCK is 04000, 0104002 has the bit
            // and 0100002 does not. The first descriptor found on the device decides.
            return (std::stoul(octal, nullptr, 8) & O_NONBLOCK) != 0;
        }
    }
    return std::nullopt;
}

// A handheld slower than the host's writes: takes at most `chunk` bytes every few milliseconds
// until `count` have come or the deadline passes.
std::string ReadSlowly(int fd, size_t count, size_t chunk, std::chrono::milliseconds timeout) {
    std::string seen;
    std::vector<char> buffer(chunk);
    const auto deadline = Clock::now() + timeout;
    while (seen.size() < count && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        // Never asks for more than is still missing, so a packet the host sends after the last
        // expected byte stays on the line for Receive().
        const ssize_t n = ::read(fd, buffer.data(), std::min(chunk, count - seen.size()));
        // End of file or an error ends the reading early; the caller sees it by the shorter
        // result.
        if (n <= 0) break;
        seen.append(buffer.data(), size_t(n));
        // At 4096 bytes a turn, 400 KiB take at least 100 reads and thus half a second of pauses,
        // enough for the host's writes to run into a full line.
        std::this_thread::sleep_for(5ms);  // the handheld's pace, not a wait for the host
    }
    return seen;
}

// Bytes of every value, in an order that shows a piece lost or repeated.
std::string FileBytes(size_t size) {
    std::string bytes(size, '\0');
    // A fixed seed gives the same file on each run, and the arithmetic wraps at 32 bits by
    // definition. The top byte is used because the low byte of such a generator repeats every 256
    // steps, which would hide a lost block of that size. The first byte is 0xD3.
    uint32_t state = 12345;
    for (char& c : bytes) c = char((state = state * 1103515245u + 12345u) >> 24);
    return bytes;
}

TEST_F(HandheldInstallTest, ALargeFileReachesASlowHandheldWholeAndThePortIsItsOwnAgain) {
    constexpr size_t kSize = 400 * 1024;  // several times what the line holds
    const std::string bytes = FileBytes(kSize);
    std::ofstream(File("big.prc"), std::ios::binary) << bytes;
    PtyPort port(m_instance.ConfigHome(), kPort);
    auto host = m_instance.Start({"4"}, {"TAVOLIN_HEADLESS_ANSWERS=" + Answers({File("big.prc"), ""})});
    HandheldClient& handheld = port.Handheld();
    ASSERT_EQ(handheld.Receive(), kReady) << host->Errors();
    // Checked before the install, so that the same check afterwards proves a return to this state.
    ASSERT_EQ(HostDescriptorNonBlocking(host->Pid(), port.SlavePath()), true);
    handheld.Send({0x00, 0x00, 0x00});
    const std::string expected = "SYNCWELL OPEN\nFILE big.prc " + std::to_string(kSize) + "\n" + bytes + "SYNCWELL CLOSE\n";
    const std::string seen = ReadSlowly(handheld.Descriptor(), expected.size(), 4096, 60s);
    // The size is compared first, as a short result means a time-out or a broken line and not
    // altered bytes.
    ASSERT_EQ(seen.size(), expected.size()) << host->Errors();
    // Compared inside EXPECT_TRUE so that a failure does not print 400 KiB of binary data twice.
    EXPECT_TRUE(seen == expected) << "the file arrived changed";
    EXPECT_EQ(host->Errors().find("Syncwell:"), std::string::npos) << host->Errors();
    // Blocking was for the library; the port's own reads wait with their time-outs again.
    EXPECT_TRUE(WaitUntil([&] { return HostDescriptorNonBlocking(host->Pid(), port.SlavePath()) == true; }));
    std::optional<Bytes> pong;
    for (int attempt = 0; attempt < 5 && !pong; ++attempt) {
        handheld.Send({LINK_PING, 0, 0});
        pong = handheld.Receive(1500ms);
    }
    EXPECT_EQ(pong, (Bytes{LINK_PING, 0, 0})) << host->Errors();
    Stop(*host);
}

TEST_F(HandheldInstallTest, AHandheldThatGoesMidFileIsReportedNotTakenAsInstalled) {
    const std::string bytes = FileBytes(400 * 1024);
    std::ofstream(File("big.prc"), std::ios::binary) << bytes;
    PtyPort port(m_instance.ConfigHome(), kPort);
    auto host = m_instance.Start({"4"}, {"TAVOLIN_HEADLESS_ANSWERS=" + Answers({File("big.prc"), ""})});
    HandheldClient& handheld = port.Handheld();
    ASSERT_EQ(handheld.Receive(), kReady) << host->Errors();
    handheld.Send({0x00, 0x00, 0x00});
    ASSERT_TRUE(ReadText(handheld.Descriptor(), "FILE big.prc ")) << host->Errors();
    // Reads 16 of the 400 KiB, so the library is still in the middle of the file when the handheld
    // goes.
    ReadSlowly(handheld.Descriptor(), 16 * 1024, 4096, 10s);
    handheld.Close();
    EXPECT_TRUE(host->WaitForError("Syncwell: big.prc: ")) << host->Errors();
    EXPECT_NE(host->Errors().find(" bytes written: "), std::string::npos) << host->Errors();
    Stop(*host);
}

TEST_F(HandheldInstallTest, ALibraryThatCannotOpenLeavesTheWakeUpToTheManager) {
    SetHotSyncPath(kManagerProgram);
    PtyPort port(m_instance.ConfigHome(), kPort);
    // Makes the library's open fail, so the host has it at hand but cannot use it.
    auto host = m_instance.Start({"4"}, {"SYNCWELL_FAIL_OPEN=1"});
    HandheldClient& handheld = port.Handheld();
    ASSERT_EQ(handheld.Receive(), kReady) << host->Errors();
    handheld.Send({0x00, 0x00, 0x00});
    ASSERT_TRUE(HotSyncUntilAnswered(handheld)) << host->Errors();
    // No file dialog may have appeared: the library is tried before the user is asked to pick
    // files.
    EXPECT_EQ(host->Errors().find("Dialog: Open:"), std::string::npos);
    handheld.Send({'E', 'N', 'D', '\n'});
    ASSERT_TRUE(ReadText(handheld.Descriptor(), "HOTSYNC END\n")) << host->Errors();
    // From here on it is an ordinary loan: the port comes back after the session, and the host,
    // having closed the manager, starts it again at exit.
    EXPECT_EQ(handheld.ReceiveCommand(LINK_READY), kReady) << host->Errors();
    EXPECT_GT(StopRestartingManager(*host), 0) << host->Errors();
}

}  // namespace
