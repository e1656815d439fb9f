#include "deckpad.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "message_beep.h"
#include "packet.h"
#include "saved_slide.h"
#include "show_commands.h"
#include "slide_image.h"
#include "slide_text.h"
#include "wand_commands.h"

namespace {

void ShowError(const char* text) { MessageBoxA(nullptr, text, "Error", MB_ICONEXCLAMATION | MB_OK); }

// `format` must hold exactly one %d, which receives the length. A message longer than the buffer
// is cut off by snprintf.
void ShowAllocationError(const char* format, DWORD length) {
    char text[96];
    std::snprintf(text, sizeof text, format, int(length));
    ShowError(text);
}

// A payload buffer, or null (and the message) when it cannot be had.
std::unique_ptr<BYTE[]> Allocate(DWORD length, const char* format) {
    // The nothrow form gives null instead of an exception, so the caller can skip the payload and
    // carry on. The bytes are not initialised and mean nothing until a read has completed.
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[std::max<DWORD>(length, 1)]);
    if (!buffer) ShowAllocationError(format, length);
    return buffer;
}

// Payload reads wait this long (hundredths of a second) for each piece.
constexpr int kPayloadWait = 50;

bool ReadPayload(LinkContext* link, void* buffer, DWORD length, const ProgressCallback& progress = nullptr) {
    return length == 0 || LinkReadExact(link, buffer, int(length), kPayloadWait, progress);
}

void SkipPayload(LinkContext* link, DWORD length) {
    if (length) LinkRead(link, nullptr, int(length), kPayloadWait, nullptr);
}

// Low byte first: 0x2C, 0x01 is 0x012C, slide 300. The caller makes sure that two bytes are there.
unsigned Word(const BYTE* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

std::string JoinPath(const std::string& folder, const char* name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

// A 120 x 90 picture in a width of 240 gets left 60, top 2, right 180, bottom 92. A picture wider
// than the window starts at 0 and runs past the right edge. The top of 2 leaves room for the frame
// line above the slide.
DeckRect SlideArea(int clientWidth, int width, int height) {
    DeckRect area;
    area.left = std::max(0, (clientWidth - width) / 2);
    area.top = 2;
    area.right = area.left + width;
    area.bottom = area.top + height;
    return area;
}

// Maps lo..hi onto 0..65535 and holds points outside at the ends. With lo 20 and hi 220, 120 gives
// 65535 * 100 / 200 = 32767. The product is taken in 64 bits because it can pass the int range.
// The division is reached just when lo <= v < hi, so the divisor is above zero.
unsigned ScaleToArea(int v, int lo, int hi) {
    if (v < lo) return 0;
    if (v >= hi) return 65535;
    return unsigned(int64_t(65535) * (v - lo) / (hi - lo));
}

DeckPad::DeckPad(DeckView& view, DeckPadSettings settings, std::string savedFolder)
    : m_ui(view), m_settings(std::move(settings)), m_savedFolder(std::move(savedFolder)) {
    // A picture may announce more than the link lets other packets announce.
    LinkSetPayloadCap(&m_link, SHOW_IMAGE, LINK_IMAGE_PAYLOAD_CAP);
}

// ---- link ----

void DeckPad::Connect() {
    const char* host = m_settings.hostname.c_str();
    if (!LinkOpen(&m_link, "DeckServe", m_settings.connType, host)) {
        // A network link that fails to open gives no message here.
        if (m_settings.connType == CONN_SERIAL)
            MessageBoxA(nullptr, "Serial Port not available.", "Error", MB_OK);
        else if (m_settings.connType == CONN_INFRARED)
            MessageBoxA(nullptr, "Infrared Port not available.", "Error", MB_OK);
    }
    // Installed whatever the open's result: a network link that failed now is retried by the
    // library, and its connection needs the same sequence.
    WatchConnected();
}

void DeckPad::WatchConnected() {
    LinkSetOnConnected(&m_link, [this](LinkContext*) { OnConnected(); });
}

void DeckPad::Disconnect() { LinkClose(&m_link); }

void DeckPad::Close() {
    // The releases travel over the link, so they must go out before it is closed; otherwise the
    // host would not be told that a button or key is up.
    ReleaseHeldKeys();
    Disconnect();
}

bool DeckPad::Send(BYTE command, const void* payload, int length) {
    return LinkSend(&m_link, command, payload, length);
}

// Tells the host the pixel format, the picture size in pixels and the titles option. OnConnected
// sends this ahead of its slide queries.
void DeckPad::SendImageFormat() {
    const BYTE format = BYTE(m_settings.slideDisplayMode);
    Send(SHOW_SET_FORMAT, &format, 1);
    const SlidePixels size = SlideSizePixels(m_settings.slideSize);
    SendTwoWords(&m_link, SHOW_SET_SIZE, unsigned(size.width), unsigned(size.height));
    const BYTE options = SHOW_OPTION_TITLES;
    Send(SHOW_SET_OPTIONS, &options, 1);
}

// The name is asked for before the current slide, so that a changed name can flush the cache
// before ShowSlide looks into it.
void DeckPad::OnConnected() {
    SendImageFormat();
    Send(SHOW_GET_NAME);
    Send(SHOW_GET_CURRENT);
}

// ---- packet pump ----

void DeckPad::PumpPackets() {
    // A handler may put up a message box, during which the frame's timer goes on calling this. A
    // nested run would take bytes out of the payload being read, so it returns at once.
    if (m_pumping) return;
    m_pumping = true;
    for (int handled = 0; handled < kPacketsPerTick; ++handled) {
        DWORD length = 0;
        // Does not wait: command 0 means there is nothing to handle now, and the rest is left to
        // the next tick.
        const int command = LinkReadHeader(&m_link, &length, LINK_WAIT_NONE);
        if (command == 0) break;
        // A ping has no handler, but it still counts towards kPacketsPerTick.
        if (command == LINK_PING) continue;
        HandlePacket(command, length);
        if (LinkTakePositionLost(&m_link)) {
            // What was being read is gone; the slide on screen is asked for again if it lacks it.
            if (CurrentLacks(true) || CurrentLacks(false)) RequestSlide(m_currentSlide);
            break;
        }
    }
    m_pumping = false;
}

// Each handler is given the announced length and has to take that many bytes off the link, or the
// next header would be read from the wrong place. Unknown commands have their payload skipped for
// the same reason.
void DeckPad::HandlePacket(int command, DWORD length) {
    switch (command) {
    case SHOW_NAME: OnName(length); break;
    case SHOW_CURRENT: OnCurrent(length); break;
    case SHOW_PEN_COLOUR: OnPenColourPacket(length); break;
    case SHOW_TITLES: OnTitles(length); break;
    case SHOW_TEXT: OnText(length); break;
    case SHOW_IMAGE: OnImage(length); break;
    default: SkipPayload(&m_link, length); break;
    }
}

void DeckPad::OnName(DWORD length) {
    std::string name(length, '\0');
    if (!ReadPayload(&m_link, name.data(), length)) return;
    if (m_name && *m_name == name) return;
    const bool hadNone = m_name && m_name->empty();
    m_name = std::move(name);
    FlushSlides();
    if (!m_name->empty()) {
        if (hadNone) ShowSlideText(nullptr, nullptr);
        return;
    }
    // The deck has closed: its titles and slide would only mislead.
    m_slideCount = 0;
    m_ui.SetTitles({});
    m_ui.HideProgress();
    ShowSlide(0);
}

void DeckPad::OnCurrent(DWORD length) {
    BYTE payload[2];
    if (LinkReadFixed(&m_link, payload, 2, length, kPayloadWait)) ShowSlide(int(Word(payload)));
}

void DeckPad::OnPenColourPacket(DWORD length) {
    BYTE index;
    if (!LinkReadFixed(&m_link, &index, 1, length, kPayloadWait)) return;
    // Indices past the table name no colour; the pen keeps the one it has.
    if (index < SHOW_PEN_COLOURS) SelectPenColour(index, false);
}

void DeckPad::OnTitles(DWORD length) {
    // The old list goes first, so an empty or failed packet leaves no titles on show.
    m_ui.SetTitles({});
    if (length == 0) return;
    std::unique_ptr<BYTE[]> buffer = Allocate(length, "Can't allocate %d bytes to receive titles");
    if (!buffer) {
        SkipPayload(&m_link, length);
        return;
    }
    if (!ReadPayload(&m_link, buffer.get(), length)) return;
    const std::vector<std::u16string> titles = ParseTitles({buffer.get(), length});
    m_ui.SetTitles(titles);
    // The number of titles becomes the slide count, which later limits the records m_cache.Ensure
    // is asked for.
    m_slideCount = int(titles.size());
    m_cache.Grow(m_slideCount);
    // Rows count from 0 and slides from 1, so slide 3 selects row 2. In the slide view this is
    // left to SwitchView, which selects the row through ShowSlide.
    if (m_view == kTitlesView && m_currentSlide > 0) m_ui.SelectTitle(m_currentSlide - 1);
}

// Slide 0 stands for no slide and lacks nothing; a slide without a record lacks both parts. Either
// text or notes is enough for the text part to count as present.
bool DeckPad::CurrentLacks(bool image) {
    if (m_currentSlide == 0) return false;
    const SlideRecord* record = m_cache.Find(m_currentSlide);
    if (!record) return true;
    return image ? !record->bitmap : !record->text && !record->notes;
}

void DeckPad::OnText(DWORD length) {
    std::unique_ptr<BYTE[]> buffer = Allocate(length, "Can't allocate %d bytes to receive slide");
    // The payload still has to come off the link, or its bytes would be taken for the next header.
    if (!buffer) {
        SkipPayload(&m_link, length);
        return;
    }
    // A payload that came short is asked for again by the pump.
    if (!ReadPayload(&m_link, buffer.get(), length)) return;
    const std::span<const uint8_t> payload(buffer.get(), length);
    // Saves the raw payload once, before parsing, in the form LoadSavedSlide parses again.
    if (m_saveText) {
        WriteSavedFile(JoinPath(m_savedFolder, kSavedTextFile), payload);
        m_saveText = false;
    }
    std::optional<SlideText> text = ParseSlideText(payload);
    if (!text) return;
    SlideRecord* record = m_cache.Ensure(int(text->slide), m_slideCount);
    if (!record) return;
    record->text = std::move(text->text);
    record->notes = std::move(text->notes);
    // Text for other slides just stays in the cache until ShowSlide finds it there.
    if (record->number == m_currentSlide) ShowRecordText(record);
}

void DeckPad::OnImage(DWORD length) {
    std::unique_ptr<BYTE[]> buffer = Allocate(length, "Can't allocate %d bytes to receive slide");
    if (!buffer) {
        SkipPayload(&m_link, length);
        return;
    }
    if (!m_ui.ProgressVisible()) m_ui.ShowProgress(ProgressPlace::Bottom);
    const bool complete =
        ReadPayload(&m_link, buffer.get(), length, [this](int percent) { m_ui.SetProgress(percent); });
    // The progress window stays up until a picture comes whole.
    if (!complete) return;
    m_ui.HideProgress();
    const std::span<const uint8_t> payload(buffer.get(), length);
    if (m_saveImage) {
        WriteSavedFile(JoinPath(m_savedFolder, kSavedImageFile), payload);
        m_saveImage = false;
    }
    if (length < 2) return;
    const int n = int(Word(buffer.get()));
    SlideRecord* record = m_cache.Ensure(n, m_slideCount);
    if (!record) return;
    SlideImageResult image = DecodeSlideImage(payload.subspan(2));
    if (image.garbled) MessageBoxA(nullptr, "Garbled bitmap received", "Error", MB_ICONEXCLAMATION | MB_OK);
    record->bitmap = std::move(image.bitmap);
    if (n == m_currentSlide) m_ui.ShowSlideBitmap(record->bitmap);
}

// ---- slides ----

void DeckPad::ShowSlideText(const std::u16string* text, const std::u16string* notes) {
    m_ui.ShowSlideText(
        ComposeSlideText(text, notes, m_settings.displayText != 0, m_settings.displayNotes != 0));
}

// A part the record does not have is passed as null. The pointers reach into the record and are
// used for this call alone.
void DeckPad::ShowRecordText(const SlideRecord* record) {
    ShowSlideText(record->text ? &*record->text : nullptr, record->notes ? &*record->notes : nullptr);
}

void DeckPad::ShowSlide(int n) {
    m_currentSlide = n;
    m_black = m_white = false;
    if (m_view == kTitlesView) {
        m_ui.SelectTitle(n - 1);
        return;
    }
    if (const SlideRecord* record = m_cache.Find(n)) {
        ShowRecordText(record);
        m_ui.ShowSlideBitmap(record->bitmap);
        return;
    }
    // No slide of no presentation: the notes box says that none is open.
    if (n == 0 && m_name && m_name->empty())
        m_ui.ShowSlideText(kNoPresentationText);
    else
        ShowSlideText(nullptr, nullptr);
    m_ui.ShowSlideBitmap(nullptr);
    if (n == 0) return;
    if (m_settings.displayImage) m_ui.ShowProgress(ProgressPlace::Top);
    RequestSlide(n);
}

void DeckPad::RequestSlide(int n) {
    BYTE flags = 0;
    if (m_settings.displayImage) flags |= SHOW_WANT_IMAGE;
    if (m_settings.displayText) flags |= SHOW_WANT_TEXT;
    if (m_settings.displayNotes) flags |= SHOW_WANT_NOTES;
    // The slide number twice, low byte first, then the flags: slide 300 is sent as 2C 01 2C 01 and
    // the flag byte.
    const BYTE payload[5] = {BYTE(n), BYTE(n >> 8), BYTE(n), BYTE(n >> 8), flags};
    Send(SHOW_GET_SLIDES, payload, sizeof payload);
}

void DeckPad::SaveNextSlide() {
    m_saveText = m_settings.displayText || m_settings.displayNotes;
    m_saveImage = m_settings.displayImage != 0;
    // Without its record the slide is a cache miss when the host answers SHOW_GET_CURRENT, so in
    // the slide view ShowSlide requests it afresh. OnText and OnImage then see the save flags,
    // write the payloads and clear them.
    m_cache.Remove(m_currentSlide);
    Send(SHOW_GET_NAME);
    Send(SHOW_GET_CURRENT);
}

void DeckPad::LoadSavedSlide() {
    std::vector<uint8_t> bytes;
    SavedRead read = ReadSavedFile(JoinPath(m_savedFolder, kSavedTextFile), bytes);
    if (read == SavedRead::Missing) {
        ShowError("Saved slide text data not found");
        return;
    }
    // A failed read is reported, but loading goes on with whatever is in `bytes`; a missing file
    // ends it.
    if (read == SavedRead::Failed) ShowError("Read file failed");
    // A local record: the saved slide goes to the view without entering the cache or changing
    // m_currentSlide.
    SlideRecord record;
    record.number = 1;
    if (std::optional<SlideText> text = ParseSlideText(bytes)) {
        record.text = std::move(text->text);
        record.notes = std::move(text->notes);
    }
    read = ReadSavedFile(JoinPath(m_savedFolder, kSavedImageFile), bytes);
    if (read == SavedRead::Missing) {
        // Returning here leaves the screen untouched, as the text read above has not been shown
        // yet.
        ShowError("Saved slide image data not found");
        return;
    }
    if (read == SavedRead::Failed) ShowError("Read file failed");
    if (bytes.size() > 2) {
        SlideImageResult image = DecodeSlideImage(std::span<const uint8_t>(bytes).subspan(2));
        if (image.garbled) MessageBoxA(nullptr, "Garbled bitmap received", "Error", MB_ICONEXCLAMATION | MB_OK);
        record.bitmap = std::move(image.bitmap);
    }
    ShowRecordText(&record);
    m_ui.ShowSlideBitmap(record.bitmap);
}

// ---- commands ----

void DeckPad::ToggleScreen(bool black) {
    SendChar(&m_link, black ? 'b' : 'w');
    // Black and white exclude each other: with black on, choosing white turns black off and white
    // on. Choosing the same one again turns it off, and ShowSlide clears both.
    if (black) {
        m_black = !m_black;
        m_white = false;
    } else {
        m_white = !m_white;
        m_black = false;
    }
    m_ui.RepaintPicture();
}

// Returns true when the id was one of DeckPad's own, false when it is left to the caller.
bool DeckPad::OnCommand(int id) {
    switch (id) {
    case ID_START:
    case ID_TB_START: Send(SHOW_START); return true;
    case ID_RESUME: Send(SHOW_START_HERE); return true;
    case ID_END: Send(SHOW_END); return true;
    case ID_NEXT:
    case ID_TB_NEXT: Send(WAND_KEY_DOWN); return true;
    case ID_PREVIOUS:
    case ID_TB_PREVIOUS: Send(WAND_KEY_UP); return true;
    case ID_REFRESH:
    case ID_TB_RELOAD:
        // Dropping the record forces a new request once the host reports its current slide.
        m_cache.Remove(m_currentSlide);
        Send(SHOW_GET_NAME);
        Send(SHOW_GET_CURRENT);
        return true;
    case ID_ERASE:
        SendChar(&m_link, 'e');
        m_ui.RepaintPicture();
        return true;
    case ID_BLACK: ToggleScreen(true); return true;
    case ID_WHITE_SCREEN: ToggleScreen(false); return true;
    case ID_SAVE_NEXT: SaveNextSlide(); return true;
    case ID_LOAD_SAVED: LoadSavedSlide(); return true;
    case ID_TB_SLIDE_VIEW: SwitchView(kSlideView); return true;
    case ID_TB_TITLES_VIEW: SwitchView(kTitlesView); return true;
    default: break;
    }
    // The pen ids are consecutive and in the order of the colour indices, so ID_PEN_GREEN is index
    // 0.
    if (id >= ID_PEN_GREEN && id <= ID_PEN_WHITE) {
        SelectPenColour(id - ID_PEN_GREEN, true);
        return true;
    }
    return false;
}

// An index outside the table changes nothing, which keeps m_penColour usable as an index in
// PenMove.
void DeckPad::SelectPenColour(int index, bool fromUser) {
    if (index < 0 || index >= SHOW_PEN_COLOURS) return;
    m_penColour = index;
    // Black has no menu item: the checks stay where they were.
    if (index != 6) m_ui.CheckPenColour(index);
    if (fromUser) {
        const BYTE payload = BYTE(index);
        Send(SHOW_PEN_COLOUR, &payload, 1);
    }
}

void DeckPad::SwitchView(int view) {
    m_view = view == kTitlesView ? kTitlesView : kSlideView;
    m_ui.ShowView(m_view);
    // Brings the new view up to date: a row is selected, or the slide is shown from the cache or
    // requested.
    if (m_currentSlide) ShowSlide(m_currentSlide);
}

// Sends the choice to the host and leaves m_currentSlide alone; that changes when a SHOW_CURRENT
// packet comes back. Row -1 means no selection.
void DeckPad::TitleSelected(int row) {
    if (row < 0) return;
    const unsigned n = unsigned(row + 1);
    const BYTE payload[2] = {BYTE(n), BYTE(n >> 8)};
    Send(SHOW_GOTO, payload, 2);
}

void DeckPad::ApplyOptions(const DeckPadSettings& settings) {
    const DeckPadSettings old = m_settings;
    // Stored before Connect(), which takes the connection type and host from m_settings. The old
    // copy serves the comparisons below.
    m_settings = settings;
    Disconnect();
    Connect();
    if (m_settings.relativeMouse != old.relativeMouse) m_ui.RepaintPicture();
    if (m_settings.fontSize != old.fontSize) m_ui.SetListFont(m_settings.fontSize);
    if (m_settings.slideDisplayMode != old.slideDisplayMode || m_settings.slideSize != old.slideSize)
        SendImageFormat();
    // The cached slides were fetched under the old options, so they go before the current slide is
    // asked for again.
    FlushSlides();
    Send(SHOW_GET_CURRENT);
}

// ---- keys ----

void DeckPad::KeyDown(int key, bool repeat) {
    switch (key) {
    case VK_ENTER:
    case VK_ACTION:
        // Enter and Action act as the left button. The flag and `repeat` together give one press
        // for as long as the key is held.
        if (!m_enterHeld && !repeat) {
            SendLeftDown(&m_link);
            m_enterHeld = true;
        }
        break;
    case VK_ESCAPE_KEY:
    case VK_EXIT:
        if (!m_escapeHeld && !repeat) {
            SendRightDown(&m_link);
            m_escapeHeld = true;
        }
        break;
    case VK_SHIFT_KEY: m_shiftHeld = true; break;
    case VK_CONTROL_KEY:
        if (!m_ctrlHeld && !repeat) {
            SendCommand(&m_link, WAND_CTRL_DOWN);
            m_ctrlHeld = true;
        }
        break;
    default: break;
    }
}

void DeckPad::KeyUp(int key) {
    switch (key) {
    case VK_ENTER:
    case VK_ACTION:
        m_enterHeld = false;
        SendLeftUp(&m_link);
        break;
    case VK_ESCAPE_KEY:
    case VK_EXIT:
        m_escapeHeld = false;
        SendRightUp(&m_link);
        break;
    case VK_SHIFT_KEY: m_shiftHeld = false; break;
    case VK_CONTROL_KEY:
        m_ctrlHeld = false;
        SendCommand(&m_link, WAND_CTRL_UP);
        break;
    // Cursor keys act on release; KeyDown has no case for them, so holding one down sends nothing
    // more.
    case VK_LEFT_KEY: Send(WAND_KEY_LEFT); break;
    case VK_UP_KEY: Send(WAND_KEY_UP); break;
    case VK_RIGHT_KEY: Send(WAND_KEY_RIGHT); break;
    case VK_DOWN_KEY: Send(WAND_KEY_DOWN); break;
    default: break;
    }
}

void DeckPad::Character(std::optional<uint8_t> ansi) {
    if (!ansi) {
        // The host's code page has no such character: nothing would type it.
        MessageBeep(MB_OK);
    } else if (*ansi == 13) {
        // While Enter is held KeyDown has already sent a left button press, so its character is
        // dropped. A carriage return without the held key is sent as a character.
        if (!m_enterHeld) SendChar(&m_link, 13);
    } else if (*ansi == 27) {
        // Escape works the same way: the held key is the right button, a lone character is the
        // Escape command.
        if (!m_escapeHeld) Send(WAND_KEY_ESCAPE);
    } else {
        SendChar(&m_link, *ansi);
    }
}

// Goes through KeyUp and PenUp so that the flags are cleared along with the releases sent. A
// second call finds nothing held and sends nothing.
void DeckPad::ReleaseHeldKeys() {
    if (m_enterHeld) KeyUp(VK_ENTER);
    if (m_escapeHeld) KeyUp(VK_ESCAPE_KEY);
    if (m_ctrlHeld) KeyUp(VK_CONTROL_KEY);
    m_shiftHeld = false;
    if (m_penDown) PenUp();
}

// ---- pen ----

void DeckPad::PenDown(int x, int y) {
    m_penDown = true;
    m_lastX = x;
    m_lastY = y;
    // Relative mode sends nothing yet; clearing the averages keeps the last stroke's motion out of
    // this one.
    if (m_settings.relativeMouse) {
        AveragerReset(&m_averageX, 0);
        AveragerReset(&m_averageY, 0);
        return;
    }
    // Without a slide drawn there is nothing to point at.
    m_stroke = !m_slideArea.Empty();
    if (!m_stroke) return;
    // The position goes before the button, so that the press lands where the pen is.
    SendTwoWords(&m_link, WAND_MOVE_TO, ScaleToArea(x, m_slideArea.left, m_slideArea.right),
                 ScaleToArea(y, m_slideArea.top, m_slideArea.bottom));
    SendLeftDown(&m_link);
}

void DeckPad::PenMove(int x, int y) {
    if (!m_penDown) return;
    if (m_settings.relativeMouse) {
        AveragerPush(&m_averageX, x - m_lastX);
        AveragerPush(&m_averageY, y - m_lastY);
        // WAND_MOVE carries each distance in one signed byte, so a mean of 200 is sent as 127.
        const int dx = std::clamp(AveragerMean(&m_averageX), -128, 127);
        const int dy = std::clamp(AveragerMean(&m_averageY), -128, 127);
        SendTwoBytes(&m_link, WAND_MOVE, dx, dy);
    } else if (m_stroke) {
        m_ui.DrawInk(m_lastX, m_lastY, x, y, PenColourTable[m_penColour]);
        SendTwoWords(&m_link, WAND_MOVE_TO, ScaleToArea(x, m_slideArea.left, m_slideArea.right),
                     ScaleToArea(y, m_slideArea.top, m_slideArea.bottom));
    }
    // Kept for both modes: the next relative distance, or the next piece of ink, starts from here.
    m_lastX = x;
    m_lastY = y;
}

void DeckPad::PenUp() {
    if (!m_penDown) return;
    m_penDown = false;
    if (m_settings.relativeMouse) {
        // Averages of zero in both directions count as a tap, which becomes a left click. A pen
        // that went down and up without moving gets here.
        if (AveragerMean(&m_averageX) == 0 && AveragerMean(&m_averageY) == 0) {
            SendLeftDown(&m_link);
            SendLeftUp(&m_link);
        }
    } else if (m_stroke) {
        // Sent just when PenDown sent the press; a pen put down with no slide drawn has nothing to
        // release.
        SendLeftUp(&m_link);
        m_stroke = false;
    }
}
