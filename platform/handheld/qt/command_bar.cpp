/*
 * Builds a window's command bar: a menu bar, a band of buttons behind a gripper, and an optional
 * close button. Menu items and buttons carry a command id, and triggering one ends in the shared
 * m_onCommand, except for drop-down buttons, which open a menu, and the input panel's button,
 * which drives the panel. The id maps let callers find actions later, while m_bandItems keeps the
 * order in which the band is laid out. Lay places everything and runs again after additions and
 * whenever the window is resized.
 */
#include "command_bar.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QToolButton>

#include "input_panel.h"

namespace {

constexpr int kGripperWidth = 6;
constexpr int kSeparatorWidth = 6;
constexpr int kButtonWidth = 23;

// Two raised ridges a user can tell apart from the buttons.
class Gripper : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Each ridge is a light line with a dark one to its right, at x 1 and 2, then 4 and 5,
        // which fits the gripper's 6 pixels.
        for (int x : {1, 4}) {
            painter.setPen(palette().color(QPalette::Light));
            painter.drawLine(x, 3, x, height() - 4);
            painter.setPen(palette().color(QPalette::Dark));
            painter.drawLine(x + 1, 3, x + 1, height() - 4);
        }
    }
};

// The pen-and-keyboard glyph of the input panel's button.
QIcon KeyboardIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.drawRect(0, 4, 15, 9);
    for (int x = 2; x < 14; x += 3) painter.drawPoint(x, 7);
    painter.drawLine(4, 10, 11, 10);
    return QIcon(pixmap);
}

// The menus belong in the window's own band. Asked before the menu bar exists, Qt also never
// looks on the session bus for a global menu, which would start a thread of its own.
QMenuBar* NewMenuBar(QWidget* parent) {
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, true);
    auto* menuBar = new QMenuBar(parent);
    menuBar->setNativeMenuBar(false);
    return menuBar;
}

}  // namespace

void AddCommandItems(QMenu& menu, const std::vector<CommandItem>& items, const std::function<void(int)>& onCommand) {
    for (const CommandItem& item : items) {
        if (item.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(item.text);
        action->setData(item.id);
        const int id = item.id;
        // The lambda holds its own copy of onCommand, since the caller's reference may be gone by
        // the time the item is chosen.
        QObject::connect(action, &QAction::triggered, &menu, [onCommand, id] { onCommand(id); });
    }
}

// onCommand is called without a check, so it must not be empty. Members are initialised in
// declaration order, and the gripper needs the button band to exist already.
CommandBar::CommandBar(QWidget& window, std::function<void(int id)> onCommand)
    : QWidget(&window),
      m_window(window),
      m_onCommand(std::move(onCommand)),
      m_menuBar(NewMenuBar(this)),
      m_buttonBand(new QWidget(this)),
      m_gripper(new Gripper(m_buttonBand)),
      m_close(new QToolButton(this)) {
    m_close->setText(QStringLiteral("\u00D7"));
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setAutoRaise(true);
    m_close->hide();
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_onClose) m_onClose();
    });
    window.installEventFilter(this);
    Lay();
    show();
}

QMenu* CommandBar::AddMenu(const QString& title, const std::vector<CommandItem>& items) {
    QMenu* menu = m_menuBar->addMenu(title);
    AddCommandItems(*menu, items, m_onCommand);
    for (QAction* action : menu->actions())
        if (action->data().isValid()) m_menuActions[action->data().toInt()] = action;
    return menu;
}

QToolButton* CommandBar::NewButton(int id, const QIcon& icon, const QString& tip) {
    auto* button = new QToolButton(m_buttonBand);
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    auto* action = new QAction(icon, tip, button);
    action->setData(id);
    // From here the button takes its icon, tip and checked state from the action, so state is
    // changed through the action and a click arrives as its triggered signal.
    button->setDefaultAction(action);
    m_bandItems.push_back(button);
    m_buttons[id] = button;
    return button;
}

void CommandBar::AddButton(const CommandButton& entry) {
    if (entry.id == 0) {
        auto* gap = new QWidget(m_buttonBand);
        gap->setFixedWidth(kSeparatorWidth);
        m_bandItems.push_back(gap);
        Lay();
        return;
    }
    QToolButton* button = NewButton(entry.id, entry.icon, entry.tip);
    QAction* action = button->defaultAction();
    const int id = entry.id;
    switch (entry.style) {
    case ButtonStyle::CheckGroup:
        // One button of the group is pressed at a time, as the views they choose.
        action->setCheckable(true);
        // A QActionGroup is exclusive by default. All CheckGroup buttons share this one group,
        // whatever lies between them in the band.
        if (!m_checkGroup) m_checkGroup = new QActionGroup(this);
        m_checkGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, id] { m_onCommand(id); });
        break;
    case ButtonStyle::DropDown:
        action->setCheckable(true);
        // The click has already toggled the button when this runs, so OpenDropDown sets the
        // checked state itself.
        connect(action, &QAction::triggered, this, [this, id] { OpenDropDown(id); });
        break;
    case ButtonStyle::Button: connect(action, &QAction::triggered, this, [this, id] { m_onCommand(id); }); break;
    }
    Lay();
}

void CommandBar::SetDropDownMenu(int id, QMenu* menu) {
    m_dropDowns[id] = menu;
    // popup returns at once, so the button is released when the menu hides, whether or not an item
    // was chosen.
    QObject::connect(menu, &QMenu::aboutToHide, this, [this, id] { SetButtonChecked(id, false); });
}

void CommandBar::OpenDropDown(int id) {
    auto button = m_buttons.find(id);
    auto menu = m_dropDowns.find(id);
    if (button == m_buttons.end() || menu == m_dropDowns.end()) {
        // With no menu to open, nothing would ever hide and release the button, so the click's
        // check is undone here.
        SetButtonChecked(id, false);
        return;
    }
    SetButtonChecked(id, true);
    const QRect rect = button->second->rect();
    // bottomRight is the last pixel inside the rectangle; adding 1 and 1 gives the corner just
    // outside it.
    const QPoint corner = button->second->mapToGlobal(rect.bottomRight() + QPoint(1, 1));
    // Lines up the right edges: a corner at x 200 and a menu 120 wide start the menu at x 80.
    menu->second->popup(corner - QPoint(menu->second->sizeHint().width(), 0));
}

void CommandBar::AddInputPanelButton(InputPanel& panel) {
    QToolButton* button = NewButton(-1, KeyboardIcon(), QStringLiteral("Input Panel"));
    // -1 only serves to build the button. Without its map entry, Action and ButtonRect do not find
    // it, but it stays in m_bandItems and is laid out like the rest.
    m_buttons.erase(-1);
    QAction* action = button->defaultAction();
    action->setCheckable(true);
    action->setChecked(panel.IsUp());
    connect(action, &QAction::triggered, this, [&panel](bool up) { panel.SetUp(up); });
    // setChecked does not emit triggered, so following the panel's state does not call SetUp
    // again.
    panel.AddListener([action](bool up) { action->setChecked(up); });
    Lay();
}

void CommandBar::SetOnClose(std::function<void()> onClose) {
    m_onClose = std::move(onClose);
    m_close->setVisible(static_cast<bool>(m_onClose));
    // The close button's width depends on m_onClose, so the band beside it has to be laid out
    // again.
    Lay();
}

void CommandBar::SetOnHeightChanged(std::function<void(int)> onHeightChanged) {
    m_onHeightChanged = std::move(onHeightChanged);
}

QAction* CommandBar::Action(int id) const {
    // A button wins over a menu item with the same id; null when neither exists.
    if (auto button = m_buttons.find(id); button != m_buttons.end()) return button->second->defaultAction();
    return MenuAction(id);
}

QAction* CommandBar::MenuAction(int id) const {
    auto action = m_menuActions.find(id);
    return action == m_menuActions.end() ? nullptr : action->second;
}

void CommandBar::SetButtonChecked(int id, bool checked) {
    if (auto button = m_buttons.find(id); button != m_buttons.end()) button->second->defaultAction()->setChecked(checked);
}

QRect CommandBar::ButtonRect(int id) const {
    auto button = m_buttons.find(id);
    if (button == m_buttons.end()) return {};
    QToolButton* b = button->second;
    return QRect(b->mapTo(&m_window, QPoint(0, 0)), b->size());
}

bool CommandBar::eventFilter(QObject* watched, QEvent* event) {
    // The filter runs before the window's own resizeEvent, with the new width already in place, so
    // the bar is laid out by the time the window handles it.
    if (watched == &m_window && event->type() == QEvent::Resize) Lay();
    return QWidget::eventFilter(watched, event);
}

void CommandBar::Lay() {
    const int width = m_window.width();
    const int rows = RowsFor(width);
    // Without a close handler the button takes no width, and its neighbour reaches the right edge.
    const int closeWidth = m_onClose ? kRowHeight : 0;
    setGeometry(0, 0, width, rows * kRowHeight);
    if (rows == 1) {
        // The last band of a row takes what the row has left.
        m_menuBar->setGeometry(0, 0, kMenuBandWidth, kRowHeight);
        m_buttonBand->setGeometry(kMenuBandWidth, 0, std::max(0, width - kMenuBandWidth - closeWidth), kRowHeight);
    } else {
        m_menuBar->setGeometry(0, 0, std::max(0, width - closeWidth), kRowHeight);
        m_buttonBand->setGeometry(0, kRowHeight, width, kRowHeight);
    }
    m_close->setGeometry(width - closeWidth, 0, closeWidth, kRowHeight);
    m_gripper->setGeometry(0, 0, kGripperWidth, kRowHeight);
    // Items follow the gripper without gaps: two buttons start at x 8 and 31, and a separator
    // after them at 54.
    int x = kGripperWidth + 2;
    for (QWidget* item : m_bandItems) {
        const int itemWidth = qobject_cast<QToolButton*>(item) ? kButtonWidth : kSeparatorWidth;
        item->setGeometry(x, 1, itemWidth, kRowHeight - 2);
        // A child added to a parent that is already visible stays hidden until it is shown.
        item->show();
        x += itemWidth;
    }
    if (rows != m_rows) {
        // Zero rows means nothing was laid out before, so the first layout is not reported as a
        // change.
        const bool changed = m_rows != 0;
        // Stored before the callback, so that a resize made inside it does not report the same
        // change again.
        m_rows = rows;
        if (changed && m_onHeightChanged) m_onHeightChanged(height());
    }
}
