/*
 * Decodes a JPEG from memory with libjpeg into tightly packed RGB rows, and measures how far an
 * area strays from one colour. Decoding errors come back by longjmp to a single cleanup point and
 * end as an empty optional.
 */
#include "jpeg_picture.h"

#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include <jpeglib.h>

namespace {

// The manager must stay the first member: libjpeg hands back a pointer to it, which JumpBack casts
// to the whole struct.
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void JumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }
void Quiet(j_common_ptr) {}

bool Decode(std::span<const uint8_t> bytes, JpegPicture& out) {
    jpeg_decompress_struct info;
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpBack;
    error.manager.output_message = Quiet;
    // Libjpeg's default error handler ends the program; this one lands here instead.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) longjmp(error.jump, 1);
    // Must be set between reading the header and starting, so the output has three bytes per
    // pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.progressive = jpeg_has_multiple_scans(&info);
    out.rgb.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.rgb.data() + static_cast<size_t>(info.output_scanline) * static_cast<size_t>(out.width) * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

std::optional<JpegPicture> DecodeJpeg(std::span<const uint8_t> bytes) {
    JpegPicture picture;
    if (bytes.size() < 4 || !Decode(bytes, picture)) return std::nullopt;
    return picture;
}

// The right and bottom edges are exclusive, and the area must lie inside the picture. An empty
// area gives 0.
int JpegPicture::MostOff(int left, int top, int right, int bottom, uint32_t colour) const {
    int most = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            for (int c = 0; c < 3; ++c) {
                // For 0x102030 the shifts 16, 8 and 0 give 0x10, 0x20 and 0x30.
                const int want = int(colour >> (16 - 8 * c) & 0xFF);
                most = std::max(most, std::abs(int(rgb[(static_cast<size_t>(y) * width + x) * 3 + c]) - want));
            }
    return most;
}
