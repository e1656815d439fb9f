// Writes what an X server's screen shows as a PNG file: x_screenshot <display> <file.png>.
#include <cstdio>

#include "x_screen_grab.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <display> <file.png>\n", argv[0]);
        return 2;
    }
    QImage screen = GrabX(argv[1]);
    if (screen.isNull() || !screen.save(argv[2], "PNG")) {
        std::fprintf(stderr, "%s: cannot read %s or write %s\n", argv[0], argv[1], argv[2]);
        return 1;
    }
    return 0;
}
