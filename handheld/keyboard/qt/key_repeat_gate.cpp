/*
 * Passes window key events through the repeat filter and delivers what remains to one handler. A
 * release waits for the single-shot timer, unless a later press or ReleaseHeld settles it first.
 * HeldKeysWatch triggers ReleaseHeld from the window's own events.
 */
#include "key_repeat_gate.h"

#include <QKeyEvent>
#include <QWidget>

#include "key_buttons.h"

KeyRepeatGate::KeyRepeatGate(Handler handler, QObject* parent) : QObject(parent), m_handler(std::move(handler)) {
    m_flush.setSingleShot(true);
    m_flush.setInterval(int(KeyRepeatFilter::kRepeatGapMs));
    connect(&m_flush, &QTimer::timeout, this, &KeyRepeatGate::Flush);
}

void KeyRepeatGate::Press(const QKeyEvent& event) {
    m_modifiers = event.modifiers();
    // A key Qt cannot name has nothing to tell its repeats apart by.
    if (event.key() == 0 || event.key() == Qt::Key_unknown) {
        // The filter never records such a key as down, so its release is dropped later.
        if (!event.isAutoRepeat()) Deliver(event.key(), true, event.text());
        return;
    }
    switch (m_filter.Press(event.key(), event.isAutoRepeat(), event.timestamp())) {
    case KeyRepeatFilter::Pass::Repeat: return;
    case KeyRepeatFilter::Pass::ReleaseThenPress: Deliver(event.key(), false); [[fallthrough]];
    case KeyRepeatFilter::Pass::Press: Deliver(event.key(), true, event.text()); return;
    }
}

void KeyRepeatGate::Release(const QKeyEvent& event) {
    m_modifiers = event.modifiers();
    // Each held release restarts the timer, so releases at 0 and 20 ms both go out at about 50.
    if (m_filter.Release(event.key(), event.isAutoRepeat(), event.timestamp())) m_flush.start();
}

void KeyRepeatGate::Flush() {
    // These carry the modifiers of the latest key event, not those of the release itself.
    for (int key : m_filter.Flush()) Deliver(key, false);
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
