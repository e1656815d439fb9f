// A slide-show plugin for DeckPad's end-to-end test: a three-slide deck whose pictures are bands
// of known greys, the current slide moved by Next and Go To, and every packet it receives written
// to the debug output as "FakeDeckServe: <command> <payload>" in hex, for the test to read.
#include <cstdio>
#include <string>
#include <vector>

#include "plugin_api.h"
#include "show_commands.h"
#include "wand_commands.h"
#include "win_thread.h"

namespace {

// Slides are numbered from 1, so the valid numbers are 1 to 3, and 0 is refused along with 4.
constexpr int kSlides = 3;
constexpr int kWidth = 228, kHeight = 171;

// Low byte first, as the pad reads it: 257 is written as 1, 1.
void Put16(std::vector<BYTE>& out, unsigned v) { out.insert(out.end(), {BYTE(v), BYTE(v >> 8)}); }
void Put32(std::vector<BYTE>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
}

// Slide n, packed two bits a pixel: its top half grey index n (1 light, 2 dark, 3 black), its bottom half white.
std::vector<BYTE> Picture(unsigned n) {
    std::vector<BYTE> out;
    // The slide number comes before the bitmap header, so the header starts at offset 2 of the
    // payload.
    Put16(out, n);
    // A 40-byte BITMAPINFOHEADER follows field by field: size, width, height, planes, bit count
    // and compression. Their order and widths are the format, so nothing can be moved or left out.
    Put32(out, 40);
    Put32(out, kWidth);
    Put32(out, kHeight);
    Put16(out, 1);
    Put16(out, 4);
    Put32(out, SHOW_COMPRESSION_TWO_BIT);
    // The image size, the two resolutions and the two colour counts. A colour count of zero means
    // the full palette for the bit count, 16 entries here.
    for (int i = 0; i < 5; ++i) Put32(out, 0);
    // The twelve entries not listed are zero, which is black. They are still written, because a
    // 4-bit bitmap's pixels start after sixteen palette entries.
    const BYTE greys[16][3] = {{255, 255, 255}, {192, 192, 192}, {128, 128, 128}, {0, 0, 0}};
    // Red, green and blue are equal in each entry, so their order does not matter. The fourth byte
    // is the reserved one.
    for (const auto& grey : greys) out.insert(out.end(), {grey[0], grey[1], grey[2], 0});
    // The 4-bit row is 912 bits, rounded up to 29 double words or 116 bytes, and half of that is
    // 58. The pixels alone need 57, so the last byte is padding.
    const size_t stride = (4 * kWidth + 31) / 32 * 4 / 2;  // half the 4-bit row
    for (int row = 0; row < kHeight; ++row) {
        // Rows are stored bottom-up: the first half stored is the picture's bottom.
        const BYTE index = row < kHeight / 2 ? 0 : BYTE(n);
        // Repeats the index in the four pixels of a byte: 1 gives 0x55, 2 gives 0xAA and 3 gives
        // 0xFF.
        const BYTE packed = BYTE(index << 6 | index << 4 | index << 2 | index);
        out.insert(out.end(), stride, packed);
    }
    // The payload is 2 + 40 + 64 + 58 * 171 = 10024 bytes long.
    return out;
}

class CFakeDeckServe : public CWinThread {
public:
    const MessageMap* GetMessageMap() const override {
        // Built once, on the first call, and chained to the CWinThread map below so that the base
        // class's entries stay reachable.
        static const MessageMapEntry entries[] = {
            {PM_PACKET_FROM_USER, On(&CFakeDeckServe::OnPacket)},
            {PM_USER_JOINED, On(&CFakeDeckServe::OnJoined)},
        };
        static const MessageMap map{CWinThread::GetMessageMap(), entries};
        return &map;
    }

private:
    void Send(const UserRecord* user, BYTE command, const std::vector<BYTE>& payload) {
        PostToUser(user, PacketMake(command, payload.data(), uint32_t(payload.size())));
    }

    void SendCurrent(const UserRecord* user) {
        std::vector<BYTE> payload;
        Put16(payload, m_current);
        Send(user, SHOW_CURRENT, payload);
    }

    void OnJoined(WPARAM wParam, LPARAM) { Send(reinterpret_cast<const UserRecord*>(wParam), SHOW_PEN_COLOUR, {0}); }

    // lParam carries the packet, and this handler frees it after the switch. The payload pointer
    // points into that packet, so the cases break and do not return: an early return would leak
    // it.
    void OnPacket(WPARAM wParam, LPARAM lParam) {
        auto* user = reinterpret_cast<const UserRecord*>(wParam);
        BYTE* packet = reinterpret_cast<BYTE*>(lParam);
        const BYTE command = PacketCommand(packet);
        const BYTE* payload = PacketPayload(packet);
        const uint32_t length = PacketPayloadLength(packet);
        std::string line = "FakeDeckServe: ";
        // Two hex digits and the terminating zero fit, as a BYTE never needs more than two digits.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", command);
        line += hex;
        line += " ";
        for (uint32_t i = 0; i < length; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", payload[i]);
            line += hex;
        }
        // The whole line goes out in one call, so other debug output cannot land in the middle of
        // it. A payload of 2, 0 is written as "0200".
        OutputDebugStringA((line + "\n").c_str());

        switch (command) {
        case SHOW_GET_NAME:
            // One request is answered with two packets, the name and then the titles. Each title
            // ends with its own zero.
            Send(user, SHOW_NAME, {'T', 'e', 's', 't'});
            Send(user, SHOW_TITLES, {'O', 'n', 'e', 0, 'T', 'w', 'o', 0, 'T', 'h', 'r', 'e', 'e', 0});
            break;
        case SHOW_GET_CURRENT: SendCurrent(user); break;
        case SHOW_GET_SLIDES:
            // The length is tested first because byte 4 holds the flags for what is wanted. Byte 0
            // is the slide number, and a number outside 1 to 3 gets no answer.
            if (length >= 5 && payload[0] >= 1 && payload[0] <= kSlides) {
                const unsigned n = payload[0];
                // Text and notes travel in one packet, so asking for either brings both.
                if (payload[4] & (SHOW_WANT_TEXT | SHOW_WANT_NOTES)) {
                    std::vector<BYTE> text;
                    Put16(text, n);
                    const std::string words = "Slide " + std::to_string(n) + "\nline two";
                    text.insert(text.end(), words.begin(), words.end());
                    text.insert(text.end(), {0, 'n', 0});
                    Send(user, SHOW_TEXT, text);
                }
                if (payload[4] & SHOW_WANT_IMAGE) Send(user, SHOW_IMAGE, Picture(n));
            }
            break;
        case SHOW_GOTO:
            // A slide out of range leaves the current one alone. The answer is sent either way, so
            // the pad learns where the show really is.
            if (length >= 2 && payload[0] >= 1 && payload[0] <= kSlides) m_current = payload[0];
            SendCurrent(user);
            break;
        case WAND_KEY_DOWN:
            // Stops at the last slide; Next on slide 3 is answered with 3 again.
            if (m_current < kSlides) ++m_current;
            SendCurrent(user);
            break;
        default: break;
        }
        PacketFree(packet);
    }

    // One position for the whole plugin and not one for each user. Changes are answered only to
    // the user whose packet asked.
    unsigned m_current = 1;
};

}  // namespace

TAVOLIN_PLUGIN_EXPORT BOOL TavolinMain(HWND, PluginStartInfo* info) {
    return StartPluginThread(new CFakeDeckServe, info, FALSE, FALSE);
}
