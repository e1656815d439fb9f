#include "ui_application.h"

#include <QApplication>

#include "qt_message_box.h"
#include "runtime.h"
#include "ui_mode.h"
#include "ui_thread.h"
#include "ui_thread_gate.h"

namespace {

int QtShell(void*, HWND owner, const char* text, const char* caption, UINT type) {
    int answer = 0;
    if (RunOnUiThread([&] { answer = ShowQtMessageBox(text, caption, type); })) return answer;
    return HeadlessMessageBoxA(owner, text, caption, type);
}

// Gives the runtime its own shell back when the application goes, so no box waits for a main
// thread that will never show it.
class ShellInstall : public QObject {
public:
    ShellInstall(QObject* application, bool qtBoxes) : QObject(application) {
        SetMessageBoxShell(qtBoxes ? QtShell : nullptr, nullptr);
    }
    ~ShellInstall() override { SetMessageBoxShell(nullptr, nullptr); }
};

}  // namespace

std::unique_ptr<QCoreApplication> CreateUiApplication(int& argc, char** argv, bool needsWindows) {
    const UiMode mode = ChooseUiMode();
    const bool display = HasDisplay();
    std::unique_ptr<QCoreApplication> app;
    if (needsWindows) {
        // Only for the application's own making: later checks for a display, and the programs
        // this one starts, must still see that there is none.
        if (!display) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        if (!display) qunsetenv("QT_QPA_PLATFORM");
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    new UiThreadGate(app.get());
    // Offscreen for want of a display, nobody could answer a Qt box.
    new ShellInstall(app.get(), mode == UiMode::Qt && needsWindows && display);
    return app;
}
