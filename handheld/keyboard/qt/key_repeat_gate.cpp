#include "key_repeat_gate.h"

#include <QKeyEvent>
#include <QWidget>

#include "detectable_auto_repeat.h"
#include "key_buttons.h"

KeyRepeatGate::KeyRepeatGate(Handler handler, QObject* parent) : QObject(parent), m_handler(std::move(handler)) {
    // Where the server can leave out the releases between repeats, nothing is left to guess.
    SetDetectableAutoRepeat();
    // A waiting release goes on as soon as the events that came with it have been seen.
    m_flush.setSingleShot(true);
    m_flush.setInterval(0);
    connect(&m_flush, &QTimer::timeout, this, &KeyRepeatGate::Flush);
}

void KeyRepeatGate::Press(const QKeyEvent& event) {
    m_modifiers = event.modifiers();
    // A key Qt cannot name has nothing to tell its repeats apart by.
    if (event.key() == 0 || event.key() == Qt::Key_unknown) {
        Flush();
        if (!event.isAutoRepeat()) Deliver(event.key(), true, event.text());
        return;
    }
    const KeyRepeatFilter::Result result = m_filter.Press(event.key(), event.isAutoRepeat(), event.timestamp());
    if (result.released) Deliver(*result.released, false);
    switch (result.pass) {
    case KeyRepeatFilter::Pass::Repeat: break;
    case KeyRepeatFilter::Pass::ReleaseThenPress: Deliver(event.key(), false); [[fallthrough]];
    case KeyRepeatFilter::Pass::Press: Deliver(event.key(), true, event.text()); break;
    }
    if (!m_filter.Waiting()) m_flush.stop();
}

void KeyRepeatGate::Release(const QKeyEvent& event) {
    m_modifiers = event.modifiers();
    if (std::optional<int> other = m_filter.Release(event.key(), event.isAutoRepeat(), event.timestamp())) {
        Deliver(*other, false);
    }
    if (m_filter.Waiting()) m_flush.start();
}

void KeyRepeatGate::Flush() {
    m_flush.stop();
    if (std::optional<int> key = m_filter.Flush()) Deliver(*key, false);
}

void KeyRepeatGate::ReleaseHeld() {
    m_flush.stop();
    for (int key : m_filter.ReleaseAll()) Deliver(key, false);
}

void KeyRepeatGate::Deliver(int key, bool pressed, const QString& text) {
    if (m_handler) m_handler({key, pressed, text, m_modifiers});
}

void ReleaseHeldKeys(KeyRepeatGate* keys, KeyButtons* buttons) {
    if (keys) keys->ReleaseHeld();
    if (buttons) buttons->ReleaseAlt();
}

HeldKeysWatch::HeldKeysWatch(QWidget* window, KeyRepeatGate* keys, KeyButtons* buttons)
    : m_window(window), m_keys(keys), m_buttons(buttons) {
    window->installEventFilter(this);
}

HeldKeysWatch::~HeldKeysWatch() {
    // The QPointer is null once the window is gone.
    if (m_window) m_window->removeEventFilter(this);
}

bool HeldKeysWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
    // Closing may also hide the window; the second call finds nothing held and delivers nothing.
    case QEvent::Close: ReleaseHeldKeys(m_keys, m_buttons); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}
