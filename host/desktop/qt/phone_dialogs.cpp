/*
 * Lets a user pair phones, list and revoke them, and confirm a phone that asks to pair. The
 * pairing dialog obtains an offer from the web link as it is built and shows each address as text
 * and as a QR code. The list dialog is filled from the web link's devices and refilled after a
 * revoke. Confirmation boxes do not block: Ask returns at once, and the answer comes through its
 * callback unless Withdraw or the destructor removes the box first.
 */
#include "phone_dialogs.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialog_controls.h"
#include "host_shell.h"
#include "qr_code.h"
#include "web_link.h"

namespace {
constexpr int IDC_PAIR_CODE = 1101;
constexpr int IDC_PAIR_ADDRESS = 1102;
constexpr int IDC_PHONE_LIST = 1110;
constexpr int IDC_REVOKE = 1111;
constexpr int IDC_PAIR_ANOTHER = 1112;
constexpr int IDC_CLOSE = 2;
// Light margin on each side of the code, counted in modules, which scanners need to find its
// edges.
constexpr int kQuietModules = 4;
constexpr int kModulePixels = 6;
}  // namespace

// Draws each module as a square of `scale` pixels. A code 25 modules wide at scale 6 gives (25 + 2
// * 4) * 6 = 198 pixels a side, and its first module starts at pixel 24. Text that cannot be
// encoded gives a null image.
QImage QrCodeImage(const std::string& text, int scale) {
    std::optional<QrCode> code = MakeQrCode(text);
    if (!code) return {};
    const int side = (code->width + 2 * kQuietModules) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (!code->Dark(x, y)) continue;
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx)
                    image.setPixel((x + kQuietModules) * scale + dx, (y + kQuietModules) * scale + dy, qRgb(0, 0, 0));
            }
        }
    }
    return image;
}

CPairPhoneDialog::CPairPhoneDialog(CWebLink& web) {
    setObjectName("PairPhone");
    SetDialogWindow(this, "Pair a Phone");
    // Closing deletes the dialog, so it must be created with new and not be used after it closes.
    // A new dialog means a new offer.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    std::optional<PairingOffer> offer = web.StartPairing();
    // No offer at all means pairing is not possible now; an offer without addresses means there is
    // nowhere for a phone to connect. The two get different texts.
    if (!offer || offer->urls.empty()) {
        layout->addWidget(new QLabel(offer ? "This PC has no network address a phone can reach."
                                           : "Phones are not allowed to connect.",
                                     this));
    } else {
        auto* hint = new QLabel("Scan the code with the phone's camera, or open the address in its browser. "
                                "It works once, within 2 minutes.",
                                this);
        hint->setWordWrap(true);
        layout->addWidget(hint);
        auto* codes = new QHBoxLayout;
        codes->setSpacing(32);
        for (const std::string& url : offer->urls) {
            auto* column = new QVBoxLayout;
            // With several addresses, the pictures share one object name, and so do the address
            // labels; a search by name has to expect more than one.
            auto* picture = WithId(new QLabel(this), IDC_PAIR_CODE);
            picture->setPixmap(QPixmap::fromImage(QrCodeImage(url, kModulePixels)));
            picture->setAlignment(Qt::AlignCenter);
            auto* address = WithId(new QLabel(QString::fromStdString(url), this), IDC_PAIR_ADDRESS);
            address->setTextInteractionFlags(Qt::TextSelectableByMouse);
            address->setAlignment(Qt::AlignCenter);
            column->addWidget(picture);
            column->addWidget(address);
            codes->addLayout(column);
        }
        layout->addLayout(codes);
        auto* fingerprint = new QLabel(
            "The phone's browser warns about this PC's certificate once. Its fingerprint (SHA-256) starts " +
                QString::fromStdString(offer->fingerprint) + ".",
            this);
        fingerprint->setWordWrap(true);
        layout->addWidget(fingerprint);
    }
    auto* close = DialogButton(this, IDC_CLOSE, "Close", true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

CPairedPhonesDialog::CPairedPhonesDialog(CWebLink& web, HostShell& shell) : m_web(web) {
    setObjectName("PairedPhones");
    SetDialogWindow(this, "Paired Phones");
    m_list = ReportList(this, IDC_PHONE_LIST, {"Phone", "Paired"}, 180);
    auto* pair = DialogButton(this, IDC_PAIR_ANOTHER, "Pair a Phone...");
    auto* revoke = DialogButton(this, IDC_REVOKE, "Revoke");
    auto* close = DialogButton(this, IDC_CLOSE, "Close", true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pair);
    buttons->addWidget(revoke);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    // The shell is captured by reference and must outlive this dialog.
    connect(pair, &QPushButton::clicked, this, [&shell] { shell.ShowDialog(HostDialog::PairPhone); });
    connect(revoke, &QPushButton::clicked, this, [this] {
        // An empty list has no current item. The id is copied into a string before Refresh deletes
        // the items.
        if (QTreeWidgetItem* item = m_list->currentItem()) {
            m_web.Revoke(item->data(0, Qt::UserRole).toString().toStdString());
            Refresh();
        }
    });
    // Hides without deleting, so the same dialog can be shown again; Refresh must then be called
    // for a list that is up to date.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    Refresh();
}

void CPairedPhonesDialog::Refresh() {
    m_list->clear();
    for (const PairedDevice& device : m_web.Devices().List()) {
        // Seconds since 1970 shown in local time. With year, month and day in this order, sorting
        // the column as text also sorts it by date.
        const QString when = QDateTime::fromSecsSinceEpoch(device.pairedAt).toString("yyyy-MM-dd HH:mm");
        auto* item = new QTreeWidgetItem(m_list, {QString::fromStdString(device.name), when});
        item->setData(0, Qt::UserRole, QString::fromStdString(device.id));
    }
}

CQtPairingConfirmation::~CQtPairingConfirmation() {
    // The boxes have no parent, so they are deleted here; their handlers capture `this` and must
    // not outlive it. A box that is already gone reads as null, which delete accepts.
    for (auto& [id, box] : m_questions) delete box.data();
}

void CQtPairingConfirmation::Ask(const PairingRequest& request, std::function<void(bool)> answer) {
    auto* box = new QMessageBox(QMessageBox::Question, "TavolinPC",
                                QString("Allow the %1 to control this PC?\n\nThe phone shows the code %2.")
                                    .arg(QString::fromStdString(request.device),
                                         QString::fromStdString(PairingCodeText(request.code))),
                                QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    // The handler runs after Ask has returned, when `request` may be gone, so it keeps its own
    // copy of the id.
    const std::string id = request.id;
    QObject::connect(box, &QMessageBox::finished, box, [this, id, answer](int result) {
        // The entry goes first, so a callback that calls Ask or Withdraw does not meet the
        // finished question. A result other than Yes counts as a refusal.
        m_questions.erase(id);
        answer(result == QMessageBox::Yes);
    });
    m_questions[id] = box;
    box->show();
}

void CQtPairingConfirmation::Withdraw(const PairingRequest& request) {
    auto it = m_questions.find(request.id);
    if (it == m_questions.end()) return;
    // Copied before the erase, which destroys the map's own pointer.
    QPointer<QMessageBox> box = it->second;
    m_questions.erase(it);
    if (box) {
        // Closing would emit finished and so call the answer; disconnecting first withdraws the
        // question without one. The box then deletes itself on close.
        box->disconnect();
        box->close();
    }
}
