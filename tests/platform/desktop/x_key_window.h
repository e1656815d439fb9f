// A tiny X client for tests: a window of its own that holds the input focus and logs the keys
// pressed in it and the pointer buttons pressed and released over it, and the pointer as the
// server has it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class XKeyWindow {
public:
    struct Key {
        unsigned keycode;
        unsigned long keysym;  // as the window's program reads it, Shift and the map of the moment applied
        unsigned state;        // modifier mask at the press
    };

    explicit XKeyWindow(const std::string& display);
    ~XKeyWindow();
    XKeyWindow(const XKeyWindow&) = delete;
    XKeyWindow& operator=(const XKeyWindow&) = delete;

    // Mapped and holding the focus.
    bool Ready() const { return m_ready; }
    unsigned long Id() const { return m_window; }
    struct ButtonEvent {
        unsigned button;  // 1 left, 2 middle, 3 right
        bool pressed;
        bool operator==(const ButtonEvent&) const = default;
    };

    // The next key press in the window, read the moment it arrives; none by the deadline.
    // Button events before it are dropped, as are key presses before a button event.
    std::optional<Key> NextKeyPress(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The next button press or release over the window; none by the deadline.
    std::optional<ButtonEvent> NextButton(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Takes the focus back (after a test moved it, say).
    bool Focus();

    // Where the pointer is on the screen.
    std::pair<int, int> Pointer();
    // The window's top left corner and its size on the screen, and the screen's size.
    std::pair<int, int> Origin();
    std::pair<int, int> Size() const { return {200, 100}; }
    std::pair<int, int> ScreenSize();
    // Polls the pointer until it is at `where`; its last position when the deadline passes.
    std::pair<int, int> WaitForPointer(std::pair<int, int> where, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The modifier and button mask of the pointer.
    unsigned PointerMask();
    // The keysyms of a keycode as the server has them now.
    std::vector<unsigned long> KeysymsOf(unsigned keycode);
    // Whether some key types `keysym` at any level.
    bool OnKeymap(unsigned long keysym);

private:
    // The next event of `type` or `otherType` (the window's own), with MappingNotify served on the way.
    bool NextEvent(int type, int otherType, union _XEvent& event, std::chrono::milliseconds timeout);

    struct _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;
    bool m_ready = false;
};
