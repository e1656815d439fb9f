#include "win_app.h"

#include <errno.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

namespace {
pthread_t g_mainThread;

// Runs on a thread that does not leave SIGINT and SIGTERM to the main thread (one started
// outside the runtime): the signal goes on to the main thread, which takes it from its signalfd.
void ForwardToMainThread(int signal) {
    int saved = errno;
    ::pthread_kill(g_mainThread, signal);
    errno = saved;
}

// Messages dispatched per pass; then Qt's own events get their turn, so a timer with a slow
// handler or a message that reposts itself cannot starve the event loop.
constexpr int kDrainBatch = 64;
}  // namespace

class MainLoopBridge {
public:
    // The main thread takes SIGINT and SIGTERM from a signalfd, as events of its loop: nothing runs
    // in a handler, and threads started from here on inherit the blocked mask.
    explicit MainLoopBridge(CWinApp& app)
        : m_app(app),
          m_queue(::GetMessageQueueEvent(), QSocketNotifier::Read),
          m_signalFd(OpenSignalFd(m_oldMask)),
          m_signals(m_signalFd, QSocketNotifier::Read) {
        QObject::connect(&m_queue, &QSocketNotifier::activated, [this] { Drain(); });
        QObject::connect(&m_signals, &QSocketNotifier::activated, [this] { TakeSignals(); });
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Drain(); });
        g_mainThread = ::pthread_self();
        struct sigaction action {};
        action.sa_handler = ForwardToMainThread;
        action.sa_flags = SA_RESTART;  // other threads' blocking calls must not fail with EINTR
        sigemptyset(&action.sa_mask);
        // Without a signalfd the signals keep what they did before.
        const struct sigaction* forward = m_signalFd >= 0 ? &action : nullptr;
        ::sigaction(SIGINT, forward, &m_oldInt);
        ::sigaction(SIGTERM, forward, &m_oldTerm);
        // The first pass waits for the loop: a WM_QUIT taken before exec() would be lost, and
        // nothing may be dispatched before InitInstance.
        m_timer.start(0);
    }

    ~MainLoopBridge() {
        ReadSignals();  // the program is closing already: a late signal asks for nothing more
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
        if (m_signalFd >= 0) ::close(m_signalFd);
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
    static int OpenSignalFd(sigset_t& oldMask) {
        sigset_t closing;
        ::GetTerminationSignals(&closing);
        ::pthread_sigmask(SIG_BLOCK, &closing, &oldMask);
        int fd = ::signalfd(-1, &closing, SFD_NONBLOCK | SFD_CLOEXEC);
        if (fd < 0) ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        return fd;
    }

    bool ReadSignals() {
        signalfd_siginfo info;
        bool any = false;
        while (m_signalFd >= 0 && ::read(m_signalFd, &info, sizeof info) == sizeof info) any = true;
        return any;
    }

    void TakeSignals() {
        if (ReadSignals()) m_app.OnTerminateSignal();
    }

    CWinApp& m_app;
    QSocketNotifier m_queue;
    sigset_t m_oldMask{};
    int m_signalFd;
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
