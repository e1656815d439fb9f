// QR codes of pairing addresses (libqrencode), as modules and as text for a terminal.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct QrCode {
    int width = 0;  // modules per side, without the quiet zone
    std::vector<bool> dark;  // row by row
    bool Dark(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < width && dark[size_t(y) * size_t(width) + size_t(x)];
    }
};

std::optional<QrCode> MakeQrCode(const std::string& text);

// Two rows of modules per line in half blocks, with the quiet zone, as qrencode's UTF-8 form
// draws it: the light modules in the terminal's text colour, for a light-on-dark terminal.
std::string QrCodeText(const QrCode& code);
