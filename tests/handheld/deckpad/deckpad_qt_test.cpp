// DeckPad's windows drawn offscreen: the picture window's pixels, the Options dialog's rules, keys
// with auto-repeat, and the whole window with a slide in it.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <cstdlib>

#include <gtest/gtest.h>

#include "command_bar.h"
#include "deck_test_support.h"
#include "deckpad_window.h"
#include "options_dialog.h"
#include "palettes.h"
#include "recording_shell.h"
#include "slide_picture.h"
#include "offscreen_qt.h"
#include "wait.h"
#include "wand_commands.h"

namespace {

[[maybe_unused]] ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new OffscreenQtApplication);

// Full alpha is part of each value because pixel() reports an RGB32 image as opaque; without it
// the comparisons would fail.
constexpr QRgb kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000;

QImage Solid(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A 4-bit slide of `w` x `h` whose pixels are all palette entry `index` of the 16 colours.
std::shared_ptr<const Dib> SlideOf(int w, int h, uint8_t index) {
    // The optional is dereferenced unchecked below, so callers must pass sizes for which Create
    // succeeds.
    std::optional<Dib> dib = Dib::Create(w, h, 4, SixteenColourPalette());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) dib->SetIndex(x, y, index);
    return std::make_shared<const Dib>(std::move(*dib));
}

}  // namespace

TEST(DeckPadPicture, SlideIsCentredTwoPixelsDownInsideAOnePixelFrame) {
    const QImage slide = Solid(4, 3, kRed);
    struct Case {
        const char* name;
        PictureState state;
        QRgb inside, frame;
    };
    const Case cases[] = {
        {"slide", {&slide, false, false, false}, kRed, kBlack},
        {"black", {&slide, false, true, false}, kBlack, kBlack},
        {"white", {&slide, false, false, true}, kWhite, kBlack},
        {"default", {&slide, true, false, false}, kRed, kWhite},
    };
    // One canvas for every case, as the window keeps it: nothing of one state stays in the next.
    QImage image;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRect area;
        RenderPicture(image, QSize(12, 8), c.state, &area);
        EXPECT_EQ(area.left, 4);
        EXPECT_EQ(area.top, 2);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inside = x >= 4 && x < 8 && y >= 2 && y < 5;
                const bool frame = !inside && x >= 3 && x <= 8 && y >= 1 && y <= 5;
                const QRgb expected = inside ? c.inside : frame ? c.frame : kWhite;
                ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
            }
    }
    // Wider than the window: from the left edge, cut at the right.
    DeckRect area;
    const QImage wide = Solid(20, 3, kRed);
    RenderPicture(image, QSize(12, 8), {&wide, false, false, false}, &area);
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(image.pixel(0, 2), kRed);
    EXPECT_EQ(image.pixel(11, 2), kRed);
    // Nothing to show: all white, no slide area.
    RenderPicture(image, QSize(5, 5), {}, &area);
    EXPECT_TRUE(image == Solid(5, 5, kWhite));
    EXPECT_TRUE(area.Empty());
}

TEST(DeckPadPicture, InkStaysUntilTheNextRepaint) {
    SlidePicture picture(nullptr);
    picture.resize(160, 120);
    picture.ShowBitmap(SlideOf(20, 10, 0));  // white slide
    // COLORREF keeps red in its lowest byte while QRgb has it in bits 16 to 23, so this value must
    // come out as kRed. The coordinates are the canvas's own: the slide starts at x 70, and the
    // ink is found at x 15.
    picture.DrawInk(10, 5, 20, 5, 0x000000FF);  // red, as COLORREF
    EXPECT_EQ(picture.Canvas().pixel(15, 5), kRed);
    // The ink lives only in the canvas, so drawing the picture afresh wipes it.
    picture.Repaint();
    EXPECT_EQ(picture.Canvas().pixel(15, 5), kWhite);
    // The default picture has no frame; a slide has one.
    picture.ShowBitmap(nullptr);
    const QImage fallback = DefaultSlidePicture();
    EXPECT_TRUE(picture.Canvas().copy((160 - fallback.width()) / 2, 2, fallback.width(), fallback.height()) == fallback);
    // One pixel left of and above the picture's corner, where a slide would have its black frame.
    EXPECT_EQ(picture.Canvas().pixel((160 - fallback.width()) / 2 - 1, 1), kWhite);
}

TEST(DeckPadOptions, NetworkNeedsADottedHostBeforeAnythingChanges) {
    DeckPadSettings settings;
    // Starts off so that ticking the box below is a visible change: a refused dialog must not let
    // it through.
    settings.displayText = 0;
    struct Case {
        const char* host;
        const char* message;  // null: accepted
    };
    const Case cases[] = {
        {"", "A Hostname must be entered."},
        {"deckhost", "The Hostname must be an IPv4 address such as 192.168.0.2."},
        {"10.1.2", "The Hostname must be an IPv4 address such as 192.168.0.2."},
        {"192.168.4.20", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // A new recorder for each case, so the count of message boxes starts at zero.
        RecordingShell shell;
        OptionsDialog dialog(nullptr, settings, true);
        // Controls are found by object names that are numbers: 1027 chooses the network, 1023
        // holds the host and 1005 is the text box.
        dialog.findChild<QRadioButton*>("1027")->setChecked(true);
        dialog.findChild<QLineEdit*>("1023")->setText(c.host);
        dialog.findChild<QCheckBox*>("1005")->setChecked(true);
        dialog.accept();
        if (c.message) {
            ASSERT_EQ(shell.Boxes().size(), 1u);
            EXPECT_EQ(shell.Boxes()[0].text, c.message);
            EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";
            // The host is checked before anything is stored, so the ticked text box and the chosen
            // network are missing from the result as well.
            EXPECT_EQ(dialog.Result(), settings);
        } else {
            EXPECT_TRUE(shell.Boxes().empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.Result().connType, CONN_NETWORK);
            EXPECT_EQ(dialog.Result().hostname, "192.168.4.20");
            EXPECT_EQ(dialog.Result().displayText, 1);
        }
    }
    // Cancel leaves everything as it was.
    OptionsDialog dialog(nullptr, settings, true);
    dialog.findChild<QRadioButton*>("1027")->setChecked(true);
    dialog.findChild<QLineEdit*>("1023")->setText("10.0.0.1");
    // The same kind of edits as above, with a valid host: only accept() may carry them into the
    // result.
    dialog.reject();
    EXPECT_EQ(dialog.Result(), settings);
}

TEST(DeckPadOptions, MonochromeDisplayOffersOnlyGreyAndKeepsAStoredColourFormat) {
    DeckPadSettings settings;
    settings.slideDisplayMode = kDisplayColour8;
    OptionsDialog mono(nullptr, settings, false);
    auto* display = mono.findChild<QComboBox*>("1016");
    ASSERT_EQ(display->count(), 1);
    // The stored format is not among the choices, so nothing is selected. Accepting with no
    // selection must keep the stored value rather than turn index -1 into a format.
    EXPECT_EQ(display->currentIndex(), -1);
    mono.accept();
    EXPECT_EQ(mono.Result().slideDisplayMode, kDisplayColour8);

    OptionsDialog colour(nullptr, settings, true);
    EXPECT_EQ(colour.findChild<QComboBox*>("1016")->count(), 3);
    colour.findChild<QComboBox*>("1016")->setCurrentIndex(1);
    colour.findChild<QComboBox*>("1")->setCurrentIndex(1);
    colour.accept();
    EXPECT_EQ(colour.Result().slideDisplayMode, kDisplayColour4);
    EXPECT_EQ(colour.Result().slideSize, kSizeLarge);
}

TEST(DeckPadOptions, TextAndNotesNeverBothGoWithoutTheImage) {
    DeckPadSettings settings;
    settings.displayImage = 0;
    settings.displayNotes = 0;
    OptionsDialog dialog(nullptr, settings, true);
    auto* text = dialog.findChild<QCheckBox*>("1005");
    auto* notes = dialog.findChild<QCheckBox*>("1006");
    // Image and notes are already off, so this would leave nothing to show; the dialog ticks notes
    // in its place.
    text->click();  // unchecks the last one
    EXPECT_FALSE(text->isChecked());
    EXPECT_TRUE(notes->isChecked());
    // The image has no such rule: unchecking it last leaves all three unchecked.
    auto* image = dialog.findChild<QCheckBox*>("1008");
    // With the image on, notes can be unticked without text coming back. Unticking the image
    // afterwards then reaches the state where all three are off, and accept() takes it.
    image->click();
    notes->click();
    EXPECT_FALSE(text->isChecked());
    image->click();
    EXPECT_FALSE(image->isChecked() || text->isChecked() || notes->isChecked());
    dialog.accept();
    EXPECT_EQ(dialog.Result().displayImage + dialog.Result().displayText + dialog.Result().displayNotes, 0);
}

TEST(DeckPadOptions, FontSizeBoxTakesDigitsOnly) {
    struct Case {
        const char* text;
        std::optional<int> size;
    };
    // An empty box is a valid 0, distinct from the nullopt of refused input. 300 is all digits and
    // still refused, so there is an upper limit as well; the minus of -8 is not a digit.
    for (const Case& c : {Case{"16", 16}, Case{"12abc", std::nullopt}, Case{"", 0}, Case{"72", 72},
                          Case{"300", std::nullopt}, Case{"-8", std::nullopt}})
        EXPECT_EQ(ParseFontSize(c.text), c.size) << c.text;
}

class DeckPadWindowTest : public ::testing::Test {
protected:
    DeckPadWindowTest() : window(DeckPadSettings{}, folder.Path(), true) {
        window.resize(240, 320);
        window.show();
        host = AttachLoopback(window.Deck().Link());
    }
    // The destructor's body runs before the members are destroyed, so the link is detached while
    // the window that owns it still exists.
    ~DeckPadWindowTest() override { DetachLoopback(window.Deck().Link()); }

    // sendEvent delivers at once, without the event queue. The timestamp is set by hand so that
    // the spacing between a release and the next press is exact, whatever the speed of the
    // machine.
    void Key(QEvent::Type type, int key, const QString& text, bool repeat, quint64 time = 0) {
        QKeyEvent event(type, key, Qt::NoModifier, text, repeat);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(&window, &event);
    }

    // The packets sent until `count` have come; a release reaches DeckPad once the
    // events that came with it have been seen.
    std::vector<Bytes> Packets(size_t count) {
        std::vector<Bytes> got;
        // Processing events on each round lets delayed releases be sent. The result of the wait is
        // ignored: on a timeout the shorter list fails the caller's comparison.
        WaitUntil([&] {
            QCoreApplication::processEvents();
            if (std::optional<Bytes> packet = host.Receive(std::chrono::milliseconds(20))) got.push_back(*packet);
            return got.size() >= count;
        });
        return got;
    }

    // Declared before the window, which takes its path, so the folder is made first and removed
    // last.
    TempHostDirectory folder;
    DeckPadWindow window;
    // -1 is a placeholder until the constructor's body attaches the loopback.
    HandheldClient host{-1};
};

TEST_F(DeckPadWindowTest, HeldEnterIsOneClickWhateverItsRepeats) {
    // Flagged repeats, then unflagged ones as X sometimes gives them: a release and a press with one
    // time.
    Key(QEvent::KeyPress, Qt::Key_Return, "\r", false, 1000);
    for (int i = 0; i < 3; ++i) {
        Key(QEvent::KeyRelease, Qt::Key_Return, "\r", true, 1100 + 40 * i);
        Key(QEvent::KeyPress, Qt::Key_Return, "\r", true, 1100 + 40 * i);
    }
    for (int i = 0; i < 3; ++i) {
        Key(QEvent::KeyRelease, Qt::Key_Return, "", false, 1300 + 40 * i);
        Key(QEvent::KeyPress, Qt::Key_Return, "\r", false, 1300 + 40 * i);
    }
    Key(QEvent::KeyRelease, Qt::Key_Return, "", false, 1500);
    EXPECT_EQ(Packets(2), (std::vector<Bytes>{Packet(WAND_LEFT_DOWN), Packet(WAND_LEFT_UP)}));

    Key(QEvent::KeyPress, Qt::Key_A, "a", false, 2000);
    Key(QEvent::KeyPress, Qt::Key_unknown, QString(QChar(0x20AC)), false, 2010);  // euro: 0x80
    Key(QEvent::KeyPress, Qt::Key_unknown, QString(QChar(0x0416)), false, 2020);  // not in the code page
    EXPECT_EQ(SentOn(window.Deck().Link(), host), (std::vector<Bytes>{Packet(WAND_CHAR, {'a'}), Packet(WAND_CHAR, {0x80})}));
}

TEST_F(DeckPadWindowTest, HeldKeysGoUpWhenTheWindowIsHidden) {
    Key(QEvent::KeyPress, Qt::Key_Return, "\r", false, 1000);
    Key(QEvent::KeyPress, Qt::Key_Control, "", false, 1010);
    // No release events are sent here, so hiding the window must itself lift both keys, in the
    // order they were pressed.
    window.hide();
    EXPECT_EQ(Packets(4), (std::vector<Bytes>{Packet(WAND_LEFT_DOWN), Packet(WAND_CTRL_DOWN), Packet(WAND_LEFT_UP),
                                              Packet(WAND_CTRL_UP)}));
}

TEST_F(DeckPadWindowTest, TheSlideSitsCentredUnderTheCommandBar) {
    window.ShowSlideBitmap(SlideOf(228, 171, 3));  // black
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect view = window.SlideViewRect();
    EXPECT_EQ(view.top(), window.Bar().height());
    EXPECT_EQ(window.Bar().Rows(), 2);
    // The picture band is inset two pixels; the slide is centred in it and two pixels down.
    const int left = 2 + (236 - 228) / 2, top = view.top() + 2;
    EXPECT_EQ(shot.pixel(left, top), kBlack);
    EXPECT_EQ(shot.pixel(left + 227, top + 170), kBlack);
    // The frame is at left - 1 and left + 228, so these points are the first ones outside it; the
    // one above the slide is at top - 2 for the same reason.
    EXPECT_EQ(shot.pixel(left - 2, top), kWhite);
    EXPECT_EQ(shot.pixel(left + 229, top + 170), kWhite);
    EXPECT_EQ(shot.pixel(left + 100, top - 2), kWhite);

    window.Deck().OnCommand(ID_WHITE_SCREEN);
    const QImage white = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(white.pixel(left + 100, top + 100), kWhite);
    EXPECT_EQ(white.pixel(left - 1, top + 100), kBlack) << "the frame stays";

    // The input panel up takes its height and the key rows off the view.
    const int before = window.SlideViewRect().height();
    window.Panel().SetUp(true);
    // The view loses the panel's height and another 48 pixels for the key rows.
    EXPECT_EQ(window.SlideViewRect().height(), before - InputPanel::kHeight - 48);
}
