// The handheld's input panel: the on-screen keyboard along the bottom of the screen. A real
// on-screen keyboard's state cannot be read here, so the panel is a toggle the program (its
// command bar's panel button, `--sip up|down`) raises and lowers.
#pragma once

#include <QRect>
#include <functional>
#include <vector>

#include "runtime.h"

class QWidget;

// What a window hears when the panel moves: a setting change about the input panel.
#define WM_SETTINGCHANGE 0x001A
#define SPI_SETSIPINFO 224

class InputPanel {
public:
    static constexpr int kHeight = 80;

    explicit InputPanel(bool up = false) : m_up(up) {}
    InputPanel(const InputPanel&) = delete;
    InputPanel& operator=(const InputPanel&) = delete;

    bool IsUp() const { return m_up; }
    // Tells every listener when the state changes; nothing when it is already so.
    void SetUp(bool up);
    void Toggle() { SetUp(!m_up); }

    // The part of the window's client area the panel leaves uncovered, in screen coordinates:
    // all of it while the panel is down, all but the bottom kHeight pixels while it is up.
    QRect VisibleArea(const QWidget& window) const;

    // Called on the main thread after each change, with the new state.
    void AddListener(std::function<void(bool up)> listener);
    // Each change also posts WM_SETTINGCHANGE with SPI_SETSIPINFO to this window (null: none).
    void SetNotifyWindow(HWND window) { m_notify = window; }

private:
    bool m_up;
    HWND m_notify = nullptr;
    std::vector<std::function<void(bool)>> m_listeners;
};
