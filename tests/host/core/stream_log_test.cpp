// Log rows, byte for byte, and whole rows from two threads writing to one link.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "host_directory.h"
#include "stream_log.h"
#include "test_link.h"

namespace {

// One packet and the exact text it must give. `read` picks the sender column: true for a packet
// read from the user (USER), false for one written by a plugin (PLUGIN).
struct RowCase {
    const char* name;
    Bytes packet;
    bool read;
    std::string row;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class LogRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(LogRowTest, Layout) {
    EXPECT_EQ(StreamLog::PacketRow(GetParam().packet.data(), GetParam().read), GetParam().row);
}

const std::string kCrLf = "\r\n";
// The sender takes 11 characters, the right-aligned decimal command 3 and a gap 4, so the hex
// starts at column 18. Eight bytes at three characters each put the ASCII part at column 42.
const std::string kUser = "USER       ";
const std::string kPlugin = "PLUGIN     ";
// Continuation lines leave the sender and command blank, which are the same 18 characters.
const std::string kIndent(18, ' ');

// "Hi" has two payload bytes, 6 characters of hex, hence 18 spaces before the text. Bytes 00 and
// 7F print as dots, but 20 prints as itself. An empty payload gets neither padding nor text. In
// the extended form the four length bytes are dumped ahead of the payload, so a, b, c make seven
// bytes: 21 characters and 3 of padding.
INSTANTIATE_TEST_SUITE_P(
    Rows, LogRowTest,
    ::testing::Values(
        RowCase{"Hi", {35, 2, 0, 0x48, 0x69}, true, kUser + " 35    48 69 " + std::string(18, ' ') + "Hi" + kCrLf},
        RowCase{"Empty", {1, 0, 0}, false, kPlugin + "  1    " + kCrLf},
        RowCase{"EightBytesOneLine", {40, 8, 0, 'a', 'b', 'c', 'd', 0x00, 0x7F, 0x20, 'z'}, false,
                kPlugin + " 40    61 62 63 64 00 7F 20 7A abcd.. z" + kCrLf},
        RowCase{"NineBytesTwoLines", {200, 9, 0, '1', '2', '3', '4', '5', '6', '7', '8', '9'}, true,
                kUser + "200    31 32 33 34 35 36 37 38 12345678" + kCrLf + kIndent + "39 " +
                    std::string(21, ' ') + "9" + kCrLf},
        // The extended form may carry a length below 65535: the dump stops where the packet does.
        RowCase{"ExtendedFormShortPayload", {41, 0xFF, 0xFF, 3, 0, 0, 0, 'a', 'b', 'c'}, true,
                kUser + " 41    03 00 00 00 61 62 63    ....abc" + kCrLf}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogRows, ExtendedPacketDumpsTheLengthBytesFirst) {
    BYTE* packet = PacketAlloc(41, 70000);
    std::fill_n(PacketPayload(packet), 70000, BYTE('x'));
    std::string row = StreamLog::PacketRow(packet, true);
    PacketFree(packet);
    // The first line without its line end is 18 + 24 + 8 = 50 characters. 70000 is 0x00011170, so
    // the dump begins 70 11 01 00; 70 is the letter p and the other three print as dots.
    EXPECT_EQ(row.substr(0, 42 + 8), kUser + " 41    70 11 01 00 78 78 78 78 p...xxxx");
}

TEST(LogFile, HeaderThenWholeRowsFromTwoThreads) {
    TempHostDirectory dir;
    auto link = TestLink::Create(nullptr, nullptr, LogSettings{true, dir.Path()});
    ASSERT_TRUE(link->Open());
    // Twenty bytes dump as three lines of 8, 8 and 4, so a row written in pieces could be split by
    // the other thread and would show up below.
    const Bytes a = MakePacketBytes(0x41, Bytes(20, 'A'));
    const Bytes b = MakePacketBytes(0x42, Bytes(20, 'B'));
    auto writer = [&](const Bytes& packet) {
        for (int i = 0; i < 200; ++i) link->WritePacket(packet.data(), 0);
    };
    std::thread one(writer, a), two(writer, b);
    one.join();
    two.join();
    // Both writers have been joined, so no write can overlap the link's end.
    link->Destroy();

    std::ifstream in(dir.Path() + "Stream.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // WritePacket logs the plugin's side, hence false.
    const std::string rowA = StreamLog::PacketRow(a.data(), false);
    const std::string rowB = StreamLog::PacketRow(b.data(), false);
    std::string rest = text.str();
    const std::string head = "Sender  Cmd (dec) Data (hex)              Data (ASCII)\r\n"
                             "------  --------- ----------------------- ------------\r\n";
    ASSERT_EQ(rest.substr(0, head.size()), head);
    rest.erase(0, head.size());
    int rowsA = 0, rowsB = 0;
    // Takes one complete row off the front at a time. The two threads may alternate in any order,
    // but whatever is neither a whole A row nor a whole B row ends the test, and with it the loop.
    while (!rest.empty()) {
        if (rest.compare(0, rowA.size(), rowA) == 0) {
            ++rowsA;
            rest.erase(0, rowA.size());
        } else if (rest.compare(0, rowB.size(), rowB) == 0) {
            ++rowsB;
            rest.erase(0, rowB.size());
        } else {
            FAIL() << "broken row at: " << rest.substr(0, 80);
        }
    }
    EXPECT_EQ(rowsA, 200);
    EXPECT_EQ(rowsB, 200);
}

TEST(LogFile, SwitchOffWritesNoFile) {
    TempHostDirectory dir;
    auto link = TestLink::Create(nullptr, nullptr, LogSettings{false, dir.Path()});
    ASSERT_TRUE(link->Open());
    // The temporary lives until the end of the full statement, so its data outlasts the call.
    link->WritePacket(Bytes{0x41, 0, 0}.data(), 0);
    EXPECT_FALSE(std::ifstream(dir.Path() + "Stream.txt").good());
}

}  // namespace
