// The portal backend against a recording RemoteDesktop portal on a private bus: the requests that
// start the session, the call each input makes, moves to a point on the screens the session
// shows, a refusal, a missing portal, a portal that goes away, and the restore token where the
// portal offers one.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ansi_keysyms.h"
#include "child_process.h"
#include "host_directory.h"
#include "key_strokes.h"
#include "portal_input.h"
#include "recording_shell.h"
#include "scoped_env.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;

// QtDBus wants an application object; the backend's own thread serves its events.
class CoreApplication : public ::testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QCoreApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[5] = "test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new CoreApplication);

// A bus daemon of the test's own, with a configuration that lets anyone own any name.
class PrivateBus {
public:
    PrivateBus() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavolin-bus-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        m_dir = pattern;
        std::ofstream(m_dir + "/bus.conf") << "<busconfig><type>session</type><listen>unix:dir=" << m_dir
                                           << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                              "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                                              "</busconfig>";
        m_daemon = std::make_unique<ChildProcess>(
            TAVOLIN_DBUS_DAEMON, std::vector<std::string>{"--config-file=" + m_dir + "/bus.conf", "--nofork", "--print-address=2"},
            std::vector<std::string>{});
        EXPECT_TRUE(m_daemon->WaitForError("\n"));
        std::istringstream errors(m_daemon->Errors());
        std::getline(errors, m_address);
    }
    ~PrivateBus() {
        m_daemon.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    const std::string& Address() const { return m_address; }

private:
    std::string m_dir;
    std::string m_address;
    std::unique_ptr<ChildProcess> m_daemon;
};

class RecordingPortal {
public:
    RecordingPortal(const std::string& address, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {TAVOLIN_RECORDING_PORTAL, "--address", address});
        m_process = std::make_unique<ChildProcess>(TAVOLIN_DBUS_PYTHON, arguments, std::vector<std::string>{});
        EXPECT_TRUE(m_process->WaitForError("READY\n")) << address << ": " << m_process->Errors();
    }
    // "<method> <arguments as JSON>", in the order they came.
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        std::istringstream lines(m_process->Errors());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("CALL ", 0) == 0) calls.push_back(line.substr(5));
        return calls;
    }
    std::vector<std::string> Notifies() const {
        std::vector<std::string> notifies;
        for (const std::string& call : Calls())
            if (call.rfind("Notify", 0) == 0) notifies.push_back(call);
        return notifies;
    }
    // The first call of this method, or nothing.
    std::string CallOf(const std::string& method) const {
        for (const std::string& call : Calls())
            if (call.rfind(method + " ", 0) == 0) return call;
        return {};
    }
    void Signal(int signal) { m_process->Signal(signal); }

private:
    std::unique_ptr<ChildProcess> m_process;
};

// What the session tells and keeps, as the host's settings and message boxes would.
struct Outside {
    mutable std::mutex mutex;
    std::vector<std::string> told;
    std::string storedToken;
    std::vector<std::string> savedTokens;

    PortalSession::Options For(const std::string& address) {
        PortalSession::Options options;
        options.busAddress = address;
        options.callTimeout = 5s;
        options.loadRestoreToken = [this] {
            std::lock_guard lock(mutex);
            return storedToken;
        };
        options.saveRestoreToken = [this](const std::string& token) {
            std::lock_guard lock(mutex);
            savedTokens.push_back(token);
        };
        options.tell = [this](const std::string& text) {
            std::lock_guard lock(mutex);
            told.push_back(text);
        };
        return options;
    }
    std::vector<std::string> Told() const {
        std::lock_guard lock(mutex);
        return told;
    }
    std::vector<std::string> Saved() const {
        std::lock_guard lock(mutex);
        return savedTokens;
    }
};

// Moves the pointer by nothing until the portal sees a move: the session is then up.
bool BringUp(InputBackend& input, const RecordingPortal& portal) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        input.mouse_event(MOUSEEVENTF_MOVE, 0, 0, 0, 0);
        if (WaitUntil([&] { return !portal.Notifies().empty(); }, 50ms)) return true;
    }
    return false;
}

class PortalInputTest : public ::testing::Test {
protected:
    PrivateBus m_bus;
    Outside m_outside;
};

TEST_F(PortalInputTest, TheFirstInputStartsOneSessionForEveryBackend) {
    RecordingPortal portal(m_bus.Address(), {});
    auto session = std::make_shared<PortalSession>(m_outside.For(m_bus.Address()));
    PortalInput wand(session), deck(session);
    ASSERT_TRUE(BringUp(wand, portal)) << ::testing::PrintToString(portal.Calls());
    deck.mouse_event(MOUSEEVENTF_MOVE, 5, 6, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return portal.Notifies().back() == "NotifyPointerMotion [5.0, 6.0]"; }));

    std::vector<std::string> requests;
    for (const std::string& call : portal.Calls())
        if (call.rfind("Notify", 0) != 0) requests.push_back(call.substr(0, call.find(' ')));
    EXPECT_EQ(requests, (std::vector<std::string>{"Get", "CreateSession", "SelectDevices", "SelectSources", "Start"}));
    const std::string select = portal.Calls()[2];
    EXPECT_NE(select.find("\"types\": 3"), std::string::npos) << select;
    // A portal of version 1 cannot keep the answer: it is not asked to.
    EXPECT_EQ(select.find("persist_mode"), std::string::npos) << select;
    // The screens, on the same session, for moves to a point.
    const std::string sources = portal.CallOf("SelectSources");
    const std::string handle = select.substr(select.find('"'), select.find(',') - select.find('"'));
    EXPECT_EQ(sources.find(handle), sources.find('"')) << sources << " on " << handle;
    EXPECT_NE(sources.find("\"types\": 1"), std::string::npos) << sources;
    EXPECT_TRUE(m_outside.Told().empty());
}

TEST_F(PortalInputTest, EachInputIsItsNotifyCall) {
    struct Case {
        const char* name;
        void (*send)(InputBackend&);
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"move", [](InputBackend& in) { in.mouse_event(MOUSEEVENTF_MOVE, 3, -2, 0, 0); }, {"NotifyPointerMotion [3.0, -2.0]"}},
        {"left click",
         [](InputBackend& in) {
             in.mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
             in.mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
         },
         {"NotifyPointerButton [272, 1]", "NotifyPointerButton [272, 0]"}},
        {"right and middle in one call, move first",
         [](InputBackend& in) {
             in.mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_MIDDLEUP, -1, 1, 0, 0);
         },
         {"NotifyPointerMotion [-1.0, 1.0]", "NotifyPointerButton [273, 1]", "NotifyPointerButton [274, 0]"}},
        {"letter", [](InputBackend& in) { Type(in, 'a'); }, {"NotifyKeyboardKeysym [97, 1]", "NotifyKeyboardKeysym [97, 0]", "NotifyKeyboardKeysym [65505, 0]"}},
        {"capital, no Shift of our own", [](InputBackend& in) { Type(in, 'Q'); },
         {"NotifyKeyboardKeysym [81, 1]", "NotifyKeyboardKeysym [81, 0]", "NotifyKeyboardKeysym [65505, 0]"}},
        {"euro sign of the code page", [](InputBackend& in) { Type(in, '\x80'); },
         {"NotifyKeyboardKeysym [8364, 1]", "NotifyKeyboardKeysym [8364, 0]", "NotifyKeyboardKeysym [65505, 0]"}},
        {"an undefined byte types nothing",
         [](InputBackend& in) {
             Type(in, '\x81');
             Type(in, '1');
         },
         {"NotifyKeyboardKeysym [49, 1]", "NotifyKeyboardKeysym [49, 0]", "NotifyKeyboardKeysym [65505, 0]"}},
        {"Return from a line feed", [](InputBackend& in) { Type(in, '\n'); },
         {"NotifyKeyboardKeysym [65293, 1]", "NotifyKeyboardKeysym [65293, 0]"}},
        {"named keys",
         [](InputBackend& in) {
             Press(in, VK_F1 + 4);
             Press(in, VK_NEXT);
             Press(in, VK_CANCEL);
         },
         {"NotifyKeyboardKeysym [65474, 1]", "NotifyKeyboardKeysym [65474, 0]", "NotifyKeyboardKeysym [65366, 1]",
          "NotifyKeyboardKeysym [65366, 0]", "NotifyKeyboardKeysym [65387, 1]", "NotifyKeyboardKeysym [65387, 0]"}},
        {"Ctrl held around a letter",
         [](InputBackend& in) {
             in.keybd_event(VK_CONTROL, 0, 0, 0);
             Type(in, 'c');
             in.keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
         },
         {"NotifyKeyboardKeysym [65507, 1]", "NotifyKeyboardKeysym [99, 1]", "NotifyKeyboardKeysym [99, 0]",
          "NotifyKeyboardKeysym [65505, 0]", "NotifyKeyboardKeysym [65507, 0]"}},
        {"a Shift the user holds stays down between characters",
         [](InputBackend& in) {
             in.keybd_event(VK_SHIFT, 0, 0, 0);
             Type(in, 'a');
             Type(in, 'b');
             in.keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
         },
         {"NotifyKeyboardKeysym [65505, 1]", "NotifyKeyboardKeysym [97, 1]", "NotifyKeyboardKeysym [97, 0]",
          "NotifyKeyboardKeysym [98, 1]", "NotifyKeyboardKeysym [98, 0]", "NotifyKeyboardKeysym [65505, 0]"}},
        {"a scanned key goes up as the keysym it went down as",
         [](InputBackend& in) {
             in.VkKeyScanA('x');
             in.keybd_event(VK_LAST_SCANNED, 0, 0, 0);
             in.VkKeyScanA('y');
             in.keybd_event(VK_LAST_SCANNED, 0, KEYEVENTF_KEYUP, 0);
         },
         {"NotifyKeyboardKeysym [120, 1]", "NotifyKeyboardKeysym [120, 0]", "NotifyKeyboardKeysym [65505, 0]"}},
    };
    RecordingPortal portal(m_bus.Address(), {});
    auto session = std::make_shared<PortalSession>(m_outside.For(m_bus.Address()));
    PortalInput input(session);
    ASSERT_TRUE(BringUp(input, portal));
    size_t seen = portal.Notifies().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.send(input);
        ASSERT_TRUE(WaitUntil([&] { return portal.Notifies().size() >= seen + c.calls.size(); }));
        const std::vector<std::string> all = portal.Notifies();
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(seen), all.end()), c.calls);
        seen = all.size();
    }
}

// A move to a point, as the portal got it.
struct PointOnStream {
    uint32_t stream;
    double x, y;
};

std::vector<PointOnStream> AbsoluteMoves(const std::vector<std::string>& notifies) {
    std::vector<PointOnStream> moves;
    for (const std::string& call : notifies) {
        PointOnStream move{};
        if (std::sscanf(call.c_str(), "NotifyPointerMotionAbsolute [%u, %lf, %lf]", &move.stream, &move.x, &move.y) == 3)
            moves.push_back(move);
    }
    return moves;
}

TEST_F(PortalInputTest, MovesToAPointGoToTheStreamThePointIsOn) {
    struct Move {
        int32_t x, y;  // 0..65535 across the desktop
        PointOnStream on;
    };
    struct Case {
        const char* name;
        std::vector<std::string> portalArguments;
        std::vector<Move> moves;
    };
    const Case cases[] = {
        {"one screen: corners and centre",
         {"--stream", "1920x1080"},
         {{0, 0, {44, 0, 0}},
          {65535, 0, {44, 1919, 0}},
          {0, 65535, {44, 0, 1079}},
          {65535, 65535, {44, 1919, 1079}},
          {32768, 32768, {44, 959.51, 539.51}},
          {-5, 70000, {44, 0, 1079}}}},
        {"one screen that is not the first: in its own coordinates",
         {"--stream", "1920x1080@1280,0"},
         {{0, 0, {44, 0, 0}}, {65535, 65535, {44, 1919, 1079}}}},
        {"two screens side by side, the second taller",
         {"--stream", "1280x720@0,0", "--stream", "1920x1080@1280,0"},
         {{0, 0, {44, 0, 0}},
          {65535, 65535, {45, 1919, 1079}},
          {32768, 32768, {45, 319.52, 539.51}},
          // Below the first screen, where no screen is: the nearest point of the first.
          {0, 65535, {44, 0, 719}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPortal portal(m_bus.Address(), c.portalArguments);
        auto session = std::make_shared<PortalSession>(m_outside.For(m_bus.Address()));
        PortalInput input(session);
        ASSERT_TRUE(BringUp(input, portal));
        for (const Move& move : c.moves) input.mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, move.x, move.y, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return AbsoluteMoves(portal.Notifies()).size() >= c.moves.size(); }));
        const std::vector<PointOnStream> got = AbsoluteMoves(portal.Notifies());
        ASSERT_EQ(got.size(), c.moves.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << c.moves[i].x << "," << c.moves[i].y);
            EXPECT_EQ(got[i].stream, c.moves[i].on.stream);
            EXPECT_NEAR(got[i].x, c.moves[i].on.x, 0.01);
            EXPECT_NEAR(got[i].y, c.moves[i].on.y, 0.01);
        }
    }
}

TEST_F(PortalInputTest, WithoutAScreenMovesToAPointAreDroppedAndTheRestWorks) {
    const std::vector<std::string> oneSession{"Get", "CreateSession", "SelectDevices", "SelectSources", "Start"};
    struct Case {
        std::vector<std::string> portalArguments;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        // The portal has no SelectSources to record.
        {{"--no-screen-cast", "--stream", "1920x1080"}, {"Get", "CreateSession", "SelectDevices", "Start"}},
        {{"--sources-answer", "2", "--stream", "1920x1080"}, oneSession},
        {{"--sources-answer", "1", "--stream", "1920x1080"}, oneSession},
        // Sources taken, but no stream given.
        {{}, oneSession},
        // A session that shows the screens cannot start: a second one without them.
        {{"--screens-fail", "--stream", "1920x1080"},
         {"Get", "CreateSession", "SelectDevices", "SelectSources", "Start", "Close", "CreateSession", "SelectDevices", "Start"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string>& arguments = c.portalArguments;
        SCOPED_TRACE(::testing::PrintToString(arguments));
        RecordingDebugSink debug;
        Outside outside;
        RecordingPortal portal(m_bus.Address(), arguments);
        auto session = std::make_shared<PortalSession>(outside.For(m_bus.Address()));
        PortalInput input(session);
        ASSERT_TRUE(BringUp(input, portal)) << ::testing::PrintToString(portal.Calls());
        for (int i = 0; i < 3; ++i) input.mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 100, 100, 0, 0);
        // The calls after them tell when they have been handled.
        input.mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN, 1, 1, 0, 0);
        Type(input, 'a');
        ASSERT_TRUE(WaitUntil([&] { return portal.Notifies().back() == "NotifyKeyboardKeysym [65505, 0]"; }));
        EXPECT_TRUE(AbsoluteMoves(portal.Notifies()).empty());
        std::vector<std::string> requests;
        for (const std::string& call : portal.Calls())
            if (call.rfind("Notify", 0) != 0) requests.push_back(call.substr(0, call.find(' ')));
        EXPECT_EQ(requests, c.requests);
        const std::string text = debug.Text();
        const size_t said = text.find("Absolute pointer moves are dropped");
        EXPECT_NE(said, std::string::npos) << text;
        EXPECT_EQ(text.find("Absolute pointer moves are dropped", said + 1), std::string::npos) << text;
        EXPECT_TRUE(outside.Told().empty());
    }
}

TEST_F(PortalInputTest, ARefusalOrAMissingPortalIsToldOnceAndInputIsDropped) {
    struct Case {
        const char* name;
        std::vector<std::string> portalArguments;  // none: no portal on the bus
        bool portal;
        const char* told;
    };
    const Case cases[] = {
        {"user refuses", {"--answer", "1"}, true, "was not allowed"},
        {"portal fails", {"--answer", "2"}, true, "no RemoteDesktop portal"},
        {"no portal", {}, false, "no RemoteDesktop portal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outside outside;
        std::unique_ptr<RecordingPortal> portal;
        if (c.portal) portal = std::make_unique<RecordingPortal>(m_bus.Address(), c.portalArguments);
        auto session = std::make_shared<PortalSession>(outside.For(m_bus.Address()));
        PortalInput input(session);
        input.mouse_event(MOUSEEVENTF_MOVE, 1, 1, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return !outside.Told().empty(); }));
        for (int i = 0; i < 20; ++i) {
            input.mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN, 1, 1, 0, 0);
            Type(input, 'z');
        }
        // Handled or dropped: a new backend on the same session is told nothing more either.
        PortalInput later(session);
        later.mouse_event(MOUSEEVENTF_MOVE, 1, 1, 0, 0);
        session.reset();
        const std::vector<std::string> told = outside.Told();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(c.told), std::string::npos) << told[0];
        if (portal) EXPECT_TRUE(portal->Notifies().empty()) << ::testing::PrintToString(portal->Notifies());
    }
}

TEST_F(PortalInputTest, APortalThatGoesOrEndsTheSessionIsToldOnce) {
    for (int signal : {SIGKILL, SIGUSR1}) {
        SCOPED_TRACE(signal == SIGKILL ? "portal killed" : "session ended by the desktop");
        Outside outside;
        RecordingPortal portal(m_bus.Address(), {});
        auto session = std::make_shared<PortalSession>(outside.For(m_bus.Address()));
        PortalInput input(session);
        ASSERT_TRUE(BringUp(input, portal));
        portal.Signal(signal);
        // Input goes on meanwhile, and never waits for the portal.
        ASSERT_TRUE(WaitUntil([&] {
            input.mouse_event(MOUSEEVENTF_MOVE, 1, 0, 0, 0);
            Type(input, 'k');
            return !outside.Told().empty();
        }));
        const size_t seen = portal.Notifies().size();
        for (int i = 0; i < 20; ++i) input.mouse_event(MOUSEEVENTF_MOVE, 1, 0, 0, 0);
        session.reset();
        ASSERT_EQ(outside.Told().size(), 1u);
        EXPECT_NE(outside.Told()[0].find("ended its remote control session"), std::string::npos);
        if (signal == SIGUSR1) EXPECT_EQ(portal.Notifies().size(), seen);
    }
}

TEST_F(PortalInputTest, ThePortalsRestoreTokenIsKeptForTheNextSession) {
    struct Case {
        const char* name;
        std::string version;
        std::string stored;
        std::string offered;
        const char* selectHas;  // in SelectDevices' options, or null
        std::vector<std::string> saved;
    };
    const Case cases[] = {
        {"first session", "2", "", "token-1", "\"persist_mode\": 2", {"token-1"}},
        {"next session", "2", "token-1", "token-2", "\"restore_token\": \"token-1\"", {"token-2"}},
        {"old portal", "1", "token-1", "", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outside outside;
        outside.storedToken = c.stored;
        std::vector<std::string> arguments{"--version", c.version, "--stream", "800x600"};
        if (!c.offered.empty()) arguments.insert(arguments.end(), {"--offer-token", c.offered});
        RecordingPortal portal(m_bus.Address(), arguments);
        auto session = std::make_shared<PortalSession>(outside.For(m_bus.Address()));
        PortalInput input(session);
        ASSERT_TRUE(BringUp(input, portal));
        const std::string select = portal.Calls()[2];
        ASSERT_EQ(select.rfind("SelectDevices", 0), 0u) << select;
        if (c.selectHas) EXPECT_NE(select.find(c.selectHas), std::string::npos) << select;
        else EXPECT_EQ(select.find("restore_token"), std::string::npos) << select;
        EXPECT_EQ(outside.Saved(), c.saved);
        // The kept session shows its screen as well (the portal refuses a screen cast that
        // asks to be kept on its own).
        input.mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 65535, 65535, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return !AbsoluteMoves(portal.Notifies()).empty(); })) << portal.CallOf("SelectSources");
        EXPECT_EQ(AbsoluteMoves(portal.Notifies())[0].x, 799);
    }
}

TEST_F(PortalInputTest, TheHostsSessionKeepsTheTokenInTheSettingsAndTellsInAMessageBox) {
    TempHostDirectory settings;
    ScopedEnv env;
    env.Set("TAVOLIN_CONFIG_HOME", settings.Path().c_str());
    env.Set("DBUS_SESSION_BUS_ADDRESS", m_bus.Address().c_str());
    RecordingShell shell;
    const std::string file = settings.Path() + "tavolin/registry.reg";
    auto read = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    {
        RecordingPortal portal(m_bus.Address(), {"--version", "2", "--offer-token", "token-9"});
        PortalInput input(PortalSession::Shared());
        ASSERT_TRUE(BringUp(input, portal));
        EXPECT_NE(read().find("\"RemoteDesktopRestoreToken\"=\"token-9\""), std::string::npos) << read();
    }
    {
        // The next session hands the token back, and this user says no.
        RecordingPortal portal(m_bus.Address(), {"--version", "2", "--answer", "1"});
        PortalInput input(PortalSession::Shared());
        input.mouse_event(MOUSEEVENTF_MOVE, 1, 1, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return !shell.Boxes().empty(); }));
        EXPECT_NE(portal.Calls()[2].find("\"restore_token\": \"token-9\""), std::string::npos) << portal.Calls()[2];
        const auto boxes = shell.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "TavolinPC");
        EXPECT_NE(boxes[0].text.find("was not allowed"), std::string::npos) << boxes[0].text;
        EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONEXCLAMATION));
    }
}

}  // namespace
