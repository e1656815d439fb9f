#include "ui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime.h"
#include "ui_thread_gate.h"

namespace {

struct Job {
    enum State { Waiting, Running, Done, Dropped };
    std::function<void()> work;
    State state = Waiting;
};

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    UiThreadGate* target = nullptr;  // null while closed
    QThread* mainThread = nullptr;
    HWND window = nullptr;  // the main thread's, for work sent through the runtime
    std::vector<std::shared_ptr<Job>> pending;
};

// Never freed: a thread may still be leaving RunOnUiThread while the program exits.
Gate& TheGate() {
    static Gate* gate = new Gate;
    return *gate;
}

void Serve(const std::shared_ptr<Job>& job) {
    Gate& gate = TheGate();
    {
        std::lock_guard lock(gate.mutex);
        if (job->state != Job::Waiting) return;
        job->state = Job::Running;
    }
    job->work();
    std::lock_guard lock(gate.mutex);
    job->state = Job::Done;
    std::erase(gate.pending, job);
    gate.changed.notify_all();
}

// A job sent through the runtime; wParam names it. A send the asker gave up on may still be
// taken after the job has ended and its asker left, so the name is only looked up, never followed.
constexpr UINT kRunJob = WM_USER + 1;

LRESULT GateProcedure(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message != kRunJob) return 0;
    std::shared_ptr<Job> job;
    {
        Gate& gate = TheGate();
        std::lock_guard lock(gate.mutex);
        for (const auto& pending : gate.pending)
            if (reinterpret_cast<WPARAM>(pending.get()) == wParam) job = pending;
    }
    if (job) Serve(job);
    return 0;
}

// How long an asker waits for the event loop before it also tries the runtime's way in.
constexpr auto kEventLoopTurn = std::chrono::milliseconds(50);
constexpr UINT kSendTurnMs = 50;

}  // namespace

UiThreadGate::UiThreadGate(QObject* application) : QObject(application) {
    Gate& gate = TheGate();
    {
        std::lock_guard lock(gate.mutex);
        gate.target = this;
        gate.mainThread = QThread::currentThread();
        gate.window = ::CreateWindowA(nullptr, nullptr, GateProcedure, nullptr);
    }
    if (auto* app = qobject_cast<QCoreApplication*>(application))
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { Close(); });
}

UiThreadGate::~UiThreadGate() { Close(); }

void UiThreadGate::Close() {
    Gate& gate = TheGate();
    std::lock_guard lock(gate.mutex);
    if (gate.target != this) return;
    gate.target = nullptr;
    if (gate.window) ::DestroyWindow(gate.window);
    gate.window = nullptr;
    // Work already running finishes; work not yet taken never will be.
    for (auto& job : gate.pending)
        if (job->state == Job::Waiting) job->state = Job::Dropped;
    std::erase_if(gate.pending, [](const auto& job) { return job->state == Job::Dropped; });
    gate.changed.notify_all();
}

bool RunOnUiThread(const std::function<void()>& work) {
    Gate& gate = TheGate();
    std::unique_lock lock(gate.mutex);
    if (gate.mainThread == QThread::currentThread()) {
        lock.unlock();
        work();
        return true;
    }
    if (!gate.target) return false;
    auto job = std::make_shared<Job>();
    job->work = work;
    gate.pending.push_back(job);
    // Posted under the lock, so the gate cannot be destroyed in between.
    QMetaObject::invokeMethod(gate.target, [job] { Serve(job); }, Qt::QueuedConnection);
    // The main thread may be waiting inside the runtime instead (for a thread to end, for a send
    // to be answered), where Qt's events wait but sent messages are served: then the job goes
    // in as a send. Whichever way reaches it first runs it; the other finds it taken.
    const HWND window = gate.window;
    const auto finished = [&] { return job->state == Job::Done || job->state == Job::Dropped; };
    while (!gate.changed.wait_for(lock, kEventLoopTurn, finished)) {
        lock.unlock();
        DWORD_PTR ignored;
        ::SendMessageTimeout(window, kRunJob, reinterpret_cast<WPARAM>(job.get()), 0, SMTO_NORMAL, kSendTurnMs, &ignored);
        lock.lock();
    }
    return job->state == Job::Done;
}
