// A tiny program on the handheld frame for the frame's tests: a command bar, a picture and notes
// split by a band gripper, and the input panel; it says on standard error what reaches its
// window. Command 1 closes its Qt window as a window manager would; 2 toggles the input panel.
#include <unistd.h>

#include <QMenu>
#include <QPainter>
#include <QTextEdit>
#include <QWidget>
#include <string>

#include "band_split.h"
#include "command_bar.h"
#include "handheld_frame.h"
#include "input_panel.h"
#include "ui_application.h"
#include "win_app.h"

namespace {

// Joins the newline first and writes the line in one unbuffered call, so a test waiting on
// standard error sees it at once and can match on the line's end.
void Say(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

QIcon Swatch(QColor colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// What the input panel covers while it is up: grey, as the real keyboard would be.
class PanelArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x80, 0x80, 0x80)); }
};

// Built before the frame's window exists, so it starts without a handle; SetFrame supplies it
// later. The bar's commands are then posted to the frame, not acted on here.
class ProbeWindow : public QWidget {
public:
    explicit ProbeWindow(InputPanel& panel) : m_panel(panel) {
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, Qt::white);
        setPalette(colours);
        // m_frame stays null until SetFrame, and a command chosen before that is dropped.
        m_bar = new CommandBar(*this, [this](int id) { if (m_frame) ::PostMessage(m_frame, WM_COMMAND, id, 0); });
        m_bar->AddMenu("File", {{"Toggle Panel", 2}, {"", 0}, {"Exit", 1}});
        m_bar->AddMenu("View", {{"Picture", 1024}, {"Titles", 1025}});
        // The ids match the View menu's entries, so menu and button post the same command.
        m_bar->AddButton({1024, Swatch(Qt::darkGreen), "Picture", ButtonStyle::CheckGroup});
        m_bar->AddButton({1025, Swatch(Qt::darkRed), "Titles", ButtonStyle::CheckGroup});
        m_bar->AddButton({0, {}, {}});
        m_bar->AddButton({1030, Swatch(Qt::darkBlue), "Next", ButtonStyle::Button});
        m_bar->AddInputPanelButton(panel);
        m_bar->SetButtonChecked(1024, true);
        // The bar may change between one row and two, and what lies below it has to move along.
        m_bar->SetOnHeightChanged([this](int) { Lay(); });
        m_split = new BandSplit(this, 193, 100);
        auto* picture = new QWidget;
        picture->setAutoFillBackground(true);
        QPalette slate = picture->palette();
        slate.setColor(QPalette::Window, QColor(0x33, 0x66, 0x99));  // unlike any colour of the furniture
        picture->setPalette(slate);
        auto* notes = new QTextEdit;
        notes->setPlainText("Notes of the slide.\r\n------------------------------");
        m_split->SetBands(picture, notes);
        m_area = new PanelArea(this);
        panel.AddListener([this](bool) { Lay(); });
    }
    void SetFrame(HWND frame) {
        m_frame = frame;
        // Posts WM_CLOSE to the frame, so the close box takes the same path as other closes.
        m_bar->SetOnClose([frame] { ::PostMessage(frame, WM_CLOSE, 0, 0); });
    }

protected:
    void resizeEvent(QResizeEvent*) override { Lay(); }

private:
    // Stacks the split below the bar and the grey area below the split. QRect's bottom is the last
    // row inside: in a window 320 high with a panel of height K up, the split ends at 319 - K and
    // the grey area starts at 320 - K.
    void Lay() {
        QRect client = rect();
        client.setTop(m_bar->height());
        const QRect visible = m_panel.VisibleArea(*this);
        // VisibleArea answers in screen coordinates, so the window's own top is taken off before
        // comparing with the client area.
        client.setBottom(std::min(client.bottom(), visible.bottom() - mapToGlobal(QPoint(0, 0)).y()));
        m_split->setGeometry(client);
        m_area->setGeometry(0, client.bottom() + 1, width(), m_panel.IsUp() ? InputPanel::kHeight : 0);
        m_area->setVisible(m_panel.IsUp());
    }

    InputPanel& m_panel;
    CommandBar* m_bar;
    BandSplit* m_split;
    PanelArea* m_area;
    HWND m_frame = nullptr;
};

class ProbeFrame : public HandheldFrame {
public:
    ProbeFrame(QWidget& window, InputPanel& panel) : HandheldFrame(window), m_panel(panel) {}

protected:
    // Commands end here, while the raise and the panel's change are reported and then passed on,
    // because the base class still has to handle them.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND) {
            Say("command " + std::to_string(wParam));
            // Closes the Qt window directly and posts no WM_CLOSE, so the path from a Qt close to
            // the frame is what gets exercised.
            if (wParam == 1) Window().close();
            if (wParam == 2) m_panel.Toggle();
            return 0;
        }
        if (message == WM_HANDHELD_RAISE) Say("raised");
        if (message == WM_SETTINGCHANGE && wParam == SPI_SETSIPINFO) Say(m_panel.IsUp() ? "panel up" : "panel down");
        return HandheldFrame::WindowProc(message, wParam, lParam);
    }
    void OnClose() override {
        Say("closing");
        HandheldFrame::OnClose();
    }

private:
    InputPanel& m_panel;
};

class ProbeApp : public CWinApp {
public:
    // Members are built in the order they are declared: the panel first, then the window that
    // refers to it, then the frame that refers to both. They go in reverse, so none outlives what
    // it refers to.
    ProbeApp(int& argc, char** argv, const HandheldCommandLine& line)
        : CWinApp(argc, argv), m_panel(line.inputPanelUp.value_or(false)), m_window(m_panel), m_frame(m_window, m_panel),
          m_screen(line.screen) {}

    BOOL InitInstance() override {
        // The frame comes first, since the window and the panel need its handle before anything is
        // shown.
        if (!m_frame.Create("HandheldProbe", "HandheldProbe", m_screen)) return FALSE;
        m_pMainWnd = m_frame.GetSafeHwnd();
        m_window.SetFrame(m_frame.GetSafeHwnd());
        m_panel.SetNotifyWindow(m_frame.GetSafeHwnd());
        m_window.show();
        const QPoint at = m_window.mapToGlobal(QPoint(0, 0));
        // Said last, after show(), so that whoever waits for "ready" finds the handles connected
        // and reads the size the window really has.
        Say("ready " + std::to_string(m_window.width()) + "x" + std::to_string(m_window.height()) + " at " +
            std::to_string(at.x()) + "," + std::to_string(at.y()));
        return TRUE;
    }

private:
    InputPanel m_panel;
    ProbeWindow m_window;
    ProbeFrame m_frame;
    QSize m_screen;
};

}  // namespace

int main(int argc, char** argv) {
    HandheldCommandLine line;
    std::string error;
    // A bad line ends with 2, apart from the 0 and 1 that the claim gives for commands and second
    // starts.
    if (!ParseHandheldCommandLine(argc, argv, &line, &error)) {
        Say(error);
        return 2;
    }
    HandheldInstance instance("HandheldProbe", "HandheldProbe");
    // Comes before any Qt object is made: a second start or a command ends here without building
    // an application or a window.
    if (auto exitCode = instance.Claim(line)) return *exitCode;
    // Declared before the program, because Qt widgets need the application to exist while they are
    // made and destroyed.
    auto app = CreateUiApplication(argc, argv, true);
    ProbeApp program(argc, argv, line);
    return program.Run();
}
