#include "deskwand_window.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "deskwand_dialogs.h"
#include "deskwand_ids.h"
#include "key_button.h"

namespace {

// The menu bar's band and the tool bar's band: side by side when both fit, else in two rows.
constexpr int kMenuBandWidth = 230;
constexpr int kToolBandWidth = 200;
// The handheld's input panel, while it is up, covers the bottom of the screen.
constexpr int kInputPanelHeight = 80;
constexpr int kKeyHeight = 17;
constexpr int kKeyRowStep = 16;

const char* const kColours[PEN_CHOICES] = {"Green", "Red", "Blue", "Cyan", "Magenta", "Yellow", "Black", "White"};
const char* const kShapes[PEN_CHOICES] = {"Star", "Spear", "Cross", "Triangle", "Bolt", "Ellipse", "Square", "Circle"};

// The tool bar's 16-by-16 images.
QIcon Image(const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return QIcon(pixmap);
}

QIcon ShapeImage() {
    return Image([](QPainter& p) {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 3.0 : 7.0, a = M_PI / 5 * i - M_PI / 2;
            star << QPointF(8 + r * std::cos(a), 8 + r * std::sin(a));
        }
        p.setPen(Qt::black);
        p.setBrush(Qt::darkBlue);
        p.drawPolygon(star);
    });
}

QIcon ColourImage() {
    return Image([](QPainter& p) {
        p.fillRect(1, 1, 7, 7, Qt::green);
        p.fillRect(8, 1, 7, 7, Qt::red);
        p.fillRect(1, 8, 7, 7, Qt::blue);
        p.fillRect(8, 8, 7, 7, Qt::yellow);
        p.setPen(Qt::black);
        p.drawRect(1, 1, 14, 14);
    });
}

QIcon RefreshImage() {
    return Image([](QPainter& p) {
        p.setPen(QPen(Qt::darkGreen, 2));
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        p.setBrush(Qt::darkGreen);
        p.drawPolygon(QPolygonF({QPointF(8, 0), QPointF(12, 3), QPointF(8, 6)}));
    });
}

int VirtualKey(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return DeskWandKey::Return;
    case Qt::Key_Escape: return DeskWandKey::Escape;
    case Qt::Key_Shift: return DeskWandKey::Shift;
    case Qt::Key_Control: return DeskWandKey::Control;
    case Qt::Key_Left: return DeskWandKey::Left;
    case Qt::Key_Up: return DeskWandKey::Up;
    case Qt::Key_Right: return DeskWandKey::Right;
    case Qt::Key_Down: return DeskWandKey::Down;
    default: return 0;
    }
}

// The pad: a blank white area that hands its pen to the window.
class PadArea : public QWidget {
public:
    explicit PadArea(DeskWandWindow* window) : QWidget(window), m_window(window) {
        setObjectName(QStringLiteral("pad"));
        setFocusPolicy(Qt::NoFocus);
        setAutoFillBackground(false);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { Pass(e); }
    void mouseMoveEvent(QMouseEvent* e) override { Pass(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { Pass(e); }

private:
    void Pass(QMouseEvent* e) {
        if (e->button() != Qt::LeftButton && e->type() != QEvent::MouseMove) return;
        if (e->type() == QEvent::MouseMove && !(e->buttons() & Qt::LeftButton)) return;
        m_window->Pen(e->type(), mapTo(m_window, e->position().toPoint()));
    }
    DeskWandWindow* m_window;
};

}  // namespace

DeskWandWindow::DeskWandWindow(bool sipUp) : m_wand(this), m_sipUp(sipUp) {
    setWindowTitle(QStringLiteral("DeskWand"));
    setObjectName(QStringLiteral("DeskWand"));
    setFocusPolicy(Qt::StrongFocus);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    BuildCommandBar();
    m_pump.setInterval(int(DESKWAND_PUMP_MS));
    connect(&m_pump, &QTimer::timeout, this, [this] { m_wand.Pump(); });
}

DeskWandWindow::~DeskWandWindow() {
    if (!m_closed) m_wand.Close();
}

void DeskWandWindow::Start() {
    m_wand.Start();
    StateChanged();
    UpdateKeyPanel();
    m_pump.start();
    setFocus();
}

void DeskWandWindow::BuildCommandBar() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    m_barLayout = new QBoxLayout(QBoxLayout::TopToBottom, bar);
    m_barLayout->setContentsMargins(0, 0, 0, 0);
    m_barLayout->setSpacing(0);

    m_menuBar = new QMenuBar(bar);
    m_menuBar->setNativeMenuBar(false);
    QMenu* plugin = m_menuBar->addMenu(QStringLiteral("Plugin"));
    auto* plugins = new QActionGroup(this);
    const char* pluginItems[DESKWAND_PLUGINS] = {"DeskWand", "Scribble", "Swarmpoint"};
    for (int i = 0; i < DESKWAND_PLUGINS; ++i) {
        QAction* action = plugin->addAction(QString::fromLatin1(pluginItems[i]));
        action->setCheckable(true);
        plugins->addAction(action);
        const int id = kDeskWandPlugins[i].menuId;
        connect(action, &QAction::triggered, this, [this, id] { Command(id); });
        m_pluginActions[size_t(i)] = action;
    }
    QMenu* options = m_menuBar->addMenu(QStringLiteral("Options"));
    connect(options->addAction(QStringLiteral("Options...")), &QAction::triggered, this, [this] { Command(IDM_OPTIONS); });
    connect(options->addAction(QStringLiteral("Help...")), &QAction::triggered, this, [this] { Command(IDM_HELP); });
    connect(options->addAction(QStringLiteral("About... ")), &QAction::triggered, this, [this] { Command(IDM_ABOUT); });
    QMenu* scribble = m_menuBar->addMenu(QStringLiteral("Scribble"));
    connect(scribble->addAction(QStringLiteral("Refresh")), &QAction::triggered, this, [this] { Command(IDM_REFRESH); });

    m_colourMenu = PenMenu(kColours, IDM_COLOUR_FIRST, m_colourActions);
    m_shapeMenu = PenMenu(kShapes, IDM_SHAPE_FIRST, m_shapeActions);
    m_toolBar = new QToolBar(bar);
    m_toolBar->setIconSize(QSize(16, 16));
    m_shapeButton = DropDown(IDB_PEN_SHAPE, ShapeImage(), "Pen Shape", m_shapeMenu);
    m_toolBar->addSeparator();
    m_colourButton = DropDown(IDB_PEN_COLOUR, ColourImage(), "Pen Color", m_colourMenu);
    m_toolBar->addSeparator();
    QAction* refresh = m_toolBar->addAction(RefreshImage(), QStringLiteral("Refresh"));
    refresh->setToolTip(QStringLiteral("Refresh"));
    connect(refresh, &QAction::triggered, this, [this] { Command(IDB_REFRESH); });

    m_barLayout->addWidget(m_menuBar);
    m_barLayout->addWidget(m_toolBar);
    m_barLayout->addStretch();
    layout->addWidget(bar);
    m_pad = new PadArea(this);
    layout->addWidget(m_pad, 1);
}

QMenu* DeskWandWindow::PenMenu(const char* const* names, int firstId, std::array<QAction*, PEN_CHOICES>& actions) {
    auto* menu = new QMenu(this);
    auto* group = new QActionGroup(menu);
    for (int i = 0; i < PEN_CHOICES; ++i) {
        QAction* action = menu->addAction(QString::fromLatin1(names[i]));
        action->setCheckable(true);
        group->addAction(action);
        const int id = firstId + i;
        connect(action, &QAction::triggered, this, [this, id] { Command(id); });
        actions[size_t(i)] = action;
    }
    // However the menu ends, the button that opened it is let go.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        ReleaseToolButton(IDB_PEN_COLOUR);
        ReleaseToolButton(IDB_PEN_SHAPE);
    });
    return menu;
}

QToolButton* DeskWandWindow::DropDown(int id, const QIcon& icon, const char* tip, QMenu* menu) {
    auto* button = new QToolButton(m_toolBar);
    button->setObjectName(QStringLiteral("button%1").arg(id));
    button->setIcon(icon);
    button->setToolTip(QString::fromLatin1(tip));
    button->setFocusPolicy(Qt::NoFocus);
    m_toolBar->addWidget(button);
    connect(button, &QToolButton::pressed, this, [this, button, menu] { OpenPopUp(button, menu); });
    return button;
}

void DeskWandWindow::OpenPopUp(QToolButton* button, QMenu* menu) {
    button->setDown(true);
    // Right-aligned under the button.
    const QPoint corner = button->mapToGlobal(QPoint(button->width(), button->height()));
    menu->popup(QPoint(corner.x() - menu->sizeHint().width(), corner.y()));
}

void DeskWandWindow::Command(int id) { m_wand.Command(id); }

void DeskWandWindow::ShowAbout() {
    AboutDialog about(this);
    about.exec();
}

bool DeskWandWindow::RunOptions(DeskWandSettings* settings) {
    OptionsDialog options(*settings, this);
    if (options.exec() != QDialog::Accepted) return false;
    *settings = options.Chosen();
    return true;
}

void DeskWandWindow::OpenHelp(const char* topic) {
    const QString text = QString::fromLatin1(topic);
    const int hash = text.indexOf(QLatin1Char('#'));
    QUrl page = QUrl::fromLocalFile(QDir(QCoreApplication::applicationDirPath()).filePath(
        QStringLiteral("help/") + text.left(hash)));
    page.setFragment(text.mid(hash + 1));
    if (!QDesktopServices::openUrl(page)) fprintf(stderr, "Help: cannot open %s\n", qPrintable(page.toString()));
}

void DeskWandWindow::ReleaseToolButton(int id) {
    if (id == IDB_PEN_COLOUR) m_colourButton->setDown(false);
    if (id == IDB_PEN_SHAPE) m_shapeButton->setDown(false);
}

void DeskWandWindow::StateChanged() {
    const DeskWandSettings& settings = m_wand.Settings();
    for (int i = 0; i < DESKWAND_PLUGINS; ++i) m_pluginActions[size_t(i)]->setChecked(i == settings.plugin);
    for (int i = 0; i < PEN_CHOICES; ++i) {
        m_colourActions[size_t(i)]->setChecked(i == m_wand.ColourCheck());
        m_shapeActions[size_t(i)]->setChecked(i == m_wand.ShapeCheck());
    }
    if (m_keys.size() > size_t(KEY_ALT_INDEX)) m_keys[KEY_ALT_INDEX]->SetLatched(m_wand.AltLatched());
}

void DeskWandWindow::SetInputPanel(bool up) {
    m_sipUp = up;
    UpdateKeyPanel();
    update();
}

int DeskWandWindow::VisibleBottom() const { return height() - (m_sipUp ? kInputPanelHeight : 0); }

void DeskWandWindow::UpdateKeyPanel() {
    if (m_sipUp == m_panelShown && (!m_sipUp || !m_keys.empty())) return;
    if (m_sipUp && m_keys.empty()) {
        for (int i = 0; i < KeyPanelCount(); ++i) {
            auto* key = new KeyButton(KeyPanelTable()[i], this);
            connect(key, &QAbstractButton::clicked, this, [this, key] { m_wand.Command(IDC_KEY_BUTTON, key); });
            KeyPanelSetButton(i, key);
            m_keys.push_back(key);
        }
    }
    for (int i = 0; i < int(m_keys.size()); ++i) {
        const KeyEntry& entry = KeyPanelTable()[i];
        m_keys[size_t(i)]->setGeometry(entry.x, VisibleBottom() - kKeyRowStep * entry.row, entry.width, kKeyHeight);
        m_keys[size_t(i)]->setVisible(m_sipUp);
        m_keys[size_t(i)]->raise();
    }
    m_panelShown = m_sipUp;
    StateChanged();
}

void DeskWandWindow::Pen(QEvent::Type type, QPoint where) {
    if (type == QEvent::MouseButtonPress) m_wand.PenDown(where.x(), where.y());
    else if (type == QEvent::MouseMove) m_wand.PenMove(where.x(), where.y());
    else if (type == QEvent::MouseButtonRelease) m_wand.PenUp();
}

void DeskWandWindow::keyPressEvent(QKeyEvent* event) {
    if (const int key = VirtualKey(event->key())) m_wand.KeyDown(key, event->isAutoRepeat());
    const QString text = event->text();
    for (char32_t c : text.toUcs4()) m_wand.Character(c);
}

void DeskWandWindow::keyReleaseEvent(QKeyEvent* event) {
    // Under X a held key repeats as release-and-press pairs; only the last release is the key's.
    if (event->isAutoRepeat()) return;
    if (const int key = VirtualKey(event->key())) m_wand.KeyUp(key);
}

void DeskWandWindow::focusOutEvent(QFocusEvent* event) {
    // A menu or dialog of our own takes the keyboard only for a moment; another program keeps it.
    m_wand.FocusLost();
    QWidget::focusOutEvent(event);
}

bool DeskWandWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate) m_wand.FocusLost();
    return QWidget::event(event);
}

void DeskWandWindow::closeEvent(QCloseEvent* event) {
    if (!m_closed) {
        m_closed = true;
        m_pump.stop();
        m_wand.Close();
        if (onClosed) onClosed();
    }
    event->accept();
}

void DeskWandWindow::resizeEvent(QResizeEvent* event) {
    // Both bands in one row only when both fit.
    m_barLayout->setDirection(width() >= kMenuBandWidth + kToolBandWidth ? QBoxLayout::LeftToRight
                                                                          : QBoxLayout::TopToBottom);
    // The keys keep to the input panel when the window changes size.
    m_panelShown = !m_sipUp;
    UpdateKeyPanel();
    QWidget::resizeEvent(event);
}

void DeskWandWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!m_sipUp) return;
    QPainter painter(this);
    painter.fillRect(0, VisibleBottom(), width(), kInputPanelHeight, QColor(0xC0, 0xC0, 0xC0));
}
