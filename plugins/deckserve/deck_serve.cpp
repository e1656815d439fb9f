#include "deck_serve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "deck_text.h"
#include "show_commands.h"

namespace {

// The low byte comes first: 2C 01 reads as 300.
uint16_t Read16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The fewest payload bytes each command reads; a shorter packet is ignored.
uint32_t PayloadNeeded(BYTE command) {
    switch (command) {
    case SHOW_GOTO: return 2;
    case SHOW_PEN_COLOUR:
    case SHOW_SET_OPTIONS:
    case SHOW_SET_FORMAT:
    case WAND_CHAR: return 1;
    case SHOW_GET_SLIDES: return 5;
    case SHOW_ZOOM: return 8;
    case SHOW_SET_SIZE:
    case WAND_MOVE_TO: return 4;
    // Commands not listed pass at any length, as the base class reads a missing byte as 0.
    // WAND_CHAR and WAND_MOVE_TO are listed because PassOn reads their payload directly.
    default: return 0;
    }
}

// Commands that act differently while the show has the focus. Others do not ask the desktop,
// so a stream of pointer moves costs no window queries.
bool DependsOnFocus(BYTE command) {
    switch (command) {
    case SHOW_PEN_DOWN:
    case SHOW_PEN_UP:
    case WAND_LEFT_DOWN:
    case WAND_RIGHT_DOWN:
    case WAND_RIGHT_UP:
    case WAND_KEY_UP:
    case WAND_KEY_DOWN:
    case WAND_CHAR: return true;
    default: return false;
    }
}

// The pen table holds COLORREFs (0x00BBGGRR); the program takes 0xRRGGBB.
uint32_t RgbOf(uint32_t colorref) {
    // Swaps the red and blue bytes and leaves green in place: 0x000000FF, red in the table,
    // becomes 0xFF0000.
    return (colorref & 0xFF) << 16 | (colorref & 0xFF00) | (colorref >> 16 & 0xFF);
}

// Runs one call into the program; a failure of any kind ends it quietly.
template <class F>
bool Guarded(F&& f) {
    // True means only that `f` ran to its end. An early return inside it counts as success too, so
    // callers still test what it found, and whatever it assigned before a throw stays assigned.
    try {
        f();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Handheld coordinates after the mapping, kept to what the 16-bit field holds.
uint16_t MapCoordinate(uint16_t value, double scale, double offset) {
    // With a scale of 0.75 and an offset of 0.125, 32768 becomes 24576 + 8191.875, cut to 32767.
    const double mapped = std::trunc(value * scale + offset * 65535.0);
    return static_cast<uint16_t>(std::clamp(mapped, 0.0, 65535.0));
}

std::unique_ptr<WindowQuestions> QuestionsFor(WindowAnswers answers, ShowDesktop& desktop, PresentationProgram& program) {
    return answers == WindowAnswers::Program ? CreateProgramWindowQuestions(program)
                                             : CreateDesktopWindowQuestions(desktop, program);
}

}  // namespace

CDeckServe::CDeckServe(std::unique_ptr<InputBackend> input, std::unique_ptr<PresentationProgram> program,
                       std::unique_ptr<ShowDesktop> desktop, WindowAnswers answers)
    : CBaseWandServe(std::move(input)),
      m_ownedProgram(std::move(program)),
      m_ownedDesktop(std::move(desktop)),
      m_program(*m_ownedProgram),
      m_desktop(*m_ownedDesktop),
      m_windows(QuestionsFor(answers, m_desktop, m_program)),
      m_timerMs(kTimerMs) {}

CDeckServe::CDeckServe(InputBackend& input, PresentationProgram& program, ShowDesktop& desktop, UINT timerMs,
                       WindowAnswers answers)
    : CBaseWandServe(input),
      m_program(program),
      m_desktop(desktop),
      m_windows(QuestionsFor(answers, m_desktop, m_program)),
      m_timerMs(timerMs) {}

CDeckServe::~CDeckServe() = default;

const CWinThread::MessageMap* CDeckServe::GetMessageMap() const {
    static const MessageMapEntry entries[] = {
        {PM_PACKET_FROM_USER, On(&CDeckServe::OnPacketFromUser)},
        {PM_ABOUT, On(&CDeckServe::OnAbout)},
        {PM_PREFERENCES, On(&CDeckServe::OnPreferences)},
        {PM_USER_JOINED, On(&CDeckServe::OnUserJoined)},
        {PM_USER_LEFT, On(&CDeckServe::OnUserLeft)},
        {WM_TIMER, On(&CDeckServe::OnTimer)},
        {kRenderAheadMessage, On(&CDeckServe::OnRenderAhead)},
        {kShowChangedMessage, On(&CDeckServe::OnShowChanged)},
        {kCheckAnsweredMessage, On(&CDeckServe::OnCheckAnswered)},
    };
    static const MessageMap map{CBaseWandServe::GetMessageMap(), entries};
    return &map;
}

BOOL CDeckServe::InitInstance() {
    CBaseWandServe::InitInstance();
    ResetPresentationState();
    m_showsTold = m_program.WatchShows(
        [thread = GetCurrentThreadId()] { ::PostThreadMessage(thread, kShowChangedMessage, 0, 0); });
    // A program the user has running is followed from the start; one is started only once a
    // handheld needs it.
    Connect(false);
    if (m_timerMs) m_timerId = SetTimer(nullptr, 0, m_timerMs, nullptr);
    return TRUE;
}

int CDeckServe::ExitInstance() {
    // A button held from a handheld would otherwise stay down on the PC.
    ReleaseLeftButton();
    m_leftHolder = nullptr;
    m_users.clear();
    if (m_timerId) KillTimer(nullptr, m_timerId);
    m_timerId = 0;
    m_program.WatchShows(nullptr);
    DropPresentation();
    return CBaseWandServe::ExitInstance();
}

// ---- users ----

CDeckServe::SlideUser* CDeckServe::Find(const UserRecord* user) {
    for (auto& u : m_users)
        if (u->user == user) return u.get();
    return nullptr;
}

CDeckServe::SlideUser& CDeckServe::Join(const UserRecord* user) {
    auto added = std::make_unique<SlideUser>();
    added->user = user;
    SlideUser& joined = *added;
    m_users.push_back(std::move(added));
    // The first colour nobody else has; with all eight taken, one by the user's id.
    int colour = 0;
    for (bool taken = true; taken && colour < 8;) {
        taken = std::any_of(m_users.begin(), m_users.end(),
                            [&](const auto& u) { return u.get() != &joined && u->penColour == colour; });
        if (taken) ++colour;
    }
    if (colour == 8) colour = static_cast<int>(user->userId % 8);
    joined.penColour = colour;
    const uint8_t index = static_cast<uint8_t>(colour);
    Send(user, SHOW_PEN_COLOUR, {&index, 1});
    Connect(true);
    return joined;
}

void CDeckServe::OnUserJoined(WPARAM wParam, LPARAM) {
    auto* user = reinterpret_cast<const UserRecord*>(wParam);
    // The user may be known already, because a first packet joins its sender as well.
    if (user && !Find(user)) Join(user);
}

void CDeckServe::OnUserLeft(WPARAM wParam, LPARAM) {
    auto* user = reinterpret_cast<const UserRecord*>(wParam);
    auto it = std::find_if(m_users.begin(), m_users.end(), [&](const auto& u) { return u->user == user; });
    if (it == m_users.end()) return;
    // Only the user whose press is holding the button releases it by leaving; for anyone else it
    // stays down.
    if (m_leftHolder == user) {
        ReleaseLeftButton();
        m_leftHolder = nullptr;
    }
    m_users.erase(it);
}

void CDeckServe::OnAbout(WPARAM, LPARAM) { MessageBoxA(nullptr, "DeckServe Version 4.0", "About DeckServe", MB_OK); }

void CDeckServe::OnPreferences(WPARAM, LPARAM) {}

// ---- commands ----

void CDeckServe::OnPacketFromUser(WPARAM wParam, LPARAM lParam) {
    auto* record = reinterpret_cast<const UserRecord*>(wParam);
    auto* packet = reinterpret_cast<BYTE*>(lParam);
    if (!packet) return;
    if (!record) {
        PacketFree(packet);
        return;
    }
    SlideUser* found = Find(record);
    SlideUser& user = found ? *found : Join(record);
    const BYTE command = PacketCommand(packet);
    const BYTE* payload = PacketPayload(packet);
    if (PacketPayloadLength(packet) < PayloadNeeded(command)) {
        PacketFree(packet);
        return;
    }
    // Looked at once, before the command is carried out.
    const bool focus = DependsOnFocus(command) && ShowHasFocus();
    switch (command) {
    case SHOW_START: StartShow(false); break;
    case SHOW_START_HERE: StartShow(true); break;
    case SHOW_END: EndShow(); break;
    case SHOW_GOTO: GoTo(Read16(payload)); break;
    case SHOW_NEXT: Step(&SlideShow::Next); break;
    case SHOW_PREVIOUS: Step(&SlideShow::Previous); break;
    case SHOW_TO_FRONT: BringShowToFront(); break;
    case SHOW_PEN_COLOUR:
        // The table has eight colours; another index leaves the colour as it was.
        if (payload[0] < PenColourTable.size()) user.penColour = payload[0];
        break;
    case SHOW_SET_OPTIONS: user.options = payload[0]; break;
    case SHOW_SET_FORMAT: user.encoder.SetFormat(payload[0]); break;
    case SHOW_SET_SIZE: user.encoder.SetSize(Read16(payload), Read16(payload + 2)); break;
    case SHOW_GET_TITLES:
        if (auto titles = BuildTitles()) Send(record, SHOW_TITLES, *titles);
        break;
    case SHOW_GET_NAME:
        SendName(record);
        if (user.options & SHOW_OPTION_TITLES)
            if (auto titles = BuildTitles()) Send(record, SHOW_TITLES, *titles);
        break;
    case SHOW_GET_CURRENT:
        SendCurrent(record);
        if (user.options & SHOW_OPTION_CURRENT) SendSlide(user, m_currentNumber, user.options);
        break;
    case SHOW_GET_SLIDES:
        SendSlides(user, {std::max<int>(1, Read16(payload)), Read16(payload + 2), payload[4]});
        break;
    case SHOW_ZOOM:
        SendSlide(user, m_currentNumber, user.options,
                  ZoomRequest{Read16(payload), Read16(payload + 2), Read16(payload + 4), Read16(payload + 6)});
        break;
    case SHOW_PEN_DOWN:
        if (!focus) break;
        SetPen(user);
        InkOnCurrentSlide();
        // The rest is a left press, passed on as one.
        packet[0] = WAND_LEFT_DOWN;
        CBaseWandServe::OnPacketFromUser(wParam, lParam);
        m_leftHolder = LeftHeld() ? record : nullptr;
        return;
    case SHOW_PEN_UP:
        if (!focus) break;
        packet[0] = WAND_LEFT_UP;
        CBaseWandServe::OnPacketFromUser(wParam, lParam);
        m_leftHolder = nullptr;
        return;
    default: PassOn(user, packet, focus); return;
    }
    PacketFree(packet);
}

void CDeckServe::PassOn(SlideUser& user, BYTE* packet, bool focus) {
    const BYTE command = PacketCommand(packet);
    BYTE* payload = PacketPayload(packet);
    bool slideCheckAfter = false;
    switch (command) {
    case WAND_LEFT_DOWN:
        if (focus) {
            SetPen(user);
            InkOnCurrentSlide();
        }
        break;
    case WAND_KEY_UP:
    case WAND_KEY_DOWN:
    case WAND_CHAR:
        // The show's own steps: a key pressed into the show while it still takes the last step
        // is lost, a step asked of it is not. "-" would end the show; the handheld's "-" key
        // means the next step there.
        if (focus && (command != WAND_CHAR || payload[0] == '-')) {
            PacketFree(packet);
            Step(command == WAND_KEY_UP ? &SlideShow::Previous : &SlideShow::Next);
            return;
        }
        slideCheckAfter = focus;
        break;
    case WAND_RIGHT_DOWN:
    case WAND_RIGHT_UP: slideCheckAfter = focus; break;
    case WAND_MOVE_TO: {
        // A move with the button held draws, if the press was a pen on the show.
        if (m_leftHolder) InkOnCurrentSlide();
        const uint16_t x = MapCoordinate(Read16(payload), m_mapping.scaleX, m_mapping.offsetX);
        const uint16_t y = MapCoordinate(Read16(payload + 2), m_mapping.scaleY, m_mapping.offsetY);
        payload[0] = static_cast<BYTE>(x);
        payload[1] = static_cast<BYTE>(x >> 8);
        payload[2] = static_cast<BYTE>(y);
        payload[3] = static_cast<BYTE>(y >> 8);
        break;
    }
    default: break;
    }
    CBaseWandServe::OnPacketFromUser(reinterpret_cast<WPARAM>(user.user), reinterpret_cast<LPARAM>(packet));
    if (command == WAND_LEFT_DOWN) m_leftHolder = LeftHeld() ? user.user : nullptr;
    if (command == WAND_LEFT_UP) m_leftHolder = nullptr;
    if (slideCheckAfter && SlideCheck()) BroadcastSlide();
}

// ---- the presentation program ----

bool CDeckServe::Connect(bool mayStart) {
    if (m_connected) return true;
    if (!Guarded([&] { m_connected = m_program.Connect(mayStart); }) || !m_connected) return false;
    RunChecks();
    return true;
}

void CDeckServe::ProgramGone() {
    // Nothing of the old program is used again; handhelds hear that nothing is open.
    m_connected = false;
    // Both are read before DropPresentation clears what they are taken from.
    const bool hadPresentation = m_presentation || !m_name.empty();
    const bool hadCurrent = m_currentNumber != 0;
    DropPresentation();
    if (hadPresentation) BroadcastPresentation(kNameChanged | (hadCurrent ? kCurrentReset : kNoChange));
}

void CDeckServe::OnTimer(WPARAM, LPARAM) {
    // Anything asked now would wait behind the question that is out; the program gives up on
    // one out too long, and is then looked at as usual.
    if (m_checkAsked && (m_checkAsked = AskForCheck())) return;
    if (m_connected && !m_program.Alive()) ProgramGone();
    if (!m_connected) {
        Connect(!m_users.empty());
        return;
    }
    // The show window may come up a little after the show has started.
    if (m_showRunning && !m_mappingSet) ComputePointerMapping();
    if (ProgramInFront()) {
        m_ticksAway = 0;
        CheckWhenAnswered();
        return;
    }
    // A deck closed while another window took the front must not stay on the handhelds.
    if (m_presentation && ++m_ticksAway >= kAwayCheckTicks) {
        m_ticksAway = 0;
        CheckWhenAnswered();
    }
}

bool CDeckServe::AskForCheck() {
    return m_program.AskActivePresentation(
        [thread = GetCurrentThreadId()] { ::PostThreadMessage(thread, kCheckAnsweredMessage, 0, 0); });
}

void CDeckServe::CheckWhenAnswered() {
    // An office putting a show up answers nothing for a while, and tells the start meanwhile.
    m_checkAsked = AskForCheck();
    if (!m_checkAsked) RunChecks();
}

void CDeckServe::OnCheckAnswered(WPARAM, LPARAM) {
    m_checkAsked = false;
    if (m_connected) RunChecks();
}

void CDeckServe::RunChecks() {
    BroadcastPresentation(PresentationCheck());
    if (SlideCheck()) BroadcastSlide();
    // After the users have heard what is open, what they asked for while the program could not
    // be reached.
    if (m_presentation) AnswerUnanswered();
}

// Forgets what belongs to one run of a show, and the titles, but keeps the presentation. With the
// number back at 0, the first slide of the next show counts as a change.
void CDeckServe::ResetPresentationState() {
    m_show.reset();
    m_currentSlide.reset();
    m_currentNumber = 0;
    m_titles.clear();
    m_mapping = PointerMapping{};
    m_mappingSet = false;
}

void CDeckServe::DropPresentation() {
    ResetPresentationState();
    m_pictures.Clear();
    m_ahead.clear();
    m_presentation.reset();
    m_identity = 0;
    m_name.clear();
    m_slideCount = -1;
    m_slideAspect = 0;
    m_showRunning = false;
}

unsigned CDeckServe::PresentationCheck() {
    if (!m_connected) return kNoChange;
    std::unique_ptr<Presentation> active;
    uint64_t identity = 0;
    std::string name;
    bool haveActive = Guarded([&] {
        active = m_program.ActivePresentation();
        if (active) identity = active->Identity();
    }) && active;
    // The program answers nothing while it puts a show up, and tells the start meanwhile: the
    // start goes out before the next question waits for the program again.
    if (haveActive && identity == m_identity) ApplyShowChanges(false);
    haveActive = haveActive && Guarded([&] { name = ToWindows1252(active->Name()); });

    if (!haveActive) {
        // Right after a show ends the program briefly has no active document: the followed one
        // still counts while it answers.
        if (!m_presentation || !Guarded([&] { name = ToWindows1252(m_presentation->Name()); })) {
            if (!m_presentation && m_name.empty()) return kNoChange;
            const bool hadCurrent = m_currentNumber != 0;
            DropPresentation();
            return kNameChanged | (hadCurrent ? kCurrentReset : kNoChange);
        }
        identity = m_identity;
    }

    if (!m_presentation || identity != m_identity) {
        const bool hadCurrent = m_currentNumber != 0;
        DropPresentation();
        m_presentation = std::move(active);
        m_identity = identity;
        m_name = name;
        Guarded([&] { m_slideCount = m_presentation->SlideCount(); });
        // A show already running is this presentation's state, not a change to report again.
        Guarded([&] { m_showRunning = m_presentation->Show() != nullptr; });
        if (m_showRunning) ComputePointerMapping();
        return kNameChanged | (hadCurrent ? kCurrentReset : kNoChange);
    }

    unsigned changes = kNoChange;
    if (name != m_name) {
        m_name = name;
        changes |= kNameChanged;
    }
    int count = -1;
    if (Guarded([&] { count = m_presentation->SlideCount(); }) && count != m_slideCount) {
        if (m_slideCount >= 0) changes |= kTitlesChanged;
        // Slides added or taken away renumber those after them.
        m_pictures.Clear();
        m_slideCount = count;
    }
    bool running = false;
    if (!Guarded([&] { running = m_presentation->Show() != nullptr; })) return changes;
    if (running == m_showRunning) return changes;
    m_showRunning = running;
    // Slides are edited between shows, and the cache cannot see an edit.
    m_pictures.Clear();
    if (running) {
        ComputePointerMapping();
        return changes | kNameChanged;
    }
    // Handhelds hear that no slide is current any more.
    ResetPresentationState();
    return changes | kCurrentReset;
}

// Keeps the show object for later calls; null when no show runs or the program fails to answer.
SlideShow* CDeckServe::Show() {
    if (!m_show && m_presentation) Guarded([&] { m_show = m_presentation->Show(); });
    return m_show.get();
}

bool CDeckServe::SlideCheck() {
    if (ApplyShowChanges() || !m_presentation || !Show()) return false;
    int number = 0;
    if (!Guarded([&] { number = m_show->CurrentSlide(); })) {
        // The cached show may be stale: once more with a fresh one.
        m_show.reset();
        if (!Show() || !Guarded([&] { number = m_show->CurrentSlide(); })) return false;
    }
    // A change told while the program was asked is as new as its answer or newer, and one the
    // answer shows is told right after it: the changes count, not the answer.
    if (ApplyShowChanges() || number == m_currentNumber) return false;
    m_currentNumber = number;
    m_currentSlide.reset();
    if (number > 0) Guarded([&] { m_currentSlide = m_presentation->ShownSlide(number); });
    return true;
}

void CDeckServe::OnShowChanged(WPARAM, LPARAM) { ApplyShowChanges(); }

bool CDeckServe::ApplyShowChanges(bool lookAtOthers) {
    const std::vector<ShowChange> changes = m_program.TakeShowChanges();
    if (changes.empty()) return false;
    bool otherPresentation = false, started = false;
    int shown = m_currentNumber;
    for (const ShowChange& change : changes) {
        if (!m_connected || !m_presentation || change.presentation != m_identity) {
            otherPresentation = true;
            continue;
        }
        if (change.kind == ShowChange::Kind::Ended) {
            ShowEnded();
            shown = 0;
            continue;
        }
        if (!m_showRunning) {
            m_showRunning = true;
            started = true;
            // Slides are edited between shows, and the cache cannot see an edit.
            m_pictures.Clear();
            for (auto& u : m_users) SendName(u->user);
        }
        // Every slide the show put up is told, however fast they came; pictures only of the last.
        if (change.slide > 0 && change.slide != m_currentNumber) BroadcastCurrent(change.slide, false);
    }
    // After the users have heard: the titles, which the program gives only once it has put the
    // show up (a few hundred milliseconds), and the show window's place, which asks the desktop
    // and the slide's shape.
    if (started) {
        BroadcastPresentation(kTitlesChanged);
        ComputePointerMapping();
    }
    if (m_currentNumber != shown && m_currentNumber > 0) {
        Guarded([&] { m_currentSlide = m_presentation->ShownSlide(m_currentNumber); });
        for (auto& u : m_users)
            if (u->options & SHOW_OPTION_CURRENT) SendSlide(*u, m_currentNumber, u->options);
        RenderAhead();
    }
    // A show of another presentation may mean that one has come to the front.
    if (otherPresentation && m_connected && lookAtOthers) BroadcastPresentation(PresentationCheck());
    return true;
}

void CDeckServe::ShowEnded() {
    if (!m_showRunning && m_currentNumber == 0) return;
    m_showRunning = false;
    m_pictures.Clear();
    const bool hadCurrent = m_currentNumber != 0;
    ResetPresentationState();
    if (hadCurrent) BroadcastPresentation(kCurrentReset);
}

bool CDeckServe::ShowHasFocus() { return m_windows->FrontRole() == WindowRole::Show; }

bool CDeckServe::ProgramInFront() { return m_windows->FrontRole() != WindowRole::Other; }

void CDeckServe::BringShowToFront() {
    if (ShowHasFocus()) return;
    m_windows->BringShowToFront();
}

// The slide of a running show wins over the one in the editor. The result is at least 1, also when
// the program fails.
int CDeckServe::EditorSlideNumber(Presentation& presentation) {
    int number = 1;
    Guarded([&] {
        if (auto show = presentation.Show()) {
            if (const int current = show->CurrentSlide(); current > 0) {
                number = current;
                return;
            }
        }
        number = std::max(1, presentation.EditorSlide());
    });
    return number;
}

void CDeckServe::StartShow(bool atEditorSlide) {
    if (!m_connected) return;
    Guarded([&] {
        std::unique_ptr<Presentation> active = m_program.ActivePresentation();
        if (!active) return;
        active->StartShow(atEditorSlide ? EditorSlideNumber(*active) : 1);
    });
    // The start as the program told it, before a look at the presentation (which waits while the
    // office puts the show up).
    if (m_showsTold) ApplyShowChanges();
    RunChecks();
    BringShowToFront();
}

void CDeckServe::EndShow() {
    if (SlideShow* show = Show()) Guarded([&] { show->End(); });
    // Handhelds learn at once that no slide is current, from the program's own word of the end
    // where it gives one.
    if (!ApplyShowChanges()) BroadcastPresentation(PresentationCheck());
}

void CDeckServe::Step(void (SlideShow::*step)()) {
    BringShowToFront();
    if (SlideShow* show = Show()) Guarded([&] { (show->*step)(); });
    AfterStep();
}

void CDeckServe::GoTo(int slide) {
    BringShowToFront();
    if (SlideShow* show = Show()) Guarded([&] { show->GoTo(slide); });
    AfterStep();
}

void CDeckServe::AfterStep() {
    // A program that tells its show's changes tells this step's too, maybe while it still takes
    // it: a look at the show now would only wait for that.
    if (m_showsTold)
        ApplyShowChanges();
    else if (SlideCheck())
        BroadcastSlide();
}

void CDeckServe::SetPen(const SlideUser& user) {
    // A negative index means no colour and must not reach the table.
    if (user.penColour < 0) return;
    if (SlideShow* show = Show()) Guarded([&] { show->SetPenColour(RgbOf(PenColourTable[user.penColour])); });
}

double CDeckServe::SlideAspect() {
    // Measured once for each presentation, by rendering slide 1. While it is still 0, each call
    // tries again.
    if (m_slideAspect > 0 || !m_presentation) return m_slideAspect;
    // The renderer gives the slide's own shape inside the size asked.
    Guarded([&] {
        const RenderedPicture picture = m_presentation->SlideAt(1)->Render(1024, 1024);
        if (picture.width > 0 && picture.height > 0) m_slideAspect = double(picture.width) / picture.height;
    });
    return m_slideAspect;
}

void CDeckServe::ComputePointerMapping() {
    // The handheld's range 0 to 65535 covers the slide as the show window letterboxes it, in the
    // screen's normalised coordinates that absolute moves use.
    m_mapping = PointerMapping{};
    m_mappingSet = false;
    ScreenRect show;
    if (!m_windows->ShowGeometry(show) || show.width <= 0 || show.height <= 0) return;
    const ScreenRect screen = m_desktop.Screen();
    if (screen.width <= 0 || screen.height <= 0) return;
    double left = show.x, top = show.y, width = show.width, height = show.height;
    if (const double aspect = SlideAspect(); aspect > 0) {
        if (width / height > aspect) {
            left += (width - height * aspect) / 2;
            width = height * aspect;
        } else {
            top += (height - width / aspect) / 2;
            height = width / aspect;
        }
    }
    m_mapping.offsetX = (left - screen.x) / screen.width;
    m_mapping.offsetY = (top - screen.y) / screen.height;
    m_mapping.scaleX = width / screen.width;
    m_mapping.scaleY = height / screen.height;
    m_mappingSet = true;
}

// ---- what users are sent ----

void CDeckServe::Send(const UserRecord* user, BYTE command, std::span<const uint8_t> payload) {
    PostToUser(user, PacketMake(command, payload.data(), static_cast<uint32_t>(payload.size())));
}

void CDeckServe::SendName(const UserRecord* user) { Send(user, SHOW_NAME, NamePayload(m_name)); }

void CDeckServe::SendCurrent(const UserRecord* user) {
    // Low byte first; 0 tells the handheld that no slide is current.
    const uint8_t number[2] = {static_cast<uint8_t>(m_currentNumber), static_cast<uint8_t>(m_currentNumber >> 8)};
    Send(user, SHOW_CURRENT, number);
}

std::optional<std::vector<uint8_t>> CDeckServe::BuildTitles() {
    if (!m_presentation) return std::nullopt;
    int count = 0;
    if (!Guarded([&] { count = m_presentation->SlideCount(); })) return std::nullopt;
    m_titles.assign(static_cast<size_t>(std::max(count, 0)) + 1, std::string());
    for (int i = 1; i <= count; ++i) {
        std::optional<std::string> title;
        Guarded([&] { title = m_presentation->SlideAt(i)->Title(); });
        m_titles[i] = ListedTitle(title, i);
    }
    if (count != m_slideCount) m_pictures.Clear();
    m_slideCount = count;
    return TitlesPayload(std::vector<std::string>(m_titles.begin() + 1, m_titles.end()));
}

bool CDeckServe::SendSlide(SlideUser& user, int number, uint32_t what, const std::optional<ZoomRequest>& zoom) {
    if (number < 1 || !m_presentation) return true;
    SlideEncoder& encoder = user.encoder;
    encoder.Reset();
    encoder.SetSlide(number);
    const bool wantImage = (what & SHOW_WANT_IMAGE) != 0;
    SlidePictureCache::Picture picture;
    if (wantImage && !zoom) picture = m_pictures.Find(KeyOf(encoder, number));
    // A picture found needs nothing of the program.
    std::unique_ptr<Slide> fetched;
    Slide* slide = number == m_currentNumber ? m_currentSlide.get() : nullptr;
    if (!slide && ((what & (SHOW_WANT_TEXT | SHOW_WANT_NOTES)) || (wantImage && !picture))) {
        if (!Guarded([&] { fetched = m_presentation->SlideAt(number); })) return false;
        if (!fetched) return true;
        slide = fetched.get();
    }
    bool complete = true;
    auto fillText = [&] {
        if (what & SHOW_WANT_TEXT) {
            complete = Guarded([&] { encoder.Text() = ShapesText(slide->Shapes()); }) && complete;
            encoder.MarkFilled(SHOW_WANT_TEXT);
        }
        if (what & SHOW_WANT_NOTES) {
            complete = Guarded([&] { encoder.Notes() = ShapesText(slide->NotesShapes()); }) && complete;
            encoder.MarkFilled(SHOW_WANT_NOTES);
        }
        if (!encoder.Text().empty() || !encoder.Notes().empty())
            Send(user.user, SHOW_TEXT, TextPayload(number, encoder.Text(), encoder.Notes()));
    };
    // A phone shows the picture first and the notes beside it as they come; handhelds have
    // always had the text before the picture.
    const bool pictureFirst = encoder.Jpeg();
    if (!pictureFirst) fillText();
    if (wantImage) {
        encoder.MarkFilled(SHOW_WANT_IMAGE);
        if (!picture) picture = MakePicture(encoder, number, slide, zoom);
        complete = picture && complete;
        if (!zoom) {
            // Latest first: the formats this user's next slides are rendered ahead in.
            std::vector<PictureFormat>& formats = user.pictureFormats;
            const PictureFormat asked{encoder.FormatByte(), encoder.Width(), encoder.Height()};
            std::erase(formats, asked);
            formats.insert(formats.begin(), asked);
            if (formats.size() > kAheadFormatsPerUser) formats.resize(kAheadFormatsPerUser);
        }
        if (picture) PostPicture(user.user, number, *picture, zoom.has_value());
    }
    if (pictureFirst) fillText();
    return complete;
}

void CDeckServe::PostPicture(const UserRecord* user, int number, const std::vector<uint8_t>& picture, bool zoomed) {
    const uint32_t length = static_cast<uint32_t>(2 + picture.size());
    BYTE* packet = PacketAlloc(zoomed ? SHOW_ZOOM_IMAGE : SHOW_IMAGE, length);
    if (!packet) return;
    BYTE* payload = PacketPayload(packet);
    payload[0] = static_cast<BYTE>(number);
    payload[1] = static_cast<BYTE>(number >> 8);
    std::memcpy(payload + 2, picture.data(), picture.size());
    PostToUser(user, packet);
}

SlidePictureKey CDeckServe::KeyOf(const SlideEncoder& encoder, int number) const {
    return {m_identity, number, encoder.FormatByte(), encoder.Width(), encoder.Height()};
}

SlidePictureCache::Picture CDeckServe::MakePicture(SlideEncoder& encoder, int number, Slide* slide,
                                                   const std::optional<ZoomRequest>& zoom) {
    if (!slide) return nullptr;
    const bool drawn = Guarded([&] {
        const auto [width, height] = encoder.RenderSize(zoom);
        const RenderedPicture rendered = slide->Render(width, height);
        if (!encoder.DrawSlide(RgbPicture{rendered.width, rendered.height, rendered.pixels}, zoom))
            throw PresentationError("the picture could not be drawn");
    });
    if (!drawn) {
        encoder.DropImage();
        return nullptr;
    }
    if (zoom) return std::make_shared<const std::vector<uint8_t>>(encoder.TakeImage());
    return m_pictures.Put(KeyOf(encoder, number), encoder.TakeImage());
}

void CDeckServe::InkOnCurrentSlide() {
    if (m_currentNumber > 0) m_pictures.DropSlide(m_currentNumber);
}

void CDeckServe::RenderAhead() {
    m_ahead.clear();
    if (m_currentNumber < 1) return;
    for (const int number : {m_currentNumber, m_currentNumber + 1}) {
        if (number > m_slideCount) break;
        for (const auto& u : m_users)
            for (const PictureFormat& format : u->pictureFormats)
                if (std::none_of(m_ahead.begin(), m_ahead.end(),
                                 [&](const AheadPicture& a) { return a.slide == number && a.format == format; }))
                    m_ahead.push_back({number, format});
    }
    if (!m_ahead.empty() && !m_aheadPosted)
        m_aheadPosted = ::PostThreadMessage(GetCurrentThreadId(), kRenderAheadMessage, 0, 0);
}

void CDeckServe::OnRenderAhead(WPARAM, LPARAM) {
    m_aheadPosted = false;
    // A picture a user asks for goes before the ones made in case: this one waits behind it.
    MSG waiting;
    if (!m_ahead.empty() && ::PeekMessage(&waiting, nullptr, PM_PACKET_FROM_USER, PM_PACKET_FROM_USER, PM_NOREMOVE)) {
        m_aheadPosted = ::PostThreadMessage(GetCurrentThreadId(), kRenderAheadMessage, 0, 0);
        return;
    }
    // One render a message; pictures already there cost nothing and do not count.
    while (!m_ahead.empty() && m_presentation) {
        const AheadPicture next = m_ahead.front();
        m_ahead.erase(m_ahead.begin());
        if (!m_aheadEncoder.SetFormat(next.format.format) ||
            !m_aheadEncoder.SetSize(next.format.width, next.format.height))
            continue;
        if (m_pictures.Find(KeyOf(m_aheadEncoder, next.slide))) continue;
        std::unique_ptr<Slide> fetched;
        Slide* slide = next.slide == m_currentNumber ? m_currentSlide.get() : nullptr;
        if (!slide && Guarded([&] { fetched = m_presentation->SlideAt(next.slide); })) slide = fetched.get();
        // A program that has gone is not asked again for every picture left.
        if (!MakePicture(m_aheadEncoder, next.slide, slide, std::nullopt) && !m_program.Alive()) m_ahead.clear();
        break;
    }
    if (!m_ahead.empty() && m_presentation)
        m_aheadPosted = ::PostThreadMessage(GetCurrentThreadId(), kRenderAheadMessage, 0, 0);
}

void CDeckServe::SendSlides(SlideUser& user, SlideRequest request) {
    // A handheld waits for the slides it asked for and does not ask again: what a hung or gone
    // program could not give is asked again once it is back, not dropped.
    constexpr size_t kMostKept = 16;
    auto keep = [&] {
        if (user.unanswered.size() == kMostKept) user.unanswered.erase(user.unanswered.begin());
        user.unanswered.push_back(request);
    };
    if (request.first > request.last) return;
    if (!m_presentation) {
        // A hung program loses the presentation in a failed check before it is found gone.
        if (!m_connected || !m_program.Alive()) keep();
        return;
    }
    // Pictures already made need nothing of the program, not even its slide count: a change of
    // the count drops them.
    bool made = (request.what & (SHOW_WANT_IMAGE | SHOW_WANT_TEXT | SHOW_WANT_NOTES)) == SHOW_WANT_IMAGE &&
                request.last <= m_slideCount;
    for (int n = request.first; made && n <= request.last; ++n) made = m_pictures.Find(KeyOf(user.encoder, n)) != nullptr;
    int count = m_slideCount;
    if (!made && !Guarded([&] { count = m_presentation->SlideCount(); })) {
        if (!m_program.Alive()) keep();
        return;
    }
    // Slides past the deck send nothing; int counting cannot wrap at 65535.
    const uint64_t asked = m_identity;
    for (int n = request.first; n <= std::min(request.last, count); ++n) {
        // A step the show told while the program was asked goes out before this slide, whose
        // picture may wait for a render; the rest is not for a presentation followed no more.
        if (m_showsTold && ApplyShowChanges() && m_identity != asked) return;
        // A slide the program could not give, while it still answers, is that slide's own failure.
        if (SendSlide(user, n, request.what) || m_program.Alive()) continue;
        request.first = n;
        keep();
        return;
    }
}

void CDeckServe::AnswerUnanswered() {
    for (auto& u : m_users) {
        std::vector<SlideRequest> asked;
        asked.swap(u->unanswered);
        for (const SlideRequest& request : asked) SendSlides(*u, request);
    }
}

// Sends names first, then titles, then the current number. A new name also brings the titles
// again.
void CDeckServe::BroadcastPresentation(unsigned changes) {
    if (changes & kNameChanged)
        for (auto& u : m_users) SendName(u->user);
    if (changes & (kNameChanged | kTitlesChanged)) {
        // Built once for all, when the first subscriber is reached; tried again for the next
        // if it could not be built.
        std::optional<std::vector<uint8_t>> titles;
        for (auto& u : m_users) {
            if (!(u->options & SHOW_OPTION_TITLES)) continue;
            if (!titles) titles = BuildTitles();
            if (titles) Send(u->user, SHOW_TITLES, *titles);
        }
    }
    if (changes & kCurrentReset)
        for (auto& u : m_users) SendCurrent(u->user);
}

void CDeckServe::BroadcastSlide() { BroadcastCurrent(m_currentNumber, true); }

void CDeckServe::BroadcastCurrent(int number, bool slides) {
    if (number != m_currentNumber) {
        m_currentNumber = number;
        m_currentSlide.reset();
    }
    for (auto& u : m_users) SendCurrent(u->user);
    if (!slides) return;
    for (auto& u : m_users)
        if (u->options & SHOW_OPTION_CURRENT) SendSlide(*u, m_currentNumber, u->options);
    RenderAhead();
}
