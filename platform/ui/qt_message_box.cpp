#include "qt_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>
#include <vector>

namespace {

QString FromSystem(const char* text) {
    if (!text) return {};
    QByteArray bytes(text);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString decoded = utf8(bytes);
    if (!utf8.hasError()) return decoded;
    // Windows-1252 agrees with Latin-1 outside 0x80..0x9F, which holds punctuation at most.
    return QString::fromLatin1(bytes);
}

struct Choice {
    QMessageBox::StandardButton button;
    int answer;
};

std::vector<Choice> ChoicesFor(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconFor(UINT type) {
    switch (type & 0xF0u) {
    case MB_ICONSTOP: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace

int ShowQtMessageBox(const char* text, const char* caption, UINT type) {
    QMessageBox box(IconFor(type), FromSystem(caption ? caption : "Error"), FromSystem(text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    const auto choices = ChoicesFor(type);
    for (const Choice& choice : choices) box.addButton(choice.button);
    // The default answer decides the default button, as the stderr line's answer does.
    const int fallback = DefaultMessageBoxButton(type);
    for (const Choice& choice : choices) {
        if (choice.answer == fallback) box.setDefaultButton(choice.button);
        // Escape answers as the platform's close box does: Cancel, or OK when that is all there is.
        if (choice.answer == IDCANCEL || choices.size() == 1) box.setEscapeButton(choice.button);
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const Choice& choice : choices)
        if (clicked && clicked == box.button(choice.button)) return choice.answer;
    // Closed without a button (a box with no Cancel, closed by the window manager).
    return fallback;
}
