#include "qr_code.h"

#include <qrencode.h>

namespace {
constexpr int kQuietZone = 2;
}

std::optional<QrCode> MakeQrCode(const std::string& text) {
    QRcode* encoded = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!encoded) return std::nullopt;
    QrCode code;
    code.width = encoded->width;
    code.dark.resize(size_t(code.width) * size_t(code.width));
    for (size_t i = 0; i < code.dark.size(); ++i) code.dark[i] = encoded->data[i] & 1;
    QRcode_free(encoded);
    return code;
}

std::string QrCodeText(const QrCode& code) {
    std::string text;
    for (int y = -kQuietZone; y < code.width + kQuietZone; y += 2) {
        for (int x = -kQuietZone; x < code.width + kQuietZone; ++x) {
            const bool top = !code.Dark(x, y), bottom = y + 1 < code.width + kQuietZone && !code.Dark(x, y + 1);
            text += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        text += "\n";
    }
    return text;
}
