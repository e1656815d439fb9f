// The web link of a real host, reached at a LAN address as a phone reaches it: off unless
// allowed, open only to a paired phone from the host's own pages, and each phone's WebSocket an
// ordinary user of the plugins, whose misbehaviour costs the others nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <fstream>

#include "chat_protocol.h"
#include "handheld_client.h"
#include "host_instance.h"
#include "paired_devices.h"
#include "scoped_env.h"
#include "wait.h"
#include "web_link.h"
#include "web_socket_client.h"

namespace {

// Drives a running host over HTTPS and WebSocket and judges it by status codes, close codes,
// echoed packets and what it writes to its error stream. StartHost has to come first in a test: it
// seeds the settings, pairs a phone, leaves that phone's cookie in m_cookie and only then starts
// the process. Phone opens a socket with a chosen origin and cookie, Attach adds joining a plugin,
// and ExpectEchoServed uses Attach for a fresh round trip that shows the host survived what came
// before. TearDown asks for an orderly exit with status 0, so a crash late in a test still fails
// it.
const WebPeer kHost{"10.71.0.1", 4380};
const std::string kOrigin = "https://10.71.0.1:4380";
constexpr unsigned kHandheldPort = 4343;
constexpr BYTE kEchoed = 0x50;

long VmHwmKiB(pid_t pid) {
    // VmHWM is the peak resident size and does not fall when memory is freed, so a test takes it
    // once while idle and compares the growth later. The six characters of "VmHWM:" are cut off;
    // stol skips the blanks and stops at the unit. The result is -1 when the process or the line
    // is not there.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// A chat packet that names a user (a join or a leave), or carries a line from one.
Bytes ChatPacket(BYTE command, const std::string& name, const std::string& line = "") {
    // The name goes behind one length byte, so it must stay below 256 bytes. "Pocket" with "hello"
    // gives a payload of 6, "Pocket", "hello", 12 bytes in all.
    return MakePacketBytes(command, std::string(1, char(name.size())) + name + line);
}

// Whether `expected` arrives, with others of its command before it.
template <class Peer>
bool Sees(Peer& peer, const Bytes& expected) {
    // Packets of the same command that do not match are taken and lost, so expectations on one
    // peer must be asked for in the order they arrive. The loop ends without a match once no
    // further packet comes.
    while (std::optional<Bytes> packet = peer.ReceiveCommand(expected[0])) {
        if (*packet == expected) return true;
    }
    return false;
}

// The "name=value" of a cookie that a reply sets, with its flags in `flags`.
std::string SetCookie(const std::string& headers, const std::string& name, std::string* flags = nullptr) {
    const std::string start = "Set-Cookie: " + name + "=";
    size_t at = headers.find(start);
    if (at == std::string::npos) return {};
    // 12 is the length of "Set-Cookie: ", so the line starts at the cookie's name and ends before
    // the line break. "Set-Cookie: a=b; Secure" gives "a=b" as the result and "; Secure" as the
    // flags.
    const std::string line = headers.substr(at + 12, headers.find("\r\n", at) - at - 12);
    // A cookie without flags has no semicolon, and substr would throw for npos; the size as upper
    // limit makes the flags empty instead.
    if (flags) *flags = line.substr(std::min(line.find(';'), line.size()));
    return line.substr(0, line.find(';'));
}

// The value of "key":"value" in a small JSON answer.
std::string JsonField(const std::string& body, const std::string& key) {
    // The quotes and the colon are part of the search, so only a text value written without blanks
    // is found. For {"state":"waiting"} the search string has nine characters, and the value runs
    // from there to the next quote. A missing key gives an empty string.
    const std::string start = "\"" + key + "\":\"";
    size_t at = body.find(start);
    if (at == std::string::npos) return {};
    at += start.size();
    return body.substr(at, body.find('"', at) - at);
}

// m_host stays null until StartHost has paired the phone. An ASSERT that fails before that leaves
// only StartHost, not the test, which is why TearDown checks the pointer.
class HostWebTest : public ::testing::Test {
protected:
    // A host with the web link on (or not), one phone paired with it beforehand.
    void StartHost(bool allowWeb, std::vector<std::string> more = {}) {
        more.push_back(DwordLine("AllowWeb", allowWeb ? 1 : 0));
        more.push_back(DwordLine("AllowNetworking", 1));
        more.push_back(DwordLine("AutoCloseHotSync", 0));
        m_instance.SeedSettings(more);
        {
            // The pairing is made in the test's own process, which must therefore look at the
            // instance's configuration directory, the one the host reads. It is done before the
            // host starts, so the host finds the phone already paired.
            ScopedEnv env;
            env.Set("XDG_CONFIG_HOME", m_instance.ConfigHome().c_str());
            std::optional<std::string> cookie = CPairedDevices(PAIRED_PHONES_KEY).Pair("Test Phone", std::time(nullptr));
            ASSERT_TRUE(cookie);
            // Kept as "name=value", the form that follows "Cookie: " in a request and that
            // SetCookie returns.
            m_cookie = std::string(DEVICE_COOKIE_NAME) + "=" + *cookie;
        }
        m_host = m_instance.Start();
        ASSERT_TRUE(m_host->WaitForError("Dialog: TavolinPC\n")) << m_host->Errors();
        // The main dialog also comes up when a port could not be taken. Without this check the
        // tests could go on to talk to another program that holds it.
        ASSERT_EQ(m_host->Errors().find("Can't"), std::string::npos) << m_host->Errors();
    }
    void TearDown() override {
        if (!m_host) return;
        m_host->Signal(SIGTERM);
        EXPECT_EQ(m_host->WaitForExit(), 0) << m_host->Errors();
    }

    std::unique_ptr<WebSocketClient> Phone(const std::string& origin, const std::string& cookie) {
        // Expects nothing of the outcome, so that refused connections can be tested too; the
        // caller asks Upgraded().
        return std::make_unique<WebSocketClient>(kHost, WebSocketClient::Upgrade{"/ws", origin, cookie});
    }
    // A paired phone's page, joined to `plugin` as `name`.
    std::unique_ptr<WebSocketClient> Attach(const std::string& plugin, const std::string& name) {
        // The checks are EXPECTs because a function that returns a value cannot use ASSERT.
        // Waiting for LINK_ACCEPTED also makes sure that the plugin has the user before the caller
        // sends anything.
        auto phone = Phone(kOrigin, m_cookie);
        EXPECT_TRUE(phone->Upgraded());
        EXPECT_TRUE(phone->SendBinary(ConnectPacket(plugin, name)));
        EXPECT_EQ(phone->ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0})) << m_host->Errors();
        return phone;
    }
    // Opens a new connection with the current m_cookie, so it tests accepting, pairing and the
    // plugin together. The name doubles as the payload, which ties the echo to this phone.
    void ExpectEchoServed(const std::string& name) {
        auto phone = Attach("Echo", name);
        ASSERT_TRUE(phone->SendBinary(MakePacketBytes(kEchoed, name)));
        EXPECT_EQ(phone->ReceiveCommand(kEchoed), MakePacketBytes(kEchoed, name)) << "the host stopped serving phones";
    }

    // What `tavolinpc --pair` prints for the address the test's phone uses: its path and query.
    std::string PairingPath() {
        auto command = m_instance.Command({"--pair"});
        EXPECT_EQ(command->WaitForExit(), 0) << command->Errors();
        const std::string out = command->Errors();
        // U+2588 is the full block character, from which a QR code is drawn in text.
        EXPECT_NE(out.find("\u2588"), std::string::npos) << "no QR code in " << out;
        const std::string start = "https://" + kHost.address + ":4380";
        size_t at = out.find(start + "/pair?t=");
        if (at == std::string::npos) {
            ADD_FAILURE() << out;
            // A path without a token lets the caller run on to a refusal, while the failure
            // recorded here shows the real cause.
            return "/pair";
        }
        at += start.size();
        return out.substr(at, out.find('\n', at) - at);
    }

    // Declared before m_host and so destroyed after it: the process object goes before the
    // instance it was started from.
    HostInstance m_instance;
    std::unique_ptr<ChildProcess> m_host;
    std::string m_cookie;
};

TEST_F(HostWebTest, NothingListensForPhonesUnlessAllowed) {
    StartHost(false);
    // Status 0 means no HTTP reply at all, unlike the 403 of a refusal. The cookie belongs to a
    // paired phone, so the setting alone is what keeps it out.
    EXPECT_EQ(HttpsGet(kHost, "/", {"Cookie: " + m_cookie}).status, 0);
    EXPECT_FALSE(Phone(kOrigin, m_cookie)->Upgraded());
}

TEST_F(HostWebTest, APairedPhoneIsAnOrdinaryUserBesideATcpHandheld) {
    StartHost(true);
    // Echo: short and extended packets come back whole, each as one message.
    auto phone = Attach("Echo", "Phone");
    ASSERT_TRUE(phone->ReceiveCommand('J'));
    // 70000 is more than the 65535 that a two-byte length can express, so this packet needs the
    // extended form. The list ends with an empty payload, the other extreme.
    const Bytes big = MakePacketBytes(kEchoed, Bytes(70000, 0xA5));
    for (const Bytes& packet : {MakePacketBytes(kEchoed, "hi"), big, MakePacketBytes(kEchoed, "")}) {
        ASSERT_TRUE(phone->SendBinary(packet));
        EXPECT_EQ(phone->ReceiveCommand(kEchoed), packet);
    }
    // The host answers link commands itself.
    ASSERT_TRUE(phone->SendBinary(MakePacketBytes(LINK_PING)));
    EXPECT_EQ(phone->ReceiveCommand(LINK_PING), (Bytes{LINK_PING, 0, 0}));

    // Chat: a TCP handheld sees the phone join, talk and leave.
    HandheldClient desk = HandheldClient::Tcp(kHandheldPort);
    ASSERT_TRUE(desk.Connected());
    desk.Send(ConnectPacket("TavolinChat", "Desk"));
    ASSERT_EQ(desk.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0}));
    auto chatter = Attach("TavolinChat", "Pocket");
    EXPECT_TRUE(Sees(desk, ChatPacket(CHAT_USER_JOINED, "Pocket")));
    // Desk joined before Pocket did, so this join is how a newcomer learns who is already there.
    EXPECT_TRUE(Sees(*chatter, ChatPacket(CHAT_USER_JOINED, "Desk")));
    ASSERT_TRUE(chatter->SendBinary(MakePacketBytes(CHAT_TO_ALL, "hello")));
    EXPECT_TRUE(Sees(desk, ChatPacket(CHAT_TO_ALL, "Pocket", "hello")));
    desk.Send(MakePacketBytes(CHAT_TO_ALL, "yo"));
    EXPECT_TRUE(Sees(*chatter, ChatPacket(CHAT_TO_ALL, "Desk", "yo")));
    chatter.reset();
    EXPECT_TRUE(Sees(desk, ChatPacket(CHAT_USER_LEFT, "Pocket")));
}

TEST_F(HostWebTest, OnlyAPairedPhoneOnTheHostsOwnPagesGetsIn) {
    StartHost(true);
    const std::string wrongCookie = std::string(DEVICE_COOKIE_NAME) + "=" + std::string(64, '0');
    // Each case departs from the accepted pair of kOrigin and m_cookie in one respect. The one
    // with "other" in front still holds the right name and value as its tail, so a mere text
    // search for the cookie would let it in.
    struct Case {
        const char* what;
        std::string origin, cookie;
    } cases[] = {
        {"no cookie", kOrigin, ""},
        {"a cookie no phone was given", kOrigin, wrongCookie},
        {"another cookie's name", kOrigin, "other" + m_cookie},
        {"no origin", "", m_cookie},
        {"another site's page", "https://example.test", m_cookie},
        {"a plain page at the same address", "http://10.71.0.1:4380", m_cookie},
        {"the same page at another port", "https://10.71.0.1:4381", m_cookie},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto phone = Phone(c.origin, c.cookie);
        // Refused after the upgrade: the host can read the cookie only then.
        if (phone->Upgraded()) {
            phone->SendBinary(ConnectPacket("Echo", "Intruder"));
            // 1008 is the WebSocket close code for a policy violation.
            EXPECT_EQ(phone->WaitForClose(), 1008);
        }
        EXPECT_FALSE(phone->ReceiveCommand(LINK_ACCEPTED, std::chrono::milliseconds(200)));
        // Only the cookie cases are tried on the page. The origin cases carry the paired phone's
        // cookie, and this request sends no Origin, so the page would rightly be served to them.
        if (c.origin == kOrigin) {
            HttpsReply page = HttpsGet(kHost, "/", {"Cookie: " + c.cookie});
            EXPECT_EQ(page.status, 403);
            EXPECT_NE(page.headers.find("Content-Type: text/plain"), std::string::npos) << page.headers;
            EXPECT_FALSE(page.body.empty());
        }
    }
    ExpectEchoServed("Owner");
}

TEST_F(HostWebTest, MalformedMessagesCloseOnlyTheirOwnPhone) {
    StartHost(true);
    // A binary message must hold exactly one whole packet. {kEchoed, 9, 0, 'a'} announces nine
    // bytes and brings one; in the next case the first packet ends after four bytes and three are
    // left over. Both close with 1007, text with 1003 and too large a message with 1009.
    struct Case {
        const char* what;
        WebSocketClient::Opcode opcode;
        Bytes message;
        int closeCode;
    } cases[] = {
        {"text", WebSocketClient::Text, {'h', 'i'}, 1003},
        {"less than a header", WebSocketClient::Binary, {kEchoed, 1}, 1007},
        {"a header announcing more", WebSocketClient::Binary, {kEchoed, 9, 0, 'a'}, 1007},
        {"two packets in one", WebSocketClient::Binary, {kEchoed, 1, 0, 'a', kEchoed, 0, 0}, 1007},
        {"the serial line's escape", WebSocketClient::Binary, {PACKET_ESCAPE_COMMAND, kEchoed, 0, 0}, 1007},
        {"more than a message may hold", WebSocketClient::Binary, MakePacketBytes(kEchoed, Bytes(2 << 20, 1)), 1009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new phone for each case, since the close that is expected ends its connection.
        auto phone = Attach("Echo", "Odd");
        // The host may close before it has taken all of a message too big for it.
        phone->SendFrame(c.opcode, c.message);
        EXPECT_EQ(phone->WaitForClose(), c.closeCode);
        ExpectEchoServed("Next");
    }
}

TEST_F(HostWebTest, FramesNoBrowserSendsCloseTheirPhoneAndFragmentsJoin) {
    StartHost(true);
    const Bytes packet = MakePacketBytes(kEchoed, "hi");
    // The first byte of a frame holds the final bit 0x80, three reserved bits and the opcode. 0x82
    // is a final binary frame, 0x83 uses an undefined opcode, 0xC2 adds the reserved bit 0x40, and
    // 0x80 continues a message that never began. The last case announces 2^63-1 bytes and sends
    // none, so the host must refuse it from the header alone.
    struct Case {
        const char* what;
        Bytes wire;
        int closeCode;
    } cases[] = {
        {"an unmasked frame", WebSocketClient::Frame(0x82, packet, false), 1002},
        {"an unknown opcode", WebSocketClient::Frame(0x83, packet), 1002},
        {"a reserved bit", WebSocketClient::Frame(0xC2, packet), 1002},
        {"a continuation of nothing", WebSocketClient::Frame(0x80, packet), 1002},
        {"a length past any bound", {0x82, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, 1009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto phone = Attach("Echo", "Odd");
        phone->SendRaw(c.wire);
        EXPECT_EQ(phone->WaitForClose(), c.closeCode);
    }
    // A packet in three fragments with a ping between them is one message, echoed whole.
    auto phone = Attach("Echo", "Fragments");
    const Bytes big = MakePacketBytes(kEchoed, Bytes(70000, 0x3C));
    // The first cut falls inside the packet's own header, so the packet cannot be judged before
    // the fragments are joined. The middle part has 65538 bytes, just enough to need the
    // eight-byte frame length.
    const Bytes first(big.begin(), big.begin() + 2), middle(big.begin() + 2, big.begin() + 65540),
        last(big.begin() + 65540, big.end());
    // 0x02 opens a binary message without ending it, 0x89 is a whole ping, 0x00 continues and 0x80
    // ends. Control frames may stand between fragments and must not disturb the joining.
    Bytes wire = WebSocketClient::Frame(0x02, first);
    for (const Bytes& frame : {WebSocketClient::Frame(0x89, {'p'}), WebSocketClient::Frame(0x00, middle),
                               WebSocketClient::Frame(0x80, last)})
        wire.insert(wire.end(), frame.begin(), frame.end());
    ASSERT_TRUE(phone->SendRaw(wire));
    EXPECT_EQ(phone->ReceiveCommand(kEchoed), big);
    // The phone's close is answered with its code.
    phone->SendFrame(WebSocketClient::Close, {0x0F, 0xA0});
    // A close code travels high byte first: 0x0F, 0xA0 is 15 * 256 + 160 = 4000.
    EXPECT_EQ(phone->WaitForClose(), 4000);
}

TEST_F(HostWebTest, OnlyAWholeUpgradeToTheSocketPathIsTakenFromThePages) {
    StartHost(true);
    const std::string cookie = "Cookie: " + m_cookie, origin = "Origin: " + kOrigin;
    // The request with another version has no cookie and still gets 400, not 403, so the form of
    // the handshake is judged before the pairing. "/wsx" gets 404 because the socket's path must
    // match as a whole.
    struct Case {
        const char* what;
        std::string path;
        std::vector<std::string> headers;
        int status;
    } cases[] = {
        {"a plain request for the socket's path", "/ws", {cookie, origin}, 400},
        {"an upgrade of another version", "/ws", {"Upgrade: websocket", "Connection: Upgrade",
                                                  "Sec-WebSocket-Version: 8", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="}, 400},
        {"a head too large", "/ws", {cookie, "X-Fill: " + std::string(17000, 'x')}, 431},
        {"a page whose name starts alike", "/wsx", {cookie, origin}, 404},
        {"a page", "/", {cookie}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpsReply reply = HttpsGet(kHost, c.path, c.headers);
        EXPECT_EQ(reply.status, c.status) << reply.headers;
        EXPECT_FALSE(reply.body.empty());
    }
    ExpectEchoServed("Owner");
}

TEST_F(HostWebTest, APhoneThatFloodsWithoutReadingIsBoundedWhileTheOthersAreServed) {
    // A small bound is passed soon and leaves little room in the memory check at the end.
    constexpr unsigned kQueueLimit = 1024 * 1024;
    StartHost(true, {DwordLine("SendQueueLimit", kQueueLimit)});
    const long idleHwm = VmHwmKiB(m_host->Pid());
    auto flood = Attach("Echo", "Flood");
    // Pings by the thousand, whose answers must not pile up, then echoes, which the link bounds.
    const Bytes ping = WebSocketClient::Frame(0x89, Bytes(125, 'p'));
    Bytes pings;
    for (int i = 0; i < 1000; ++i) pings.insert(pings.end(), ping.begin(), ping.end());
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(flood->SendRaw(pings)) << "the host stopped reading pings";
    const Bytes echo = WebSocketClient::Frame(0x82, MakePacketBytes(kEchoed, Bytes(60000, 'e')));
    bool closed = false;
    // A failed send only shows that the connection is gone, and data still in the kernel's buffers
    // can hide even that. The close code below is therefore what decides.
    for (int i = 0; i < 2000 && !closed; ++i) closed = !flood->SendRaw(echo);
    EXPECT_EQ(flood->WaitForClose(std::chrono::seconds(20)), 1008);
    ExpectEchoServed("Next");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The allowance is 3 * 1024 + 32 * 1024 = 35840 KiB: three times the bound and 32 MiB for
    // everything else. Builds with these sanitizers leave it out, since they hold back freed
    // memory and raise the peak.
    EXPECT_LT(VmHwmKiB(m_host->Pid()) - idleHwm, long(3 * kQueueLimit / 1024) + 32 * 1024);
#endif
}

TEST_F(HostWebTest, APhoneThatStopsReadingIsDroppedAtTheBoundWhileTheOthersAreServed) {
    constexpr unsigned kQueueLimit = 1024 * 1024;
    StartHost(true, {DwordLine("SendQueueLimit", kQueueLimit)});
    const long idleHwm = VmHwmKiB(m_host->Pid());
    auto stuck = Attach("TavolinChat", "Stuck");
    HandheldClient talker = HandheldClient::Tcp(kHandheldPort);
    talker.Send(ConnectPacket("TavolinChat", "Talker"));
    ASSERT_EQ(talker.ReceiveCommand(LINK_ACCEPTED), (Bytes{LINK_ACCEPTED, 0, 0}));

    const std::string line(60000, 'x');
    bool dropped = false;
    int sent = 0;
    for (; sent < 2000 && !dropped; ++sent) {
        ASSERT_TRUE(talker.Send(MakePacketBytes(CHAT_TO_ALL, line)));
        // Each line waits until the talker gets it back, so the talker never runs ahead of the
        // host, and a host that blocks on the stuck phone shows up as a missing packet. The leave
        // is looked for among what arrives on the way.
        for (;;) {
            std::optional<Bytes> packet = talker.Receive();
            ASSERT_TRUE(packet) << "the talker was not served after " << sent << " lines";
            if (*packet == ChatPacket(CHAT_USER_LEFT, "Stuck")) dropped = true;
            if ((*packet)[0] == CHAT_TO_ALL) break;
        }
    }
    EXPECT_TRUE(dropped) << "the phone that never read was still there after " << sent << " lines";
    // 1048576 / 60000 is 17, and 17 lines still fit within the bound, so a drop is due with the
    // 18th at the earliest. What the kernel buffers comes on top.
    EXPECT_GT(sent, int(kQueueLimit / line.size())) << "dropped before what waited for it could pass the bound";
    EXPECT_TRUE(stuck->WaitForClose(std::chrono::seconds(20)));
    ExpectEchoServed("Next");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(VmHwmKiB(m_host->Pid()) - idleHwm, long(3 * kQueueLimit / 1024) + 32 * 1024);
#endif
}

TEST_F(HostWebTest, APhonePairsWithTheOfferedAddressAndTheCodeApprovedOnThePc) {
    StartHost(true);
    const std::string path = PairingPath();
    // No device cookie is sent: the token in the path is what admits this request. The "Android"
    // in the User-Agent is what the prompt on the PC is later expected to name.
    HttpsReply page = HttpsGet(kHost, path, {"User-Agent: Mozilla/5.0 (Linux; Android 14) Chrome/156"});
    ASSERT_EQ(page.status, 200) << page.headers << page.body;
    EXPECT_NE(page.headers.find("Content-Type: text/html"), std::string::npos);
    EXPECT_NE(page.headers.find("Referrer-Policy: no-referrer"), std::string::npos);
    std::string flags;
    const std::string pairing = SetCookie(page.headers, "tavolin_pairing", &flags);
    ASSERT_FALSE(pairing.empty()) << page.headers;
    EXPECT_NE(flags.find("Secure; HttpOnly; SameSite=Strict"), std::string::npos) << flags;

    HttpsReply state = HttpsGet(kHost, "/pair/state", {"Cookie: " + pairing});
    EXPECT_EQ(JsonField(state.body, "state"), "waiting");
    const std::string code = JsonField(state.body, "code");
    ASSERT_EQ(code.size(), 4u) << state.body;
    EXPECT_TRUE(m_host->WaitForError("Pairing: Allow the Android phone at ")) << m_host->Errors();
    // The PC must show the same code as the phone, since comparing the two is how the user knows
    // which phone is being allowed.
    EXPECT_TRUE(m_host->WaitForError("The phone shows " + code)) << m_host->Errors();
    // The pairing page's own files load; the rest waits for the pairing.
    EXPECT_EQ(HttpsGet(kHost, "/pair.js", {"Cookie: " + pairing}).status, 200);
    // The same path answers 200 at the end of the test, once the device cookie is used: the
    // pairing cookie opens only what the pairing itself needs.
    EXPECT_EQ(HttpsGet(kHost, "/pair.html", {"Cookie: " + pairing}).status, 403);

    auto approve = m_instance.Command({"--approve", code});
    EXPECT_EQ(approve->WaitForExit(), 0) << approve->Errors();
    state = HttpsGet(kHost, "/pair/state", {"Cookie: " + pairing});
    EXPECT_EQ(JsonField(state.body, "state"), "approved") << state.body;
    // The approval reaches the phone with its next question for the state, and the device cookie
    // comes in the headers of that answer.
    const std::string device = SetCookie(state.headers, DEVICE_COOKIE_NAME, &flags);
    ASSERT_FALSE(device.empty()) << state.headers;
    EXPECT_NE(flags.find("Secure; HttpOnly; SameSite=Strict"), std::string::npos) << flags;
    // Only the value after the "=" is searched for, since the settings must not hold anything that
    // could be sent back as a cookie.
    EXPECT_EQ(m_instance.Settings().find(device.substr(device.find('=') + 1)), std::string::npos)
        << "the cookie itself was stored";
    // Told once.
    EXPECT_EQ(HttpsGet(kHost, "/pair/state", {"Cookie: " + pairing}).status, 403);

    // Attach reads m_cookie, so from here on the newly paired phone is tested instead of the one
    // from StartHost.
    m_cookie = device;
    ExpectEchoServed("Paired");
    EXPECT_EQ(HttpsGet(kHost, "/pair.html", {"Cookie: " + device}).status, 200);
}

TEST_F(HostWebTest, PairingTakesOnlyTheOfferedTokenOnceAndTurnsGuessersAway) {
    StartHost(true);
    const std::string path = PairingPath();
    std::string wrong = path;
    // Changing the last character keeps the token's length and makes sure it differs, whatever it
    // ended in.
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    EXPECT_EQ(HttpsGet(kHost, wrong).status, 403);
    EXPECT_EQ(HttpsGet(kHost, "/pair").status, 403);
    EXPECT_EQ(HttpsGet(kHost, path, {"Origin: https://example.test"}).status, 403);
    // The refusals above must not use up the offer: the right token still works after them, and
    // then only once.
    EXPECT_EQ(HttpsGet(kHost, path).status, 200);
    EXPECT_EQ(HttpsGet(kHost, path).status, 403) << "a token worked twice";
    EXPECT_EQ(HttpsGet(kHost, "/pair/state", {"Cookie: tavolin_pairing=" + std::string(32, 'a')}).status, 403);
    auto approve = m_instance.Command({"--approve", "0000"});
    approve->WaitForExit();
    auto approveAgain = m_instance.Command({"--approve", "9999"});
    // The page loaded above may have a code waiting, and by chance it could be one of these two,
    // but not both. A sum of 0 would mean that both were accepted.
    EXPECT_NE(approve->WaitForExit() + approveAgain->WaitForExit(), 0) << "a code no phone showed was taken";

    // Guessing stops even the right token for a while at the guesser's address, not at another
    // (the host's other address, which a connection to it comes from).
    const std::string fresh = PairingPath();
    for (int i = 0; i < 10; ++i) HttpsGet(kHost, wrong);
    EXPECT_EQ(HttpsGet(kHost, fresh).status, 429);
    EXPECT_EQ(HttpsGet({"10.71.0.2", kHost.port}, fresh).status, 200);
}

}  // namespace
