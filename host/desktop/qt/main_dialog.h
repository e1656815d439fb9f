// The main dialog: the port list with a row for each user, the buttons that add and delete
// ports and open the other dialogs, and the three switches, each stored as soon as it is clicked.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

class CMainFrame;
class HostShell;

class CMainDialog : public QDialog {
public:
    CMainDialog(CMainFrame& frame, HostShell& shell);

    // Rebuilds the list from the frame's rows; the selected user stays selected.
    void RefreshPorts();
    // "Delete Port": asks, then closes the selected row's COM port. Disabled while a network
    // handheld's row is selected.
    void DeletePort();

    QTreeWidget* PortList() const { return m_ports; }

    // Where handhelds connect and what is listened on, as the frame says now.
    void RefreshNetwork();
    // The peers approved always; "Remove" forgets the selected one and closes its connections.
    void RefreshApproved();
    void RemoveApproved();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ReadSwitches();
    void StoreSwitch(const char* name, bool on);
    void EnableDeletePort();

    CMainFrame& m_frame;
    HostShell& m_shell;
    QTreeWidget* m_ports;
    QPushButton* m_deletePort;
    QCheckBox* m_startWithImpress;
    QCheckBox* m_disableHotSync;
    QCheckBox* m_allowNetworking;
    QCheckBox* m_allowWeb;
    QLabel* m_handheldsConnect;
    QLabel* m_listening;
    QTreeWidget* m_approved;
    QPushButton* m_removeApproved;
};
