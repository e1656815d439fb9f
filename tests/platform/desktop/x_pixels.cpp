/*
 * Reads one pixel of the root window and repacks its channels, located by the image's colour
 * masks, as 0xRRGGBB.
 */
#include "x_pixels.h"

#include <X11/Xutil.h>

namespace {

// Scales a channel of `mask` in `pixel` to 8 bits.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
    // An empty mask has no lowest set bit, so the loop below would never end.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long top = mask >> shift;
    // For mask 0xF800 the shift is 11 and the top 31, so 16 becomes 16 * 255 / 31 = 131.
    return static_cast<uint32_t>(value * 255 / top);
}

}  // namespace

int64_t ReadScreenPixel(Display* display, int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    const uint32_t rgb = Channel(pixel, image->red_mask) << 16 | Channel(pixel, image->green_mask) << 8 |
                         Channel(pixel, image->blue_mask);
    XDestroyImage(image);
    return rgb;
}
