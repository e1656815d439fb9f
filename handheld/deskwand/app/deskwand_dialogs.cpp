#include "deskwand_dialogs.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "dialog_units.h"
#include "runtime.h"

namespace {

// Gives the dialog its caption, its 8-point font and its fixed size in dialog units of that font;
// returns the font, which its controls are placed by.
QFont Dress(QDialog& dialog, const QString& caption, const QString& family, int width, int height) {
    dialog.setWindowTitle(caption);
    QFont font(family);
    font.setPointSize(8);
    dialog.setFont(font);
    dialog.setFixedSize(DialogUnitsToPixels(font, width, height));
    return font;
}

}  // namespace

OptionsDialog::OptionsDialog(const DeskWandSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    const QFont font = Dress(*this, QStringLiteral("Options"), QStringLiteral("MS Sans Serif"), 143, 71);

    auto* label = new QLabel(QStringLiteral("Connect Using..."), this);
    label->setGeometry(DialogUnitsToRect(font, 7, 6, 80, 10));
    const char* names[3] = {"Serial Cable", "Infrared Port", "Network Host"};
    const int rows[3] = {18, 34, 51};
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        m_types[i] = new QRadioButton(QString::fromLatin1(names[i]), this);
        m_types[i]->setObjectName(QStringLiteral("type%1").arg(1006 + i));
        m_types[i]->setGeometry(DialogUnitsToRect(font, 7, rows[i], 58, 12));
        group->addButton(m_types[i], i);
    }
    const int type = settings.connType >= CONN_SERIAL && settings.connType <= CONN_NETWORK ? settings.connType : 0;
    m_types[type]->setChecked(true);
    m_host = new QLineEdit(QString::fromLatin1(settings.hostname).left(DESKWAND_HOSTNAME_BYTES), this);
    m_host->setObjectName(QStringLiteral("host1005"));
    m_host->setMaxLength(DESKWAND_HOSTNAME_BYTES - 1);
    m_host->setGeometry(DialogUnitsToRect(font, 66, 50, 70, 15));
    // The caption's OK: here a button in the dialog's top right corner.
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    ok->setGeometry(DialogUnitsToRect(font, 110, 4, 28, 13));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void OptionsDialog::accept() {
    int type = 0;
    for (int i = 0; i < 3; ++i) {
        if (m_types[i]->isChecked()) type = i;
    }
    const QString text = m_host->text();
    const std::u16string host(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    // Anything written before a message comes back lands in this copy, and m_settings keeps its
    // old values.
    DeskWandSettings chosen = m_settings;
    if (std::optional<std::string> message = ApplyDeskWandOptions(type, host, &chosen)) {
        MessageBoxA(nullptr, message->c_str(), "Error", MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    // Stored before the base call ends exec(), so Chosen() is up to date when the caller reads it.
    m_settings = chosen;
    QDialog::accept();
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    const QFont font = Dress(*this, QStringLiteral("About DeskWand"), QStringLiteral("Tahoma"), 137, 58);
    auto* label = new QLabel(QStringLiteral("DeskWand v4.0"), this);
    label->setGeometry(DialogUnitsToRect(font, 15, 5, 100, 10));
}

void AboutDialog::mousePressEvent(QMouseEvent*) { accept(); }

// Escape ends here as well, accepted rather than rejected, because QDialog's own handler is not
// called.
void AboutDialog::keyPressEvent(QKeyEvent*) { accept(); }
