// DeskWand's two dialogs: Options (how to reach the host) and About.
#pragma once

#include <QDialog>

#include "deskwand_settings.h"

class QLineEdit;
class QRadioButton;

class OptionsDialog : public QDialog {
public:
    OptionsDialog(const DeskWandSettings& settings, QWidget* parent);
    // The choices, once the dialog ended with OK.
    const DeskWandSettings& Chosen() const { return m_settings; }
    // OK: taken only when the choices are valid; otherwise the message, and the dialog stays.
    void accept() override;

private:
    DeskWandSettings m_settings;
    QRadioButton* m_types[3] = {};
    QLineEdit* m_host = nullptr;
};

class AboutDialog : public QDialog {
public:
    explicit AboutDialog(QWidget* parent);

protected:
    // Any command closes it: a click or a key.
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
