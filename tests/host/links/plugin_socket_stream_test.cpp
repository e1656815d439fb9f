// A network plugin's connection tells its users apart by one id byte each.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <vector>

#include "packet.h"
#include "plugin_socket_stream.h"
#include "user_entry.h"

namespace {

struct Frame {
    BYTE command;
    BYTE id;
    std::string payload;
};

class PluginConnection : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        link = CPluginSocketStream::Create(fds[0], nullptr, nullptr, LogSettings{});
        plugin = fds[1];
    }
    void TearDown() override {
        link->Destroy();
        ::close(plugin);
    }

    UserRecord* Join(DWORD userId) {
        auto& record = users[userId];
        record = MakeUserRecord(userId, "u" + std::to_string(userId));
        link->UserJoined(record.get(), nullptr);
        return record.get();
    }
    void Leave(DWORD userId) { link->UserLeft(users.at(userId).get()); }
    void SendFrom(DWORD userId, BYTE command) {
        BYTE packet[PACKET_HEADER_SIZE];
        WritePacketHeader(packet, command, 0);
        link->WritePacket(packet, userId);
    }

    // The next frame on the plugin's side; command 0 when nothing comes within a second.
    Frame Next() {
        BYTE head[4];
        if (!ReadExactly(head, sizeof head)) return {0, 0, {}};
        std::string payload(size_t(head[1] | head[2] << 8), '\0');
        if (!ReadExactly(reinterpret_cast<BYTE*>(payload.data()), payload.size())) return {0, 0, {}};
        return {head[0], head[3], payload};
    }

    std::shared_ptr<CPluginSocketStream> link;
    int plugin = -1;
    std::map<DWORD, std::shared_ptr<UserRecord>> users;

private:
    bool ReadExactly(BYTE* out, size_t count) {
        for (size_t done = 0; done < count;) {
            pollfd wait{plugin, POLLIN, 0};
            if (::poll(&wait, 1, 1000) != 1) return false;
            ssize_t n = ::read(plugin, out + done, count - done);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
};

TEST_F(PluginConnection, EveryUserGetsAnIdByteOfItsOwnAndKeepsItsLowByteWhenFree) {
    struct Case {
        DWORD userId;
        BYTE expected;
    };
    // 356 and 612 share 100's low byte, 256 and 511 have the special ones (all, nobody).
    const Case cases[] = {{100, 100}, {356, 1}, {256, 2}, {511, 3}, {101, 101}, {612, 4}};
    for (const Case& c : cases) {
        Join(c.userId);
        Frame joined = Next();
        EXPECT_EQ(joined.command, NP_USER_JOINED) << c.userId;
        EXPECT_EQ(joined.id, c.expected) << c.userId;
        EXPECT_EQ(joined.payload, "u" + std::to_string(c.userId));
    }
    // Packets go out under the same bytes.
    for (const Case& c : cases) {
        SendFrom(c.userId, 0x41);
        Frame packet = Next();
        EXPECT_EQ(packet.command, 0x41);
        EXPECT_EQ(packet.id, c.expected) << c.userId;
    }
    // A byte set free by a leave goes to the next user who needs one.
    Leave(356);
    Frame left = Next();
    EXPECT_EQ(left.command, NP_USER_LEFT);
    EXPECT_EQ(left.id, 1);
    Join(868);
    EXPECT_EQ(Next().id, 1);
}

TEST_F(PluginConnection, UsersBeyondTheLastFreeByteAreNeitherAnnouncedNorHeard) {
    for (DWORD id = 100; id < 100 + 254; ++id) {
        Join(id);
        ASSERT_EQ(Next().command, NP_USER_JOINED) << id;
    }
    Join(1000);
    SendFrom(1000, 0x41);  // would have gone out as a packet of "nobody" (255)
    SendFrom(999, 0x42);   // never joined at all
    SendFrom(100, 0x43);
    Frame next = Next();
    EXPECT_EQ(next.command, 0x43) << "nothing of the users without a byte reached the plugin";
    EXPECT_EQ(next.id, 100);
}

}  // namespace
