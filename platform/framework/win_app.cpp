#include "win_app.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

namespace {
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    int saved = errno;  // the interrupted code may be about to read it
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// Messages dispatched per pass; then Qt's own events get their turn, so a timer with a slow
// handler or a message that reposts itself cannot starve the event loop.
constexpr int kDrainBatch = 64;
}  // namespace

class MainLoopBridge {
public:
    explicit MainLoopBridge(CWinApp& app)
        : m_app(app),
          m_queue(::GetMessageQueueEvent(), QSocketNotifier::Read),
          m_signals((OpenSignalPipe(), g_signalPipe[0]), QSocketNotifier::Read) {
        QObject::connect(&m_queue, &QSocketNotifier::activated, [this] { Drain(); });
        QObject::connect(&m_signals, &QSocketNotifier::activated, [this] { TakeSignals(); });
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Drain(); });
        struct sigaction action {};
        action.sa_handler = OnSignal;
        action.sa_flags = SA_RESTART;  // other threads' blocking calls must not fail with EINTR
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_oldInt);
        ::sigaction(SIGTERM, &action, &m_oldTerm);
        // The first pass waits for the loop: a WM_QUIT taken before exec() would be lost, and
        // nothing may be dispatched before InitInstance.
        m_timer.start(0);
    }

    ~MainLoopBridge() {
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    }

    // Serves sent messages and dispatches posted ones until the queue is empty.
    void Drain() {
        uint64_t count;
        while (::read(::GetMessageQueueEvent(), &count, sizeof count) > 0) {
        }
        MSG msg;
        int taken = 0;
        for (; taken < kDrainBatch && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++taken) {
            if (msg.message == WM_QUIT) {
                QCoreApplication::exit(static_cast<int>(msg.wParam));
                continue;
            }
            if (msg.hwnd) ::DispatchMessage(&msg);
            else m_app.OnThreadMessage(msg);
        }
        DWORD delay = taken == kDrainBatch ? 0 : ::GetNextTimerDelay();
        if (delay == INFINITE) m_timer.stop();
        else m_timer.start(static_cast<int>(delay));
    }

private:
    static void OpenSignalPipe() {
        if (g_signalPipe[0] >= 0) return;
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_signalPipe[0] = g_signalPipe[1] = -1;
    }

    void TakeSignals() {
        char bytes[16];
        bool any = false;
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) any = true;
        if (any) m_app.OnTerminateSignal();
    }

    CWinApp& m_app;
    QSocketNotifier m_queue;
    QSocketNotifier m_signals;
    QTimer m_timer;
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

CWinApp::CWinApp(int& argc, char** argv) {
    if (!QCoreApplication::instance()) m_ownApp = std::make_unique<QCoreApplication>(argc, argv);
}

CWinApp::~CWinApp() = default;

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run() {
    m_bridge = std::make_unique<MainLoopBridge>(*this);
    int code = 0;
    if (InitInstance()) code = QCoreApplication::exec();
    int exitCode = ExitInstance();
    m_bridge.reset();
    return code != 0 ? code : exitCode;
}

void CWinApp::OnTerminateSignal() {
    if (m_pMainWnd) ::PostMessage(m_pMainWnd, WM_CLOSE, 0, 0);
    else QCoreApplication::exit(0);
}

void CWinApp::OnThreadMessage(const MSG&) {}
