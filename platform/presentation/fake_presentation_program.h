// A presentation program held in memory for the plugin's tests: decks a test builds, one active
// at a time, shows that step through them, scripted failures and a log of every call made.
// Once watched, it tells every show change as the office does, whoever made it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "presentation.h"

struct FakeSlide {
    std::optional<std::string> title;
    std::vector<Shape> shapes;  // a title placeholder's text is not added here by itself
    std::vector<Shape> notes;
    uint32_t colour = 0xFFFFFF;  // the rendered picture is filled with it (0xRRGGBB)
};

struct FakeDeck {
    std::string name;
    std::vector<FakeSlide> slides;
    int editorSlide = 1;
    int width = 4, height = 3;  // the slides' shape
};

class FakePresentationProgram : public PresentationProgram {
public:
    // Connect answers true from this attempt on (1: the first); 0 never.
    explicit FakePresentationProgram(int answersOnAttempt = 1);
    ~FakePresentationProgram() override;

    // Opens a deck and makes it the active one; returns its identity.
    uint64_t Open(FakeDeck deck);
    void Activate(uint64_t identity);
    // Ends its show; the next open deck, if any, becomes active.
    void Close(uint64_t identity);
    FakeDeck& Deck(uint64_t identity);
    // As if the user changed slides in the editor or the show.
    void SetEditorSlide(uint64_t identity, int slide);

    // The program quits: every call fails until it comes back, which needs a new Connect.
    void Quit();
    void ComeBack();
    // The program is not running yet: a Connect that may start it starts it.
    void NotStarted();

    // A call whose log entry is `pattern`, or begins with it and a space, fails `times` times
    // (-1: always). "Title" fails every Title; "Title 2" only slide 2's.
    void Fail(const std::string& pattern, int times = -1);
    // The next call logged as `entry` first runs `meanwhile`: what the program does while it is asked.
    void WhileAsked(const std::string& entry, std::function<void()> meanwhile) {
        m_whileAsked.emplace_back(entry, std::move(meanwhile));
    }
    // Every call so far, oldest first: "Connect" ("Connect start" when it may start the program), "Name", "Title 2", "StartShow 3", "GoTo 4",
    // "SetPenColour ff0000", "Render 2 228x171"...
    const std::vector<std::string>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    // The running show's slide; -1 when no show runs.
    int ShowSlide(uint64_t identity) const;
    uint32_t PenColour() const { return m_penColour; }  // 0 until a pen is chosen
    bool PenOn() const { return m_penOn; }
    void SetWindowRole(const std::string& title, WindowRole role) { m_windowRoles[title] = role; }
    // The program's own windows as it tells them; raising one makes it the only active one.
    void SetWindows(std::vector<ProgramWindow> windows) { m_ownWindows = std::move(windows); }

    bool Connect(bool mayStart) override;
    bool Alive() override;
    std::unique_ptr<Presentation> ActivePresentation() override;
    WindowRole RoleOfWindow(const WindowFacts& window) override;
    std::vector<ProgramWindow> Windows() override;  // logged as "Windows"
    std::optional<ProgramWindow> ActiveWindow() override;  // "ActiveWindow"
    void RaiseWindow(uint64_t window) override;     // "RaiseWindow 11"
    bool WatchShows(std::function<void()> wake) override {
        m_wake = std::move(wake);
        return !m_silent;
    }
    std::vector<ShowChange> TakeShowChanges() override { return std::exchange(m_changes, {}); }
    // Before the plugin starts: it tells no show changes, as a program that cannot.
    void TellNoShowChanges() { m_silent = true; }
    // From now on the active presentation may be asked without waiting, and the question is
    // answered only by AnswerAsked (false when none is out), as by a program busy meanwhile.
    void AnswerAskedLater() { m_answerLater = true; }
    bool AnswerAsked();
    bool AskActivePresentation(std::function<void()> answered) override;  // "AskActivePresentation"

private:
    friend class FakePresentation;
    friend class FakeSlideObject;
    friend class FakeShow;
    struct OpenDeck {
        FakeDeck deck;
        int showSlide = -1;
    };

    // Logs the call and raises what is scripted for it, or a gone program's failure.
    void Call(const std::string& entry);
    OpenDeck& Find(uint64_t identity);
    FakeSlide& SlideOf(uint64_t identity, int number);
    // The show of `identity` is now on `slide` (-1: ended); told when it changed.
    void ShowMoved(uint64_t identity, int from, int to);

    int m_answersOnAttempt;
    int m_attempts = 0;
    bool m_connected = false;
    bool m_running = true;
    bool m_startable = false;
    uint64_t m_nextIdentity = 1;
    std::map<uint64_t, OpenDeck> m_decks;
    std::vector<uint64_t> m_order;  // open decks, most recently active last
    std::vector<std::pair<std::string, int>> m_failures;
    std::vector<std::pair<std::string, std::function<void()>>> m_whileAsked;
    std::vector<std::string> m_calls;
    std::map<std::string, WindowRole> m_windowRoles;
    std::vector<ProgramWindow> m_ownWindows;
    std::function<void()> m_wake;
    std::vector<ShowChange> m_changes;
    bool m_silent = false;
    bool m_answerLater = false;
    std::function<void()> m_asked;  // the question out, until answered
    uint32_t m_penColour = 0;
    bool m_penOn = false;
};
