/*
 * Copies a window's pixels into a QImage over a connection opened just for the grab. Xlib's error
 * handler is shared by the whole process, so it is replaced only meanwhile.
 */
#include "x_screen_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

QImage GrabX(const std::string& display, XWindowId window) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return {};
    // Errors (a window gone meanwhile) become a null image, not the end of the test.
    XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Window target = window ? window : DefaultRootWindow(x);
    QImage image;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, target, &attributes)) {
        if (XImage* pixels = XGetImage(x, target, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap)) {
            image = QImage(attributes.width, attributes.height, QImage::Format_RGB32);
            for (int y = 0; y < attributes.height; ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                // Pixels are taken as 0xRRGGBB without conversion; Format_RGB32 wants the top byte
                // set to 0xFF.
                for (int px = 0; px < attributes.width; ++px) line[px] = QRgb(XGetPixel(pixels, px, y)) | 0xFF000000u;
            }
            XDestroyImage(pixels);
        }
    }
    // Brings in outstanding errors while the quiet handler is still installed.
    XSync(x, False);
    XSetErrorHandler(old);
    XCloseDisplay(x);
    return image;
}
