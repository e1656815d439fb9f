// The application object of a program with a user interface, and the message-box shell to go with it.
#pragma once

#include <QCoreApplication>
#include <memory>

// Made before CWinApp, which uses it. `needsWindows`: the program shows windows of its own (the
// handheld programs); the host passes ChooseUiMode() == UiMode::Qt. A QApplication when windows
// are needed; with no display at all it draws offscreen so the program still runs. A
// QCoreApplication otherwise.
//
// Message boxes follow ChooseUiMode(), taken before the application exists: Qt boxes (asked from
// any thread, shown by the main thread while the asker waits) when the mode is Qt and the
// program has windows on a display; otherwise the runtime's line on standard error with the
// default answer, also while windows show (TAVOLIN_UI=headless). A worker's box that the main
// thread can no longer show (its loop has ended) also becomes that line.
std::unique_ptr<QCoreApplication> CreateUiApplication(int& argc, char** argv, bool needsWindows);
