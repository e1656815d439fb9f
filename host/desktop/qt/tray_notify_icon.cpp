#include "tray_notify_icon.h"

#include "main_frame.h"

namespace {
// How often a missing tray is looked for, and then, after the wait, how often later on.
constexpr int TRAY_POLL_MS = 250;
constexpr int TRAY_LATE_POLL_MS = 2000;

struct MenuEntry {
    const char* text;
    UINT command;  // 0 for a separator
};
constexpr MenuEntry TRAY_MENU[] = {
    {"Add &Port...", ID_ADD_PORT},
    {"&Current Ports...", ID_CURRENT_PORTS},
    {"Installed &Plugins...", ID_INSTALLED_PLUGINS},
    {"Pair a Phone...", ID_PAIR_PHONE},
    {nullptr, 0},
    {"&About TavolinPC...", ID_APP_ABOUT},
    {"E&xit", ID_APP_EXIT},
};
}  // namespace

CTrayNotifyIcon::CTrayNotifyIcon() {
    QObject::connect(&m_retry, &QTimer::timeout, [this] { TryShow(); });
}

CTrayNotifyIcon::~CTrayNotifyIcon() { RemoveIcon(); }

BOOL CTrayNotifyIcon::AddIcon(HWND owner, UINT id, const char* tip, const QIcon& icon, UINT, int defaultItem,
                              int waitMs, std::function<void()> noTray) {
    m_owner = owner;
    m_id = id;
    m_defaultItem = defaultItem;
    m_waitLeftMs = waitMs;
    m_noTray = std::move(noTray);

    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QString::number(id));
    int position = 0;
    for (const MenuEntry& entry : TRAY_MENU) {
        QAction* action = entry.text ? m_menu->addAction(entry.text) : m_menu->addSeparator();
        if (entry.text) {
            action->setObjectName(QString::number(entry.command));
            const UINT command = entry.command;
            QObject::connect(action, &QAction::triggered, [this, command] {
                PostMessage(m_owner, WM_COMMAND, command, 0);
            });
        }
        if (position++ == m_defaultItem) {
            // Shown bold whatever the style does with a default entry.
            QFont bold = action->font();
            bold.setBold(true);
            action->setFont(bold);
            m_menu->setDefaultAction(action);
        }
    }

    m_icon = std::make_unique<QSystemTrayIcon>(icon);
    m_icon->setToolTip(tip);
    m_icon->setContextMenu(m_menu.get());
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) OnIconMessage(m_id, WM_LBUTTONDBLCLK);
    });
    TryShow();
    return TRUE;
}

void CTrayNotifyIcon::TryShow() {
    if (!m_icon || m_added) return;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_retry.stop();
        m_icon->show();
        m_added = true;
        return;
    }
    if (m_waitLeftMs > 0) {
        m_waitLeftMs -= TRAY_POLL_MS;
        m_retry.start(TRAY_POLL_MS);
        return;
    }
    // Given up waiting: say so once, and keep looking now and then for a tray that comes later.
    if (m_noTray) {
        auto noTray = std::move(m_noTray);
        m_noTray = nullptr;
        noTray();
    }
    m_retry.start(TRAY_LATE_POLL_MS);
}

void CTrayNotifyIcon::RemoveIcon() {
    m_retry.stop();
    if (m_icon) m_icon->hide();
    m_added = false;
    m_icon.reset();
    m_menu.reset();
}

UINT CTrayNotifyIcon::DefaultCommand() const {
    QAction* action = m_menu ? m_menu->defaultAction() : nullptr;
    return action ? action->objectName().toUInt() : 0;
}

BOOL CTrayNotifyIcon::OnIconMessage(UINT id, UINT mouseMessage) {
    if (id != m_id || !m_menu) return FALSE;
    // A right click needs nothing here: the menu is the icon's context menu, which Qt or the tray
    // host shows, each tray protocol in its own way.
    if (mouseMessage == WM_LBUTTONDBLCLK) {
        if (UINT command = DefaultCommand()) SendMessage(m_owner, WM_COMMAND, command, 0);
    }
    return TRUE;
}
