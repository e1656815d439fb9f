// Reading and writing packets on a link: the escape byte, the extended length, HotSync headers,
// cut-short packets and packets too long to accept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_directory.h"
#include "test_link.h"

namespace {

// hotSyncs counts the HotSync headers reported by the link. These give no packet, so they are
// missing from packets.
struct ReadCase {
    const char* name;
    Bytes input;
    std::vector<Bytes> packets;  // whole packets read, in order
    int hotSyncs;
};

// The parentheses matter: with braces the two values would become a two-byte list.
Bytes Repeat(BYTE value, size_t count) { return Bytes(count, value); }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class PacketReadTest : public ::testing::TestWithParam<ReadCase> {};

// Feeds the whole input at once and reads until nothing is pending, so a case covers both what is
// returned and how the reader recovers after a header or packet it doesn't return.
TEST_P(PacketReadTest, ReadsWhatArrives) {
    const ReadCase& c = GetParam();
    UserRecord user{3, "None", 0};
    auto link = TestLink::Create(&user);
    link->Feed(c.input);
    std::vector<Bytes> read;
    // A failed read still consumes what arrived; keep reading until the input is used up.
    while (link->Pending() > 0) {
        DWORD userId = 0;
        // A null result covers HotSync headers as well as cut-short and oversized packets. On
        // success the caller owns the buffer, so the bytes are copied before PacketFree.
        if (BYTE* packet = link->ReadPacket(userId)) {
            EXPECT_EQ(userId, 3u);
            read.emplace_back(packet, packet + PacketTotalSize(packet));
            PacketFree(packet);
        }
    }
    EXPECT_EQ(read, c.packets);
    EXPECT_EQ(link->HotSyncSeen(), c.hotSyncs);
}

// A leading 0x08 is skipped and the packet starts after it. Command zero is a HotSync header only
// with length zero: 00 01 00 41 is an ordinary packet. A payload of 65535 bytes needs the extended
// form because its length equals the 0xFFFF escape. The over-cap length 01 00 00 01 is 0x01000001,
// or 16777217, one more than 16 MiB, and exactly that many bytes follow it before the last packet.
INSTANTIATE_TEST_SUITE_P(
    Packets, PacketReadTest,
    ::testing::Values(
        ReadCase{"Empty", {0x23, 0x00, 0x00}, {{0x23, 0x00, 0x00}}, 0},
        ReadCase{"EscapeByteDropped", {0x08, 0x20, 0x01, 0x00, 0x41}, {{0x20, 0x01, 0x00, 0x41}}, 0},
        ReadCase{"HotSyncZeros", {0x00, 0x00, 0x00}, {}, 1},
        ReadCase{"HotSyncMixed", {0xE0, 0x00, 0xE0}, {}, 1},
        ReadCase{"CommandZeroIsData", {0x00, 0x01, 0x00, 0x41}, {{0x00, 0x01, 0x00, 0x41}}, 0},
        ReadCase{"HotSyncThenPacket", {0x00, 0x00, 0x00, 0x24, 0x00, 0x00}, {{0x24, 0x00, 0x00}}, 1},
        ReadCase{"Extended65535", MakePacketBytes(40, Repeat(7, 65535)), {MakePacketBytes(40, Repeat(7, 65535))}, 0},
        ReadCase{"Extended70000", MakePacketBytes(40, Repeat(9, 70000)), {MakePacketBytes(40, Repeat(9, 70000))}, 0},
        ReadCase{"ShortHeader", {0x23, 0x05}, {}, 0},
        ReadCase{"ShortExtendedHeader", {0x23, 0xFF, 0xFF, 0x10, 0x00}, {}, 0},
        ReadCase{"ShortPayload", {0x23, 0x05, 0x00, 0x41, 0x42}, {}, 0},
        // A length beyond the cap ends the link: nothing after it is taken, not even a packet
        // past as many bytes as it announced.
        ReadCase{"OverCapEndsTheLink",
                 Concat({{0x30, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x01}, Repeat(0x55, (16u << 20) + 1),
                         {0x31, 0x01, 0x00, 0x5A}}),
                 {},
                 0},
        ReadCase{"TwoInARow", {0x21, 0x01, 0x00, 0x61, 0x22, 0x00, 0x00}, {{0x21, 0x01, 0x00, 0x61}, {0x22, 0x00, 0x00}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// 65534 is FE FF and the last length that fits the short form. 65535 would read as the escape, so
// it is written as FF FF followed by FF FF 00 00. 70000 is 0x11170 and ends in 70 11 01 00.
TEST(PacketWrite, ShortFormBelowTheEscapeAndExtendedFromIt) {
    struct Case {
        uint32_t length;
        Bytes header;
    };
    for (const Case& c : {Case{0, {0x28, 0x00, 0x00}}, Case{65534, {0x28, 0xFE, 0xFF}},
                          Case{65535, {0x28, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
                          Case{70000, {0x28, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}}}) {
        auto link = TestLink::Create();
        BYTE* packet = PacketAlloc(0x28, c.length);
        std::fill_n(PacketPayload(packet), c.length, BYTE(0xAB));
        link->WritePacket(packet, 0);
        // WritePacket leaves ownership with the caller. Reading the written bytes after this shows
        // that the link doesn't depend on the buffer any more.
        PacketFree(packet);
        Bytes written = link->Written();
        // Has to stop the test on a mismatch, because the next check takes a range of header size
        // from the start of the written bytes.
        ASSERT_EQ(written.size(), c.header.size() + c.length) << c.length;
        EXPECT_EQ(Bytes(written.begin(), written.begin() + c.header.size()), c.header) << c.length;
    }
}

// Opened in binary so that the \r\n of the log rows is compared as it was written. A file that
// can't be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PacketRead, CutShortAndOversizedPacketsWriteNoiseRows) {
    TempHostDirectory dir;
    UserRecord user{3, "None", 0};
    auto link = TestLink::Create(&user, nullptr, LogSettings{true, dir.Path()});
    ASSERT_TRUE(link->Open());
    // Announces four payload bytes and delivers two.
    link->Feed({0x23, 0x04, 0x00, 0x48, 0x69});
    DWORD userId;
    EXPECT_EQ(link->ReadPacket(userId), nullptr);
    // The length 00 00 00 02 is 0x02000000, 32 MiB and over the cap, so the packet is given up
    // after its header.
    link->Feed({0x30, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02});
    EXPECT_EQ(link->ReadPacket(userId), nullptr);
    const std::string log = ReadFile(dir.Path() + "Stream.txt");
    // The hex column is 24 characters wide, three for each of eight bytes: five bytes take 15 and
    // need 9 spaces, seven take 21 and need 3. In the text column, bytes that can't be printed
    // appear as dots.
    const std::string cutShort = "NOISE             23 04 00 48 69 " + std::string(9, ' ') + "#..Hi\r\n";
    const std::string overCap = "NOISE             30 FF FF 00 00 00 02 " + std::string(3, ' ') + "0......\r\n";
    EXPECT_NE(log.find(cutShort), std::string::npos) << log;
    EXPECT_NE(log.find(overCap), std::string::npos) << log;
}

}  // namespace
