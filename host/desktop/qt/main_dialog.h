// The main dialog: the port list with a row for each user, the buttons that add and delete
// ports and open the other dialogs, and the three switches, each stored as soon as it is clicked.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QTreeWidget>

class CMainFrame;
class HostShell;

class CMainDialog : public QDialog {
public:
    CMainDialog(CMainFrame& frame, HostShell& shell);

    // Rebuilds the list from the frame's rows; the selected user stays selected.
    void RefreshPorts();
    // "Delete Port": asks, then closes the selected row's COM port.
    void DeletePort();

    QTreeWidget* PortList() const { return m_ports; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ReadSwitches();
    void StoreSwitch(const char* name, bool on);

    CMainFrame& m_frame;
    HostShell& m_shell;
    QTreeWidget* m_ports;
    QCheckBox* m_startWithPowerPoint;
    QCheckBox* m_disableHotSync;
    QCheckBox* m_allowNetworking;
    QCheckBox* m_allowWeb;
};
