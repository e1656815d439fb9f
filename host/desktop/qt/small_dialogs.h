// The host's smaller dialogs: the ready window of the slide-show mode, Add Port, Installed
// Plugins and About. None of them runs a loop of its own: each is shown and answers through
// its buttons, so the main loop, and what links send the main thread, go on meanwhile.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "runtime.h"

class CMainFrame;
class HostShell;

// "View Slide Show on Palm": shown topmost, without an owner.
class CReadyDialog : public QDialog {
public:
    explicit CReadyDialog(HostShell& shell);

private:
    HostShell& m_shell;
};

// Add Port: OK opens the port; when that fails (the frame has said why) the dialog stays with
// the number entered. Cancel, or a port that opened, ends it and shows the main dialog.
class CAddPortDialog : public QDialog {
public:
    CAddPortDialog(CMainFrame& frame, HostShell& shell, DWORD initialPort);

    QLineEdit* PortEdit() const { return m_port; }

    void accept() override;
    void reject() override;

private:
    CMainFrame& m_frame;
    HostShell& m_shell;
    QLineEdit* m_port;
};

// Installed Plugins: one row per plugin with its connection; About and Preferences are posted
// to the selected plugin when it says it has them.
class CPluginsDialog : public QDialog {
public:
    explicit CPluginsDialog(CMainFrame& frame);

    // Rebuilds the rows from the plugin table; the selected plugin stays selected.
    void Refresh();
    QTreeWidget* PluginList() const { return m_plugins; }

private:
    void UpdateButtons();
    void PostToSelected(UINT message);

    CMainFrame& m_frame;
    QTreeWidget* m_plugins;
    QPushButton* m_about;
    QPushButton* m_preferences;
};

// About TavolinPC.
class CAboutDialog : public QDialog {
public:
    CAboutDialog();
};

// String 61210: what the About box says.
extern const char* const ABOUT_TEXT;
