// The handheld programs' physical keys with auto-repeat taken out: a window passes its key events
// through the gate, and its handler hears each press and release the user made (see
// KeyRepeatFilter; a release goes on once the events received with it have been seen). Keys still
// down are released when the window loses the keyboard or closes: ReleaseHeldKeys.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

#include "key_repeat_filter.h"

class KeyButtons;
class QKeyEvent;
class QWidget;

struct KeyStroke {
    int key;  // Qt::Key
    bool pressed;
    QString text;  // what a press types; empty for releases
    Qt::KeyboardModifiers modifiers;
};

class KeyRepeatGate : public QObject {
public:
    using Handler = std::function<void(const KeyStroke&)>;

    explicit KeyRepeatGate(Handler handler, QObject* parent = nullptr);

    // From the window's keyPressEvent and keyReleaseEvent.
    void Press(const QKeyEvent& event);
    void Release(const QKeyEvent& event);
    // Every key still down is released through the handler.
    void ReleaseHeld();

private:
    void Flush();
    void Deliver(int key, bool pressed, const QString& text = {});

    KeyRepeatFilter m_filter;
    QTimer m_flush;
    Handler m_handler;
    Qt::KeyboardModifiers m_modifiers;
};

// What a window calls when it loses the keyboard or closes: the keys it holds down (Enter,
// Escape, Ctrl ...) are released and a latched Alt goes up. Either may be null.
void ReleaseHeldKeys(KeyRepeatGate* keys, KeyButtons* buttons);

// Makes that call for `window` by itself: when it stops being the active window (another
// program's, or a dialog of its own, takes the keyboard), is hidden, or closes; a menu of its own
// opening does not count. Kept by the program beside the gate and the buttons, and declared after
// them, so it goes first: a window hides again as it is destroyed.
class HeldKeysWatch : public QObject {
public:
    HeldKeysWatch(QWidget* window, KeyRepeatGate* keys, KeyButtons* buttons);
    ~HeldKeysWatch() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    KeyRepeatGate* m_keys;
    KeyButtons* m_buttons;
};
