// DeckServe's command handling, called on this thread through the plugin's own message map,
// against the in-memory presentation program: the input is a script of joins, leaves, packets,
// timer ticks, the front window changing and the program's own events (the show moving or
// ending, a deck closing, the program quitting and coming back). Every packet the plugin sends
// comes back through this thread's queue and is checked against the slide-show packets' layout.
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "deck_serve.h"
#include "dib.h"
#include "fake_presentation_program.h"
#include "fuzz_support.h"
#include "plugin_users.h"
#include "show_commands.h"

namespace {

class NoInput : public InputBackend {
public:
    void mouse_event(DWORD, int32_t, int32_t, DWORD, uintptr_t) override {}
    void keybd_event(BYTE, BYTE, DWORD, uintptr_t) override {}
    int16_t VkKeyScanA(char ch) override { return int16_t(BYTE(ch)); }
};

// Three windows: the editor, the show and something else; one of them in front.
class ScriptedDesktop : public ShowDesktop {
public:
    WindowId front = 3;
    WindowId FrontWindow() override { return front; }
    std::vector<WindowId> Windows() override { return {1, 2, 3}; }
    WindowFacts Facts(WindowId id) override {
        static const char* const kTitles[] = {"", "deck.odp - LibreOffice Impress", "Presenting: deck.odp", "Terminal"};
        return WindowFacts{id < 4 ? kTitles[id] : "", "", ""};
    }
    bool Geometry(WindowId, ScreenRect& rect) override {
        rect = {0, 0, 1280, 1024};
        return true;
    }
    ScreenRect Screen() override { return {0, 0, 1280, 1024}; }
    void Activate(WindowId id) override { front = id; }
};

class DeckServeUnderTest : public CDeckServe {
public:
    using CDeckServe::CDeckServe;
    void Deliver(UINT message, WPARAM wParam, LPARAM lParam = 0) {
        if (!DispatchThreadMessage(MSG{nullptr, message, wParam, lParam, 0})) std::abort();
    }
    // The pictures it renders ahead, and the program's word of show changes: both are posted to
    // its own thread.
    bool OwnMessage(const MSG& message) {
        if (message.message != kRenderAheadMessage && message.message != kShowChangedMessage) return false;
        Deliver(message.message, message.wParam, message.lParam);
        return true;
    }
};

FakeDeck Deck() {
    FakeDeck deck;
    deck.name = "deck.odp";
    deck.width = 16;
    deck.height = 9;
    const Shape text{{{"Title", 1, false}, {"Point\vbreak", 2, true}, {"  ", 1, false}}, {}};
    deck.slides = {
        {"One", {text}, {text}, 0xFF0000},
        {std::nullopt, {Shape{{}, {text, text}}}, {}, 0x00FF00},
        {"Caf\xC3\xA9 \xE2\x82\xAC", {}, {text}, 0x123456},
    };
    return deck;
}

const std::array<std::string, 4> kNames = {"user", "user", "user", "user"};

uint16_t Read16(const BYTE* p) { return uint16_t(p[0] | p[1] << 8); }

// A slide image: a Windows bitmap whose header parses and whose data fits what it says, a Palm
// header whose rows account for every byte, or a JPEG of the length its header gives.
void CheckImage(const BYTE* image, uint32_t size) {
    if (size >= SLIDE_JPEG_HEADER_SIZE + 2 && image[8] == 0xFF && image[9] == 0xD8) {
        const uint32_t length = image[4] | image[5] << 8 | image[6] << 16 | uint32_t(image[7]) << 24;
        const int width = image[0] | image[1] << 8, height = image[2] | image[3] << 8;
        if (length != size - SLIDE_JPEG_HEADER_SIZE || width < 1 || height < 1) std::abort();
        return;
    }
    if (size >= 40 && image[0] == 40 && image[1] == 0) {
        BitmapInfoView info;
        if (ParseBitmapInfo({image, size}, info) != DibError::None) std::abort();
        const size_t bitmap = DibStride(info.header.biWidth, info.header.biBitCount) * size_t(info.header.biHeight);
        const size_t data = info.header.biCompression == 20 ? bitmap / 2 : bitmap;
        if (info.header.biSizeImage != bitmap || info.pixelData.size() != data) std::abort();
        return;
    }
    if (size < 16) std::abort();
    const size_t width = size_t(image[0]) << 8 | image[1], height = size_t(image[2]) << 8 | image[3];
    const size_t rowBytes = size_t(image[4]) << 8 | image[5], bits = image[8];
    if (rowBytes != (bits * width + 15) / 16 * 2 || size != 16 + rowBytes * height) std::abort();
}

// The plugin's packets to users, by the slide-show packets' layout.
void CheckShowReply(const BYTE* packet) {
    const uint32_t length = PacketPayloadLength(packet);
    const BYTE* p = PacketPayload(packet);
    switch (PacketCommand(packet)) {
    case SHOW_PEN_COLOUR:
        if (length != 1 || p[0] >= 8) std::abort();
        break;
    case SHOW_CURRENT:
        if (length != 2) std::abort();
        break;
    case SHOW_NAME:
    case SHOW_TITLES:
        if (length >= PACKET_ESCAPE_LENGTH) std::abort();
        if (PacketCommand(packet) == SHOW_TITLES && length > 0 && p[length - 1] != 0) std::abort();
        break;
    case SHOW_TEXT: {
        // Number, text, NUL, notes, NUL: exactly two NULs after the number.
        if (length < 4 || length >= PACKET_ESCAPE_LENGTH || Read16(p) == 0) std::abort();
        int nuls = 0;
        for (uint32_t i = 2; i < length; ++i) nuls += p[i] == 0;
        if (nuls != 2 || p[length - 1] != 0 || (p[2] == 0 && p[3] == 0)) std::abort();
        break;
    }
    case SHOW_IMAGE:
    case SHOW_ZOOM_IMAGE:
        if (length < 3 || Read16(p) == 0) std::abort();
        CheckImage(p + 2, length - 2);
        break;
    default: std::abort();
    }
}

// Up to `length` bytes of the input.
std::vector<BYTE> TakeBytes(Script& script, size_t length) {
    std::vector<BYTE> out;
    while (out.size() < length && !script.Done()) out.push_back(script.Next());
    return out;
}

// The program's own events, as the user at the PC causes them.
void ProgramEvent(FakePresentationProgram& program, uint64_t& deck, BYTE event) {
    auto show = [&] {
        auto active = program.ActivePresentation();
        return active ? active->Show() : nullptr;
    };
    try {
        switch (event % 7) {
        case 0: program.Open(Deck()); break;
        case 1: program.Close(deck); break;
        case 2: program.Quit(); break;
        case 3:
            program.ComeBack();
            deck = program.Open(Deck());
            break;
        case 4:
            if (auto s = show()) s->Next();
            break;
        case 5:
            if (auto s = show()) s->End();
            break;
        case 6: program.Deck(deck).slides.push_back(FakeSlide{"more", {}, {}, 0}); break;
        }
    } catch (const PresentationError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    SilenceMessageBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Roster roster(kNames);
    NoInput input;
    FakePresentationProgram program;
    ScriptedDesktop desktop;
    program.SetWindowRole("deck.odp - LibreOffice Impress", WindowRole::Program);
    program.SetWindowRole("Presenting: deck.odp", WindowRole::Show);
    uint64_t deck = program.Open(Deck());
    {
        DeckServeUnderTest plugin(input, program, desktop, 0);
        plugin.InitInstance();
        Script script{data, size};
        while (!script.Done()) {
            const BYTE step = script.Next();
            const size_t who = step & 3;
            UserRecord* user = &roster.users[who];
            switch ((step >> 2) & 7) {
            case 0:
            case 1:
            case 2: {
                const BYTE command = script.Next();
                const std::vector<BYTE> payload = TakeBytes(script, script.Next() % 12);
                if (!roster.joined[who]) break;
                BYTE* packet = PacketMake(command, payload.data(), uint32_t(payload.size()));
                if (!packet) std::abort();
                plugin.Deliver(PM_PACKET_FROM_USER, reinterpret_cast<WPARAM>(user), reinterpret_cast<LPARAM>(packet));
                break;
            }
            case 3:
                if (roster.joined[who]) break;
                roster.joined[who] = true;
                plugin.Deliver(PM_USER_JOINED, reinterpret_cast<WPARAM>(user));
                break;
            case 4:
                if (!roster.joined[who]) break;
                plugin.Deliver(PM_USER_LEFT, reinterpret_cast<WPARAM>(user));
                roster.joined[who] = false;
                break;
            case 5: plugin.Deliver(WM_TIMER, 0); break;
            case 6: desktop.front = 1 + (step >> 5) % 3; break;
            case 7: ProgramEvent(program, deck, script.Next()); break;
            }
            CheckReplies(roster, CheckShowReply, [&](const MSG& m) { return plugin.OwnMessage(m); });
        }
        for (size_t who = 0; who < roster.users.size(); ++who) {
            if (!roster.joined[who]) continue;
            plugin.Deliver(PM_USER_LEFT, reinterpret_cast<WPARAM>(&roster.users[who]));
            roster.joined[who] = false;
        }
        plugin.ExitInstance();
        CheckReplies(roster, CheckShowReply, [&](const MSG& m) { return plugin.OwnMessage(m); });
    }
    return 0;
}
