/*
 * Reads the shared options, settles which process is the one running instance, and keeps a Qt
 * window and its runtime window closing together. Parsing comes first, then Claim, which must run
 * before a window exists; only a nullopt from it lets the program go on to Create. Other starts
 * reach the running instance through messages posted to its runtime window. Each close request is
 * steered through WM_CLOSE to OnClose, and m_closing tells the event filter when a Qt close is the
 * frame's own.
 */
#include "handheld_frame.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// The newline is joined on first so that the whole line goes out in one write call.
void Say(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

// Beside the runtime's published windows, so a claim lives exactly where they are found.
std::string RuntimeFolder() {
    // A variable that is set but empty counts as unset; otherwise the folder would become
    // "/tavolin" at the root.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime && *runtime ? std::string(runtime) + "/tavolin" : "/tmp/tavolin-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

bool ParseNumber(const std::string& text, long min, long max, long* value) {
    if (text.empty() || text.size() > 10) return false;
    char* end = nullptr;
    // strtol sets errno only when it fails, so an old value left there would make a good number
    // look wrong.
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 10);
    // *end must be the terminator, which turns down trailing text: "12a" stops at the "a" and
    // fails. `value` is written only on success.
    if (errno != 0 || *end != '\0' || number < min || number > max) return false;
    *value = number;
    return true;
}

// A start that lost the claim waits this long for the winner's window before giving up.
constexpr auto kRaiseWait = std::chrono::seconds(5);

}  // namespace

// Walks the arguments once, leaving unknown ones in `others` in their order. When an option is
// repeated the last one wins. After a false return `line` still holds what was read before the bad
// value.
bool ParseHandheldCommandLine(int argc, char** argv, HandheldCommandLine* line, std::string* error) {
    *line = HandheldCommandLine{};
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool takesValue = option == "--command" || option == "--screen" || option == "--sip";
        if (!takesValue) {
            line->others.push_back(option);
            continue;
        }
        // The next argument is the value whatever it looks like: "--command --sip" tries "--sip"
        // as a command id and fails there.
        if (i + 1 >= argc) {
            *error = option + " needs a value";
            return false;
        }
        const std::string value = argv[++i];
        if (option == "--command") {
            long id;
            // Command ids are 16-bit, as the window procedures read them.
            if (!ParseNumber(value, 1, 0xFFFF, &id)) {
                *error = "--command takes a command id from 1 to 65535, not \"" + value + "\"";
                return false;
            }
            line->command = static_cast<WPARAM>(id);
        } else if (option == "--screen") {
            // For "240x320" the x is at 3, so the parts are "240" and "320". In "240x320x1" the
            // second part is "320x1", which ParseNumber refuses.
            const size_t x = value.find_first_of("xX");
            long width, height;
            if (x == std::string::npos || !ParseNumber(value.substr(0, x), 1, 8192, &width) ||
                !ParseNumber(value.substr(x + 1), 1, 8192, &height)) {
                *error = "--screen takes WIDTHxHEIGHT in pixels, 1 to 8192 each, not \"" + value + "\"";
                return false;
            }
            line->screen = QSize(int(width), int(height));
        } else {
            if (value != "up" && value != "down") {
                *error = "--sip takes up or down, not \"" + value + "\"";
                return false;
            }
            line->inputPanelUp = value == "up";
        }
    }
    return true;
}

HandheldInstance::HandheldInstance(std::string className, std::string title)
    : m_className(std::move(className)), m_title(std::move(title)) {}

// Closing the descriptor gives up the lock. The file itself stays and is locked again by the next
// start.
HandheldInstance::~HandheldInstance() {
    if (m_lock >= 0) ::close(m_lock);
}

// A command goes only to an instance that already runs and never takes the lock. A plain start
// tries the lock and, when refused, raises the window of the instance that holds it.
std::optional<int> HandheldInstance::Claim(const HandheldCommandLine& line) {
    if (line.command) {
        HWND running = ::FindWindowA(m_className.c_str(), m_title.c_str());
        if (!running) {
            Say(m_title + " is not running: command " + std::to_string(*line.command) + " not sent");
            return 1;
        }
        // The message is only posted: 0 says it was queued, not that the command has been carried
        // out.
        return ::PostMessage(running, WM_COMMAND, *line.command, 0) ? 0 : 1;
    }
    // Looking for the window alone would let two starts at once both find none; the lock
    // decides, and the loser waits for the winner's window.
    const std::string path = RuntimeFolder() + "/" + m_className + ".instance";
    // O_CLOEXEC keeps programs started later from inheriting the descriptor; an flock lasts as
    // long as some copy of it is open.
    m_lock = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lock >= 0 && ::flock(m_lock, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
    // An opened file means that the lock was refused, so a window is worth waiting for. Without a
    // file the deadline is now, and the loop looks for the window exactly once.
    const bool claimed = m_lock >= 0;
    if (m_lock >= 0) ::close(m_lock);
    // Reset so that the destructor does not close the same descriptor number a second time.
    m_lock = -1;
    const auto deadline = std::chrono::steady_clock::now() + (claimed ? kRaiseWait : std::chrono::seconds(0));
    for (;;) {
        if (HWND running = ::FindWindowA(m_className.c_str(), m_title.c_str())) {
            ::PostMessage(running, WM_HANDHELD_RAISE, 0, 0);
            return 0;
        }
        // Tested after the look, so even a wait of zero includes one search.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!claimed) return std::nullopt;  // no lock to be had here: the window was the only test
    Say(m_title + " is starting already but shows no window; not starting another");
    return 1;
}

// Turns a close of the Qt window (its close box, the window manager) into WM_CLOSE, so the
// program closes the way its own Exit does.
class HandheldFrame::CloseFilter : public QObject {
public:
    explicit CloseFilter(HandheldFrame& frame) : m_frame(frame) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Once m_closing is set the close goes through to the Qt window; before that it is held
        // back and replaced by a message.
        if (event->type() != QEvent::Close || m_frame.m_closing) return false;
        event->ignore();
        ::PostMessage(m_frame.GetSafeHwnd(), WM_CLOSE, 0, 0);
        return true;
    }

private:
    HandheldFrame& m_frame;
};

HandheldFrame::~HandheldFrame() {
    // The frame uses m_window here, so the Qt window must outlive it. With the flag set, a later
    // close is no longer turned into a message to a frame that is going away.
    m_closing = true;
    if (m_filter) {
        m_window.removeEventFilter(m_filter);
        delete m_filter;
    }
}

// The runtime window is made first: when that fails, the Qt window is left untouched and has no
// filter.
BOOL HandheldFrame::Create(const char* className, const char* title, QSize screen) {
    if (!CFrameWnd::Create(className, title)) return FALSE;
    m_window.setWindowTitle(QString::fromUtf8(title));
    m_window.resize(screen);
    m_filter = new CloseFilter(*this);
    m_window.installEventFilter(m_filter);
    ::ShowWindow(GetSafeHwnd(), SW_SHOW);  // others see it as a shown window
    return TRUE;
}

LRESULT HandheldFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HANDHELD_RAISE) {
        // Only the minimized flag is cleared, so a maximized window comes back maximized.
        m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
        m_window.show();
        m_window.raise();
        m_window.activateWindow();
        return 0;
    }
    return CFrameWnd::WindowProc(message, wParam, lParam);
}

void HandheldFrame::OnClose() {
    // Must precede close(): the filter would otherwise swallow this close too and post another
    // WM_CLOSE, and the window would never go.
    m_closing = true;
    m_window.close();
    CFrameWnd::OnClose();
}
