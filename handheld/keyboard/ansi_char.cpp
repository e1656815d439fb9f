#include "ansi_char.h"

#include "key_panel.h"
#include "message_beep.h"

namespace {

// The code points of 0x80 to 0x9F; 0 where the code page defines no character.
constexpr char32_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

int UnicodeToAnsi(char32_t codePoint) {
    // ASCII and Latin-1 keep their codes; the C1 controls are where the code page put its extras.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return int(codePoint);
    if (codePoint < 0xA0) return -1;
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == codePoint) return 0x80 + i;
    }
    return -1;
}

BOOL SendTypedChar(LinkContext* link, char32_t codePoint) {
    const int ansi = UnicodeToAnsi(codePoint);
    if (ansi < 0) {
        MessageBeep(MB_OK);
        return FALSE;
    }
    return SendChar(link, ansi);
}
