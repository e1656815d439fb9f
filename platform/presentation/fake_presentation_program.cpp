/*
 * Plays a presentation program in memory, with decks, shows and windows that a caller sets up and
 * a log of the calls made on it. The presentation, show and slide objects hold just a reference to
 * the program and an identity, and look their deck up again on each use. Their calls pass through
 * FakePresentationProgram::Call, which logs the entry, runs a waiting hook, checks the attachment
 * and applies scripted failures before the deck is touched. A show is a slide number kept with its
 * deck, negative when none runs, and its moves are queued as changes by ShowMoved.
 */
#include "fake_presentation_program.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "picture_size.h"

// Holds the slide's number and not a pointer, so using it after its deck has closed raises
// PresentationError. It must not outlive the program it refers to.
class FakeSlideObject : public Slide {
public:
    FakeSlideObject(FakePresentationProgram& program, uint64_t identity, int number)
        : m_program(program), m_identity(identity), m_number(number) {}

    int Number() override {
        Call("Number");
        return m_number;
    }
    std::optional<std::string> Title() override { return Call("Title").title; }
    std::vector<Shape> Shapes() override { return Call("Shapes").shapes; }
    std::vector<Shape> NotesShapes() override { return Call("NotesShapes").notes; }

    RenderedPicture Render(int width, int height) override {
        // Logged before the size is checked, so a refused size is in the log too. Slide 3 at 640
        // by 480 gives "Render 3 640x480".
        FakeSlide& slide = Call("Render", " " + std::to_string(width) + "x" + std::to_string(height));
        if (width < 1 || height < 1 || width > kMaxRenderSide || height > kMaxRenderSide) throw PresentationError("no picture of that size");
        const FakeDeck& deck = m_program.Find(m_identity).deck;
        RenderedPicture picture;
        std::tie(picture.width, picture.height) = FittedPictureSize(width, height, deck.width, deck.height);
        // The buffer follows the fitted size, which may differ from the one asked for. The top
        // byte of each pixel is set to FF.
        picture.pixels.assign(size_t(picture.width) * picture.height, 0xFF000000u | slide.colour);
        return picture;
    }

private:
    FakeSlide& Call(const char* name, const std::string& rest = "") {
        // The number comes right after the name, so a scripted failure can name "Title" for every
        // slide or "Title 2" for one.
        m_program.Call(std::string(name) + " " + std::to_string(m_number) + rest);
        return m_program.SlideOf(m_identity, m_number);
    }

    FakePresentationProgram& m_program;
    uint64_t m_identity;
    int m_number;
};

// Refers to the deck's show by identity: once the show has ended its methods throw, and they work
// again if another show starts on the same deck.
class FakeShow : public SlideShow {
public:
    FakeShow(FakePresentationProgram& program, uint64_t identity) : m_program(program), m_identity(identity) {}

    int CurrentSlide() override { return Running("CurrentSlide"); }

    void Next() override {
        int& slide = Running("Next");
        // As the office's show does, it waits on the last slide's end screen.
        Move(slide, std::min(slide + 1, Count()));
    }

    void Previous() override {
        int& slide = Running("Previous");
        // On slide 1 this stays at 1, and ShowMoved reports nothing for a move to the same slide.
        Move(slide, std::max(1, slide - 1));
    }

    void GoTo(int number) override {
        int& slide = Running("GoTo " + std::to_string(number));
        // Unlike Next and Previous, a number out of range is refused and not clamped; the show
        // stays where it was.
        if (number < 1 || number > Count()) throw PresentationError("no such slide");
        Move(slide, number);
    }

    void End() override {
        Move(Running("End"), -1);
        m_program.m_penOn = false;
    }

    void SetPenColour(uint32_t rgb) override {
        char colour[16];
        std::snprintf(colour, sizeof colour, "%06x", unsigned(rgb & 0xFFFFFF));
        // Called for its log entry and for the throw when no show runs, which leaves the pen as it
        // was.
        Running(std::string("SetPenColour ") + colour);
        m_program.m_penColour = rgb & 0xFFFFFF;
        m_program.m_penOn = true;
    }

private:
    // Gives back a reference to the deck's own show position, so that Move can change it in place.
    int& Running(const std::string& entry) {
        m_program.Call(entry);
        int& slide = m_program.Find(m_identity).showSlide;
        if (slide < 0) throw PresentationError("the show has ended");
        return slide;
    }
    int Count() { return int(m_program.Find(m_identity).deck.slides.size()); }
    void Move(int& slide, int to) {
        // Copied first because `slide` refers to the stored position. That is updated before
        // ShowMoved, so whoever is woken already sees the new slide.
        const int from = slide;
        slide = to;
        m_program.ShowMoved(m_identity, from, to);
    }

    FakePresentationProgram& m_program;
    uint64_t m_identity;
};

class FakePresentation : public Presentation {
public:
    FakePresentation(FakePresentationProgram& program, uint64_t identity) : m_program(program), m_identity(identity) {}

    std::string Name() override { return Call("Name").deck.name; }
    uint64_t Identity() override {
        Call("Identity");
        return m_identity;
    }
    int SlideCount() override { return int(Call("SlideCount").deck.slides.size()); }

    std::unique_ptr<Slide> SlideAt(int number) override {
        m_program.Call("SlideAt " + std::to_string(number));
        // Called only to throw for a slide the deck lacks.
        m_program.SlideOf(m_identity, number);
        return std::make_unique<FakeSlideObject>(m_program, m_identity, number);
    }

    int EditorSlide() override { return Call("EditorSlide").deck.editorSlide; }

    void StartShow(int firstSlide) override {
        m_program.Call("StartShow " + std::to_string(firstSlide));
        // Checked before anything changes, so a bad number leaves a running show alone. Starting
        // at 5 while slide 2 is showing is reported as a slide change, not as a new start.
        m_program.SlideOf(m_identity, firstSlide);
        int& slide = m_program.Find(m_identity).showSlide;
        const int from = slide;
        slide = firstSlide;
        m_program.ShowMoved(m_identity, from, firstSlide);
    }

    std::unique_ptr<SlideShow> Show() override {
        if (Call("Show").showSlide < 0) return nullptr;
        return std::make_unique<FakeShow>(m_program, m_identity);
    }

private:
    FakePresentationProgram::OpenDeck& Call(const char* name) {
        m_program.Call(name);
        return m_program.Find(m_identity);
    }

    FakePresentationProgram& m_program;
    uint64_t m_identity;
};

FakePresentationProgram::FakePresentationProgram(int answersOnAttempt) : m_answersOnAttempt(answersOnAttempt) {}

FakePresentationProgram::~FakePresentationProgram() = default;

uint64_t FakePresentationProgram::Open(FakeDeck deck) {
    uint64_t identity = m_nextIdentity++;
    m_decks[identity] = OpenDeck{std::move(deck)};
    // The last identity in m_order is the active presentation, so a newly opened deck becomes
    // active.
    m_order.push_back(identity);
    return identity;
}

void FakePresentationProgram::Activate(uint64_t identity) {
    // Throws for an unknown identity before it can get into m_order.
    Find(identity);
    std::erase(m_order, identity);
    m_order.push_back(identity);
}

// The deck opened or activated before it becomes active if this one was. A show running in it goes
// without an Ended change, and an unknown identity is ignored.
void FakePresentationProgram::Close(uint64_t identity) {
    m_decks.erase(identity);
    std::erase(m_order, identity);
}

FakeDeck& FakePresentationProgram::Deck(uint64_t identity) { return Find(identity).deck; }

void FakePresentationProgram::SetEditorSlide(uint64_t identity, int slide) { Find(identity).deck.editorSlide = slide; }

void FakePresentationProgram::Quit() {
    m_running = false;
    // With this cleared, Connect cannot start the program again; it takes ComeBack or NotStarted.
    m_startable = false;
    m_connected = false;
    m_decks.clear();
    m_order.clear();
    m_penOn = false;
}

void FakePresentationProgram::ComeBack() { m_running = true; }

void FakePresentationProgram::NotStarted() {
    // Quit must come first, as it clears m_startable.
    Quit();
    m_startable = true;
}

// A negative `times` never runs out, since Call counts down positive ones only.
void FakePresentationProgram::Fail(const std::string& pattern, int times) { m_failures.emplace_back(pattern, times); }

int FakePresentationProgram::ShowSlide(uint64_t identity) const {
    auto deck = m_decks.find(identity);
    return deck == m_decks.end() ? -1 : deck->second.showSlide;
}

// Keeps its own log entry because Call would throw while unattached. Attempts add up over the
// program's whole life: with m_answersOnAttempt at 3, two calls answer false and the third
// attaches if the program is running. At 0 it never attaches by itself.
bool FakePresentationProgram::Connect(bool mayStart) {
    m_calls.push_back(mayStart ? "Connect start" : "Connect");
    ++m_attempts;
    if (m_connected) return true;
    if (mayStart && m_startable) {
        m_running = true;
        m_startable = false;
    }
    if (!m_running || m_answersOnAttempt == 0 || m_attempts < m_answersOnAttempt) return false;
    m_connected = true;
    return true;
}

bool FakePresentationProgram::Alive() { return m_connected; }

std::unique_ptr<Presentation> FakePresentationProgram::ActivePresentation() {
    Call("ActivePresentation");
    if (m_order.empty()) return nullptr;
    return std::make_unique<FakePresentation>(*this, m_order.back());
}

bool FakePresentationProgram::AskActivePresentation(std::function<void()> answered) {
    if (!m_answerLater || !m_connected) return false;
    // A question is already waiting: the first callback is kept and this one dropped.
    if (m_asked) return true;
    m_calls.push_back("AskActivePresentation");
    m_asked = std::move(answered);
    return true;
}

bool FakePresentationProgram::AnswerAsked() {
    if (!m_asked) return false;
    // m_asked is emptied before the callback runs, so the callback can ask again.
    std::exchange(m_asked, nullptr)();
    return true;
}

WindowRole FakePresentationProgram::RoleOfWindow(const WindowFacts& window) {
    auto role = m_windowRoles.find(window.title);
    return role == m_windowRoles.end() ? WindowRole::Other : role->second;
}

std::vector<ProgramWindow> FakePresentationProgram::Windows() {
    Call("Windows");
    return m_ownWindows;
}

std::optional<ProgramWindow> FakePresentationProgram::ActiveWindow() {
    Call("ActiveWindow");
    for (const ProgramWindow& window : m_ownWindows)
        if (window.active) return window;
    return std::nullopt;
}

void FakePresentationProgram::RaiseWindow(uint64_t window) {
    Call("RaiseWindow " + std::to_string(window));
    auto raised = std::find_if(m_ownWindows.begin(), m_ownWindows.end(), [&](const ProgramWindow& w) { return w.id == window; });
    // Thrown before the loop, so a failed raise leaves the active window unchanged.
    if (raised == m_ownWindows.end()) throw PresentationError("no such window");
    for (ProgramWindow& w : m_ownWindows) w.active = w.id == window;
}

void FakePresentationProgram::Call(const std::string& entry) {
    m_calls.push_back(entry);
    for (auto it = m_whileAsked.begin(); it != m_whileAsked.end(); ++it) {
        if (it->first != entry) continue;
        // Taken out and erased before it runs, since the hook may itself make calls that come back
        // here. The loop must then stop, as its iterator is no longer valid.
        std::function<void()> meanwhile = std::move(it->second);
        m_whileAsked.erase(it);
        meanwhile();
        break;
    }
    // Checked after the hook, so a hook that calls Quit makes this very call fail.
    if (!m_connected) throw PresentationError("the program is not attached");
    for (auto& [pattern, times] : m_failures) {
        if (times == 0) continue;
        // The space keeps "GoTo 1" from matching "GoTo 12", while "GoTo" matches both.
        if (entry == pattern || (entry.starts_with(pattern) && entry[pattern.size()] == ' ')) {
            if (times > 0) --times;
            throw PresentationError("scripted failure: " + entry);
        }
    }
}

void FakePresentationProgram::ShowMoved(uint64_t identity, int from, int to) {
    // Without a wake callback, or while silent, the change is dropped and not kept for later.
    if (from == to || !m_wake || m_silent) return;
    if (to < 0)
        m_changes.push_back({ShowChange::Kind::Ended, identity, 0});
    else
        m_changes.push_back({from < 0 ? ShowChange::Kind::Started : ShowChange::Kind::Slide, identity, to});
    // Comes after the push, so the change is already queued when the callback looks.
    m_wake();
}

FakePresentationProgram::OpenDeck& FakePresentationProgram::Find(uint64_t identity) {
    auto deck = m_decks.find(identity);
    if (deck == m_decks.end()) throw PresentationError("the presentation is closed");
    return deck->second;
}

FakeSlide& FakePresentationProgram::SlideOf(uint64_t identity, int number) {
    auto& slides = Find(identity).deck.slides;
    if (number < 1 || number > int(slides.size())) throw PresentationError("no such slide");
    // Slides are numbered from 1, so number 1 is slides[0].
    return slides[number - 1];
}
