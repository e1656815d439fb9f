// A COM port link against a real pseudo-terminal: packets reach the peer whole and in order
// however the line hands their bytes over, and what waits in the port is taken in one read, not
// one read a byte.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "handheld_client.h"
#include "host_directory.h"
#include "packet_bytes.h"
#include "serial_stream.h"

namespace {

using namespace std::chrono_literals;
constexpr unsigned kPort = 5;
const Bytes kReady{LINK_READY, 0, 0};

Bytes Payload(size_t length, BYTE seed) {
    Bytes payload(length);
    for (size_t i = 0; i < length; ++i) payload[i] = BYTE(i * 31 + seed);
    return payload;
}

// Short, empty, one on the short form's limit and extended ones, each with bytes of its own.
std::vector<Bytes> SomePackets() {
    std::vector<Bytes> packets;
    const size_t lengths[] = {5, 0, 1, 300, 0xFFFE, 0xFFFF, 70000, 2};
    for (size_t i = 0; i < std::size(lengths); ++i)
        packets.push_back(MakePacketBytes(BYTE(40 + i), Payload(lengths[i], BYTE(i))));
    return packets;
}

Bytes Joined(const std::vector<Bytes>& packets) {
    Bytes all;
    for (const Bytes& p : packets) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The read calls this process has made so far, every thread counted.
long ReadCalls() {
    std::ifstream in("/proc/self/io");
    std::string name;
    long value = -1;
    while (in >> name >> value)
        if (name == "syscr:") return value;
    return -1;
}

class SerialStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
        link = CSerialStream::Create(nullptr, nullptr, kPort, LogSettings{});
        link->SetPeer(peer);
        ASSERT_TRUE(link->Open());
        ASSERT_EQ(port.Handheld().Receive(), kReady);
    }
    void TearDown() override {
        link->Destroy();
        ::unsetenv("XDG_CONFIG_HOME");
    }

    TempHostDirectory m_config;
    PtyPort port{m_config.Path(), kPort};
    std::shared_ptr<TestLink> peer = TestLink::Create();
    std::shared_ptr<CSerialStream> link;
};

TEST_F(SerialStreamTest, PacketsReachThePeerWholeAndInOrderHoweverTheLineHandsThemOver) {
    const std::vector<Bytes> packets = SomePackets();
    const Bytes all = Joined(packets);
    // All at once, so that several packets wait in the port together; and in small pieces a
    // little apart, so that headers and payloads are split across reads.
    for (size_t piece : {all.size(), size_t(7), size_t(4093)}) {
        SCOPED_TRACE(testing::Message() << "pieces of " << piece << " bytes");
        peer->ClearWritten();
        for (size_t at = 0; at < all.size(); at += piece) {
            const size_t n = std::min(piece, all.size() - at);
            ASSERT_TRUE(port.Handheld().Send(Bytes(all.begin() + long(at), all.begin() + long(at + n))));
            if (piece < all.size() && at < 200) std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(peer->WaitForPackets(packets.size()));
        EXPECT_EQ(peer->WrittenPackets(), packets);
    }
}

TEST_F(SerialStreamTest, BytesWaitingInThePortAreTakenInOneReadNotOneEach) {
    const Bytes packet = MakePacketBytes(43, Payload(200000, 5));
    const long before = ReadCalls();
    ASSERT_GE(before, 0) << "no read count for this process";
    ASSERT_TRUE(port.Handheld().Send(packet));
    ASSERT_TRUE(peer->WaitForPackets(1));
    EXPECT_EQ(peer->WrittenPackets(), std::vector<Bytes>{packet});
    // The terminal hands bytes over a few kilobytes at a time; a read per byte would be 200 000.
    EXPECT_LT(ReadCalls() - before, long(packet.size() / 64));
}

}  // namespace
