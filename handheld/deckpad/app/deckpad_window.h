// DeckPad's main window: the command bar, the slide view (picture above notes, with the split
// between them) or the titles view, the download progress, the 100 ms packet pump, keys to the
// PC. It is DeckPad's view, and its runtime window takes commands from other processes.
#pragma once

#include <QWidget>
#include <memory>

#include "deck_view.h"
#include "deckpad.h"
#include "handheld_frame.h"
#include "input_panel.h"

class BandSplit;
class CommandBar;
class HeldKeysWatch;
class KeyButtons;
class KeyRepeatGate;
struct KeyStroke;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class SlidePicture;

class DeckPadWindow : public QWidget, public DeckView {
public:
    // `colourDisplay`: the Options dialog offers colour formats.
    DeckPadWindow(DeckPadSettings settings, std::string savedFolder, bool colourDisplay, bool inputPanelUp = false);
    ~DeckPadWindow() override;

    DeckPad& Deck() { return *m_deck; }
    // Connects and shows the window.
    void Start();
    // One tick of the packet pump (the frame's timer 40010, every 100 ms).
    void Pump() { m_deck->PumpPackets(); }
    // A command from the menu, the tool bar or another process.
    void Command(int id);
    // The link closed and the settings saved: what a close does before the window goes.
    void Finish();

    // DeckView
    void ShowSlideText(const std::u16string& text) override;
    void ShowSlideBitmap(std::shared_ptr<const Dib> bitmap) override;
    void RepaintPicture() override;
    void ShowProgress(ProgressPlace place) override;
    void HideProgress() override;
    bool ProgressVisible() const override;
    void SetProgress(int percent) override;
    void SetTitles(const std::vector<std::u16string>& titles) override;
    void SelectTitle(int row) override;
    void CheckPenColour(int index) override;
    void DrawInk(int x0, int y0, int x1, int y1, uint32_t colour) override;
    void ShowView(int view) override;
    void SetListFont(int size) override;

    SlidePicture& Picture() { return *m_picture; }
    QPlainTextEdit& Notes() { return *m_notes; }
    QListWidget& Titles() { return *m_titles; }
    CommandBar& Bar() { return *m_bar; }
    InputPanel& Panel() { return m_panel; }
    KeyButtons& Keys() { return *m_keys; }
    // Where the slide view sits in the window.
    QRect SlideViewRect() const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void BuildCommandBar();
    void Lay();
    void OpenOptions();
    void OnKey(const KeyStroke& stroke);

    InputPanel m_panel;
    bool m_colourDisplay;
    std::unique_ptr<DeckPad> m_deck;
    CommandBar* m_bar = nullptr;
    QMenu* m_penMenu = nullptr;
    QWidget* m_container;
    BandSplit* m_bands;
    SlidePicture* m_picture;
    QPlainTextEdit* m_notes;
    QListWidget* m_titles;
    std::unique_ptr<KeyButtons> m_keys;
    std::unique_ptr<KeyRepeatGate> m_gate;
    // After the gate and the buttons, so it goes first.
    std::unique_ptr<HeldKeysWatch> m_watch;
    bool m_finished = false;
};

// The frame other processes and SIGTERM reach: commands go to the window, a close finishes it.
// Its timer drives the packet pump, also while a dialog or message box is up.
class DeckPadFrame : public HandheldFrame {
public:
    static constexpr int kPumpPeriodMs = 100;

    explicit DeckPadFrame(DeckPadWindow& window) : HandheldFrame(window), m_deckWindow(window) {}
    BOOL Create(QSize screen);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;

private:
    DeckPadWindow& m_deckWindow;
};
