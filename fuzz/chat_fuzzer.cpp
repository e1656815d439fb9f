// TavolinChat's packet handling, called on this thread through the plugin's own message map: the
// input is a script of joins, leaves and packets from users, as the host would hand them over.
// Every packet the plugin sends comes back through this thread's queue and is checked: it goes to
// a user who is there, and its name length byte and name agree with the sender's name.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin_users.h"
#include "tavolin_chat.h"

namespace {

class ChatUnderTest : public CTavolinChat {
public:
    void Deliver(UINT message, WPARAM wParam, LPARAM lParam = 0) {
        if (!DispatchThreadMessage(MSG{nullptr, message, wParam, lParam, 0})) std::abort();
    }
};

// Names as the host keeps them, the empty one and one longer than a length byte can say included.
const std::array<std::string, 4> kNames = {"Ann", "Bob", "", std::string(300, 'z')};

// The plugin's packets to users: each names a user who is there, its name length byte and name
// agreeing.
void CheckChatReply(const BYTE* packet) {
    const BYTE command = PacketCommand(packet);
    if (command < CHAT_USER_JOINED || command > CHAT_TO_ONE) std::abort();
    const uint32_t length = PacketPayloadLength(packet);
    const BYTE* payload = PacketPayload(packet);
    if (length < 1 || payload[0] > length - 1 || length >= PACKET_ESCAPE_LENGTH) std::abort();
    const std::string name(reinterpret_cast<const char*>(payload + 1), payload[0]);
    const bool known = std::any_of(kNames.begin(), kNames.end(), [&](const std::string& n) {
        return n.substr(0, CHAT_MAX_NAME) == name;
    });
    if (!known) std::abort();
}

// `length` bytes of the input, repeated when it has fewer, so short inputs still make long lines.
std::vector<BYTE> Payload(Script& script, size_t length) {
    std::vector<BYTE> out(length);
    const size_t have = std::min(length, script.size - script.at);
    for (size_t i = 0; have > 0 && i < length; ++i) out[i] = script.data[script.at + i % have];
    script.at += have;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Gives this thread its queue, which the plugin's posts need.
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Roster roster(kNames);
    ChatUnderTest chat;
    Script script{data, size};
    while (!script.Done()) {
        const BYTE step = script.Next();
        const size_t who = step & 3;
        UserRecord* user = &roster.users[who];
        switch ((step >> 2) & 3) {
        case 0:
        case 1: {
            const BYTE command = script.Next();
            const size_t length = script.Next() | size_t(script.Next()) << 8;
            const std::vector<BYTE> payload = Payload(script, length);
            // The host hands a plugin packets only from its own users.
            if (!roster.joined[who]) break;
            BYTE* packet = PacketMake(command, payload.data(), uint32_t(payload.size()));
            if (!packet) std::abort();
            chat.Deliver(PM_PACKET_FROM_USER, reinterpret_cast<WPARAM>(user), reinterpret_cast<LPARAM>(packet));
            break;
        }
        case 2:
            if (roster.joined[who]) break;
            roster.joined[who] = true;
            chat.Deliver(PM_USER_JOINED, reinterpret_cast<WPARAM>(user));
            break;
        case 3:
            if (!roster.joined[who]) break;
            chat.Deliver(PM_USER_LEFT, reinterpret_cast<WPARAM>(user));
            roster.joined[who] = false;
            break;
        }
        CheckReplies(roster, CheckChatReply);
    }
    for (size_t who = 0; who < roster.users.size(); ++who) {
        if (!roster.joined[who]) continue;
        chat.Deliver(PM_USER_LEFT, reinterpret_cast<WPARAM>(&roster.users[who]));
        roster.joined[who] = false;
        CheckReplies(roster, CheckChatReply);
    }
    return 0;
}
