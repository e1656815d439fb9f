// The host's icon in the desktop's notification area, with the tray menu: a right click shows the
// menu, a double click runs its default entry. A session may have no tray host yet, and Qt then
// takes the icon as shown without anyone showing it, so the icon waits until a tray is there.
#pragma once

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>

#include "runtime.h"

// The mouse message the icon answers; the menu is the icon's own.
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
// The tray menu's resource, also the icon's id.
constexpr UINT IDR_TRAY_MENU = 130;

class CTrayNotifyIcon {
public:
    CTrayNotifyIcon();
    ~CTrayNotifyIcon();

    // Puts the icon up now or as soon as a tray host shows up; `noTray` runs once if none has
    // within `waitMs`. The menu's commands, and the default item's on a double click, go to
    // `owner` as WM_COMMAND. Always true: a host without a tray still runs.
    BOOL AddIcon(HWND owner, UINT id, const char* tip, const QIcon& icon, UINT callbackMessage, int defaultItem,
                 int waitMs, std::function<void()> noTray);
    void RemoveIcon();
    // A mouse message on icon `id`; false when it is not this icon's.
    BOOL OnIconMessage(UINT id, UINT mouseMessage);

    bool Added() const { return m_added; }
    QSystemTrayIcon* Icon() const { return m_icon.get(); }
    QMenu* Menu() const { return m_menu.get(); }

private:
    void TryShow();
    UINT DefaultCommand() const;

    HWND m_owner = nullptr;
    UINT m_id = 0;
    int m_defaultItem = 0;
    bool m_added = false;
    int m_waitLeftMs = 0;
    std::function<void()> m_noTray;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QTimer m_retry;
};
