// DeskWand, the handheld's touch pad and keyboard for the PC: what its window does with the pen,
// the keys, the menus and the packet pump, apart from the widgets that show it. The window passes
// every event here on its own thread and shows what this asks of it through DeskWandView.
#pragma once

#include <cstdint>

#include "deskwand_settings.h"
#include "handheld_link.h"
#include "key_panel.h"

// What the window does for DeskWand.
class DeskWandView {
public:
    virtual ~DeskWandView() = default;
    virtual void ShowAbout() = 0;
    // Options, opened on `settings`: true once it ended with OK and wrote the new choices there.
    virtual bool RunOptions(DeskWandSettings* settings) = 0;
    virtual void OpenHelp(const char* topic) = 0;
    // A pop-up's choice ends the pressed look of its tool bar button.
    virtual void ReleaseToolButton(int id) = 0;
    // The plugin, colour or shape check changed.
    virtual void StateChanged() = 0;
};

class DeskWand {
public:
    // `clock`: where the link takes the time from; null for the system's.
    explicit DeskWand(DeskWandView* view, LinkClock* clock = nullptr);
    ~DeskWand();
    DeskWand(const DeskWand&) = delete;
    DeskWand& operator=(const DeskWand&) = delete;

    // Loads the settings and connects.
    void Start();
    // Releases what is held on the PC, closes the link and saves the settings.
    void Close();

    void PenDown(int x, int y);
    void PenMove(int x, int y);
    void PenUp();
    // Virtual-key codes (DeskWandKey).
    void KeyDown(int key);
    void KeyUp(int key);
    // A typed character, as a Unicode code point; one the PC's code page lacks only beeps.
    void Character(char32_t character);
    // A menu or tool bar command.
    void Command(int id);
    // The timer's tick: every packet waiting is read and handled, and the link reconnects.
    void Pump();

    const DeskWandSettings& Settings() const { return m_settings; }
    // Positions 0..7 checked in the colour and pen-shape pop-ups; -1 for none yet.
    int ColourCheck() const { return m_colourCheck; }
    int ShapeCheck() const { return m_shapeCheck; }
    bool ShiftHeld() const { return m_shiftHeld; }
    LinkContext& Link() { return m_link; }

private:
    void Connect();
    void Reconnect();
    void ReleaseHeld();

    DeskWandView* m_view;
    LinkContext m_link;
    DeskWandSettings m_settings;
    int16_t m_lastX = 0, m_lastY = 0;
    MotionAverager m_averageX{}, m_averageY{};
    bool m_enterHeld = false, m_escapeHeld = false, m_ctrlHeld = false;
    bool m_shiftHeld = false;
    int m_colourCheck = -1, m_shapeCheck = -1;
    bool m_started = false;
};
