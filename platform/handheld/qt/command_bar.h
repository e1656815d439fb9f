// The command bar at the top of a handheld program's window: a menu band (230 pixels, no
// gripper) and a button band (200 pixels, with a gripper) side by side, or in two rows when the
// two do not fit the window's width, and the close box. Menu items and buttons report their
// command ids, as the programs' window procedures expect them.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

class InputPanel;
class QMenu;
class QMenuBar;
class QToolButton;
class QAction;
class QActionGroup;

struct CommandItem {
    QString text;
    int id;  // 0: a separator
};

enum class ButtonStyle { Button, CheckGroup, DropDown };

struct CommandButton {
    int id;  // 0: a separator
    QIcon icon;
    QString tip;
    ButtonStyle style = ButtonStyle::Button;
};

// Adds the items to a menu; choosing one calls `onCommand` with its id.
void AddCommandItems(QMenu& menu, const std::vector<CommandItem>& items, const std::function<void(int)>& onCommand);

class CommandBar : public QWidget {
public:
    static constexpr int kMenuBandWidth = 230;
    static constexpr int kButtonBandWidth = 200;
    static constexpr int kRowHeight = 26;

    // One row when both bands fit `windowWidth`, else two.
    static int RowsFor(int windowWidth) { return windowWidth >= kMenuBandWidth + kButtonBandWidth ? 1 : 2; }

    // Made at the top of `window` and kept as wide as it.
    CommandBar(QWidget& window, std::function<void(int id)> onCommand);

    QMenu* AddMenu(const QString& title, const std::vector<CommandItem>& items);
    void AddButton(const CommandButton& button);
    // A drop-down button opens `menu` right-aligned under itself and looks pressed while it is open.
    void SetDropDownMenu(int id, QMenu* menu);
    // A button at the end of the button band that raises and lowers the input panel.
    void AddInputPanelButton(InputPanel& panel);
    // The close box; it appears once it has something to do.
    void SetOnClose(std::function<void()> onClose);
    // Called when the bar changes its height (one row to two or back).
    void SetOnHeightChanged(std::function<void(int height)> onHeightChanged);

    // The menu item or button with that id (a button when both have it), or null.
    QAction* Action(int id) const;
    QAction* MenuAction(int id) const;
    // A check-group or drop-down button's pressed look.
    void SetButtonChecked(int id, bool checked);
    // Where the button is, in the window's coordinates; empty for none.
    QRect ButtonRect(int id) const;
    int Rows() const { return m_rows; }
    QMenuBar* MenuBar() const { return m_menuBar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* NewButton(int id, const QIcon& icon, const QString& tip);
    void OpenDropDown(int id);
    void Lay();

    QWidget& m_window;
    std::function<void(int)> m_onCommand;
    std::function<void()> m_onClose;
    std::function<void(int)> m_onHeightChanged;
    QMenuBar* m_menuBar;
    QWidget* m_buttonBand;
    QWidget* m_gripper;
    QToolButton* m_close;
    QActionGroup* m_checkGroup = nullptr;
    std::vector<QWidget*> m_bandItems;
    std::map<int, QToolButton*> m_buttons;
    std::map<int, QAction*> m_menuActions;
    std::map<int, QMenu*> m_dropDowns;
    int m_rows = 0;
};
