// The real host on COM ports that are pseudo-terminals: greeting, ping, connect, flow control,
// HotSync headers, cut-short packets and the port's traffic log.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "chat_protocol.h"
#include "handheld_client.h"
#include "host_instance.h"
#include "stream_log.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;
// A packet is a command byte, then the payload length in two bytes, low byte first; these two
// carry no payload, so the length is 0, 0.
const Bytes kReady{LINK_READY, 0, 0};
const Bytes kAccepted{LINK_ACCEPTED, 0, 0};

// The line settings belong to the terminal and not to one descriptor, so the slave descriptor
// shows what the host set through its own.
bool CtsFlowControl(int fd) {
    termios settings{};
    ::tcgetattr(fd, &settings);
    return (settings.c_cflag & CRTSCTS) != 0;
}

// Binary mode keeps the log's \r\n for exact comparison. A file that does not exist yet reads as
// empty, so callers can poll before the host has created it.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Tests create their ports before calling StartOn, because the host opens them during start-up.
class HostSerialTest : public ::testing::Test {
protected:
    // A missing main dialog is recorded as a failure, yet the host is still returned and the test
    // goes on.
    std::unique_ptr<ChildProcess> StartOn(const std::vector<std::string>& arguments) {
        auto host = m_instance.Start(arguments);
        EXPECT_TRUE(host->WaitForError("Dialog: TavolinPC\n")) << host->Errors();
        return host;
    }

    void Stop(ChildProcess& host) {
        host.Signal(SIGTERM);
        EXPECT_EQ(host.WaitForExit(), 0) << host.Errors();
    }

    // The fixture outlives the locals of a test body, so the directories are still there while the
    // host and the ports are torn down.
    HostInstance m_instance;
};

TEST_F(HostSerialTest, ReadyFirstThenPingAndConnectWithFlowControl) {
    PtyPort port(m_instance.ConfigHome(), 3);
    auto host = StartOn({"3"});
    HandheldClient& handheld = port.Handheld();
    EXPECT_EQ(handheld.Receive(), kReady);
    EXPECT_TRUE(CtsFlowControl(port.SlaveDescriptor()));
    handheld.Send({LINK_PING, 1, 0, 'x'});
    // The answer has length 0: the 'x' sent with the ping does not come back.
    EXPECT_EQ(handheld.Receive(), (Bytes{LINK_PING, 0, 0}));
    // A flag of 0 after the name turns clear-to-send flow control off.
    handheld.Send(ConnectPacket("Echo", "Ann", 0));
    EXPECT_EQ(handheld.ReceiveCommand(LINK_ACCEPTED), kAccepted);
    // Taking this packet now keeps it from being mistaken for the echo awaited below.
    EXPECT_EQ(handheld.Receive()->at(0), 'J');
    EXPECT_FALSE(CtsFlowControl(port.SlaveDescriptor()));
    // HotSync wake-up bytes are taken by the host, never handed to the plugin. This is not the
    // HotSync Manager's port: the user is told, and the line is drained until it has been quiet
    // for a second, so the handheld sends until its packet gets through.
    handheld.Send({0x00, 0x00, 0x00});
    EXPECT_TRUE(host->WaitForError("HotSync is not enabled for this COM port.")) << host->Errors();
    std::optional<Bytes> echoed;
    for (int attempt = 0; attempt < 5 && !echoed; ++attempt) {
        // The wait must exceed the second of quiet that ends the draining. Resending sooner would
        // keep the line busy, and no packet would get through.
        handheld.Send({0x41, 1, 0, 'z'});
        echoed = handheld.Receive(1500ms);
    }
    EXPECT_EQ(echoed, (Bytes{0x41, 1, 0, 'z'}));
    EXPECT_TRUE(handheld.Silent(200ms));
    Stop(*host);
}

TEST_F(HostSerialTest, ChatBetweenTwoPorts) {
    PtyPort three(m_instance.ConfigHome(), 3), five(m_instance.ConfigHome(), 5);
    auto host = StartOn({"3", "5"});
    for (PtyPort* port : {&three, &five}) EXPECT_EQ(port->Handheld().Receive(), kReady);
    three.Handheld().Send(ConnectPacket("TavolinChat", "Ann"));
    EXPECT_EQ(three.Handheld().ReceiveCommand(LINK_ACCEPTED), kAccepted);
    // The length 4 counts the name's own length byte, 3, and its three letters.
    EXPECT_EQ(three.Handheld().Receive(), (Bytes{CHAT_USER_JOINED, 4, 0, 3, 'A', 'n', 'n'}));
    five.Handheld().Send(ConnectPacket("TavolinChat", "Bo"));
    EXPECT_EQ(five.Handheld().ReceiveCommand(LINK_ACCEPTED), kAccepted);
    EXPECT_EQ(three.Handheld().Receive(), (Bytes{CHAT_USER_JOINED, 3, 0, 2, 'B', 'o'}));
    // Length 6 is 1 + 3 for the addressee's name and 2 for the text. On delivery the sender's name
    // replaces it, so Bo's line has 1 + 2 + 2 = 5.
    five.Handheld().Send({CHAT_TO_ONE, 6, 0, 3, 'A', 'n', 'n', 'h', 'i'});
    const Bytes line{CHAT_TO_ONE, 5, 0, 2, 'B', 'o', 'h', 'i'};
    EXPECT_EQ(three.Handheld().Receive(), line);
    // Bo first hears of itself and of Ann, then its own private line comes back.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(five.Handheld().Receive()->at(0), CHAT_USER_JOINED);
    EXPECT_EQ(five.Handheld().Receive(), line);
    Stop(*host);
}

TEST_F(HostSerialTest, CommandLineLogsOnlyPortsAfterTheOptionAndRowsAreExact) {
    PtyPort three(m_instance.ConfigHome(), 3), four(m_instance.ConfigHome(), 4);
    auto host = StartOn({"3", "-l", "4"});
    EXPECT_EQ(three.Handheld().Receive(), kReady);
    EXPECT_EQ(four.Handheld().Receive(), kReady);
    // Cut short: the header promises five bytes, two come. A second later the port gives up.
    auto sent = std::chrono::steady_clock::now();
    four.Handheld().Send({0x23, 0x05, 0x00, 0x48, 0x69});
    const std::string log = m_instance.HostDir() + "SerialPort4.txt";
    // The temporary Bytes lives until the end of the full expression, long enough for NoiseRow to
    // read through the pointer.
    const std::string noise = StreamLog::NoiseRow(Bytes{0x23, 0x05, 0x00, 0x48, 0x69}.data(), 5);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(log).find(noise) != std::string::npos; }));
    // One read time-out after the last byte, not one for each read that finds the line silent.
    const auto noiseAfter = std::chrono::steady_clock::now() - sent;
    // The clock started before the send, so one time-out of a second fits between these bounds
    // with some slack, while two would exceed the upper one.
    EXPECT_GE(noiseAfter, 900ms);
    EXPECT_LT(noiseAfter, 1600ms);
    four.Handheld().Send({0x23, 0x02, 0x00, 0x48, 0x69});  // reaches no plugin, but is logged
    // The whole file is compared, so an extra, missing or reordered row fails. The flag is false
    // for the host's ready packet and true for the handheld's.
    const std::string expected = "Sender  Cmd (dec) Data (hex)              Data (ASCII)\r\n"
                                 "------  --------- ----------------------- ------------\r\n" +
                                 StreamLog::PacketRow(kReady.data(), false) + noise +
                                 StreamLog::PacketRow(Bytes{0x23, 0x02, 0x00, 0x48, 0x69}.data(), true);
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(log) == expected; })) << ReadFile(log);
    // Port 3 sent its ready packet too, but it stands before "-l" and so gets no log file.
    EXPECT_FALSE(std::ifstream(m_instance.HostDir() + "SerialPort3.txt").good());
    Stop(*host);
}

struct TokenCase {
    const char* name;
    std::vector<std::string> arguments;
    unsigned port;
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

// HostSerialTest already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PortTokenTest : public HostSerialTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(PortTokenTest, OpensThePortTheTokenNames) {
    PtyPort port(m_instance.ConfigHome(), GetParam().port);
    auto host = StartOn(GetParam().arguments);
    EXPECT_EQ(port.Handheld().Receive(), kReady);
    Stop(*host);
}

// A trailing "-i" has no path to take and leaves port 7 alone, "-i" before "/tmp" uses up that
// token only, and "-loud" does not swallow the 8.
INSTANTIATE_TEST_SUITE_P(Tokens, PortTokenTest,
                         ::testing::Values(TokenCase{"LettersAtTwo", {"abc@2"}, 2},
                                           TokenCase{"InstallPathLast", {"7", "-i"}, 7},
                                           TokenCase{"InstallPathTakesNextToken", {"-i", "/tmp", "6"}, 6},
                                           TokenCase{"LongOptionActsAsL", {"-loud", "8"}, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostSerialTest, StoredPortsReopenAndOneThatFailsIsForgotten) {
    PtyPort five(m_instance.ConfigHome(), 5), seven(m_instance.ConfigHome(), 7);
    // Port 6 is stored like its neighbours but cannot be opened; the failure must not keep port 7,
    // which comes after it, from opening.
    LinkMissingPort(m_instance.ConfigHome(), 6);
    m_instance.SeedSettings({DwordLine("PortUser5", 5), DwordLine("PortUser6", 6), DwordLine("PortUser7", 7)});
    auto host = StartOn({});
    EXPECT_TRUE(host->WaitForError("MessageBox: DeckKeeper: Couldn't open COM6\n"));
    EXPECT_EQ(five.Handheld().Receive(), kReady);
    EXPECT_EQ(seven.Handheld().Receive(), kReady);
    Stop(*host);
    // Read only after the host has exited, so this is what the next start would find.
    const std::string settings = m_instance.Settings();
    EXPECT_NE(settings.find("\"PortUser5\"=dword:00000005"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"PortUser7\"=dword:00000007"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("PortUser6"), std::string::npos) << settings;
    // Two ports did open, so one failure among them must not bring up the dialog for adding a
    // port.
    EXPECT_EQ(host->Errors().find("Dialog: Add Port..."), std::string::npos);
}

TEST_F(HostSerialTest, ClosingTellsEveryPluginOfItsUsersBeforeItQuits) {
    PtyPort three(m_instance.ConfigHome(), 3), four(m_instance.ConfigHome(), 4);
    auto host = StartOn({"3", "4"});
    for (PtyPort* port : {&three, &four}) {
        EXPECT_EQ(port->Handheld().Receive(), kReady);
        port->Handheld().Send(ConnectPacket("Echo", "U"));
        // Both users must be accepted before the stop, or the plugin would have nobody to report
        // as leaving.
        EXPECT_EQ(port->Handheld().ReceiveCommand(LINK_ACCEPTED), kAccepted);
    }
    Stop(*host);
    const std::string errors = host->Errors();
    size_t quit = errors.find("Echo: quit\n");
    // Without this check a missing quit line would give npos, the largest value, and both
    // comparisons below would pass. A missing "left" line gives npos as well and fails its
    // comparison.
    ASSERT_NE(quit, std::string::npos) << errors;
    EXPECT_LT(errors.find("Echo: left 3\n"), quit) << errors;
    EXPECT_LT(errors.find("Echo: left 4\n"), quit) << errors;
}

}  // namespace
