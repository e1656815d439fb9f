// DeckPad's program state and everything it does with the link: the packets it handles and sends,
// the commands, keys and pen, the slide cache and the saved slide. Runs on the window thread; the
// windows are behind DeckView.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deck_view.h"
#include "deckpad_settings.h"
#include "handheld_link.h"
#include "key_panel.h"
#include "slide_cache.h"

// Menu and tool bar commands.
enum DeckCommand : int {
    ID_ABOUT = 40005,
    ID_START = 40006,
    ID_END = 40007,
    ID_REFRESH = 40008,
    ID_OPTIONS = 40009,
    ID_PUMP_TIMER = 40010,
    ID_PEN_GREEN = 40011,
    ID_PEN_WHITE = 40018,
    ID_EXIT = 40022,
    ID_NEXT = 40028,
    ID_PREVIOUS = 40029,
    ID_SAVE_NEXT = 40030,
    ID_LOAD_SAVED = 40031,
    ID_HELP = 40032,
    ID_RESUME = 40034,
    ID_ERASE = 40036,
    ID_BLACK = 40037,
    ID_WHITE_SCREEN = 40038,
    ID_TB_SLIDE_VIEW = 1024,
    ID_TB_TITLES_VIEW = 1025,
    ID_TB_PREVIOUS = 1029,
    ID_TB_NEXT = 1030,
    ID_TB_RELOAD = 1031,
    ID_TB_PEN = 1032,
    ID_TB_START = 1033,
};

// Key codes of the keys DeckPad treats itself.
enum DeckKey : int {
    VK_SHIFT_KEY = 16,
    VK_CONTROL_KEY = 17,
    VK_ENTER = 13,
    VK_ESCAPE_KEY = 27,
    VK_LEFT_KEY = 37,
    VK_UP_KEY = 38,
    VK_RIGHT_KEY = 39,
    VK_DOWN_KEY = 40,
    VK_ACTION = 0x86,  // the handheld's action button, as Enter
    VK_EXIT = 0x87,    // its exit button, as Escape
};

// What the notes box says once DeckServe tells that no presentation is open.
inline constexpr char16_t kNoPresentationText[] = u"No presentation is open on the PC.";

constexpr int kSlideView = 0;
constexpr int kTitlesView = 1;
// The pump's work per timer tick.
constexpr int kPacketsPerTick = 16;

// Where the slide sits in a picture window `clientWidth` wide: centred, two pixels from the top.
DeckRect SlideArea(int clientWidth, int width, int height);
// One pen coordinate against the slide area's edges: 0 to 65535.
unsigned ScaleToArea(int v, int lo, int hi);

class DeckPad {
public:
    // `savedFolder`: where the saved slide's two files live.
    DeckPad(DeckView& view, DeckPadSettings settings, std::string savedFolder);
    DeckPad(const DeckPad&) = delete;
    DeckPad& operator=(const DeckPad&) = delete;

    // Opens the link to DeckServe with the settings; a port that cannot be opened is said.
    void Connect();
    // Has the on-connect sequence sent whenever the link becomes connected. Connect does this;
    // a link opened by other means calls it itself.
    void WatchConnected();
    // Closes the link (the library sends the disconnect packet when connected).
    void Disconnect();
    // Held keys released, link closed; the settings to save.
    void Close();

    // One timer tick: the packets waiting, at most kPacketsPerTick of them. Does nothing when
    // called from inside itself (a message box shown by a handler runs the timer).
    void PumpPackets();

    // The command table; false for commands the window handles itself (Options, Help, About, Exit).
    bool OnCommand(int id);
    void SelectPenColour(int index, bool fromUser);
    void SwitchView(int view);
    void TitleSelected(int row);

    // Keys as the window receives them; `repeat` marks auto-repeat.
    void KeyDown(int key, bool repeat);
    void KeyUp(int key);
    // A typed character: a Windows-1252 byte, or none for a character the code page lacks.
    // The key buttons' latched Alt is theirs to release after it.
    void Character(std::optional<uint8_t> ansi);
    // The window lost the focus or closes: held buttons and keys go up, a pen stroke ends.
    void ReleaseHeldKeys();
    bool ShiftHeld() const { return m_shiftHeld; }

    // Pen on the picture window, in its coordinates.
    void PenDown(int x, int y);
    void PenMove(int x, int y);
    void PenUp();
    // Where the picture window last drew the slide.
    void SetSlideArea(const DeckRect& area) { m_slideArea = area; }

    // Options confirmed: the new settings take effect, the link is reopened, the cache flushed.
    void ApplyOptions(const DeckPadSettings& settings);

    void ShowSlide(int n);
    void RequestSlide(int n);
    void FlushSlides() { m_cache.Flush(); }
    void SaveNextSlide();
    void LoadSavedSlide();

    // State the windows paint from.
    const DeckPadSettings& Settings() const { return m_settings; }
    DeckPadSettings& MutableSettings() { return m_settings; }
    bool BlackScreen() const { return m_black; }
    bool WhiteScreen() const { return m_white; }
    int PenColour() const { return m_penColour; }
    int CurrentSlide() const { return m_currentSlide; }
    int SlideCount() const { return m_slideCount; }
    int View() const { return m_view; }
    const std::optional<std::string>& PresentationName() const { return m_name; }
    SlideCache& Cache() { return m_cache; }
    LinkContext& Link() { return m_link; }

    // The on-connect sequence: image format, size, options, then name and current slide.
    void OnConnected();
    void SendImageFormat();

private:
    void HandlePacket(int command, DWORD length);
    void OnName(DWORD length);
    void OnCurrent(DWORD length);
    void OnPenColourPacket(DWORD length);
    void OnTitles(DWORD length);
    void OnText(DWORD length);
    void OnImage(DWORD length);
    bool Send(BYTE command, const void* payload = nullptr, int length = 0);
    void ShowRecordText(const SlideRecord* record);
    void ShowSlideText(const std::u16string* text, const std::u16string* notes);
    bool CurrentLacks(bool image);
    void ToggleScreen(bool black);

    DeckView& m_ui;
    DeckPadSettings m_settings;
    std::string m_savedFolder;
    LinkContext m_link;
    bool m_pumping = false;

    int m_currentSlide = 0;
    bool m_black = false, m_white = false;
    int m_penColour = 0;
    int m_view = kSlideView;
    bool m_enterHeld = false, m_escapeHeld = false, m_shiftHeld = false, m_ctrlHeld = false;

    DeckRect m_slideArea;
    bool m_penDown = false;
    bool m_stroke = false;  // an absolute stroke that sent its button down
    int m_lastX = 0, m_lastY = 0;
    MotionAverager m_averageX{}, m_averageY{};

    std::optional<std::string> m_name;
    int m_slideCount = 0;
    SlideCache m_cache;
    bool m_saveText = false, m_saveImage = false;
};
