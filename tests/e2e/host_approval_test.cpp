// The real headless host with peers from a second, non-loopback address of the test's own network:
// what an unknown handheld or network plugin gets before the user approves it from a terminal, what
// is kept, how long it may wait, and the listen address.
#include <gtest/gtest.h>

#include "handheld_client.h"
#include "host_instance.h"
#include "plugin_table.h"
#include "second_address.h"

namespace {

// Runs a real host process and plays its peers over TCP: loopback peers are served at once, while
// peers from the second address are held until a second run of the program with --approve lets
// them in. A test seeds settings, starts the host, connects peers, then waits for text on the
// host's standard error before its next step, because that text is the sign that the host has
// handled the packet. What was kept is checked in the settings text and by restarting the host on
// the same settings.
constexpr unsigned kHandheldPort = 4343;
constexpr unsigned kPluginPort = 4242;
// Silence can only be shown by waiting, so a check that expects none spends this whole time.
constexpr auto kQuiet = std::chrono::milliseconds(500);

std::string Question(const std::string& name) {
    return std::string("MessageBox: ") + HOST_MESSAGE_TITLE + ": Allow " + name + " at " + SECOND_ADDRESS +
           " to use TavolinPC?\n";
}

// The id byte goes in after the three header bytes and is not counted in the length: "Notes" gives
// command, 5, 0, userId, then the five letters. This offset fits the short header only.
Bytes PluginPacket(BYTE command, const std::string& payload, BYTE userId) {
    Bytes packet = MakePacketBytes(command, payload);
    packet.insert(packet.begin() + 3, userId);
    return packet;
}

class HostApprovalTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(AddSecondAddress()) << "no " << SECOND_ADDRESS << " in this network"; }

    // The host is null if a test never started one or has already stopped it. Otherwise it must
    // still be running here and end with status 0 on SIGTERM.
    void TearDown() override {
        if (!m_host) return;
        m_host->Signal(SIGTERM);
        EXPECT_EQ(m_host->WaitForExit(), 0) << m_host->Errors();
        if (HasFailure()) ADD_FAILURE() << "host said:\n" << m_host->Errors();
    }

    // Networking on, and no COM port tried at start.
    void Seed(std::vector<std::string> lines = {}) {
        lines.push_back(DwordLine("AllowNetworking", 1));
        lines.push_back(DwordLine("AutoCloseHotSync", 0));
        m_instance.SeedSettings(lines);
    }
    void StartHost() {
        m_host = m_instance.Start();
        ASSERT_TRUE(m_host->WaitForError("Dialog: TavolinPC\n")) << m_host->Errors();
    }
    void RestartHost() {
        // The old process must be gone before the new one starts, since both use the same ports
        // and settings.
        m_host->Signal(SIGTERM);
        ASSERT_EQ(m_host->WaitForExit(), 0) << m_host->Errors();
        StartHost();
    }
    // `tavolinpc --approve <argument>`, as typed in a terminal beside the running host.
    int Approve(const std::string& argument) {
        auto command = m_instance.Start({"--approve", argument});
        const int status = command->WaitForExit();
        // Copied out because the process record ends with this call.
        m_approveErrors = command->Errors();
        return status;
    }
    // Reads no answer, since a held peer gets none; the caller decides what should come back.
    HandheldClient Connect(const char* address, const std::string& plugin, const std::string& name) {
        HandheldClient client = HandheldClient::Tcp(kHandheldPort, address);
        EXPECT_TRUE(client.Connected()) << address;
        client.Send(ConnectPacket(plugin, name));
        return client;
    }
    // Accepted by Echo: the answer and Echo's greeting.
    void ExpectAttachedToEcho(HandheldClient& client) {
        EXPECT_EQ(client.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0}));
        // Taking the greeting off the stream lets the caller's next read be the answer to its own
        // packet.
        std::optional<Bytes> greeting = client.Receive();
        ASSERT_TRUE(greeting);
        EXPECT_EQ(greeting->at(0), 'J');
    }

    HostInstance m_instance;
    std::unique_ptr<ChildProcess> m_host;
    std::string m_approveErrors;
};

TEST_F(HostApprovalTest, AnUnknownHandheldIsHeldUntilApprovedFromATerminalAndStaysApproved) {
    Seed();
    StartHost();
    HandheldClient local = Connect("127.0.0.1", "Echo", "Bob");
    ExpectAttachedToEcho(local);

    HandheldClient ann = Connect(SECOND_ADDRESS, "Echo", "Ann");
    ASSERT_TRUE(m_host->WaitForError(Question("Ann"))) << m_host->Errors();
    EXPECT_TRUE(m_host->WaitForError("tavolinpc --approve Ann@" + std::string(SECOND_ADDRESS) + "\n"))
        << "how to answer, on the next line";
    // Sent while held. After approval the first echo must be "now", so this packet is dropped, not
    // saved up for the plugin.
    ann.Send(MakePacketBytes('E', "for Echo"));
    EXPECT_TRUE(ann.Silent(kQuiet)) << "no answer, no greeting, no echo while it waits";
    EXPECT_EQ(m_host->Errors().find("Bob at"), std::string::npos) << "loopback is not asked about";

    EXPECT_EQ(Approve("Ann@" + std::string(SECOND_ADDRESS)), 0) << m_approveErrors;
    ExpectAttachedToEcho(ann);
    ann.Send(MakePacketBytes('E', "now"));
    EXPECT_EQ(ann.Receive(), MakePacketBytes('E', "now"));
    EXPECT_NE(m_instance.Settings().find("[HKEY_CURRENT_USER\\Software\\Ostrel\\Tavolin\\TavolinPC\\ApprovedPeers]"),
              std::string::npos);
    EXPECT_NE(m_instance.Settings().find("\"Handheld Ann@" + std::string(SECOND_ADDRESS) + "\"=\"20"), std::string::npos)
        << m_instance.Settings();

    ann.Close();
    local.Close();
    RestartHost();
    // The new process knows Ann only from the saved settings, and its error text starts empty, so
    // finding no question there covers this run alone.
    HandheldClient again = Connect(SECOND_ADDRESS, "Echo", "Ann");
    ExpectAttachedToEcho(again);
    EXPECT_EQ(m_host->Errors().find("Allow Ann"), std::string::npos) << "approved always: no question";
    HandheldClient other = Connect(SECOND_ADDRESS, "Echo", "Cy");
    EXPECT_TRUE(m_host->WaitForError(Question("Cy"))) << "the approval is Ann's, not the address's";
}

TEST_F(HostApprovalTest, ANetworkPluginClaimingANameWaitsOutsideThePluginTable) {
    Seed();
    StartHost();
    HandheldClient plugin = HandheldClient::Tcp(kPluginPort, SECOND_ADDRESS);
    ASSERT_TRUE(plugin.Connected());
    plugin.Send(PluginPacket(NP_PLUGIN_NAME, "Notes", NP_NO_USER));
    ASSERT_TRUE(m_host->WaitForError(Question("Notes"))) << m_host->Errors();

    HandheldClient user = Connect("127.0.0.1", "Notes", "Bob");
    // The refusal leaves the connection open, and the same client asks again after the approval.
    EXPECT_EQ(user.Receive(), (Bytes{LINK_NO_PLUGIN, 0, 0})) << "nobody can join it yet";
    EXPECT_TRUE(plugin.Silent(kQuiet)) << "it hears of no user";

    EXPECT_EQ(Approve("Notes@" + std::string(SECOND_ADDRESS)), 0) << m_approveErrors;
    user.Send(ConnectPacket("Notes", "Bob"));
    EXPECT_EQ(user.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0}));
    // The true makes the read take in the id byte that packets on the plugin port carry after
    // their header.
    std::optional<Bytes> joined = plugin.Receive(std::chrono::seconds(10), true);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->at(0), NP_USER_JOINED);
    EXPECT_NE(m_instance.Settings().find("\"Plugin Notes@"), std::string::npos) << m_instance.Settings();

    // Approved as Notes, it cannot take the place of the PC's own chat plugin without a new yes.
    plugin.Send(PluginPacket(NP_PLUGIN_NAME, "TavolinChat", NP_NO_USER));
    // Dee may connect only after this question is out; earlier, the new name might not have been
    // read yet and her join would prove nothing.
    ASSERT_TRUE(m_host->WaitForError(Question("TavolinChat"))) << m_host->Errors();
    HandheldClient chat = Connect("127.0.0.1", "TavolinChat", "Dee");
    EXPECT_EQ(chat.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0})) << "the library plugin serves it";
    // Reads until the link has been quiet for 500 ms; no packet at all also passes.
    for (std::optional<Bytes> packet; (packet = plugin.Receive(kQuiet, true));)
        EXPECT_NE(packet->at(0), NP_USER_JOINED) << "Dee is not announced to the waiting plugin";
}

TEST_F(HostApprovalTest, TheWaitIsBoundedAndAnApprovalAfterItFindsNobody) {
    Seed({DwordLine("IdentifyTimeout", 300)});
    StartHost();
    HandheldClient ann = Connect(SECOND_ADDRESS, "Echo", "Ann");
    ASSERT_TRUE(m_host->WaitForError(Question("Ann"))) << m_host->Errors();
    // The close must come before the approval, so that the command finds nobody. The 10 seconds
    // are a ceiling, well above the 300 ms limit set here.
    EXPECT_TRUE(ann.WaitForClose(std::chrono::seconds(10)));
    EXPECT_EQ(Approve("Ann@" + std::string(SECOND_ADDRESS)), 1);
    EXPECT_NE(m_approveErrors.find("No network peer Ann@"), std::string::npos) << m_approveErrors;
    EXPECT_EQ(m_instance.Settings().find("Handheld Ann@"), std::string::npos);
}

TEST_F(HostApprovalTest, AListenAddressKeepsBothPortsToIt) {
    struct Case {
        const char* address;
        bool fromSecondAddress;
    };
    for (Case c : {Case{"127.0.0.1", false}, Case{"0.0.0.0", true}}) {
        SCOPED_TRACE(c.address);
        Seed({"\"ListenAddress\"=\"" + std::string(c.address) + "\""});
        StartHost();
        // Only the TCP connect is tested here, so no name is sent and no approval is needed.
        EXPECT_EQ(HandheldClient::Tcp(kHandheldPort, SECOND_ADDRESS).Connected(), c.fromSecondAddress);
        EXPECT_EQ(HandheldClient::Tcp(kPluginPort, SECOND_ADDRESS).Connected(), c.fromSecondAddress);
        HandheldClient local = Connect("127.0.0.1", "Echo", "Bob");
        ExpectAttachedToEcho(local);
        EXPECT_TRUE(HandheldClient::Tcp(kPluginPort, "127.0.0.1").Connected());
        local.Close();
        m_host->Signal(SIGTERM);
        ASSERT_EQ(m_host->WaitForExit(), 0) << m_host->Errors();
        // Clears the stopped host so that TearDown does not signal it again after the last case.
        m_host.reset();
    }
}

// No host is started. A well-formed peer gives status 1, but "Ann" without an address gives 2 even
// so: the argument's form is judged before the lack of a host is reported.
TEST_F(HostApprovalTest, TheApproveCommandNeedsARunningHostAndAPeerItCanName) {
    EXPECT_EQ(Approve("Ann@10.0.0.2"), 1);
    EXPECT_NE(m_approveErrors.find("not running"), std::string::npos) << m_approveErrors;
    EXPECT_EQ(Approve("Ann"), 2);
    EXPECT_NE(m_approveErrors.find("Usage: tavolinpc --approve <name>@<address>"), std::string::npos) << m_approveErrors;
}

}  // namespace
