// The host's windows as the main frame asks for them. The headless shell names on standard error
// the dialog that would have opened.
#pragma once

enum class HostDialog { Main, Ready, AddPort };

class HostShell {
public:
    virtual ~HostShell() = default;
    virtual void ShowDialog(HostDialog dialog) = 0;
};

class HeadlessHostShell : public HostShell {
public:
    // Writes "Dialog: <caption>".
    void ShowDialog(HostDialog dialog) override;
};

const char* DialogCaption(HostDialog dialog);
