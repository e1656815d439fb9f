#include "options_dialog.h"

#include <arpa/inet.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "dialog_units.h"
#include "handheld_link.h"
#include "runtime.h"

namespace {

constexpr int kDialogWidth = 127;
constexpr int kDialogHeight = 146;

// Places a control at dialog units x, y, w, h.
template <class Widget>
Widget* Place(QDialog* dialog, Widget* widget, int x, int y, int w, int h) {
    widget->setGeometry(DialogUnitsToRect(dialog->font(), x, y, w, h));
    return widget;
}

QLabel* Label(QDialog* dialog, const char* text, int x, int y, int w, int h) {
    return Place(dialog, new QLabel(text, dialog), x, y, w, h);
}

void ShowError(const char* text) { MessageBoxA(nullptr, text, "Error", MB_ICONEXCLAMATION | MB_OK); }

}  // namespace

// Adds up the digits from left to right: "12" gives 1, then 1 * 10 + 2 = 12. Taking at most nine
// characters keeps the sum at 999999999 or less, which fits an int.
std::optional<int> ParseFontSize(const QString& text) {
    int size = 0;
    for (QChar c : text.left(9)) {
        if (c < u'0' || c > u'9') return std::nullopt;
        size = size * 10 + (c.unicode() - u'0');
    }
    if (size > kFontSizeMax) return std::nullopt;
    return size;
}

// inet_pton returns 1 for a full four-part address; text with fewer parts, or a host name, gives 0
// and is refused.
bool IsDottedAddress(const std::string& text) {
    in_addr address;
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

OptionsDialog::OptionsDialog(QWidget* parent, const DeckPadSettings& settings, bool colourDisplay)
    : QDialog(parent), m_result(settings) {
    setWindowTitle("Options");
    setFont(QFont("Tahoma", 8));
    Label(this, "Connect Using:", 7, 6, 50, 8);
    m_conn = new QButtonGroup(this);
    const char* names[] = {"Serial Port", "Infrared", "Network"};
    const int widths[] = {62, 46, 43};
    // The button id i is the value stored as connType, so the names must stay in the order of the
    // connection types. Rows are ten units apart: y is 14, 24 and 34.
    for (int i = 0; i < 3; ++i) {
        auto* radio = Place(this, new QRadioButton(names[i], this), 7, 14 + 10 * i, widths[i], 11);
        radio->setObjectName(QString::number(1025 + i));
        m_conn->addButton(radio, i);
    }
    m_host = Place(this, new QLineEdit(this), 58, 33, 62, 13);
    m_host->setObjectName("1023");
    m_host->setMaxLength(kHostnameMax);
    Label(this, "Display:", 7, 57, 26, 8);
    m_image = Place(this, new QCheckBox("Image", this), 58, 47, 62, 12);
    m_text = Place(this, new QCheckBox("Text", this), 58, 57, 62, 12);
    m_notes = Place(this, new QCheckBox("Notes", this), 58, 66, 62, 12);
    m_image->setObjectName("1008");
    m_text->setObjectName("1005");
    m_notes->setObjectName("1006");
    // Qt sends clicked for the user's clicks and not for setChecked, so filling in the boxes
    // further down cannot set off KeepOneShown. With Image and Notes off, clicking Text off turns
    // Notes on.
    connect(m_text, &QCheckBox::clicked, this, [this] { KeepOneShown(m_notes); });
    connect(m_notes, &QCheckBox::clicked, this, [this] { KeepOneShown(m_text); });
    Label(this, "Font size:", 7, 82, 43, 8);
    m_font = Place(this, new QComboBox(this), 58, 82, 62, 13);
    m_font->setObjectName("1011");
    m_font->setEditable(true);
    m_font->addItems({"8", "9", "10", "12", "14"});
    Label(this, "Mouse:", 7, 97, 49, 8);
    m_mouse = Place(this, new QComboBox(this), 58, 97, 62, 13);
    m_mouse->setObjectName("1013");
    m_mouse->addItems({"Relative", "Absolute"});
    Label(this, "Slide Display:", 7, 111, 43, 8);
    m_display = Place(this, new QComboBox(this), 58, 111, 62, 13);
    m_display->setObjectName("1016");
    m_display->addItem("Gray - 2 Bit");
    // An entry's index plus one is slideDisplayMode: gray is 1, the colour formats 2 and 3.
    // Changing the order would change what stored settings mean.
    if (colourDisplay) m_display->addItems({"Color - 4 Bit", "Color - 8 Bit"});
    Label(this, "Slide Size:", 7, 125, 49, 8);
    m_size = Place(this, new QComboBox(this), 58, 125, 62, 13);
    m_size->setObjectName("1");
    m_size->addItems({"Small", "Large"});

    // The caption's OK and close of the handheld, as buttons below the controls.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    const QSize client = DialogUnitsToPixels(font(), kDialogWidth, kDialogHeight);
    const int buttonsHeight = buttons->sizeHint().height();
    // The buttons begin where the 146-unit client area ends, and the window grows by their height
    // plus four pixels to hold them.
    buttons->setGeometry(4, client.height(), client.width() - 8, buttonsHeight);
    connect(buttons, &QDialogButtonBox::accepted, this, &OptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OptionsDialog::reject);
    setFixedSize(client.width(), client.height() + buttonsHeight + 4);

    m_image->setChecked(settings.displayImage);
    m_text->setChecked(settings.displayText);
    m_notes->setChecked(settings.displayNotes);
    m_font->setEditText(QString::number(settings.fontSize));
    m_mouse->setCurrentIndex(settings.relativeMouse ? 0 : 1);
    // A colour format stored on a display without colour matches no entry: none is selected.
    m_display->setCurrentIndex(settings.slideDisplayMode - 1 < m_display->count() ? settings.slideDisplayMode - 1 : -1);
    m_size->setCurrentIndex(settings.slideSize);
    m_host->setText(QString::fromLatin1(settings.hostname.c_str()));
    // A connType with no matching button leaves the group unchecked; accept() then stores 0.
    if (QAbstractButton* radio = m_conn->button(settings.connType)) radio->setChecked(true);
}

void OptionsDialog::KeepOneShown(QCheckBox* other) {
    if (!m_image->isChecked() && !m_text->isChecked() && !m_notes->isChecked()) other->setChecked(true);
}

void OptionsDialog::accept() {
    // Works on a copy: an early return leaves m_result as it was and the dialog open, since
    // QDialog::accept is not reached.
    DeckPadSettings next = m_result;
    next.displayImage = m_image->isChecked();
    next.displayText = m_text->isChecked();
    next.displayNotes = m_notes->isChecked();
    next.relativeMouse = m_mouse->currentIndex() == 0;
    next.connType = std::max(0, m_conn->checkedId());
    // The host is read and checked for a network link alone; with the other choices the earlier
    // hostname stays, whatever the box holds.
    if (next.connType == CONN_NETWORK) {
        const std::string host = m_host->text().trimmed().toLatin1().toStdString();
        if (host.empty()) {
            ShowError("A Hostname must be entered.");
            return;
        }
        if (!IsDottedAddress(host)) {
            ShowError("The Hostname must be an IPv4 address such as 192.168.0.2.");
            return;
        }
        next.hostname = host;
    }
    if (std::optional<int> size = ParseFontSize(m_font->currentText())) next.fontSize = *size;
    // No entry selected keeps the format there was.
    if (m_display->currentIndex() >= 0) next.slideDisplayMode = m_display->currentIndex() + 1;
    next.slideSize = std::max(0, m_size->currentIndex());
    m_result = next;
    QDialog::accept();
}

void ShowAboutDialog(QWidget* parent) {
    // The dialog lives on the stack for the length of exec(), and the label, as its child, is
    // deleted with it.
    QDialog about(parent);
    about.setWindowTitle("About DeckPad");
    about.setFont(QFont("Tahoma", 8));
    const QSize size = DialogUnitsToPixels(about.font(), 136, 50);
    about.setFixedSize(size);
    auto* line = new QLabel("DeckPad v4.0", &about);
    line->setAlignment(Qt::AlignCenter);
    line->setGeometry(0, 0, size.width(), size.height());
    about.exec();
}
