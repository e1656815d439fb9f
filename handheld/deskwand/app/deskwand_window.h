// DeskWand's main window: the command bar on top, and below it the touch pad, which is the whole
// rest of the window; the key buttons stand above the input panel while it is up.
#pragma once

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "desk_wand.h"
#include "deskwand_ids.h"
#include "handheld_frame.h"
#include "input_panel.h"
#include "key_buttons.h"
#include "key_repeat_gate.h"

class CommandBar;
class QAction;
class QMenu;

class DeskWandWindow : public QWidget, public DeskWandView {
public:
    // `sipUp`: whether the input panel starts raised; `clock`: the link's, null for the system's.
    explicit DeskWandWindow(bool sipUp, LinkClock* clock = nullptr);
    ~DeskWandWindow() override;

    // Loads the settings, connects and starts the packet pump.
    void Start();
    // Lets go of what the PC holds, closes the link and saves the settings; once.
    void Finish();
    // A command from the menus, the tool bar, the key buttons' owner or another instance.
    void Command(int id);

    InputPanel& Panel() { return m_panel; }
    CommandBar& Bar() { return *m_bar; }
    QWidget& Pad() { return *m_pad; }
    DeskWand& Wand() { return m_wand; }
    KeyButtons& Keys() { return m_keyButtons; }
    QMenu* ColourMenu() const { return m_colourMenu; }
    QMenu* ShapeMenu() const { return m_shapeMenu; }

    // DeskWandView
    void ShowAbout() override;
    bool RunOptions(DeskWandSettings* settings) override;
    void OpenHelp(const char* topic) override;
    void ReleaseToolButton(int id) override;
    void StateChanged() override;

    // The pad's pen, in the window's coordinates.
    void Pen(QEvent::Type type, QPoint where);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildCommandBar();
    void OnKey(const KeyStroke& stroke);
    QMenu* PenMenu(const char* const* names, int firstId);
    void LayOut();
    void UpdateKeyPanel();
    int VisibleBottom() const;

    DeskWand m_wand;
    InputPanel m_panel;
    QTimer m_pump;
    CommandBar* m_bar = nullptr;
    QWidget* m_pad = nullptr;
    QMenu* m_colourMenu = nullptr;
    QMenu* m_shapeMenu = nullptr;
    KeyButtons m_keyButtons;
    KeyRepeatGate m_gate;
    // Lets go of the keys the window holds when it is deactivated, hidden or closed.
    HeldKeysWatch m_heldKeys;
    bool m_finished = false;
};

// The runtime's window of DeskWand: other instances' commands reach the pad through it, and every
// close ends the pad before the program.
class DeskWandFrame : public HandheldFrame {
public:
    explicit DeskWandFrame(DeskWandWindow& window) : HandheldFrame(window), m_wandWindow(window) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;

private:
    DeskWandWindow& m_wandWindow;
};
