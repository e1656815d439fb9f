/*
 * Compresses packed RGB rows to a JPEG through libjpeg. WriteJpeg checks the dimensions and hands
 * the pixels to Compress, which feeds them row by row into a buffer the library allocates. Only a
 * finished picture is copied to the caller's vector; a library error jumps out of the compression
 * and is returned as false.
 */
#include "jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

// The library's default error exit ends the process: a failure jumps back here instead.
struct ErrorJump {
    // Must stay the first member: JumpBack casts the library's pointer to it back to ErrorJump.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void JumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }
void Quiet(j_common_ptr) {}

// No C++ object lives across the jump: the library's buffer is plain malloc memory.
bool Compress(const uint8_t* rgb, int width, int height, int quality, unsigned char** data, unsigned long* size) {
    jpeg_compress_struct info;
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpBack;
    error.manager.output_message = Quiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, data, size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs the colour space set above, and would overwrite the quality and DCT choices if called
    // after them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);  // baseline tables, as every decoder takes
    info.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&info, TRUE);
    // Rows have no padding: a width of 5 gives 15 bytes.
    const size_t stride = static_cast<size_t>(width) * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool WriteJpeg(std::span<const uint8_t> rgb, int width, int height, int quality, std::vector<uint8_t>& out) {
    if (width < 1 || height < 1 || rgb.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 3) return false;
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const bool written = Compress(rgb.data(), width, height, quality, &data, &size);
    // Appended, because DrawJpeg has already reserved its header at the front.
    if (written) out.insert(out.end(), data, data + size);
    std::free(data);
    return written;
}
