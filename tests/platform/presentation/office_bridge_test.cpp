// The office bridge against a real LibreOffice Impress on an Xvfb of the test's own, with jwm
// managing it and a private profile. One office serves every case, in order: the bridge starts
// it, the cases open the shipped decks in it, and the last cases kill it and the bridge.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "child_process.h"
#include "host_directory.h"
#include "office_bridge_client.h"
#include "office_keys.h"
#include "office_processes.h"
#include "office_windows.h"
#include "wait.h"
#include "window_manager.h"
#include "window_questions.h"
#include "x_key_window.h"
#include "x_windows.h"
#include "xvfb_server.h"

// Last: Xlib's macros would change the meaning of what comes after them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kOfficeStart = 90s;  // a cold start on a loaded two-core machine

struct XWindow {
    Window id;
    WindowFacts facts;
    int width, height;
};

// The office's windows come and go while they are listed: an error about one that has gone
// just leaves it out.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Every named window on the screen, below the window manager's frames too.
std::vector<XWindow> NamedWindows(Display* display) {
    std::vector<XWindow> found;
    std::vector<Window> pending{DefaultRootWindow(display)};
    while (!pending.empty()) {
        Window window = pending.back();
        pending.pop_back();
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count)) {
            pending.insert(pending.end(), children, children + count);
            if (children) XFree(children);
        }
        char* name = nullptr;
        if (!XFetchName(display, window, &name) || !name) continue;
        XWindow entry{window, {name, "", ""}, 0, 0};
        XFree(name);
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            entry.facts.instanceName = hint.res_name ? hint.res_name : "";
            entry.facts.className = hint.res_class ? hint.res_class : "";
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes)) {
            entry.width = attributes.width;
            entry.height = attributes.height;
        }
        found.push_back(entry);
    }
    return found;
}

// Processes whose parent is `parent`: a program the bridge started is its child until it ends.
int ChildrenOf(pid_t parent) {
    int children = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        if (atoi(entry.path().filename().c_str()) <= 0) continue;
        std::ifstream file(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) ++children;
    }
    return children;
}

// The editor window of a deck named deck.odp.
bool DeckWindow(const WindowFacts& window) {
    return window.title.starts_with("deck.odp") && IsOfficePresentationWindow(window);
}

std::string Describe(const std::vector<Paragraph>& paragraphs) {
    std::string text;
    for (const Paragraph& p : paragraphs) {
        for (char c : p.text) text += c == kPresentationLineBreak ? std::string("\\v") : std::string(1, c);
        text += " [" + std::to_string(p.level) + (p.bulletVisible ? " bullet]" : "]") + "\n";
    }
    return text;
}

class OfficeBridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_started = std::chrono::steady_clock::now();
        auto started = s_started;
        s_home = new TempHostDirectory();
        s_xvfb = new XvfbServer(1024, 768);
        ASSERT_TRUE(s_xvfb->Running()) << s_xvfb->Error();
        s_manager = new WindowManager(s_xvfb->Name());
        ASSERT_TRUE(s_manager->Running()) << s_manager->Errors();
        s_display = XOpenDisplay(s_xvfb->Name().c_str());
        ASSERT_NE(s_display, nullptr);
        XSetErrorHandler(IgnoreXError);

        // A profile of the test's own that shows no first-start tips.
        s_profile = "file://" + s_home->Path() + "profile";
        WriteQuietProfile(s_home->Path() + "profile");
        for (const char* deck : {"deck.odp", "deck.pptx", "hidden.odp"}) fs::copy_file(std::string(TAVOLIN_TEST_DECKS "/") + deck, s_home->Path() + deck);
        // A name of its own, so that keys pressed in its window reach no other deck.
        fs::copy_file(TAVOLIN_TEST_DECKS "/deck.odp", s_home->Path() + "steps.odp");
        // The same name in another folder, and a copy no killed office has left a lock on.
        for (const char* folder : {"other", "again", "quit"}) {
            fs::create_directories(s_home->Path() + folder);
            fs::copy_file(TAVOLIN_TEST_DECKS "/deck.odp", s_home->Path() + folder + "/deck.odp");
        }

        // The bridge takes these from the environment it inherits.
        setenv("DISPLAY", s_xvfb->Name().c_str(), 1);
        setenv("TAVOLIN_OFFICE_PIPE", ("tavolin-test-" + std::to_string(getpid())).c_str(), 1);
        setenv("TAVOLIN_OFFICE_PROFILE", s_profile.c_str(), 1);
        s_client = new OfficeBridgeClient(BuiltHostDirectory() + "office-bridge");
        // Nothing answers yet: the bridge starts the office and Connect answers false at once.
        auto asked = std::chrono::steady_clock::now();
        EXPECT_FALSE(s_client->Connect(true));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
        ASSERT_TRUE(WaitUntil([] { return s_client->Connect(true); }, kOfficeStart));
        std::printf("office started and attached in %.1f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        EXPECT_EQ(OfficeProcesses(s_profile).size(), 1u);
    }

    static void TearDownTestSuite() {
        delete s_client;
        s_client = nullptr;
        EndOffice(s_profile, true);
        if (s_display) XCloseDisplay(s_display);
        delete s_manager;
        delete s_xvfb;
        delete s_home;
        std::printf("whole run with one office: %.1f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - s_started).count());
    }

    // Opens a file in the running office as a user would, and waits until it is the active one.
    static std::unique_ptr<Presentation> Open(const std::string& file, const std::string& name) {
        ChildProcess opener("soffice", {"-env:UserInstallation=" + s_profile, "--norestore", s_home->Path() + file}, {});
        EXPECT_EQ(opener.WaitForExit(60s), 0) << opener.Errors();
        std::unique_ptr<Presentation> active;
        bool found = WaitUntil(
            [&] {
                try {
                    active = s_client->ActivePresentation();
                    return active && active->Name() == name;
                } catch (const PresentationError&) {
                    return false;
                }
            },
            60s);
        EXPECT_TRUE(found) << "no active presentation named " << name;
        return found ? std::move(active) : nullptr;
    }

    static std::optional<XWindow> WindowWithRole(WindowRole role) {
        for (const XWindow& window : NamedWindows(s_display)) {
            if (OfficeWindowRole(window.facts) == role) return window;
        }
        return std::nullopt;
    }

    static inline TempHostDirectory* s_home = nullptr;
    static inline XvfbServer* s_xvfb = nullptr;
    static inline WindowManager* s_manager = nullptr;
    static inline Display* s_display = nullptr;
    static inline std::string s_profile;
    static inline OfficeBridgeClient* s_client = nullptr;
    static inline std::chrono::steady_clock::time_point s_started;
};

std::unique_ptr<SlideShow> WaitForShow(Presentation& deck) {
    std::unique_ptr<SlideShow> show;
    WaitUntil([&] { return (show = deck.Show()) != nullptr; }, 30s);
    return show;
}

TEST_F(OfficeBridgeTest, ADeckTheUserClosesIsNoLongerActiveNorAnswers) {
    std::unique_ptr<Presentation> deck = Open("deck.odp", "deck.odp");
    ASSERT_NE(deck, nullptr);
    ASSERT_TRUE(PressControlIn(s_xvfb->Name(), DeckWindow, XK_w));
    // The office is left with its start centre: no presentation at all, and the closed one's
    // objects fail rather than answer with what the document was.
    EXPECT_TRUE(WaitUntil([&] {
        try {
            deck->Name();
            return false;
        } catch (const PresentationError&) {
            return true;
        }
    }, 20s));
    EXPECT_THROW(deck->SlideCount(), PresentationError);
    EXPECT_EQ(s_client->ActivePresentation(), nullptr);
}

TEST_F(OfficeBridgeTest, ReadsTitlesTextGroupsAndNotesOfOdpAndPptx) {
    for (const char* file : {"deck.odp", "deck.pptx"}) {
        SCOPED_TRACE(file);
        std::unique_ptr<Presentation> deck = Open(file, file);
        ASSERT_NE(deck, nullptr);
        ASSERT_EQ(deck->SlideCount(), 4);
        EXPECT_EQ(deck->EditorSlide(), 1);  // a deck opens on its first slide

        std::vector<std::optional<std::string>> titles;
        for (int n = 1; n <= 4; ++n) titles.push_back(deck->SlideAt(n)->Title());
        EXPECT_EQ(titles, (std::vector<std::optional<std::string>>{"Quarterly\vResults", std::nullopt, "Groups", std::nullopt}));

        std::vector<Shape> shapes = deck->SlideAt(1)->Shapes();
        ASSERT_EQ(shapes.size(), 2u);
        EXPECT_EQ(Describe(shapes[0].paragraphs), "Quarterly\\vResults [1]\n");
        EXPECT_EQ(Describe(shapes[1].paragraphs),
                  "Agenda [1]\nBudget [1 bullet]\nTravel [2 bullet]\n    [1]\nTwo\\vlines [1]\n");

        // The group's two boxes come as its members, in order, after the title.
        shapes = deck->SlideAt(3)->Shapes();
        ASSERT_EQ(shapes.size(), 2u);
        EXPECT_TRUE(shapes[1].paragraphs.empty());
        ASSERT_EQ(shapes[1].members.size(), 2u);
        EXPECT_EQ(Describe(shapes[1].members[0].paragraphs), "First box [1]\n");
        EXPECT_EQ(Describe(shapes[1].members[1].paragraphs), "Second box [1]\n");

        // The notes page: the slide's picture holds no text, the notes body does.
        std::string notes;
        for (const Shape& shape : deck->SlideAt(3)->NotesShapes()) notes += Describe(shape.paragraphs);
        EXPECT_EQ(notes, "Point at the boxes [1]\nThen go on [1]\n");
        notes.clear();
        for (const Shape& shape : deck->SlideAt(2)->NotesShapes()) {
            for (const Paragraph& paragraph : shape.paragraphs) notes += paragraph.text;
        }
        EXPECT_EQ(notes, "");

        for (int missing : {0, 5, -1}) {
            EXPECT_THROW(deck->SlideAt(missing), PresentationError) << missing;
            // Taken unchecked, the slide is found missing when it is first asked for.
            EXPECT_THROW(deck->ShownSlide(missing)->Render(40, 30), PresentationError) << missing;
            EXPECT_THROW(deck->ShownSlide(missing)->Shapes(), PresentationError) << missing;
        }
    }
}

TEST_F(OfficeBridgeTest, TellsSameNamedPresentationsApart) {
    std::unique_ptr<Presentation> first = Open("deck.odp", "deck.odp");
    std::unique_ptr<Presentation> second = Open("other/deck.odp", "deck.odp");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->Identity(), second->Identity());
    EXPECT_EQ(s_client->ActivePresentation()->Identity(), second->Identity());
}

TEST_F(OfficeBridgeTest, RendersAtTheSlidesShapeInsideTheSizeAsked) {
    std::unique_ptr<Presentation> deck = Open("deck.odp", "deck.odp");
    ASSERT_NE(deck, nullptr);
    struct Case {
        int width, height, wantWidth, wantHeight;
    };
    // The deck's slides are 28 cm by 21 cm.
    for (Case c : {Case{228, 171, 228, 171}, Case{500, 375, 500, 375}, Case{500, 500, 500, 375}, Case{200, 100, 133, 100}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        RenderedPicture red = deck->SlideAt(4)->Render(c.width, c.height);
        ASSERT_EQ(red.width, c.wantWidth);
        ASSERT_EQ(red.height, c.wantHeight);
        ASSERT_EQ(red.pixels.size(), size_t(c.wantWidth) * c.wantHeight);
        // Slide 4 is one red rectangle from edge to edge.
        size_t reds = std::count_if(red.pixels.begin(), red.pixels.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0xFF0000; });
        EXPECT_GT(reds, red.pixels.size() * 95 / 100);
    }
    // Slide 1: white, with the dark title in its top quarter and nothing in its bottom rows.
    RenderedPicture text = deck->SlideAt(1)->Render(228, 171);
    auto dark = [&](int top, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < text.width; ++x) {
                uint32_t p = text.pixels[size_t(y) * text.width + x];
                count += ((p >> 16 & 0xFF) * 299 + (p >> 8 & 0xFF) * 587 + (p & 0xFF) * 114) / 1000 < 160;
            }
        }
        return count;
    };
    EXPECT_EQ(text.pixels[0] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_GT(dark(0, 40), 30);
    EXPECT_EQ(dark(150, 171), 0);
    for (auto [width, height] : {std::pair{0, 10}, {10, -1}, {kMaxRenderSide + 1, 10}})
        EXPECT_THROW(deck->SlideAt(1)->Render(width, height), PresentationError);
}

TEST_F(OfficeBridgeTest, RunsTheShowByPageNumberInAWindowOfItsOwn) {
    std::unique_ptr<Presentation> deck = Open("deck.odp", "deck.odp");
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(deck->Show(), nullptr);
    std::optional<XWindow> editor = WindowWithRole(WindowRole::Program);
    ASSERT_TRUE(editor);
    EXPECT_EQ(OfficeWindowRole(editor->facts), WindowRole::Program) << editor->facts.title;
    // The host's watch follows the deck's own window, not the start centre's.
    EXPECT_TRUE(WaitUntil([] {
        for (const XWindow& window : NamedWindows(s_display)) {
            if (window.facts.title.rfind("deck.odp", 0) == 0 && IsOfficePresentationWindow(window.facts)) return true;
        }
        return false;
    }));

    deck->StartShow(1);
    std::unique_ptr<SlideShow> show = WaitForShow(*deck);
    ASSERT_NE(show, nullptr);
    // The show takes each step a moment after it is asked to.
    auto reaches = [&](int slide) { return WaitUntil([&] { return show->CurrentSlide() == slide; }, 5s); };
    EXPECT_EQ(show->CurrentSlide(), 1);
    show->Next();
    EXPECT_TRUE(reaches(2));
    show->Previous();
    EXPECT_TRUE(reaches(1));
    show->GoTo(3);
    EXPECT_TRUE(reaches(3));
    show->Next();
    EXPECT_TRUE(reaches(4));
    show->Next();  // past the last slide it waits on it
    EXPECT_TRUE(reaches(4));
    EXPECT_THROW(show->GoTo(9), PresentationError);
    // The presentation keeps its name and stays the active one while its show runs.
    EXPECT_EQ(deck->Name(), "deck.odp");
    EXPECT_EQ(s_client->ActivePresentation()->Identity(), deck->Identity());

    std::optional<XWindow> shown;
    EXPECT_TRUE(WaitUntil([&] { return (shown = WindowWithRole(WindowRole::Show)) && shown->width == 1024; }, 20s));
    if (shown) {
        EXPECT_EQ(shown->facts.title.rfind("Presenting: ", 0), 0u) << shown->facts.title;
        EXPECT_EQ(shown->height, 768);
    }

    show->End();
    EXPECT_TRUE(WaitUntil([&] { return deck->Show() == nullptr; }, 20s));
    EXPECT_THROW(show->CurrentSlide(), PresentationError);
    EXPECT_TRUE(WaitUntil([] { return !WindowWithRole(WindowRole::Show); }, 20s));

    deck->StartShow(3);
    show = WaitForShow(*deck);
    ASSERT_NE(show, nullptr);
    EXPECT_TRUE(reaches(3));
    // Starting again while it runs goes to the slide.
    deck->StartShow(2);
    EXPECT_TRUE(reaches(2));
    show->End();
    EXPECT_TRUE(WaitUntil([&] { return deck->Show() == nullptr; }, 20s));
}

TEST_F(OfficeBridgeTest, TheShowCountsSlidesByPageNumberPastAHiddenOne) {
    std::unique_ptr<Presentation> deck = Open("hidden.odp", "hidden.odp");
    ASSERT_NE(deck, nullptr);
    ASSERT_EQ(deck->SlideCount(), 3);  // slide 2 is hidden
    deck->StartShow(1);
    std::unique_ptr<SlideShow> show = WaitForShow(*deck);
    ASSERT_NE(show, nullptr);
    auto reaches = [&](int slide) { return WaitUntil([&] { return show->CurrentSlide() == slide; }, 5s); };
    show->Next();
    EXPECT_TRUE(reaches(3));  // the show's own index would say 2
    show->Previous();
    EXPECT_TRUE(reaches(1));
    show->GoTo(3);
    EXPECT_TRUE(reaches(3));
    show->End();
    EXPECT_TRUE(WaitUntil([&] { return deck->Show() == nullptr; }, 20s));
}

TEST_F(OfficeBridgeTest, DrawsWithThePenInTheColourSet) {
    std::unique_ptr<Presentation> deck = Open("deck.odp", "deck.odp");
    ASSERT_NE(deck, nullptr);
    deck->StartShow(2);
    std::unique_ptr<SlideShow> show = WaitForShow(*deck);
    ASSERT_NE(show, nullptr);
    ASSERT_TRUE(WaitUntil([] {
        std::optional<XWindow> shown = WindowWithRole(WindowRole::Show);
        return shown && shown->width == 1024;
    }, 20s));
    show->SetPenColour(0x0000FF);

    // A stroke across the slide's empty lower part, by the X server's own test input.
    const int y = 600;
    // Paced as a hand would move, so the show sees each step rather than one jump.
    auto step = [] { std::this_thread::sleep_for(15ms); };
    XTestFakeMotionEvent(s_display, -1, 190, y, CurrentTime);
    XSync(s_display, False);
    step();
    XTestFakeMotionEvent(s_display, -1, 200, y, CurrentTime);
    XSync(s_display, False);
    step();
    XTestFakeButtonEvent(s_display, 1, True, CurrentTime);
    XSync(s_display, False);
    step();
    for (int x = 200; x <= 800; x += 20) {
        XTestFakeMotionEvent(s_display, -1, x, y, CurrentTime);
        XSync(s_display, False);
        step();
    }
    XTestFakeButtonEvent(s_display, 1, False, CurrentTime);
    XSync(s_display, False);

    auto blues = [] {
        XImage* image = XGetImage(s_display, DefaultRootWindow(s_display), 150, y - 10, 700, 20, AllPlanes, ZPixmap);
        if (!image) return 0;
        int count = 0;
        for (int row = 0; row < 20; ++row) {
            for (int column = 0; column < 700; ++column) {
                unsigned long pixel = XGetPixel(image, column, row);
                count += (pixel & 0xFF) > 180 && ((pixel >> 8) & 0xFF) < 90 && ((pixel >> 16) & 0xFF) < 90;
            }
        }
        XDestroyImage(image);
        return count;
    };
    EXPECT_TRUE(WaitUntil([&] { return blues() > 300; }, 10s)) << blues() << " blue pixels";
    show->End();
    EXPECT_TRUE(WaitUntil([&] { return deck->Show() == nullptr; }, 20s));
    EXPECT_THROW(show->SetPenColour(0xFF0000), PresentationError);
}

// DeckServe's window questions as a Wayland desktop needs them: answered by the office alone,
// the X desktop only setting the scene and checking the office's answers against its own.
TEST_F(OfficeBridgeTest, TheOfficeTellsWhichOfItsWindowsIsInFrontAndBringsItsShowThere) {
    std::unique_ptr<Presentation> deck = Open("deck.odp", "deck.odp");
    ASSERT_NE(deck, nullptr);
    std::unique_ptr<WindowQuestions> questions = CreateProgramWindowQuestions(*s_client);
    std::unique_ptr<XWindows> desktop = XWindows::Open(s_xvfb->Name().c_str());
    ASSERT_NE(desktop, nullptr);
    auto xFrontRole = [&] {
        const XWindowId front = desktop->FrontWindow();
        WindowFacts facts;
        facts.title = desktop->Title(front);
        desktop->ClassHint(front, facts.instanceName, facts.className);
        return front ? OfficeWindowRole(facts) : WindowRole::Other;
    };
    auto frontBecomes = [&](WindowRole role) {
        return WaitUntil([&] { return questions->FrontRole() == role; }, 20s);
    };
    // Another program's window: one of the test's own.
    XKeyWindow other(s_xvfb->Name());
    ASSERT_TRUE(other.Ready());
    auto activate = [&](XWindowId window) {
        return WaitUntil([&] {
            if (desktop->FrontWindow() != window) desktop->Activate(window);
            return desktop->FrontWindow() == window;
        }, 10s);
    };
    auto officeWindow = [&](WindowRole role) -> XWindowId {
        for (XWindowId window : desktop->ManagedWindows()) {
            WindowFacts facts;
            facts.title = desktop->Title(window);
            desktop->ClassHint(window, facts.instanceName, facts.className);
            if (OfficeWindowRole(facts) == role && (role != WindowRole::Program || DeckWindow(facts))) return window;
        }
        return 0;
    };
    // The scene is set as a user's click sets it: the window manager brings the window to the
    // front and it takes the focus; then the office is to say so. On a loaded machine the
    // office's toolkit now and then misses a focus change on this X server (it still names its
    // window active while the focus is elsewhere): the user then clicks elsewhere and back.
    auto clickInto = [&](WindowRole role) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const XWindowId target = role == WindowRole::Other ? other.Id() : officeWindow(role);
            if (attempt > 0) {
                XWindowId office = officeWindow(WindowRole::Show);
                if (!office) office = officeWindow(WindowRole::Program);
                activate(role == WindowRole::Other ? office : other.Id());
            }
            if (!target || !activate(target)) continue;
            if (role == WindowRole::Other && !other.Focus()) continue;
            if (WaitUntil([&] { return questions->FrontRole() == role; }, 3s)) return true;
        }
        return false;
    };
    auto otherToFront = [&] { return clickInto(WindowRole::Other); };

    // The editor in front.
    ASSERT_TRUE(WaitUntil([&] { return officeWindow(WindowRole::Program) != 0; }, 20s));
    EXPECT_TRUE(clickInto(WindowRole::Program)) << "the editor in front";

    // The host's watch: the deck's window is a shown presentation window.
    std::vector<ProgramWindow> windows = s_client->Windows();
    EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [](const ProgramWindow& w) {
        return w.title.starts_with("deck.odp") && w.shown && w.presentation && w.role == WindowRole::Program;
    }));

    EXPECT_TRUE(otherToFront()) << "another program's window in front";

    deck->StartShow(1);
    ASSERT_NE(WaitForShow(*deck), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return officeWindow(WindowRole::Show) != 0; }, 20s));
    EXPECT_TRUE(clickInto(WindowRole::Show)) << "the show in front";

    // Away and back: the office raises its show itself, and the desktop agrees it is in front.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(otherToFront());
        auto asked = std::chrono::steady_clock::now();
        questions->BringShowToFront();
        EXPECT_TRUE(frontBecomes(WindowRole::Show)) << "the show brought to the front";
        std::printf("show back in front %.0f ms after it was asked\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
        EXPECT_TRUE(WaitUntil([&] { return xFrontRole() == WindowRole::Show; }, 10s));
    }
    auto timed = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) questions->FrontRole();
    std::printf("the office's front window told in %.2f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - timed).count() / 20);

    deck->Show()->End();
    EXPECT_TRUE(WaitUntil([&] { return deck->Show() == nullptr; }, 20s));
    EXPECT_THROW(s_client->RaiseWindow(0), PresentationError);

    // A drawing, in the same office module as the decks, is no presentation window for the watch.
    std::ofstream(s_home->Path() + "sketch.fodg")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.graphics\">"
           "<office:body><office:drawing><draw:page draw:name=\"page1\"/></office:drawing></office:body></office:document>\n";
    ChildProcess opener("soffice", {"-env:UserInstallation=" + s_profile, "--norestore", s_home->Path() + "sketch.fodg"}, {});
    EXPECT_EQ(opener.WaitForExit(60s), 0) << opener.Errors();
    std::optional<ProgramWindow> drawing;
    EXPECT_TRUE(WaitUntil([&] {
        for (const ProgramWindow& window : s_client->Windows())
            if (window.title.starts_with("sketch.fodg") && window.shown) drawing = window;
        return drawing.has_value();
    }, 60s));
    if (drawing) {
        EXPECT_FALSE(drawing->presentation) << drawing->title;
    }
}

// The show's start, every slide it puts up and its end come by themselves, whoever made them: a
// start and steps asked through the bridge, keys pressed in the show and the editor at the PC.
TEST_F(OfficeBridgeTest, TellsTheShowsStartSlidesAndEndWhoeverMadeThem) {
    std::unique_ptr<Presentation> deck = Open("steps.odp", "steps.odp");
    ASSERT_NE(deck, nullptr);
    std::atomic<int> wakes{0};
    s_client->WatchShows([&] { ++wakes; });
    s_client->TakeShowChanges();
    std::vector<ShowChange> told;
    // Waits for the changes `wanted` to have come after the ones seen so far, and nothing else.
    auto tells = [&](std::vector<ShowChange> wanted) {
        const size_t from = told.size();
        WaitUntil([&] {
            for (const ShowChange& change : s_client->TakeShowChanges()) told.push_back(change);
            return told.size() >= from + wanted.size();
        }, 10s);
        std::this_thread::sleep_for(300ms);  // nothing more is told
        for (const ShowChange& change : s_client->TakeShowChanges()) told.push_back(change);
        return std::vector<ShowChange>(told.begin() + long(from), told.end()) == wanted;
    };
    auto describe = [&] {
        std::string text;
        for (const ShowChange& c : told)
            text += std::to_string(int(c.kind)) + ":" + std::to_string(c.slide) + (c.presentation == deck->Identity() ? " " : "(other) ");
        return text;
    };
    const uint64_t id = deck->Identity();
    using Kind = ShowChange::Kind;
    auto inShow = [](const WindowFacts& window) { return OfficeWindowRole(window) == WindowRole::Show; };

    deck->StartShow(1);
    std::unique_ptr<SlideShow> show = deck->Show();
    ASSERT_NE(show, nullptr);
    // A step asked at once after the start lands.
    show->Next();
    EXPECT_TRUE(tells({{Kind::Started, id, 1}, {Kind::Slide, id, 2}})) << describe();
    EXPECT_GT(wakes.load(), 0);
    ASSERT_TRUE(PressKeyIn(s_xvfb->Name(), inShow, XK_space));
    EXPECT_TRUE(tells({{Kind::Slide, id, 3}})) << describe();
    show->GoTo(1);
    EXPECT_TRUE(tells({{Kind::Slide, id, 1}})) << describe();
    ASSERT_TRUE(PressKeyIn(s_xvfb->Name(), inShow, XK_Escape));
    EXPECT_TRUE(tells({{Kind::Ended, id, 0}})) << describe();
    EXPECT_TRUE(WaitUntil([&] { return deck->Show() == nullptr; }, 20s));

    // Started at the PC from the editor, stepped there and ended from the bridge.
    auto stepsWindow = [](const WindowFacts& window) {
        return window.title.starts_with("steps.odp") && IsOfficePresentationWindow(window);
    };
    ASSERT_TRUE(PressKeyIn(s_xvfb->Name(), stepsWindow, XK_F5));
    EXPECT_TRUE(tells({{Kind::Started, id, 1}})) << describe();
    ASSERT_TRUE(PressKeyIn(s_xvfb->Name(), inShow, XK_Right));
    EXPECT_TRUE(tells({{Kind::Slide, id, 2}})) << describe();
    show = deck->Show();
    ASSERT_NE(show, nullptr);
    show->End();
    EXPECT_TRUE(tells({{Kind::Ended, id, 0}})) << describe();
    s_client->WatchShows(nullptr);
}

TEST_F(OfficeBridgeTest, ABridgeThatDiesIsStartedAgainAndItsObjectsFail) {
    // The deck in front, since earlier cases may have left others open.
    std::unique_ptr<Presentation> before = Open("deck.odp", "deck.odp");
    ASSERT_NE(before, nullptr);
    pid_t bridge = s_client->BridgeProcess();
    ASSERT_GT(bridge, 0);
    kill(bridge, SIGKILL);
    EXPECT_THROW(before->Name(), PresentationError);
    EXPECT_FALSE(s_client->Alive());
    ASSERT_TRUE(WaitUntil([] { return s_client->Connect(true); }, 30s));
    EXPECT_NE(s_client->BridgeProcess(), bridge);
    // Objects of the dead bridge stay dead: they never reach what the new one numbers alike.
    EXPECT_THROW(before->Name(), PresentationError);
    std::unique_ptr<Presentation> after = s_client->ActivePresentation();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->Name(), "deck.odp");
    EXPECT_NE(after->Identity(), before->Identity());
    EXPECT_EQ(OfficeProcesses(s_profile).size(), 1u);
}

TEST_F(OfficeBridgeTest, AnOfficeKilledIsGoneThenFoundAgainStartedWithoutAnAcceptor) {
    std::vector<pid_t> office = OfficeProcesses(s_profile);
    ASSERT_EQ(office.size(), 1u);
    auto killed = std::chrono::steady_clock::now();
    kill(office[0], SIGKILL);
    ASSERT_TRUE(WaitUntil([] { return !s_client->Alive(); }, 10s));
    std::printf("office reported gone %.0f ms after it was killed\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - killed).count());
    EXPECT_THROW(s_client->ActivePresentation(), PresentationError);
    ASSERT_TRUE(WaitUntil([] { return OfficeProcesses(s_profile).empty(); }, 10s));
    // An office that has gone is not brought back: Connect starts nothing while none runs.
    for (int attempt = 0; attempt < 3; ++attempt) EXPECT_FALSE(s_client->Connect(true));
    EXPECT_EQ(ChildrenOf(s_client->BridgeProcess()), 0);
    EXPECT_TRUE(OfficeProcesses(s_profile).empty());

    // The user starts the office again as usual: it accepts on no pipe.
    ChildProcess user("soffice", {"-env:UserInstallation=" + s_profile, "--norestore", s_home->Path() + "again/deck.odp"}, {});
    ASSERT_TRUE(WaitUntil([] {
        for (const XWindow& window : NamedWindows(s_display)) {
            if (window.facts.title.rfind("deck.odp", 0) == 0 && OfficeWindowRole(window.facts) == WindowRole::Program) return true;
        }
        return false;
    }, kOfficeStart));
    // The bridge makes that office accept, and starts no second one beside it.
    auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([] { return s_client->Connect(true); }, 60s));
    std::printf("attached to the running office in %.0f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
    EXPECT_EQ(OfficeProcesses(s_profile).size(), 1u);
    std::unique_ptr<Presentation> active = s_client->ActivePresentation();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->Name(), "deck.odp");
    // The office holds the user's standard error open: it goes before the user's process does.
    EXPECT_TRUE(EndOffice(s_profile, true));
}

// From here on each case starts and ends offices of its own: the one the cases shared has gone.
TEST_F(OfficeBridgeTest, AnOfficeTheUserQuitsIsNotStartedAgainAndIsFoundWhenTheUserStartsIt) {
    // The user's own office, started as usual with a deck, and attached to.
    ASSERT_TRUE(OfficeProcesses(s_profile).empty());
    auto user = std::make_unique<ChildProcess>(
        "soffice", std::vector<std::string>{"-env:UserInstallation=" + s_profile, "--norestore", s_home->Path() + "quit/deck.odp"},
        std::vector<std::string>{});
    auto attached = [] {
        try {
            if (!s_client->Connect(true)) return false;
            std::unique_ptr<Presentation> active = s_client->ActivePresentation();
            return active && active->Name() == "deck.odp";
        } catch (const PresentationError&) {
            return false;
        }
    };
    ASSERT_TRUE(WaitUntil(attached, kOfficeStart));
    std::vector<pid_t> office = OfficeProcesses(s_profile);
    ASSERT_EQ(office.size(), 1u);

    ASSERT_TRUE(PressControlIn(s_xvfb->Name(), DeckWindow, XK_q));
    ASSERT_TRUE(WaitUntil([] { return !s_client->Alive(); }, 20s));
    // The plugin goes on asking every 100 ms while its handhelds stay connected; the office,
    // still winding down for a while, is neither asked to accept nor started again.
    std::set<pid_t> seen;
    auto quitAt = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quitAt < 8s) {
        EXPECT_FALSE(s_client->Connect(true));
        for (pid_t pid : OfficeProcesses(s_profile)) seen.insert(pid);
        std::this_thread::sleep_for(100ms);
    }
    for (pid_t pid : seen) EXPECT_EQ(pid, office[0]) << "an office came back";
    EXPECT_TRUE(OfficeProcesses(s_profile).empty());
    EXPECT_EQ(user->WaitForExit(10s), 0) << user->Errors();

    // The user starts Impress again: it is found and followed.
    user = std::make_unique<ChildProcess>(
        "soffice", std::vector<std::string>{"-env:UserInstallation=" + s_profile, "--norestore", s_home->Path() + "quit/deck.odp"},
        std::vector<std::string>{});
    EXPECT_TRUE(WaitUntil(attached, kOfficeStart));
    EXPECT_EQ(OfficeProcesses(s_profile).size(), 1u);
    // The office holds the user's standard error open: it goes before the user's process does.
    EXPECT_TRUE(EndOffice(s_profile, true));
}

TEST_F(OfficeBridgeTest, AnOfficeIsStartedOnlyWhenAskedAndWhereADisplayIs) {
    ASSERT_TRUE(OfficeProcesses(s_profile).empty());
    struct Case {
        const char* name;
        bool mayStart;
        bool display;
    };
    for (Case c : {Case{"attach only", false, true}, Case{"no display", true, false}}) {
        SCOPED_TRACE(c.name);
        if (!c.display) unsetenv("DISPLAY");
        OfficeBridgeClient client(BuiltHostDirectory() + "office-bridge");
        auto asked = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - asked < 1s) {
            EXPECT_FALSE(client.Connect(c.mayStart));
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(ChildrenOf(client.BridgeProcess()), 0);
        EXPECT_TRUE(OfficeProcesses(s_profile).empty());
        setenv("DISPLAY", s_xvfb->Name().c_str(), 1);
    }
}

TEST_F(OfficeBridgeTest, AnOfficeTheBridgeStartedEndsWithItUnlessADocumentIsOpen) {
    for (bool document : {false, true}) {
        SCOPED_TRACE(document ? "a document open" : "only the start centre");
        ASSERT_TRUE(OfficeProcesses(s_profile).empty());
        auto client = std::make_unique<OfficeBridgeClient>(BuiltHostDirectory() + "office-bridge");
        ASSERT_TRUE(WaitUntil([&] { return client->Connect(true); }, kOfficeStart));
        if (document) {
            ChildProcess opener("soffice", {"-env:UserInstallation=" + s_profile, "--norestore", s_home->Path() + "other/deck.odp"}, {});
            EXPECT_EQ(opener.WaitForExit(60s), 0) << opener.Errors();
            ASSERT_TRUE(WaitUntil([&] {
                try {
                    return client->ActivePresentation() != nullptr;
                } catch (const PresentationError&) {
                    return false;
                }
            }, 60s));
        }
        client.reset();  // as the host ends
        auto gone = [] { return OfficeProcesses(s_profile).empty(); };
        if (document) {
            EXPECT_FALSE(WaitUntil(gone, 3s)) << "the user's document went with the host";
            EXPECT_TRUE(EndOffice(s_profile, true));
        } else {
            EXPECT_TRUE(WaitUntil(gone, 30s));
        }
    }
}

}  // namespace
