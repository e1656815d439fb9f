// The presentation program as the slide-show plugin sees it, whatever drives it underneath.
// Every object belongs to the thread that made its program object; none is shared with another.
// A failure (the program gone or busy, an object that no longer exists, a number it does not have)
// is raised as PresentationError, which the plugin's guards catch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class PresentationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text is UTF-8. A manual line break inside a paragraph stands as kPresentationLineBreak; a
// title of several paragraphs has kPresentationParagraphEnd between them.
inline constexpr char kPresentationLineBreak = '\v';
inline constexpr char kPresentationParagraphEnd = '\r';

struct Paragraph {
    std::string text;
    int level = 1;  // outline level, 1 = top
    bool bulletVisible = false;
    friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

struct Shape {
    std::vector<Paragraph> paragraphs;  // empty when it holds no text or its text cannot be read
    std::vector<Shape> members;         // a group's shapes in order; empty for any other shape
    friend bool operator==(const Shape&, const Shape&) = default;
};

inline constexpr int kMaxRenderSide = 4096;

// 0xAARRGGBB, top row first, width × height of them.
struct RenderedPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// A slide is its presentation's slide of that number at the time of each call.
class Slide {
public:
    virtual ~Slide() = default;
    virtual int Number() = 0;  // 1 for the first
    // The title placeholder's text; none when the slide has no title placeholder.
    virtual std::optional<std::string> Title() = 0;
    virtual std::vector<Shape> Shapes() = 0;
    // The notes page's shapes; the slide's picture on it holds no text.
    virtual std::vector<Shape> NotesShapes() = 0;
    // The slide at the largest size of its own shape inside width × height (each 1 to
    // kMaxRenderSide); the caller places it.
    virtual RenderedPicture Render(int width, int height) = 0;
};

// Stepping and going to a slide are asked of the show, which may reach the slide a moment after
// the call returns.
class SlideShow {
public:
    virtual ~SlideShow() = default;
    // The slide on screen by its number in the presentation; 0 when none is.
    virtual int CurrentSlide() = 0;
    // Next slide or effect; past the last slide the show stays on it (its end screen).
    virtual void Next() = 0;
    virtual void Previous() = 0;  // back one step
    virtual void GoTo(int slideNumber) = 0;
    virtual void End() = 0;
    // Turns the pointer into a pen of this colour (0xRRGGBB); its width stays the program's.
    virtual void SetPenColour(uint32_t rgb) = 0;
};

class Presentation {
public:
    virtual ~Presentation() = default;
    // The document's title as the program shows it ("deck.odp"); the same while its show runs.
    virtual std::string Name() = 0;
    // Tells two open documents apart even when their names are the same.
    virtual uint64_t Identity() = 0;
    virtual int SlideCount() = 0;
    // Raises PresentationError for a number the presentation does not have.
    virtual std::unique_ptr<Slide> SlideAt(int number) = 0;
    // A slide the show has just told as its current one: the number is known to be there, so it
    // may go unchecked, and a slide gone since raises PresentationError at its first use instead.
    virtual std::unique_ptr<Slide> ShownSlide(int number) { return SlideAt(number); }
    // The slide the editor shows (the first selected one in a slide sorter); 1 when none is known.
    virtual int EditorSlide() = 0;
    // Starts the show at that slide; a show already running goes to it.
    virtual void StartShow(int firstSlide) = 0;
    // The running show of this presentation; null when none runs.
    virtual std::unique_ptr<SlideShow> Show() = 0;
};

// What the desktop tells of a top-level window.
struct WindowFacts {
    std::string title;
    std::string instanceName;  // the two halves of its class hint
    std::string className;
};

enum class WindowRole {
    Other,
    Program,  // one of the program's windows, the show's included
    Show,     // the running show's window
};

// One of the program's own top-level windows as the program itself tells it, for a desktop that
// does not show other programs' windows to us.
struct ProgramWindow {
    uint64_t id = 0;
    std::string title;
    WindowRole role = WindowRole::Program;  // Program or Show
    bool active = false;        // has the focus, so no other program's window is in front
    bool shown = false;
    bool presentation = false;  // a presentation document's window or its running show
};

// A change of a running show that the program tells by itself, whoever made it (a handheld's
// step or the user's key at the PC).
struct ShowChange {
    enum class Kind : uint8_t { Started = 1, Slide = 2, Ended = 3 };
    Kind kind = Kind::Slide;
    uint64_t presentation = 0;  // the presentation's Identity()
    int slide = 0;              // the slide now on screen by number; 0 when not known, or at the end
    friend bool operator==(const ShowChange&, const ShowChange&) = default;
};

class PresentationProgram {
public:
    virtual ~PresentationProgram() = default;
    // Attaches without waiting: true once the program answers. A program already running is
    // attached to; only with `mayStart` may a false answer have set one starting (the first time,
    // never again once one was attached), and a later call finds it.
    virtual bool Connect(bool mayStart) = 0;
    // False when never attached or once the program has gone; Connect again later.
    virtual bool Alive() = 0;
    // The presentation active in the program; null when none is open.
    virtual std::unique_ptr<Presentation> ActivePresentation() = 0;
    // Needs no call into the program.
    virtual WindowRole RoleOfWindow(const WindowFacts& window) = 0;
    // The program's top-level windows, asked of the program; fails while it is not attached.
    virtual std::vector<ProgramWindow> Windows() = 0;
    // The one of them that has the focus; none while another program's window is in front.
    virtual std::optional<ProgramWindow> ActiveWindow() = 0;
    // Brings one of them to the front and gives it the focus; fails for one that has gone.
    virtual void RaiseWindow(uint64_t window) = 0;

    // A program that tells show changes by itself calls `wake` (from any thread) whenever
    // changes wait, and TakeShowChanges hands them over, oldest first. Null stops the calls.
    // False from a program that tells none: its show is to be looked at.
    virtual bool WatchShows(std::function<void()> wake) {
        (void)wake;
        return false;
    }
    virtual std::vector<ShowChange> TakeShowChanges() { return {}; }

    // A program that may be long in answering (an office putting a show up answers nothing for
    // a while) takes the question of the active presentation without the caller waiting: true
    // while a question is out, asked now or before, and `answered` is called (from any thread)
    // once its answer is in, which the next ActivePresentation() takes without asking again.
    // False from a program that answers at once, or one that cannot be asked now: ask it directly.
    virtual bool AskActivePresentation(std::function<void()> answered) {
        (void)answered;
        return false;
    }
};
