// The install on a COM port link, against a real pseudo-terminal: the library writes on the
// port's own descriptor, which stays open for it while the main thread deletes the port, and
// what the handheld sent during an install is drained afterwards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "handheld_client.h"
#include "host_directory.h"
#include "packet.h"
#include "serial_stream.h"

namespace {

using namespace std::chrono_literals;
constexpr unsigned kPort = 4;
const Bytes kReady{LINK_READY, 0, 0};
const Bytes kWakeUp{0x00, 0x00, 0x00};

// Reads the handheld's end until `text` has come.
bool ReadText(int fd, const std::string& text, std::chrono::milliseconds timeout = 10s) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c;
        while (::read(fd, &c, 1) == 1) {
            seen += c;
            if (seen.size() >= text.size() && seen.compare(seen.size() - text.size(), text.size(), text) == 0)
                return true;
        }
    }
    return false;
}

// An install library that waits, on the link's thread, until the test lets it go on, then opens
// a file of its own and writes a record on the port's descriptor, as a library that keeps its
// own files open while it talks to the handheld would.
class WaitingInstall : public HandheldInstall {
public:
    explicit WaitingInstall(std::string otherFile) : m_otherFile(std::move(otherFile)) {}

    bool Install(int portDescriptor, HWND) override {
        if (++calls == 1) started.set_value();
        m_goOn.wait();
        const int other = ::open(m_otherFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string record = "INSTALLED\n";
        [[maybe_unused]] ssize_t written = ::write(portDescriptor, record.data(), record.size());
        if (other >= 0) ::close(other);
        return true;
    }

    std::atomic<int> calls{0};
    std::promise<void> started;
    std::promise<void> goOn;

private:
    const std::string m_otherFile;
    const std::shared_future<void> m_goOn = goOn.get_future().share();
};

class SerialInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
        link = CSerialStream::Create(nullptr, nullptr, kPort, LogSettings{}, &install);
        ASSERT_TRUE(link->Open());
        ASSERT_EQ(port.Handheld().Receive(), kReady);
    }
    void TearDown() override {
        link->Destroy();
        ::unsetenv("XDG_CONFIG_HOME");
    }
    std::string OtherFileBytes() const {
        std::ifstream in(m_config.Path() + "other.bin", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WaitForInstall() { ASSERT_EQ(install.started.get_future().wait_for(10s), std::future_status::ready); }

    TempHostDirectory m_config;
    PtyPort port{m_config.Path(), kPort};
    WaitingInstall install{m_config.Path() + "other.bin"};
    std::shared_ptr<CSerialStream> link;
};

TEST_F(SerialInstallTest, APortDeletedMidInstallKeepsItsDescriptorUntilTheInstallEnds) {
    HandheldClient& handheld = port.Handheld();
    handheld.Send(kWakeUp);
    WaitForInstall();
    // The main thread deletes the port while the library still works on it.
    link->Destroy();
    install.goOn.set_value();
    EXPECT_TRUE(ReadText(handheld.Descriptor(), "INSTALLED\n")) << "the record went elsewhere: " << OtherFileBytes();
    EXPECT_EQ(OtherFileBytes(), "");
    // Once the install has returned, the port is free for the next one to take.
    std::shared_ptr<SerialPort> reopened;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!reopened && std::chrono::steady_clock::now() < deadline) {
        reopened = SerialPort::Open("COM" + std::to_string(kPort));
        if (!reopened) std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(reopened, nullptr);
}

TEST_F(SerialInstallTest, WakeUpsSentDuringAnInstallAreDrainedAfterIt) {
    HandheldClient& handheld = port.Handheld();
    handheld.Send(kWakeUp);
    WaitForInstall();
    // The handheld keeps asking for a HotSync while the install runs.
    for (int i = 0; i < 4; ++i) handheld.Send(kWakeUp);
    install.goOn.set_value();
    ASSERT_TRUE(ReadText(handheld.Descriptor(), "INSTALLED\n"));
    // Once the line has been quiet for a second the link answers again; the leftover wake-ups
    // never start a second install.
    std::optional<Bytes> pong;
    for (int attempt = 0; attempt < 5 && !pong; ++attempt) {
        handheld.Send({LINK_PING, 1, 0, 'x'});
        pong = handheld.Receive(1500ms);
    }
    EXPECT_EQ(pong, (Bytes{LINK_PING, 0, 0}));
    EXPECT_EQ(install.calls, 1);
}

TEST_F(SerialInstallTest, ALineThatNeverGoesQuietIsReadAgainWithinTheDrainLimit) {
    HandheldClient& handheld = port.Handheld();
    handheld.Send(kWakeUp);
    WaitForInstall();
    install.goOn.set_value();
    ASSERT_TRUE(ReadText(handheld.Descriptor(), "INSTALLED\n"));
    // A ping every half second never lets the line be quiet for one; once the drain has given
    // up, the link takes them as packets again while they still come.
    const auto start = std::chrono::steady_clock::now();
    std::optional<Bytes> pong;
    while (!pong && std::chrono::steady_clock::now() - start < 10s) {
        handheld.Send({LINK_PING, 0, 0});
        pong = handheld.Receive(500ms);
    }
    EXPECT_EQ(pong, (Bytes{LINK_PING, 0, 0}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(CSerialStream::DRAIN_LIMIT_MS / 2))
        << "answered while the line was to be drained";
}

}  // namespace
