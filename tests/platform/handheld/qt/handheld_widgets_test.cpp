// The command bar, the band split and the input panel, under the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTextEdit>
#include <QToolButton>
#include <chrono>
#include <memory>

#include "band_split.h"
#include "command_bar.h"
#include "input_panel.h"
#include "qt_pump.h"
#include "runtime.h"
#include "scoped_env.h"

namespace {

using namespace std::chrono_literals;

class HandheldWidgets : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the application is made, because Qt chooses its platform in that constructor.
        env.Set("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

    ScopedEnv env;

private:
    // QApplication keeps references to argc and argv, so they are members declared ahead of m_app
    // and outlive it.
    int m_argc = 1;
    char m_name[32] = "handheld_widgets_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

QIcon Square() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkBlue);
    return QIcon(pixmap);
}

// A bar like DeckPad's: three menus, a check group, plain buttons and a drop-down.
struct BarFixture {
    QWidget window;
    // The ids the bar reports, in order, so tests can check both what was sent and that nothing
    // else was.
    std::vector<int> commands;
    CommandBar* bar;

    explicit BarFixture(int width) {
        window.resize(width, 320);
        bar = new CommandBar(window, [this](int id) { commands.push_back(id); });
        bar->AddMenu("Presentation", {{"Start Presentation", 40006}, {"Exit", 40022}});
        bar->AddMenu("Slide", {{"Next Slide", 40028}, {"", 0}, {"Black Screen", 40037}});
        bar->AddButton({1033, Square(), "Start Presentation"});
        bar->AddButton({0, {}, {}});
        bar->AddButton({1024, Square(), "Slide View", ButtonStyle::CheckGroup});
        bar->AddButton({1025, Square(), "Titles View", ButtonStyle::CheckGroup});
        bar->AddButton({1032, Square(), "Pen Color", ButtonStyle::DropDown});
        window.show();
    }
};

TEST_F(HandheldWidgets, CommandBarTakesTwoRowsWhenBothBandsDoNotFit) {
    struct Case {
        int width;
        int rows;
    };
    // 429 and 430 sit on either side of the limit: at 430 both bands still fit in one row, one
    // pixel less and the buttons move to a second.
    for (Case c : {Case{240, 2}, Case{429, 2}, Case{430, 1}, Case{800, 1}}) {
        SCOPED_TRACE(c.width);
        BarFixture f(c.width);
        // The static rule and the live bar are both checked, so a layout that strays from RowsFor
        // is noticed.
        EXPECT_EQ(CommandBar::RowsFor(c.width), c.rows);
        EXPECT_EQ(f.bar->Rows(), c.rows);
        EXPECT_EQ(f.bar->geometry(), QRect(0, 0, c.width, c.rows * CommandBar::kRowHeight));
        const QRect button = f.bar->ButtonRect(1033);
        if (c.rows == 1) {
            EXPECT_EQ(f.bar->MenuBar()->geometry(), QRect(0, 0, CommandBar::kMenuBandWidth, CommandBar::kRowHeight));
            EXPECT_GE(button.left(), CommandBar::kMenuBandWidth);  // beside the menu band
            EXPECT_LT(button.top(), CommandBar::kRowHeight);
        } else {
            EXPECT_LT(button.left(), CommandBar::kMenuBandWidth);  // the second row starts at the left
            EXPECT_GE(button.top(), CommandBar::kRowHeight);
        }
    }
}

TEST_F(HandheldWidgets, CommandBarFollowsTheWindowAndSaysWhenItsHeightChanges) {
    // Starts at 240, in two rows. 480 gives one row, 500 keeps it and 300 goes back to two, so
    // four widths make two reports.
    BarFixture f(240);
    std::vector<int> heights;
    f.bar->SetOnHeightChanged([&](int height) { heights.push_back(height); });
    f.window.resize(480, 320);
    // Lets the first change be reported before the window is resized again, so that it cannot be
    // lost in the later ones.
    PumpUntil([&] { return !heights.empty(); });
    f.window.resize(500, 320);  // still one row: nothing to say
    f.window.resize(300, 320);
    PumpUntil([&] { return heights.size() >= 2; });
    EXPECT_EQ(heights, (std::vector<int>{CommandBar::kRowHeight, 2 * CommandBar::kRowHeight}));
    EXPECT_EQ(f.bar->width(), 300);
}

TEST_F(HandheldWidgets, CommandBarReportsCommandIdsAndKeepsOneViewPressed) {
    BarFixture f(240);
    // MenuAction looks an id up among the menus, Action among the buttons; both report through the
    // same callback.
    f.bar->MenuAction(40028)->trigger();
    f.bar->Action(1033)->trigger();
    // Checking a button from code reports no command: 1024 is missing from the list expected
    // below, while the triggered 1025 is in it.
    f.bar->SetButtonChecked(1024, true);
    f.bar->Action(1025)->trigger();
    EXPECT_EQ(f.commands, (std::vector<int>{40028, 1033, 1025}));
    EXPECT_TRUE(f.bar->Action(1025)->isChecked());
    EXPECT_FALSE(f.bar->Action(1024)->isChecked()) << "the views' buttons are one group";
    EXPECT_EQ(f.bar->MenuAction(0), nullptr) << "separators have no command";
    EXPECT_EQ(f.bar->Action(4242), nullptr);
}

TEST_F(HandheldWidgets, DropDownOpensItsMenuUnderTheButtonAndLooksPressedWhileOpen) {
    BarFixture f(240);
    f.window.move(400, 100);  // room on the left, so the screen's edge does not push the menu
    QMenu pens;
    // The menu reports into the same list as the bar, so an id sent by the drop-down button itself
    // would show up there too.
    AddCommandItems(pens, {{"Green", 40011}, {"White", 40018}}, [&](int id) { f.commands.push_back(id); });
    f.bar->SetDropDownMenu(1032, &pens);
    f.bar->Action(1032)->trigger();
    ASSERT_TRUE(PumpUntil([&] { return pens.isVisible(); }));
    EXPECT_TRUE(f.bar->Action(1032)->isChecked());
    const QRect button = f.bar->ButtonRect(1032);
    // bottomRight() is the last pixel inside the button. The menu's top is therefore one more than
    // its y, while the right edges are equal.
    const QPoint buttonCorner = f.window.mapToGlobal(button.bottomRight());
    EXPECT_EQ(pens.geometry().top(), buttonCorner.y() + 1) << "just below the button";
    EXPECT_EQ(pens.geometry().right(), buttonCorner.x()) << "right-aligned at its edge";
    pens.actions().at(1)->trigger();
    // Triggering an action from code does not close the menu. Hiding it does, and that is what has
    // to release the button.
    pens.hide();
    EXPECT_FALSE(f.bar->Action(1032)->isChecked());
    EXPECT_EQ(f.commands, (std::vector<int>{40018}));
    EXPECT_TRUE(f.commands.end() == std::find(f.commands.begin(), f.commands.end(), 1032))
        << "the drop-down itself is no command";
}

TEST_F(HandheldWidgets, CloseBoxAppearsOnlyWithSomethingToDo) {
    BarFixture f(240);
    // Looks the button up by its tool tip on every call, among the bar's direct children only. It
    // is there from the start but hidden until a close handler is set.
    auto closeBox = [&]() -> QToolButton* {
        for (auto* button : f.bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
            if (button->toolTip() == "Close") return button;
        return nullptr;
    };
    ASSERT_NE(closeBox(), nullptr);
    EXPECT_FALSE(closeBox()->isVisible());
    int closes = 0;
    f.bar->SetOnClose([&] { ++closes; });
    EXPECT_TRUE(closeBox()->isVisible());
    // QRect's right edge is the last pixel inside, hence the width less 1.
    EXPECT_EQ(closeBox()->geometry().right(), f.window.width() - 1);
    closeBox()->click();
    EXPECT_EQ(closes, 1);
}

// Presses on the gripper, moves by `dy` and lets go, as a pen would.
void Drag(BandSplit& split, int dy) {
    // The gripper begins where the first band ends, so half its height further down is its middle.
    // Taking this from FirstHeight() lets drags follow one another, each starting where the last
    // one left the gripper.
    const QPoint start(split.width() / 2, split.FirstHeight() + BandSplit::kGripperHeight / 2);
    const QPoint end = start + QPoint(0, dy);
    QMouseEvent press(QEvent::MouseButtonPress, start, split.mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A move names no button as its cause but lists the left one as held; the release does the
    // opposite.
    QMouseEvent move(QEvent::MouseMove, end, split.mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, end, split.mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // sendEvent delivers before it returns, so callers can read the new heights straight after the
    // drag.
    QCoreApplication::sendEvent(&split, &press);
    QCoreApplication::sendEvent(&split, &move);
    QCoreApplication::sendEvent(&split, &release);
}

TEST_F(HandheldWidgets, SplitDragTradesHeightWithinItsLimits) {
    QWidget container;
    // Higher than the bands' 293, so here the smallest band height sets the limits and not the
    // visible part.
    container.resize(240, 400);
    BandSplit split(&container, 193, 100);
    split.resize(240, 400);
    QWidget picture;
    QTextEdit notes;
    split.SetBands(&picture, &notes);
    container.show();
    std::vector<std::pair<int, int>> reports;
    split.SetOnHeightsChanged([&](int first, int second) { reports.emplace_back(first, second); });

    EXPECT_EQ(picture.geometry(), QRect(2, 0, 236, 193)) << "the width less 4";
    // The gripper's height comes out of the second band: the notes get 100 less the gripper, while
    // SecondHeight() still counts the full 100.
    EXPECT_EQ(notes.geometry(), QRect(2, 193 + BandSplit::kGripperHeight, 236, 100 - BandSplit::kGripperHeight));

    struct Step {
        int dy;
        int first;  // afterwards; the total stays 293
    };
    // The steps build on each other: 193 - 43 = 150, then 150 + 60 = 210. The two long drags stop
    // where one band or the other reaches its smallest height.
    const Step steps[] = {{-43, 150}, {60, 210}, {-1000, BandSplit::kMinBandHeight},
                          {1000, 293 - BandSplit::kMinBandHeight}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.dy);
        Drag(split, step.dy);
        EXPECT_EQ(split.FirstHeight(), step.first);
        EXPECT_EQ(split.SecondHeight(), 293 - step.first);
        ASSERT_FALSE(reports.empty());
        // The last report must agree with the getters, so a listener that stores the heights
        // stores what is on screen.
        EXPECT_EQ(reports.back(), std::make_pair(step.first, 293 - step.first));
        EXPECT_EQ(picture.height(), step.first);
    }

    // A press outside the gripper drags nothing.
    const size_t before = reports.size();
    // Row 5 lies in the picture band. The events go straight to the split, so it has to refuse the
    // press itself; they do not pass through the picture first.
    QPoint inside(10, 5);
    QMouseEvent press(QEvent::MouseButtonPress, inside, split.mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, inside + QPoint(0, 50), split.mapToGlobal(inside), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&split, &press);
    QCoreApplication::sendEvent(&split, &move);
    EXPECT_EQ(reports.size(), before);
}

TEST_F(HandheldWidgets, SplitKeepsTheGripperInTheVisiblePart) {
    // 240 x 320 with a two-row command bar leaves 268 pixels: less than the default 193 + 100.
    BandSplit split(nullptr, 193, 100);
    split.resize(240, 268);
    split.show();
    Drag(split, 500);
    // The limit comes from the 268 visible pixels, not from the total, so the gripper can still be
    // reached. The heights keep adding up to 293, with the last 25 pixels out of sight.
    EXPECT_EQ(split.FirstHeight(), 268 - BandSplit::kMinBandHeight);
    EXPECT_EQ(split.FirstHeight() + split.SecondHeight(), 293);

    BandSplit tiny(nullptr, 10, 15);  // no room to trade at all
    tiny.resize(240, 100);
    tiny.show();
    Drag(tiny, 5);
    // The bands' total of 25 is kept as given: the drag neither moves the gripper nor forces the
    // bands up to the smallest height.
    EXPECT_EQ(tiny.FirstHeight(), 10);
    EXPECT_EQ(tiny.SecondHeight(), 15);
}

// Counts the input panel's notices in the int handed over when the window was created; other
// messages and other settings changes are ignored.
LRESULT CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_SETTINGCHANGE && wParam == SPI_SETSIPINFO) ++*static_cast<int*>(GetWindowUserData(window));
    return 0;
}

TEST_F(HandheldWidgets, InputPanelCoversTheBottomWhenUpAndTellsOfEachChange) {
    QWidget window;
    window.setGeometry(30, 40, 240, 320);
    window.show();
    ASSERT_TRUE(PumpUntil([&] { return window.isVisible(); }));
    // VisibleArea answers in screen coordinates, so the expected rectangles start at the window's
    // place on the screen.
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));

    InputPanel panel;
    std::vector<bool> heard;
    panel.AddListener([&](bool up) { heard.push_back(up); });
    int notices = 0;
    HWND notified = CreateWindowA("PanelWatcher", nullptr, CountingProc, &notices);
    panel.SetNotifyWindow(notified);

    EXPECT_FALSE(panel.IsUp());
    EXPECT_EQ(panel.VisibleArea(window), QRect(origin, QSize(240, 320)));
    panel.SetUp(true);
    EXPECT_EQ(panel.VisibleArea(window), QRect(origin, QSize(240, 320 - InputPanel::kHeight)));
    panel.SetUp(true);  // no change, no notice
    panel.Toggle();
    EXPECT_FALSE(panel.IsUp());
    EXPECT_EQ(panel.VisibleArea(window), QRect(origin, QSize(240, 320)));
    // Three calls but two entries, since the repeated SetUp(true) changes nothing. The listeners
    // have heard by now, before any message is dispatched.
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));

    // The window's notices wait in the message queue, unlike the listeners' calls, so they are
    // counted only after it has been emptied.
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    EXPECT_EQ(notices, 2);
    DestroyWindow(notified);

    QWidget small;
    small.resize(240, 60);  // shorter than the panel
    panel.SetUp(true);
    // The panel would cover more than the 60 pixels there are, and the height has to stop at 0 and
    // not go negative.
    EXPECT_EQ(panel.VisibleArea(small).height(), 0);
}

TEST_F(HandheldWidgets, CommandBarPanelButtonRaisesAndLowersThePanel) {
    BarFixture f(240);
    InputPanel panel;
    f.bar->AddInputPanelButton(panel);
    // Searches all levels below the bar, so the test does not depend on which row or band holds
    // the button.
    QToolButton* button = nullptr;
    for (auto* b : f.bar->findChildren<QToolButton*>())
        if (b->toolTip() == "Input Panel") button = b;
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_TRUE(panel.IsUp());
    // The button's pressed look has to come from the panel's state and not from its own clicks, or
    // the two would part here.
    panel.SetUp(false);  // from elsewhere (--sip down): the button follows
    EXPECT_FALSE(button->isChecked());
    // The button works on the panel directly and sends no command id.
    EXPECT_TRUE(f.commands.empty());
}

}  // namespace
