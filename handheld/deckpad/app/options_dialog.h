// The Options dialog: how to reach the host, what to show of each slide, the picture's format and
// size, the font size, the pen's mouse mode. Nothing changes until OK finds the values sound.
#pragma once

#include <QDialog>
#include <optional>

#include "deckpad_settings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

class OptionsDialog : public QDialog {
public:
    // `colourDisplay`: the display shows more than four colours, so colour formats are offered.
    OptionsDialog(QWidget* parent, const DeckPadSettings& settings, bool colourDisplay);

    // The settings as OK left them (the ones given, before OK or after Cancel).
    const DeckPadSettings& Result() const { return m_result; }

    // OK: checks the host address before taking anything; stays open with a message when it is wrong.
    void accept() override;

private:
    // Text and notes: the last of the three unchecked brings the other one back.
    void KeepOneShown(QCheckBox* other);

    DeckPadSettings m_result;
    QButtonGroup* m_conn;
    QLineEdit* m_host;
    QCheckBox *m_image, *m_text, *m_notes;
    QComboBox *m_font, *m_mouse, *m_display, *m_size;
};

// The font size box's text as a size: its digits, or none when anything else is in it or the size
// is past what a font may take (then the old size stays).
std::optional<int> ParseFontSize(const QString& text);
// A host address as the link can use it: IPv4 in dotted-decimal form.
bool IsDottedAddress(const std::string& text);

// The About box: "DeckPad v4.0".
void ShowAboutDialog(QWidget* parent);
