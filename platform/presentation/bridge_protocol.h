// The office bridge's wire: frames of a 32-bit little-endian length and a body. A request's body
// is an operation byte and its arguments; a reply's is a status byte and the results, or the
// failure's message. Between replies, and while a request is out, the bridge may send show
// events of its own: status Event, u8 ShowChange::Kind, u64 presentation, i32 slide. Replies
// keep the order of the requests. Both sides check every length against what arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "presentation.h"

enum class BridgeOp : uint8_t {
    Ping = 1,            // nothing; answers nothing
    Connect,             // u8 may start the office → u8 attached
    Alive,               // → u8 alive
    ActivePresentation,  // string location followed last → u8 present, u64 identity, string location
    Name,                // u64 presentation → string
    SlideCount,          // u64 → i32
    CheckSlide,          // u64, i32 slide → nothing (fails for a slide the presentation lacks)
    EditorSlide,         // u64 → i32
    StartShow,           // u64, i32 first slide → nothing
    ShowRunning,         // u64 → u8
    Title,               // u64, i32 → u8 has title, string
    Shapes,              // u64, i32 → shapes
    NotesShapes,         // u64, i32 → shapes
    Render,              // u64, i32, i32 width, i32 height → i32 width, i32 height, pixels
    CurrentSlide,        // u64 → i32
    Next,                // u64 → nothing
    Previous,            // u64 → nothing
    GoTo,                // u64, i32 → nothing
    End,                 // u64 → nothing
    SetPenColour,        // u64, u32 0xRRGGBB → nothing
    OfficeWindows,       // nothing → u32 count, then each: u64 window, u8 OfficeWindowFlag bits, string title
    ActiveOfficeWindow,  // nothing → u8 present, then a window as OfficeWindows lists each
    RaiseWindow,         // u64 window → nothing (fails for a window that has gone)
};

// What the office tells of each of its top-level windows.
enum OfficeWindowFlag : uint8_t {
    kOfficeWindowActive = 1,        // it has the focus: no other program's window is in front
    kOfficeWindowShown = 2,
    kOfficeWindowPresentation = 4,  // a presentation document's window
};

enum class BridgeStatus : uint8_t { Ok = 0, Failed = 1, Event = 2 };

// Far more than a 4096-square picture; a longer frame is a broken peer.
inline constexpr uint32_t kMaxBridgeFrame = 80u << 20;
// Groups inside groups deeper than this are cut off rather than followed.
inline constexpr int kMaxShapeDepth = 32;

class BridgeWriter {
public:
    void U8(uint8_t value) { m_bytes.push_back(value); }
    void U32(uint32_t value);
    void I32(int32_t value) { U32(uint32_t(value)); }
    void U64(uint64_t value);
    void String(const std::string& value);
    void Bytes(const void* data, size_t size);
    void ShapeList(const std::vector<Shape>& shapes, int depth = 0);
    const std::vector<uint8_t>& Body() const { return m_bytes; }
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

// Every read raises PresentationError when the body is shorter than what it claims.
class BridgeReader {
public:
    BridgeReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    explicit BridgeReader(const std::vector<uint8_t>& body) : BridgeReader(body.data(), body.size()) {}
    uint8_t U8();
    uint32_t U32();
    int32_t I32() { return int32_t(U32()); }
    uint64_t U64();
    std::string String();
    const uint8_t* Bytes(size_t size);
    std::vector<Shape> ShapeList(int depth = 0);
    size_t Left() const { return m_size - m_offset; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

BridgeWriter ShowEventFrame(const ShowChange& change);
// Raises PresentationError for a body that is no show event.
ShowChange ReadShowEvent(BridgeReader& body);

// One whole frame onto a stream socket; false when the peer is gone. Never raises SIGPIPE.
bool SendBridgeFrame(int socket, const std::vector<uint8_t>& body);
// One whole frame, waiting at most `timeoutMs` (-1: without end) for all of it. None on end of
// stream, a broken frame or the time running out; `timedOut` tells the last apart.
std::optional<std::vector<uint8_t>> ReceiveBridgeFrame(int socket, int timeoutMs, bool* timedOut = nullptr);
