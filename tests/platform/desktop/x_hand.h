// A user's hand on an X display, through XTest: the pointer, the first button and the keys, and
// where a program's window is, for tests and benchmarks that drive a real program's window.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

class XHand {
public:
    using Point = std::pair<int, int>;

    explicit XHand(const std::string& display);
    ~XHand();
    XHand(const XHand&) = delete;
    XHand& operator=(const XHand&) = delete;

    bool Open() const { return m_display != nullptr; }
    // The top-left corner, on the screen, of a mapped top-level window with this title.
    std::optional<Point> WindowAt(const std::string& title);
    // Each call reaches the server before it returns.
    void MoveTo(Point where);
    void Button(bool down);
    // Presses and releases the key that types `keysym`, with Shift held around it if asked.
    void Key(unsigned long keysym, bool shifted = false);
    // Presses the first button at `from`, moves to `to` and lets go, as a hand selects text.
    void Drag(Point from, Point to);
    // The text selected on the display (the PRIMARY selection, what a middle click pastes);
    // none when nothing is selected or its owner does not answer by the deadline.
    std::optional<std::string> Selection(std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // Presses or releases the key that types `keysym`, `afterMs` after the server has carried out
    // this hand's previous event. Returns at once, so a program sees the keys come as typed.
    void KeyLater(unsigned long keysym, bool down, unsigned long afterMs);

private:
    struct _XDisplay* m_display;
};
