// The web link in this process, on a LAN address: revoking a phone closes its sockets at once and
// keeps it out, while other phones stay; stopping closes every socket.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <future>
#include <vector>

#include "host_directory.h"
#include "scoped_env.h"
#include "wait.h"
#include "web_link.h"
#include "web_socket_client.h"

namespace {

// Runs the web link against real WebSocket clients while the test's thread plays the main loop.
// The link offers each phone to the sink as a factory; the sink builds and opens the stream and
// keeps it, so the test can count those connected. Blocking client calls run on other threads
// while Pump serves events here. The test then revokes one phone, stops the link, and reads the
// close code each client got.
const WebPeer kHost{"10.71.0.1", 4380};
// Spells out the scheme, address and port of kHost again, so the two must be changed together.
const std::string kOrigin = "https://10.71.0.1:4380";

// The main frame's part: takes each link and opens it.
class LinkSink : public ListenerSink {
public:
    void OnAcceptUser() override {}
    void OnAcceptPlugin() override {}
    // The factory may give null and a link may fail to open; neither is kept, so the size of links
    // counts opened ones.
    void OnAcceptUserLink(const UserLinkFactory& makeLink) override {
        auto link = makeLink(nullptr, std::make_shared<UserRecord>(), {});
        if (link && link->Open()) links.push_back(link);
    }
    ~LinkSink() override {
        for (auto& link : links) link->Destroy();
    }
    std::vector<std::shared_ptr<CStream>> links;
};

class WebLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.Set("XDG_CONFIG_HOME", m_config.Path().c_str());
        m_web.SetConfirmation(nullptr);
        ASSERT_TRUE(m_web.Start(nullptr, m_sink, kHost.port));
    }
    // Serves Qt's events and the link's window until `done`.
    template <class Done>
    bool Pump(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                MSG msg;
                while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    // WM_QUIT is dropped so that it cannot end the test's loop, and a message
                    // without a window has no procedure to go to.
                    if (msg.message != WM_QUIT && msg.hwnd) DispatchMessage(&msg);
                }
                return done();
            },
            timeout);
    }
    // A phone's socket opened on a thread of its own, as the loop here must go on meanwhile.
    std::unique_ptr<WebSocketClient> Open(const std::string& cookie) {
        auto opening = std::async(std::launch::async, [cookie] {
            return std::make_unique<WebSocketClient>(kHost, WebSocketClient::Upgrade{"/ws", kOrigin, cookie});
        });
        // A wait of zero seconds only asks whether the thread is done, so events go on being
        // served between the questions.
        Pump([&] { return opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return opening.get();
    }
    std::optional<int> CloseCode(WebSocketClient& phone, std::chrono::milliseconds timeout) {
        auto waiting = std::async(std::launch::async, [&] { return phone.WaitForClose(timeout); });
        // Twice the phone's own timeout, so its wait ends first: 300 ms there, 600 ms here.
        Pump([&] { return waiting.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeout * 2);
        return waiting.get();
    }
    std::string Cookie(const std::string& value) { return std::string(DEVICE_COOKIE_NAME) + "=" + value; }

    // Members are destroyed in reverse order, so m_web goes before the sink and the application it
    // works with. QCoreApplication needs m_argc and m_argv for as long as it lives.
    int m_argc = 1;
    char m_name[8] = "test";
    char* m_argv[1] = {m_name};
    QCoreApplication m_app{m_argc, m_argv};
    TempHostDirectory m_config;
    ScopedEnv m_env;
    LinkSink m_sink;
    CWebLink m_web{m_config.Path() + "tavolin", m_config.Path()};
};

TEST_F(WebLinkTest, ARevokedPhoneIsClosedAtOnceAndKeptOutWhileOthersStay) {
    const std::string ann = *m_web.Devices().Pair("Ann", 1), bob = *m_web.Devices().Pair("Bob", 2);
    // Two sockets share Ann's cookie, so one revocation has to close both.
    auto annPhone = Open(Cookie(ann)), annTablet = Open(Cookie(ann)), bobPhone = Open(Cookie(bob));
    ASSERT_TRUE(annPhone->Upgraded() && annTablet->Upgraded() && bobPhone->Upgraded());
    ASSERT_TRUE(Pump([&] { return m_sink.links.size() == 3; }));

    m_web.Revoke(CPairedDevices::HashCookie(ann));
    EXPECT_EQ(CloseCode(*annPhone, std::chrono::seconds(5)), 1008);
    EXPECT_EQ(CloseCode(*annTablet, std::chrono::seconds(5)), 1008);
    // Silence is what is expected here, so this wait runs its full time and is kept short.
    EXPECT_EQ(CloseCode(*bobPhone, std::chrono::milliseconds(300)), std::nullopt);
    auto again = Open(Cookie(ann));
    EXPECT_EQ(CloseCode(*again, std::chrono::seconds(5)), 1008);

    m_web.Stop();
    EXPECT_EQ(CloseCode(*bobPhone, std::chrono::seconds(5)), 1001);
}

}  // namespace
