// Waiting in the host's window tests: Qt's events (the listeners' accepts among them) and the
// main frame's runtime messages are served until a condition holds or the deadline passes.
#pragma once

#include <QCoreApplication>
#include <QEvent>

#include "wait.h"
#include "runtime.h"

template <class Done>
bool PumpFrameUntil(Done done) {
    return WaitUntil([&] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message != WM_QUIT && msg.hwnd) DispatchMessage(&msg);
        }
        return done();
    });
}
