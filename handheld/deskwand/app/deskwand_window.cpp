/*
 * Connects the widgets to DeskWand, which holds the behaviour and talks to the link. Pen events go
 * from the pad through Pen, keys through the repeat gate to OnKey, and menu, tool bar and frame
 * commands through Command; DeskWand answers through the DeskWandView methods. A timer that runs
 * between Start and Finish lets it read waiting packets. Finish is reached from several ways of
 * closing, and m_finished lets only the first do the work.
 */
#include "deskwand_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <functional>

#include "command_bar.h"
#include "deskwand_dialogs.h"
#include "help_viewer.h"

namespace {

// The position in these tables is the value DeskWand::Command sends, so the order is part of what
// the PC receives: Red is command 40012, less 40011 gives byte 1.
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
            // Ten points 36 degrees apart alternate between radius 7 and 3, starting straight up:
            // i = 0 gives (8, 1), and i = 5, an inner point, gives (8, 11).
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
        // Angles count in sixteenths of a degree, counter-clockwise from three o'clock. The arc
        // runs from the top round to the right, leaving the upper right quarter open for the arrow
        // head at its start.
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        p.setBrush(Qt::darkGreen);
        p.drawPolygon(QPolygonF({QPointF(8, 0), QPointF(12, 3), QPointF(8, 6)}));
    });
}

// Returns 0 for a key without a code here; OnKey then skips KeyDown and KeyUp but still sends the
// key's text.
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
        // Left unfilled, the pad shows the window's white and the grey band drawn by paintEvent
        // beneath it.
        setAutoFillBackground(false);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { Pass(e); }
    void mouseMoveEvent(QMouseEvent* e) override { Pass(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { Pass(e); }

private:
    void Pass(QMouseEvent* e) {
        // A move reports no button of its own, so the held left button is looked up in buttons()
        // instead; hovering and other buttons are dropped.
        if (e->button() != Qt::LeftButton && e->type() != QEvent::MouseMove) return;
        if (e->type() == QEvent::MouseMove && !(e->buttons() & Qt::LeftButton)) return;
        // Converts from the pad's coordinates to the window's: under a bar 24 pixels high, (10, 5)
        // becomes (10, 29).
        m_window->Pen(e->type(), mapTo(m_window, e->position().toPoint()));
    }
    DeskWandWindow* m_window;
};

}  // namespace

// Members are initialised in the order the header declares them. m_keyButtons is handed the link
// inside m_wand, so m_wand must stay declared before it.
DeskWandWindow::DeskWandWindow(bool sipUp, LinkClock* clock)
    : m_wand(this, clock),
      m_panel(sipUp),
      m_keyButtons(this, &m_wand.Link(), [this] { return m_wand.ShiftHeld(); }),
      m_gate([this](const KeyStroke& stroke) { OnKey(stroke); }, this),
      m_heldKeys(this, &m_gate, &m_keyButtons) {
    setObjectName(QStringLiteral("DeskWand"));
    setWindowTitle(QStringLiteral("DeskWand"));
    setFocusPolicy(Qt::StrongFocus);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    // The bar's height handler calls LayOut, which places the pad, so the pad has to exist before
    // the bar is built.
    m_pad = new PadArea(this);
    BuildCommandBar();
    m_panel.AddListener([this](bool) {
        UpdateKeyPanel();
        update();
    });
    m_pump.setInterval(int(DESKWAND_PUMP_MS));
    connect(&m_pump, &QTimer::timeout, this, [this] { m_wand.Pump(); });
}

DeskWandWindow::~DeskWandWindow() { Finish(); }

void DeskWandWindow::Start() {
    show();
    activateWindow();
    // Loads the settings, so StateChanged must follow to check the right plugin.
    m_wand.Start();
    StateChanged();
    UpdateKeyPanel();
    m_pump.start();
    setFocus();
}

void DeskWandWindow::Finish() {
    if (m_finished) return;
    m_finished = true;
    // Stopped first, so no later tick reads from a link that is closed.
    m_pump.stop();
    // Keys the gate knows to be down go up through OnKey before the link closes.
    ReleaseHeldKeys(&m_gate, &m_keyButtons);
    m_wand.Close();
}

void DeskWandWindow::BuildCommandBar() {
    m_bar = new CommandBar(*this, [this](int id) { Command(id); });
    m_bar->AddMenu(QStringLiteral("Plugin"), {{QStringLiteral("DeskWand"), kDeskWandPlugins[0].menuId},
                                              {QStringLiteral("Scribble"), kDeskWandPlugins[1].menuId},
                                              {QStringLiteral("Swarmpoint"), kDeskWandPlugins[2].menuId}});
    for (const DeskWandPlugin& plugin : kDeskWandPlugins) m_bar->MenuAction(plugin.menuId)->setCheckable(true);
    m_bar->AddMenu(QStringLiteral("Options"), {{QStringLiteral("Options..."), IDM_OPTIONS},
                                               {QStringLiteral("Help..."), IDM_HELP},
                                               {QStringLiteral("About... "), IDM_ABOUT}});
    m_bar->AddMenu(QStringLiteral("Scribble"), {{QStringLiteral("Refresh"), IDM_REFRESH}});
    m_bar->AddButton({IDB_PEN_SHAPE, ShapeImage(), QStringLiteral("Pen Shape"), ButtonStyle::DropDown});
    m_bar->AddButton({0, {}, {}});
    m_bar->AddButton({IDB_PEN_COLOUR, ColourImage(), QStringLiteral("Pen Color"), ButtonStyle::DropDown});
    m_bar->AddButton({0, {}, {}});
    m_bar->AddButton({IDB_REFRESH, RefreshImage(), QStringLiteral("Refresh")});
    m_bar->AddInputPanelButton(m_panel);
    m_colourMenu = PenMenu(kColours, IDM_COLOUR_FIRST);
    m_shapeMenu = PenMenu(kShapes, IDM_SHAPE_FIRST);
    m_bar->SetDropDownMenu(IDB_PEN_COLOUR, m_colourMenu);
    m_bar->SetDropDownMenu(IDB_PEN_SHAPE, m_shapeMenu);
    m_bar->SetOnClose([this] { close(); });
    m_bar->SetOnHeightChanged([this](int) { LayOut(); });
}

// Entry i gets the id firstId + i, so Magenta at 4 is 40015. Names must hold PEN_CHOICES strings,
// and StateChanged relies on the actions keeping this order.
QMenu* DeskWandWindow::PenMenu(const char* const* names, int firstId) {
    auto* menu = new QMenu(this);
    std::vector<CommandItem> items;
    for (int i = 0; i < PEN_CHOICES; ++i) items.push_back({QString::fromLatin1(names[i]), firstId + i});
    AddCommandItems(*menu, items, [this](int id) { Command(id); });
    for (QAction* action : menu->actions()) action->setCheckable(true);
    return menu;
}

void DeskWandWindow::Command(int id) { m_wand.Command(id); }

void DeskWandWindow::ShowAbout() {
    AboutDialog about(this);
    about.exec();
}

// Blocks in the dialog's own event loop, where the pump timer goes on ticking. Unless the dialog
// is accepted, *settings stays untouched and DeskWand::Command keeps the present connection.
bool DeskWandWindow::RunOptions(DeskWandSettings* settings) {
    OptionsDialog options(*settings, this);
    if (options.exec() != QDialog::Accepted) return false;
    *settings = options.Chosen();
    return true;
}

void DeskWandWindow::OpenHelp(const char* topic) { HelpViewer().Open(topic); }

void DeskWandWindow::ReleaseToolButton(int id) { m_bar->SetButtonChecked(id, false); }

void DeskWandWindow::StateChanged() {
    const DeskWandSettings& settings = m_wand.Settings();
    for (int i = 0; i < DESKWAND_PLUGINS; ++i) m_bar->MenuAction(kDeskWandPlugins[i].menuId)->setChecked(i == settings.plugin);
    const QList<QAction*> colours = m_colourMenu->actions(), shapes = m_shapeMenu->actions();
    // Until a colour or shape is chosen or reported its check is -1, which matches no position and
    // leaves that menu unchecked.
    for (int i = 0; i < PEN_CHOICES; ++i) {
        colours[i]->setChecked(i == m_wand.ColourCheck());
        shapes[i]->setChecked(i == m_wand.ShapeCheck());
    }
}

int DeskWandWindow::VisibleBottom() const {
    // The input panel's uncovered area, as the window sees it.
    const QRect visible = m_panel.VisibleArea(*this);
    // QRect::bottom() is the last row inside, so one more is the first covered row; subtracting
    // the window's global top makes it a window coordinate. A bottom of 239 with the window at 26
    // gives 214.
    return visible.bottom() + 1 - mapToGlobal(QPoint(0, 0)).y();
}

void DeskWandWindow::UpdateKeyPanel() { m_keyButtons.Update(m_panel.IsUp(), VisibleBottom()); }

void DeskWandWindow::LayOut() {
    const int top = m_bar->height();
    // The pad keeps its full height under a raised input panel; a window shorter than the bar
    // gives it height 0, not a negative one.
    m_pad->setGeometry(0, top, width(), std::max(0, height() - top));
    UpdateKeyPanel();
}

void DeskWandWindow::Pen(QEvent::Type type, QPoint where) {
    // PenDown sets the point that moves are measured from and clears the averages. PenUp needs no
    // position, because it tells a tap by the averaged motion alone.
    if (type == QEvent::MouseButtonPress) m_wand.PenDown(where.x(), where.y());
    else if (type == QEvent::MouseMove) m_wand.PenMove(where.x(), where.y());
    else if (type == QEvent::MouseButtonRelease) m_wand.PenUp();
}

void DeskWandWindow::keyPressEvent(QKeyEvent* event) { m_gate.Press(*event); }

void DeskWandWindow::keyReleaseEvent(QKeyEvent* event) { m_gate.Release(*event); }

void DeskWandWindow::OnKey(const KeyStroke& stroke) {
    const int key = VirtualKey(stroke.key);
    if (!stroke.pressed) {
        // Arrow keys take effect here: KeyDown ignores them and KeyUp sends their command.
        if (key) m_wand.KeyUp(key);
        return;
    }
    // Must come before the text. Enter sets the held flag as the left button, and Character then
    // drops its carriage return; the other way round it would both type and click.
    if (key) m_wand.KeyDown(key);
    // Code points rather than UTF-16 units, so a surrogate pair reaches Character as one
    // character.
    for (char32_t c : stroke.text.toUcs4()) {
        m_wand.Character(c);
        // Alt waits for one key only.
        m_keyButtons.AfterCharacter();
    }
}

void DeskWandWindow::closeEvent(QCloseEvent* event) {
    Finish();
    event->accept();
}

void DeskWandWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The bar follows the window's width first; the keys keep to the input panel.
    LayOut();
}

void DeskWandWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!m_panel.IsUp()) return;
    QPainter painter(this);
    const int bottom = VisibleBottom();
    // Greys the rows from the input panel's top edge to the window's end: height 294 and bottom
    // 214 give 80 rows.
    painter.fillRect(0, bottom, width(), height() - bottom, QColor(0xC0, 0xC0, 0xC0));
}

LRESULT DeskWandFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        // The low 16 bits of wParam carry the command id; the high word is masked off, so 0x19C6B
        // still means 40043, Refresh.
        m_wandWindow.Command(int(wParam & 0xFFFF));
        return 0;
    }
    return HandheldFrame::WindowProc(message, wParam, lParam);
}

void DeskWandFrame::OnClose() {
    // Runs before the base class closes the frame, so held keys are let go while the link is still
    // open.
    m_wandWindow.Finish();
    HandheldFrame::OnClose();
}
