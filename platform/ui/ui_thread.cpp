#include "ui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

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

}  // namespace

UiThreadGate::UiThreadGate(QObject* application) : QObject(application) {
    Gate& gate = TheGate();
    {
        std::lock_guard lock(gate.mutex);
        gate.target = this;
        gate.mainThread = QThread::currentThread();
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
    gate.changed.wait(lock, [&] { return job->state == Job::Done || job->state == Job::Dropped; });
    return job->state == Job::Done;
}
