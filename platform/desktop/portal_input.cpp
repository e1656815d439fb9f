#include "portal_input.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "ansi_keysyms.h"
#include "registry_key.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

constexpr uint32_t kKeyboard = 1, kPointer = 2;
constexpr uint32_t kMonitor = 1;
// Kept until the user takes the permission back in the desktop's settings.
constexpr uint32_t kPersistUntilRevoked = 2;
// The portal's answers to a request.
constexpr uint32_t kAnswerYes = 0, kAnswerCancelled = 1, kAnswerFailed = 2;

// Linux's input event codes of the three buttons.
constexpr int32_t BTN_LEFT = 0x110, BTN_RIGHT = 0x111, BTN_MIDDLE = 0x112;

// The host's settings key and the value that keeps the portal's token.
constexpr char kSettingsKey[] = "Software\\Ostrel\\Tavolin\\TavolinPC";
constexpr char kRestoreTokenValue[] = "RemoteDesktopRestoreToken";

const char kMissing[] =
    "This desktop has no RemoteDesktop portal, so TavolinPC cannot move the pointer or type here. "
    "Input from handhelds and phones is dropped.";
const char kRefused[] =
    "Remote control of this desktop was not allowed. Input from handhelds and phones is dropped "
    "until TavolinPC starts again.";
const char kEnded[] =
    "The desktop ended its remote control session. Input from handhelds and phones is dropped "
    "until TavolinPC starts again.";

// Qt stays loaded once this library has brought it in: Qt's libraries keep process-wide records
// (their types, their D-Bus manager's thread) that must not go away under the process, as they
// would when the last plugin unloads this library in a program that has no Qt of its own.
[[maybe_unused]] const bool kQtPinned = dlopen("libQt6DBus.so.6", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;

// A portal's variant as an object path, whether it came as one or as text.
QString PathOf(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// A pair of numbers, such as a stream's size, as the portal sends it.
bool ReadPair(const QVariant& value, int& first, int& second) {
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) return false;
    const QDBusArgument pair = value.value<QDBusArgument>();
    pair.beginStructure();
    pair >> first >> second;
    pair.endStructure();
    return true;
}

}  // namespace

// One question to the portal: its Request object's Response, an error or a time-out ends it.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    // `done` takes the answer, its results and, where the portal gave no answer, why.
    using Done = std::function<void(uint32_t, const QVariantMap&, const std::string&)>;
    PortalRequest(QObject* parent, Done done) : QObject(parent), m_done(std::move(done)) {}

    void Finish(uint32_t answer, const QVariantMap& results, const std::string& why = {}) {
        if (!m_done) return;
        auto done = std::move(m_done);
        m_done = nullptr;
        deleteLater();
        done(answer, results, why);
    }

public slots:
    void Response(uint answer, const QVariantMap& results) { Finish(answer, results); }

private:
    Done m_done;
};

class PortalSession::Worker : public QObject {
    Q_OBJECT
public:
    Worker(Options options, std::atomic<bool>& dropping) : m_options(std::move(options)), m_dropping(dropping) {}

    void Handle(const PortalEvent& event) {
        switch (m_state) {
        case State::Idle: Begin(); break;
        case State::Started: Notify(event); break;
        case State::Starting:
        case State::Ended: break;
        }
    }

    void Close() {
        if (m_state == State::Started)
            m_bus.send(QDBusMessage::createMethodCall(kService, m_session, kSession, QStringLiteral("Close")));
        m_state = State::Ended;
        if (!m_bus.name().isEmpty()) QDBusConnection::disconnectFromBus(m_bus.name());
    }

public slots:
    void SessionClosed() { End(kEnded); }

private:
    enum class State { Idle, Starting, Started, Ended };

    int Timeout() const { return int(m_options.callTimeout.count()); }

    void Begin() {
        m_state = State::Starting;
        const QString name = QStringLiteral("tavolin-portal-%1").arg(quintptr(this));
        m_bus = m_options.busAddress.empty()
                    ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                    : QDBusConnection::connectToBus(QString::fromStdString(m_options.busAddress), name);
        if (!m_bus.isConnected()) return End(kMissing, "no session bus");
        auto* watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { End(kEnded, "the portal has gone"); });
        // The version says whether the portal can remember the user's answer.
        QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get.setArguments({kRemoteDesktop, QStringLiteral("version")});
        Call(get, [this](const QDBusMessage& reply) {
            m_version = reply.arguments().value(0).value<QDBusVariant>().variant().toUInt();
            CreateSession();
        });
    }

    void CreateSession() {
        QVariantMap options{{QStringLiteral("session_handle_token"), NextToken()}};
        Ask(kRemoteDesktop, QStringLiteral("CreateSession"), {}, options, false, [this](const QVariantMap& results) {
            m_session = PathOf(results.value(QStringLiteral("session_handle")));
            if (m_session.isEmpty()) return End(kMissing, "the portal made no session");
            m_bus.connect(kService, m_session, kSession, QStringLiteral("Closed"), this, SLOT(SessionClosed()));
            SelectDevices();
        });
    }

    void SelectDevices() {
        QVariantMap options{{QStringLiteral("types"), uint32_t(kKeyboard | kPointer)}};
        // The token stands for the whole session, screen cast and all: the screen cast takes none.
        if (m_version >= 2) {
            options.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
            const std::string token = m_options.loadRestoreToken ? m_options.loadRestoreToken() : std::string();
            if (!token.empty()) options.insert(QStringLiteral("restore_token"), QString::fromStdString(token));
        }
        Ask(kRemoteDesktop, QStringLiteral("SelectDevices"), {QVariant::fromValue(QDBusObjectPath(m_session))}, options,
            false, [this](const QVariantMap&) { m_showsScreens ? SelectSources() : Start(); });
    }

    // Moves to a point are measured against the screens the session shows, so it shows them
    // too; the user is asked about both at once. A portal that cannot show them still serves the
    // rest.
    void SelectSources() {
        QVariantMap options{{QStringLiteral("types"), kMonitor}, {QStringLiteral("multiple"), true}};
        Ask(
            kScreenCast, QStringLiteral("SelectSources"), {QVariant::fromValue(QDBusObjectPath(m_session))}, options, false,
            [this](const QVariantMap&) { Start(); },
            [this](const char*, const std::string& why) {
                m_noStreams = "the portal shows no screen (" + why + ")";
                Start();
            });
    }

    void Start() {
        // The user answers this one, and may take as long as they like.
        Ask(
            kRemoteDesktop, QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(m_session)), QString()}, {}, true,
            [this](const QVariantMap& results) {
                const QString token = results.value(QStringLiteral("restore_token")).toString();
                if (!token.isEmpty() && m_options.saveRestoreToken) m_options.saveRestoreToken(token.toStdString());
                ReadStreams(results.value(QStringLiteral("streams")));
                m_state = State::Started;
            },
            [this](const char* text, const std::string& why) {
                if (text == kRefused || !m_showsScreens) return End(text, why);
                // A desktop that cannot show its screens (one without PipeWire) fails the whole
                // session; one without them still serves all but moves to a point, at the price
                // of a second question.
                OutputDebugStringA(("A remote desktop session that shows the screens failed (" + why + "); asking for one without.\n").c_str());
                m_noStreams = "the desktop could not show its screens";
                m_showsScreens = false;
                const QString closed = QStringLiteral("Closed");
                m_bus.disconnect(kService, m_session, kSession, closed, this, SLOT(SessionClosed()));
                m_bus.send(QDBusMessage::createMethodCall(kService, m_session, kSession, QStringLiteral("Close")));
                CreateSession();
            });
    }

    // Each stream's node and where it lies on the desktop; a stream without a size is no use.
    void ReadStreams(const QVariant& streams) {
        if (streams.metaType() != QMetaType::fromType<QDBusArgument>()) return;
        const QDBusArgument list = streams.value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            uint32_t node = 0;
            QVariantMap properties;
            list.beginStructure();
            list >> node >> properties;
            list.endStructure();
            int x = 0, y = 0, width = 0, height = 0;
            ReadPair(properties.value(QStringLiteral("position")), x, y);
            if (ReadPair(properties.value(QStringLiteral("size")), width, height) && width > 0 && height > 0)
                m_streams.push_back({node, QRect(x, y, width, height)});
        }
        list.endArray();
    }

    void Notify(const PortalEvent& event) {
        const QVariant session = QVariant::fromValue(QDBusObjectPath(m_session));
        QString method;
        QVariantList arguments{session, QVariantMap()};
        switch (event.kind) {
        case PortalEvent::Kind::Motion:
            method = QStringLiteral("NotifyPointerMotion");
            arguments << event.x << event.y;
            break;
        case PortalEvent::Kind::MotionAbsolute: {
            if (m_streams.empty()) {
                if (!m_toldNoStream) OutputDebugStringA(("Absolute pointer moves are dropped: " + m_noStreams + ".\n").c_str());
                m_toldNoStream = true;
                return;
            }
            const auto [stream, x, y] = OnStream(event.x, event.y);
            method = QStringLiteral("NotifyPointerMotionAbsolute");
            arguments << stream << x << y;
            break;
        }
        case PortalEvent::Kind::Button:
            method = QStringLiteral("NotifyPointerButton");
            arguments << event.code << uint32_t(event.pressed);
            break;
        case PortalEvent::Kind::Keysym:
            method = QStringLiteral("NotifyKeyboardKeysym");
            arguments << event.code << uint32_t(event.pressed);
            break;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kRemoteDesktop, method);
        call.setArguments(arguments);
        // Nobody waits for the answer; a session that ends says so with its signal.
        m_bus.send(call);
    }

    // A point given as 0..65535 across the desktop the streams show together (0 and 65535 its
    // first and last pixel, as with XTest), as the stream it lies on and the point on that
    // stream. A point between streams goes to the nearest one.
    std::tuple<uint32_t, double, double> OnStream(double x, double y) const {
        QRect desktop;
        for (const Stream& stream : m_streams) desktop |= stream.area;
        const double atX = Scale(x, desktop.left(), desktop.width()), atY = Scale(y, desktop.top(), desktop.height());
        const Stream* nearest = nullptr;
        double best = 0;
        for (const Stream& stream : m_streams) {
            const QRect& a = stream.area;
            const double dx = std::max({a.left() - atX, 0.0, atX - a.right()});
            const double dy = std::max({a.top() - atY, 0.0, atY - a.bottom()});
            if (!nearest || dx * dx + dy * dy < best) {
                nearest = &stream;
                best = dx * dx + dy * dy;
            }
        }
        const QRect& a = nearest->area;
        return {nearest->node, std::clamp(atX - a.left(), 0.0, a.width() - 1.0), std::clamp(atY - a.top(), 0.0, a.height() - 1.0)};
    }

    static double Scale(double value, int origin, int pixels) {
        return origin + std::clamp(value, 0.0, 65535.0) * (pixels - 1) / 65535.0;
    }

    QString NextToken() { return QStringLiteral("tavolin%1").arg(++m_tokens); }

    // Why a step of the session failed: the text the user hears, and the detail for the debug output.
    using Failed = std::function<void(const char*, const std::string&)>;
    Failed EndsTheSession() {
        return [this](const char* text, const std::string& why) { End(text, why); };
    }

    // A call whose error goes to `failed`, by default ending the session; `then` takes its reply.
    void Call(const QDBusMessage& call, std::function<void(const QDBusMessage&)> then, Failed failed = {}) {
        if (!failed) failed = EndsTheSession();
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, Timeout()), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, watcher, then = std::move(then), failed = std::move(failed)] {
                    watcher->deleteLater();
                    if (m_state != State::Starting) return;
                    const QDBusMessage reply = watcher->reply();
                    if (reply.type() == QDBusMessage::ErrorMessage)
                        return failed(kMissing, (reply.errorName() + ": " + reply.errorMessage()).toStdString());
                    then(reply);
                });
    }

    // A request to the portal, answered through its Request object: `done` takes the results of
    // a yes; no or a failure goes to `failed`, by default ending the session.
    void Ask(const QString& interface, const QString& method, QVariantList arguments, QVariantMap options,
             bool userAnswers, std::function<void(const QVariantMap&)> done, Failed failed = {}) {
        if (!failed) failed = EndsTheSession();
        const QString token = NextToken();
        options.insert(QStringLiteral("handle_token"), token);
        // Listened to before the call, so that an answer cannot come first.
        QString sender = m_bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString expected = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
        auto* request = new PortalRequest(
            this, [this, method, done = std::move(done), failed = std::move(failed)](uint32_t answer, const QVariantMap& results,
                                                                                    const std::string& why) {
                if (m_state != State::Starting) return;
                if (answer == kAnswerYes) return done(results);
                if (answer == kAnswerCancelled) return failed(kRefused, method.toStdString() + " was refused");
                failed(kMissing, why.empty() ? method.toStdString() + " failed" : why);
            });
        const QString response = QStringLiteral("Response");
        m_bus.connect(kService, expected, kRequest, response, request, SLOT(Response(uint, QVariantMap)));
        if (!userAnswers)
            QTimer::singleShot(m_options.callTimeout, request, [request, method] {
                request->Finish(kAnswerFailed, {}, method.toStdString() + " was not answered");
            });
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        call.setArguments(arguments << options);
        // The request may have timed out and gone by the time the call's reply comes.
        const QPointer<PortalRequest> pending(request);
        Call(
            call,
            [this, pending, expected, response](const QDBusMessage& reply) {
                // An older portal may choose the request's path itself.
                const QString path = PathOf(reply.arguments().value(0));
                if (!pending || path.isEmpty() || path == expected) return;
                m_bus.disconnect(kService, expected, kRequest, response, pending, SLOT(Response(uint, QVariantMap)));
                m_bus.connect(kService, path, kRequest, response, pending, SLOT(Response(uint, QVariantMap)));
            },
            [pending](const char*, const std::string& why) {
                if (pending) pending->Finish(kAnswerFailed, {}, why);
            });
    }

    // From now on everything is dropped; the user hears why once.
    void End(const char* text, const std::string& detail = {}) {
        if (m_state == State::Ended) return;
        m_state = State::Ended;
        m_dropping = true;
        OutputDebugStringA(("Synthetic input is dropped: " + (detail.empty() ? std::string(text) : detail) + ".\n").c_str());
        if (m_options.tell) m_options.tell(text);
    }

    Options m_options;
    std::atomic<bool>& m_dropping;
    State m_state = State::Idle;
    QDBusConnection m_bus{QString()};
    QString m_session;
    uint32_t m_version = 0;
    int m_tokens = 0;
    struct Stream {
        uint32_t node;
        QRect area;  // on the desktop
    };
    std::vector<Stream> m_streams;
    bool m_showsScreens = true;  // whether this session asks for the screens
    std::string m_noStreams = "the portal gave no stream";
    bool m_toldNoStream = false;
};

// The worker's thread, and the calls handed to it. They go through a queue of our own under a
// mutex, with an eventfd to wake the thread's event loop, rather than through Qt's queued calls,
// so that every hand-over between threads is one the thread checkers can see.
struct PortalSession::Thread {
    std::mutex mutex;
    std::deque<PortalEvent> events;
    bool stopping = false;
    int wake = -1;
    std::thread thread;

    void Wake() {
        const uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }

    void Run(Options options, std::atomic<bool>& dropping) {
        BlockTerminationSignals();
        QEventLoop loop;
        Worker worker(std::move(options), dropping);
        QSocketNotifier notifier(wake, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &worker, [&] {
            uint64_t count;
            (void)!::read(wake, &count, sizeof count);
            std::deque<PortalEvent> taken;
            bool stop;
            {
                std::lock_guard lock(mutex);
                taken.swap(events);
                stop = stopping;
            }
            if (stop) return loop.quit();
            for (const PortalEvent& event : taken) worker.Handle(event);
        });
        // A wake that came before the notifier is there is not lost: the eventfd keeps it.
        loop.exec();
        worker.Close();
    }
};

PortalSession::PortalSession(Options options) : m_thread(std::make_unique<Thread>()) {
    m_thread->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread->thread = std::thread([this, options = std::move(options)]() mutable {
        m_thread->Run(std::move(options), m_dropping);
    });
}

PortalSession::~PortalSession() {
    {
        std::lock_guard lock(m_thread->mutex);
        m_thread->stopping = true;
    }
    m_thread->Wake();
    m_thread->thread.join();
    ::close(m_thread->wake);
}

void PortalSession::Send(const PortalEvent& event) {
    if (m_dropping) return;
    {
        std::lock_guard lock(m_thread->mutex);
        m_thread->events.push_back(event);
    }
    m_thread->Wake();
}

std::shared_ptr<PortalSession> PortalSession::Shared() {
    static std::mutex mutex;
    static std::weak_ptr<PortalSession> shared;
    std::lock_guard lock(mutex);
    if (auto session = shared.lock()) return session;
    Options options;
    options.loadRestoreToken = [] {
        RegistryKey key;
        if (!key.Open(HKEY_CURRENT_USER, kSettingsKey)) return std::string();
        return key.GetString(kRestoreTokenValue).value_or(std::string());
    };
    options.saveRestoreToken = [](const std::string& token) {
        RegistryKey key;
        if (key.Open(HKEY_CURRENT_USER, kSettingsKey)) key.SetString(kRestoreTokenValue, token);
    };
    options.tell = [](const std::string& text) { MessageBoxA(nullptr, text.c_str(), "TavolinPC", MB_OK | MB_ICONEXCLAMATION); };
    auto session = std::make_shared<PortalSession>(std::move(options));
    shared = session;
    return session;
}

PortalInput::PortalInput(std::shared_ptr<PortalSession> session) : m_session(std::move(session)) {}

PortalInput::~PortalInput() {
    // Keys this backend holds down go up with it.
    for (unsigned long& keysym : m_pressed) {
        if (keysym) Key(keysym, false);
        keysym = 0;
    }
}

void PortalInput::mouse_event(DWORD flags, int32_t dx, int32_t dy, DWORD, uintptr_t) {
    if (flags & MOUSEEVENTF_MOVE) {
        PortalEvent move{(flags & MOUSEEVENTF_ABSOLUTE) ? PortalEvent::Kind::MotionAbsolute : PortalEvent::Kind::Motion,
                         double(dx), double(dy)};
        m_session->Send(move);
    }
    static const struct {
        DWORD flag;
        int32_t button;
        bool pressed;
    } buttons[] = {
        {MOUSEEVENTF_LEFTDOWN, BTN_LEFT, true},     {MOUSEEVENTF_LEFTUP, BTN_LEFT, false},
        {MOUSEEVENTF_RIGHTDOWN, BTN_RIGHT, true},   {MOUSEEVENTF_RIGHTUP, BTN_RIGHT, false},
        {MOUSEEVENTF_MIDDLEDOWN, BTN_MIDDLE, true}, {MOUSEEVENTF_MIDDLEUP, BTN_MIDDLE, false},
    };
    for (const auto& b : buttons) {
        if (flags & b.flag) m_session->Send({PortalEvent::Kind::Button, 0, 0, b.button, b.pressed});
    }
}

void PortalInput::Key(unsigned long keysym, bool pressed) {
    m_session->Send({PortalEvent::Kind::Keysym, 0, 0, int32_t(keysym), pressed});
}

void PortalInput::keybd_event(BYTE vk, BYTE, DWORD flags, uintptr_t) {
    unsigned long& held = m_pressed[vk];
    if (flags & KEYEVENTF_KEYUP) {
        // A release of a key that was never pressed here still goes to its key.
        const unsigned long keysym = held ? held : VkToKeysym(vk);
        held = 0;
        if (keysym) Key(keysym, false);
        // A desktop may press Shift itself for a character that needs it and keep it down after
        // the character (mutter does): unless the user holds Shift, it goes up with the character.
        if (vk == VK_LAST_SCANNED && keysym && !m_pressed[VK_SHIFT]) Key(VkToKeysym(VK_SHIFT), false);
        return;
    }
    const unsigned long keysym = vk == VK_LAST_SCANNED ? m_lastScanned : VkToKeysym(vk);
    if (!keysym) return;
    // A second press of the same virtual key without its release lets the first one go.
    if (held && held != keysym) Key(held, false);
    held = keysym;
    Key(keysym, true);
}

int16_t PortalInput::VkKeyScanA(char ch) {
    const auto c = static_cast<BYTE>(ch);
    m_lastScanned = 0;
    if (BYTE key = ControlCharacterKey(c)) return key;
    // An undefined character types nothing.
    m_lastScanned = AnsiToKeysym(c);
    return VK_LAST_SCANNED;
}

#include "portal_input.moc"
