#include "office_bridge_client.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <thread>
#include <utility>

#include "office_windows.h"
#include "process.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a Connect may wait for its answer before the caller goes on; the answer is read on a
// later Connect.
constexpr int kConnectWaitMs = 50;
// A bridge that has not answered a Connect in this long is stuck.
constexpr auto kConnectLimit = std::chrono::seconds(60);
// How long a bridge told to go may take to end, an office of its own with it.
constexpr auto kEndLimit = std::chrono::seconds(3);
// A bridge that keeps dying is started at most this often.
constexpr auto kRestartInterval = std::chrono::seconds(1);

// `presentation` is the bridge's own number, without the generation that IdentityFor adds.
BridgeWriter Request(BridgeOp op, uint64_t presentation) {
    BridgeWriter request;
    request.U8(uint8_t(op));
    request.U64(presentation);
    return request;
}

BridgeWriter SlideRequest(BridgeOp op, uint64_t presentation, int slide) {
    BridgeWriter request = Request(op, presentation);
    request.I32(slide);
    return request;
}

// A reply's results, or the failure it tells.
std::vector<uint8_t> Results(const std::vector<uint8_t>& reply) {
    BridgeReader results(reply);
    if (BridgeStatus(results.U8()) != BridgeStatus::Ok) throw PresentationError(results.String());
    return std::vector<uint8_t>(reply.begin() + 1, reply.end());
}

BridgeWriter ActivePresentationRequest(const std::string& followed) {
    BridgeWriter request;
    request.U8(uint8_t(BridgeOp::ActivePresentation));
    request.String(followed);
    return request;
}

ProgramWindow ReadOfficeWindow(BridgeReader& results) {
    ProgramWindow window;
    window.id = results.U64();
    const uint8_t flags = results.U8();
    window.title = results.String();
    window.role = OfficeOwnWindowRole(window.title);
    window.active = flags & kOfficeWindowActive;
    window.shown = flags & kOfficeWindowShown;
    window.presentation = (flags & kOfficeWindowPresentation) || window.role == WindowRole::Show;
    return window;
}

// The bridge's own identities start again with each bridge; the plugin's must not.
uint64_t IdentityFor(uint32_t generation, uint64_t identity) { return uint64_t(generation) << 40 | identity; }

// One presentation of the bridge that made it, which its slides, its show and itself call on;
// once that bridge is gone, every call fails.
struct BridgeHandle {
    OfficeBridgeClient& client;
    uint32_t generation;
    uint64_t presentation;

    std::vector<uint8_t> Call(const BridgeWriter& request) const { return client.Call(request, generation); }
    std::vector<uint8_t> Call(BridgeOp op) const { return Call(Request(op, presentation)); }
    std::vector<uint8_t> CallForSlide(BridgeOp op, int slide) const { return Call(SlideRequest(op, presentation, slide)); }
};

class BridgeSlide : public Slide {
public:
    BridgeSlide(const BridgeHandle& handle, int number) : m_handle(handle), m_number(number) {}

    int Number() override { return m_number; }

    std::optional<std::string> Title() override {
        std::vector<uint8_t> reply = m_handle.CallForSlide(BridgeOp::Title, m_number);
        BridgeReader results(reply);
        bool present = results.U8() != 0;
        std::string title = results.String();
        if (!present) return std::nullopt;
        return title;
    }

    std::vector<Shape> Shapes() override { return ShapesOf(BridgeOp::Shapes); }
    std::vector<Shape> NotesShapes() override { return ShapesOf(BridgeOp::NotesShapes); }

    RenderedPicture Render(int width, int height) override {
        if (width < 1 || height < 1 || width > kMaxRenderSide || height > kMaxRenderSide)
            throw PresentationError("no picture of that size");
        BridgeWriter request = SlideRequest(BridgeOp::Render, m_handle.presentation, m_number);
        request.I32(width);
        request.I32(height);
        std::vector<uint8_t> reply = m_handle.Call(request);
        BridgeReader results(reply);
        RenderedPicture picture;
        picture.width = results.I32();
        picture.height = results.I32();
        if (picture.width < 1 || picture.height < 1 || picture.width > width || picture.height > height)
            throw PresentationError("the office bridge sent a picture of another size");
        size_t count = size_t(picture.width) * size_t(picture.height);
        if (results.Left() != count * sizeof(uint32_t)) throw PresentationError("the office bridge sent a short picture");
        picture.pixels.resize(count);
        std::memcpy(picture.pixels.data(), results.Bytes(count * sizeof(uint32_t)), count * sizeof(uint32_t));
        return picture;
    }

private:
    std::vector<Shape> ShapesOf(BridgeOp op) {
        std::vector<uint8_t> reply = m_handle.CallForSlide(op, m_number);
        BridgeReader results(reply);
        return results.ShapeList();
    }

    BridgeHandle m_handle;
    int m_number;
};

class BridgeShow : public SlideShow {
public:
    explicit BridgeShow(const BridgeHandle& handle) : m_handle(handle) {}

    int CurrentSlide() override {
        std::vector<uint8_t> reply = m_handle.Call(BridgeOp::CurrentSlide);
        return BridgeReader(reply).I32();
    }
    void Next() override { m_handle.Call(BridgeOp::Next); }
    void Previous() override { m_handle.Call(BridgeOp::Previous); }
    void GoTo(int slide) override { m_handle.CallForSlide(BridgeOp::GoTo, slide); }
    void End() override { m_handle.Call(BridgeOp::End); }
    void SetPenColour(uint32_t rgb) override {
        BridgeWriter request = Request(BridgeOp::SetPenColour, m_handle.presentation);
        request.U32(rgb & 0xFFFFFF);
        m_handle.Call(request);
    }

private:
    BridgeHandle m_handle;
};

class BridgePresentation : public Presentation {
public:
    explicit BridgePresentation(const BridgeHandle& handle) : m_handle(handle) {}

    std::string Name() override {
        std::vector<uint8_t> reply = m_handle.Call(BridgeOp::Name);
        return BridgeReader(reply).String();
    }
    uint64_t Identity() override { return IdentityFor(m_handle.generation, m_handle.presentation); }
    int SlideCount() override {
        std::vector<uint8_t> reply = m_handle.Call(BridgeOp::SlideCount);
        return BridgeReader(reply).I32();
    }
    std::unique_ptr<Slide> SlideAt(int number) override {
        m_handle.CallForSlide(BridgeOp::CheckSlide, number);
        return std::make_unique<BridgeSlide>(m_handle, number);
    }
    // Every call of a slide finds its page again, and the first call after a step waits until the
    // show has taken it: a check first would be one more wait for the office before the render.
    std::unique_ptr<Slide> ShownSlide(int number) override { return std::make_unique<BridgeSlide>(m_handle, number); }
    int EditorSlide() override {
        std::vector<uint8_t> reply = m_handle.Call(BridgeOp::EditorSlide);
        return BridgeReader(reply).I32();
    }
    void StartShow(int firstSlide) override { m_handle.CallForSlide(BridgeOp::StartShow, firstSlide); }
    std::unique_ptr<SlideShow> Show() override {
        std::vector<uint8_t> reply = m_handle.Call(BridgeOp::ShowRunning);
        if (BridgeReader(reply).U8() == 0) return nullptr;
        return std::make_unique<BridgeShow>(m_handle);
    }

private:
    BridgeHandle m_handle;
};

}  // namespace

std::string DefaultOfficeBridgeProgram() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the length it returns.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "office-bridge";
    std::string program(path, size_t(length));
    // The slash is kept: /opt/app/viewer gives /opt/app/office-bridge. Without a slash, npos + 1
    // wraps to 0 and the bare name is left.
    return program.substr(0, program.rfind('/') + 1) + "office-bridge";
}

// Starts no process; the first Connect does.
OfficeBridgeClient::OfficeBridgeClient(std::string bridgeProgram, std::chrono::milliseconds callTimeout)
    : m_program(std::move(bridgeProgram)), m_callTimeout(callTimeout) {}

// Lets the bridge end by itself first, so destruction can take about half a second when it does
// not.
OfficeBridgeClient::~OfficeBridgeClient() { StopBridge(false); }

bool OfficeBridgeClient::Connect(bool mayStart) {
    if (m_pid < 0) {
        if (m_lastStart && Clock::now() - *m_lastStart < kRestartInterval) return false;
        if (!StartBridge()) return false;
    }
    if (m_attached && Alive()) return true;
    // Alive may have found the bridge gone; the next Connect starts another.
    if (m_pid < 0) return false;
    if (!m_connectSent) {
        BridgeWriter request;
        request.U8(uint8_t(BridgeOp::Connect));
        // The first attach may start the office, as activating a program does. Once it has been
        // attached, an office that went was quit or died, and it is only found again once the
        // user starts it.
        request.U8(mayStart && !m_everAttached ? 1 : 0);
        if (!SendRequest(request)) {
            StopBridge(true);
            return false;
        }
        m_connectSent = Clock::now();
    }
    std::optional<bool> answer = ConnectAnswer(kConnectWaitMs);
    if (!answer) {
        if (m_pid > 0 && Clock::now() - *m_connectSent > kConnectLimit) StopBridge(true);
        return false;
    }
    m_attached = *answer;
    m_everAttached = m_everAttached || m_attached;
    return m_attached;
}

std::optional<bool> OfficeBridgeClient::ConnectAnswer(int timeoutMs) {
    bool ended = false;
    std::optional<std::vector<uint8_t>> reply = NextReply(timeoutMs, ended);
    if (!reply && !ended) return std::nullopt;
    m_connectSent.reset();
    try {
        if (!reply) throw PresentationError("the office bridge has gone");
        BridgeReader results(*reply);
        if (BridgeStatus(results.U8()) != BridgeStatus::Ok) return false;
        return results.U8() != 0;
    } catch (const PresentationError&) {
        StopBridge(true);
        return false;
    }
}

std::optional<std::vector<uint8_t>> OfficeBridgeClient::NextReply(int timeoutMs, bool& ended) {
    std::unique_lock lock(m_channel.mutex);
    auto ready = [&] { return !m_channel.replies.empty() || m_channel.ended; };
    if (timeoutMs < 0)
        m_channel.replied.wait(lock, ready);
    else
        m_channel.replied.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    ended = m_channel.ended && m_channel.replies.empty();
    if (m_channel.replies.empty()) return std::nullopt;
    std::vector<uint8_t> reply = std::move(m_channel.replies.front());
    m_channel.replies.pop_front();
    return reply;
}

void OfficeBridgeClient::ReadChannel(int socket, uint32_t generation) {
    while (std::optional<std::vector<uint8_t>> frame = ReceiveBridgeFrame(socket, -1)) {
        if (frame->empty() || BridgeStatus((*frame)[0]) != BridgeStatus::Event) {
            std::function<void()> answered;
            {
                std::lock_guard lock(m_channel.mutex);
                if (++m_channel.received == m_channel.askedAt) {
                    m_channel.askedAt = 0;
                    m_channel.answer = std::move(*frame);
                    answered = m_channel.answered;
                } else {
                    m_channel.replies.push_back(std::move(*frame));
                }
                m_channel.replied.notify_all();
            }
            if (answered) answered();
            continue;
        }
        ShowChange change;
        try {
            BridgeReader body(*frame);
            change = ReadShowEvent(body);
        } catch (const PresentationError&) {
            break;  // a broken event: nothing after it can be trusted
        }
        // The bridge's own identities start again with each bridge, as the presentations' do.
        change.presentation = IdentityFor(generation, change.presentation);
        std::function<void()> wake;
        {
            std::lock_guard lock(m_watch.mutex);
            m_watch.changes.push_back(change);
            wake = m_watch.wake;
        }
        if (wake) wake();
    }
    std::lock_guard lock(m_channel.mutex);
    m_channel.ended = true;
    m_channel.replied.notify_all();
}

bool OfficeBridgeClient::WatchShows(std::function<void()> wake) {
    std::lock_guard lock(m_watch.mutex);
    m_watch.wake = std::move(wake);
    return true;
}

std::vector<ShowChange> OfficeBridgeClient::TakeShowChanges() {
    std::lock_guard lock(m_watch.mutex);
    return std::exchange(m_watch.changes, {});
}

bool OfficeBridgeClient::AskActivePresentation(std::function<void()> answered) {
    if (m_pid < 0 || !m_attached || m_connectSent) return false;
    bool hung = false;
    {
        std::lock_guard lock(m_channel.mutex);
        if (m_channel.ended) return false;
        hung = m_channel.askedAt != 0;
        if ((hung || m_channel.answer) && Clock::now() - m_channel.askedWhen < m_callTimeout) return true;
        // An answer left untaken that long is asked again.
        m_channel.answer.reset();
    }
    if (hung || !SendRequest(ActivePresentationRequest(m_followedLocation), std::move(answered))) {
        StopBridge(true);
        return false;
    }
    return true;
}

bool OfficeBridgeClient::TakeAskedAnswer(std::vector<uint8_t>& results) {
    std::unique_lock lock(m_channel.mutex);
    if (!m_channel.askedAt && !m_channel.answer) return false;
    m_channel.replied.wait_for(lock, m_callTimeout, [this] { return m_channel.answer || m_channel.ended; });
    if (!m_channel.answer) {
        const bool ended = m_channel.ended;
        lock.unlock();
        StopBridge(true);
        throw PresentationError(ended ? "the office bridge has gone" : "the office bridge does not answer");
    }
    std::vector<uint8_t> reply = std::move(*m_channel.answer);
    m_channel.answer.reset();
    lock.unlock();
    results = Results(reply);
    return true;
}

void OfficeBridgeClient::DropAsked() {
    std::lock_guard lock(m_channel.mutex);
    m_channel.sent = m_channel.received = m_channel.askedAt = 0;
    m_channel.answer.reset();
    m_channel.answered = nullptr;
}

bool OfficeBridgeClient::SendRequest(const BridgeWriter& request, std::function<void()> answered) {
    {
        std::lock_guard lock(m_channel.mutex);
        ++m_channel.sent;
        if (answered) {
            m_channel.askedAt = m_channel.sent;
            m_channel.askedWhen = Clock::now();
            m_channel.answered = std::move(answered);
        }
    }
    return SendBridgeFrame(m_socket, request.Body());
}

bool OfficeBridgeClient::Alive() {
    // With a Connect out, the next frame would be its answer and not the one to this question.
    if (!m_attached || m_pid < 0 || m_connectSent) return false;
    try {
        BridgeWriter request;
        request.U8(uint8_t(BridgeOp::Alive));
        std::vector<uint8_t> reply = Exchange(request);
        m_attached = BridgeReader(reply).U8() != 0;
    } catch (const PresentationError&) {
        // Exchange raises both for a lost bridge, which it has stopped, and for a Failed status,
        // which leaves the bridge running. Either counts as not alive.
        m_attached = false;
    }
    return m_attached;
}

std::unique_ptr<Presentation> OfficeBridgeClient::ActivePresentation() {
    std::vector<uint8_t> reply;
    if (!TakeAskedAnswer(reply)) reply = Call(ActivePresentationRequest(m_followedLocation), m_generation);
    BridgeReader results(reply);
    bool present = results.U8() != 0;
    uint64_t identity = results.U64();
    std::string location = results.String();
    if (!present) return nullptr;
    m_followedLocation = location;
    return std::make_unique<BridgePresentation>(BridgeHandle{*this, m_generation, identity});
}

WindowRole OfficeBridgeClient::RoleOfWindow(const WindowFacts& window) { return OfficeWindowRole(window); }

std::vector<uint8_t> OfficeBridgeClient::WindowCall(const BridgeWriter& request) {
    // Asked often, also while the office is being attached to: that is not waited for.
    if (!m_attached || m_connectSent) throw PresentationError("not attached to the office");
    return Call(request, m_generation);
}

std::vector<ProgramWindow> OfficeBridgeClient::Windows() {
    BridgeWriter request;
    request.U8(uint8_t(BridgeOp::OfficeWindows));
    std::vector<uint8_t> reply = WindowCall(request);
    BridgeReader results(reply);
    const uint32_t count = results.U32();
    std::vector<ProgramWindow> windows;
    for (uint32_t i = 0; i < count; ++i) windows.push_back(ReadOfficeWindow(results));
    return windows;
}

std::optional<ProgramWindow> OfficeBridgeClient::ActiveWindow() {
    BridgeWriter request;
    request.U8(uint8_t(BridgeOp::ActiveOfficeWindow));
    std::vector<uint8_t> reply = WindowCall(request);
    BridgeReader results(reply);
    if (results.U8() == 0) return std::nullopt;
    return ReadOfficeWindow(results);
}

void OfficeBridgeClient::RaiseWindow(uint64_t window) {
    BridgeWriter request;
    request.U8(uint8_t(BridgeOp::RaiseWindow));
    request.U64(window);
    WindowCall(request);
}

// Goes through Call, so it raises when no bridge runs and first waits for a Connect still out.
void OfficeBridgeClient::Ping() {
    BridgeWriter request;
    request.U8(uint8_t(BridgeOp::Ping));
    Call(request, m_generation);
}

std::vector<uint8_t> OfficeBridgeClient::Call(const BridgeWriter& request, uint32_t generation) {
    // After a restart the same number may name another presentation, so a slide made under
    // generation 1 must not be asked of generation 2.
    if (m_pid < 0 || generation != m_generation) throw PresentationError("the office bridge is not running");
    if (m_connectSent) {
        // A call made while a Connect is out waits for its answer first.
        std::optional<bool> answer = ConnectAnswer(int(m_callTimeout.count()));
        // The wait here is the call timeout, not kConnectLimit, so a call can end a bridge that
        // repeated Connects would still have waited for.
        if (!answer) {
            StopBridge(true);
            throw PresentationError("the office bridge does not answer");
        }
        m_attached = *answer;
        m_everAttached = m_everAttached || m_attached;
        // ConnectAnswer also returns false after stopping the bridge; only m_pid tells that from
        // an office that is not attached. In the latter case the request is still sent.
        if (m_pid < 0) throw PresentationError("the office bridge has gone");
    }
    return Exchange(request);
}

std::vector<uint8_t> OfficeBridgeClient::Exchange(const BridgeWriter& request) {
    if (!SendRequest(request)) {
        StopBridge(true);
        throw PresentationError("the office bridge has gone");
    }
    bool ended = false;
    std::optional<std::vector<uint8_t>> reply = NextReply(int(m_callTimeout.count()), ended);
    if (!reply) {
        // A hung bridge is ended, so the next Connect starts a fresh one.
        StopBridge(true);
        throw PresentationError(ended ? "the office bridge has gone" : "the office bridge does not answer");
    }
    return Results(*reply);
}

bool OfficeBridgeClient::StartBridge() {
    m_lastStart = Clock::now();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) < 0) return false;
    ProgramOptions options;
    options.standardOutput = ends[1];
    pid_t pid = StartProgram({m_program}, options);
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return false;
    }
    m_socket = ends[0];
    m_pid = pid;
    ++m_generation;
    m_attached = false;
    m_connectSent.reset();
    {
        std::lock_guard lock(m_channel.mutex);
        m_channel.replies.clear();
        m_channel.ended = false;
    }
    DropAsked();
    m_reader = std::thread(&OfficeBridgeClient::ReadChannel, this, m_socket, m_generation);
    return true;
}

void OfficeBridgeClient::StopBridge(bool kill) {
    if (m_pid < 0) return;
    // The reader sees the channel end and stops before the socket goes.
    shutdown(m_socket, SHUT_RDWR);
    m_reader.join();
    close(m_socket);
    m_socket = -1;
    DropAsked();
    // Told by the end of its channel, a healthy bridge ends at once (after ending an office of
    // its own that nobody uses); one that does not is killed.
    if (!kill) {
        auto deadline = Clock::now() + kEndLimit;
        while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (Clock::now() >= deadline) {
                kill = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (kill) {
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
    m_attached = false;
    m_connectSent.reset();
}
