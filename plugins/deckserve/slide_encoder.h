// SlideEncoder: one user's slide picture in the size and colour depth the user asked for, drawn
// from a rendered slide onto a palette bitmap and packed as the handheld reads it (or, for the
// full-colour format, onto 24-bit pixels compressed as JPEG), together with the last prepared
// slide's number, text and notes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dib.h"
#include "draw_picture.h"
#include "palette_map.h"

// The slide rectangle the user zoomed into, in image pixels.
struct ZoomRequest {
    int x = 0, y = 0, width = 0, height = 0;
};

class SlideEncoder {
public:
    static constexpr int kDefaultWidth = 228;
    static constexpr int kDefaultHeight = 171;
    static constexpr int kMaxSide = 2048;
    static constexpr int kMaxJpegSide = 4096;
    static constexpr int kJpegQuality = 80;
    static constexpr int kMaxZoom = 8;
    static constexpr size_t kPalmHeaderSize = 16;

    SlideEncoder();
    virtual ~SlideEncoder();
    SlideEncoder(const SlideEncoder&) = delete;
    SlideEncoder& operator=(const SlideEncoder&) = delete;

    // SLIDE_FORMAT_JPEG selects JPEG; any other byte gives the depth code from its low four bits
    // and the Palm layout from bit 4, then the bitmap is built anew. Codes 4 to 15 have no picture
    // defined: false, and nothing changes. A size past kMaxSide, which only JPEG takes, goes back
    // to the default when another format is chosen.
    bool SetFormat(uint8_t slideFormat);
    // 1 to kMaxSide each way (kMaxJpegSide for JPEG); false, and the old size kept, for anything else.
    bool SetSize(int width, int height);

    // Before each preparation: no slide held, nothing filled, no text or notes.
    void Reset();
    void SetSlide(int number) { m_slideNumber = number; }
    void MarkFilled(uint32_t what) { m_filled |= what; }
    int SlideNumber() const { return m_slideNumber; }
    uint32_t Filled() const { return m_filled; }
    std::string& Text() { return m_text; }
    std::string& Notes() { return m_notes; }

    // Draws the rendered slide fitted into the image at its own aspect ratio, white bars where
    // the shapes differ, enlarged so that `zoom` fills the image when given, and packs it. False,
    // with no image held, when the picture is unusable: a failed drawing never leaves the
    // previous slide's picture behind.
    bool DrawSlide(const RgbPicture& picture, const std::optional<ZoomRequest>& zoom = std::nullopt);
    // The size to ask the renderer for: the whole image enlarged by the zoom, at most `maxSide`
    // pixels either way at the same shape. A renderer gives the slide's own shape inside it, which
    // DrawSlide then fits into the image.
    std::pair<int, int> RenderSize(const std::optional<ZoomRequest>& zoom, int maxSide = 4096) const;

    // Header then data, as the image travels; empty when no picture is held.
    std::span<const uint8_t> Image() const { return m_image; }
    void DropImage() { m_image.clear(); }
    std::vector<uint8_t> TakeImage() { return std::exchange(m_image, {}); }

    bool Jpeg() const { return m_jpeg; }
    // The format as SetFormat takes it back: SLIDE_FORMAT_JPEG, or the depth code and Palm bit.
    uint8_t FormatByte() const;
    int DepthCode() const { return m_depthCode; }
    bool PalmLayout() const { return m_palm; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // These four describe the palette formats' fixed layout; JPEG's length varies by picture.
    size_t HeaderSize() const { return m_header.size(); }
    std::span<const uint8_t> Header() const { return m_header; }
    // Bytes of one row of packed data (Palm layout) or of the bitmap (Windows layout).
    size_t OutputRowBytes() const { return m_rowBytes; }
    size_t BitmapSize() const;
    size_t DataSize() const;

    // The whole image rectangle that the zoom rectangle (left, top, right, bottom) stretches to:
    // no zoom for an empty rectangle, at most kMaxZoom times, keeping the asked centre.
    static PixelRect ZoomTarget(int width, int height, const std::optional<ZoomRequest>& zoom);

private:
    void Build();
    bool DrawJpeg(const RgbPicture& picture, const PixelRect& target);

    int m_slideNumber = -1;
    uint32_t m_filled = 0;
    std::string m_text;
    std::string m_notes;
    int m_depthCode = 2;
    bool m_palm = false;
    bool m_jpeg = false;
    int m_width = kDefaultWidth;
    int m_height = kDefaultHeight;
    std::optional<Dib> m_bitmap;
    const PaletteMap* m_map = nullptr;
    std::vector<uint8_t> m_header;
    size_t m_rowBytes = 0;
    std::vector<uint8_t> m_image;
    std::vector<uint8_t> m_canvas;  // JPEG's 24-bit pixels
};

// Bits per pixel the handheld gets for a depth code and layout.
int SlideBitsSent(int depthCode, bool palm);
// Row bytes of the Palm layout: whole 16-bit words.
constexpr size_t PalmRowBytes(int bitsSent, int width) {
    return (static_cast<size_t>(bitsSent) * static_cast<size_t>(width) + 15) / 16 * 2;
}
// The bitmap's pixels packed for the handheld into `out` (room for the data size); returns the
// bytes written. `bitmap` is the 4-bit (codes 0 to 2) or 8-bit (code 3) bitmap as drawn.
size_t PackSlideData(const Dib& bitmap, int depthCode, bool palm, uint8_t* out);
