// DeskWand's main window: the command bar on top, and below it the touch pad, which is the whole
// rest of the window; the key buttons stand above the input panel while it is up.
#pragma once

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "desk_wand.h"
#include "deskwand_ids.h"

class QActionGroup;
class QAction;
class QBoxLayout;
class QMenu;
class QMenuBar;
class QToolBar;
class QToolButton;
class KeyButton;

class DeskWandWindow : public QWidget, public DeskWandView {
public:
    // `sipUp`: whether the input panel starts raised.
    explicit DeskWandWindow(bool sipUp);
    ~DeskWandWindow() override;

    // Loads the settings, connects and starts the packet pump.
    void Start();
    // A command from the menus, the tool bar or another instance.
    void Command(int id);
    void SetInputPanel(bool up);
    bool InputPanelUp() const { return m_sipUp; }
    // Runs once the window has closed and let go of the link.
    std::function<void()> onClosed;

    // DeskWandView
    void ShowAbout() override;
    bool RunOptions(DeskWandSettings* settings) override;
    void OpenHelp(const char* topic) override;
    void ReleaseToolButton(int id) override;
    void StateChanged() override;

    // The pad's pen, passed on by the pad area.
    void Pen(QEvent::Type type, QPoint where);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildCommandBar();
    QMenu* PenMenu(const char* const* names, int firstId, std::array<QAction*, PEN_CHOICES>& actions);
    QToolButton* DropDown(int id, const QIcon& icon, const char* tip, QMenu* menu);
    void OpenPopUp(QToolButton* button, QMenu* menu);
    void UpdateKeyPanel();
    int VisibleBottom() const;

    DeskWand m_wand;
    QTimer m_pump;
    QBoxLayout* m_barLayout = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    QWidget* m_pad = nullptr;
    QToolButton* m_shapeButton = nullptr;
    QToolButton* m_colourButton = nullptr;
    QMenu* m_colourMenu = nullptr;
    QMenu* m_shapeMenu = nullptr;
    std::array<QAction*, DESKWAND_PLUGINS> m_pluginActions{};
    std::array<QAction*, PEN_CHOICES> m_colourActions{};
    std::array<QAction*, PEN_CHOICES> m_shapeActions{};
    std::vector<KeyButton*> m_keys;
    bool m_sipUp = false;
    bool m_panelShown = false;
    bool m_closed = false;
};
