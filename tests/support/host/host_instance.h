// A host of its own for a black-box test: a host directory with copies of the built programs and
// plugins, and its own settings and runtime folders.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "host_directory.h"

class HostInstance {
public:
    // Copies the host and these plugins. COM1, the HotSync Manager's port, points at no device,
    // so no test ever takes a real serial port.
    explicit HostInstance(std::vector<std::string> plugins = {"TavolinChat", "Echo"});

    // Copies the office bridge beside the host, for DeckServe to reach LibreOffice through.
    void AddOfficeBridge();

    // Writes the host's settings key with these value lines ("\"Name\"=dword:00000001").
    void SeedSettings(const std::vector<std::string>& valueLines);
    std::string Settings() const;  // the settings file as the host left it

    // Starts tavolinpc; its debug output and message boxes go to its standard error. `environment`
    // entries ("NAME=value") are added to its own (DISPLAY, say).
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments = {},
                                        const std::vector<std::string>& environment = {}) const;

    // A second start with `arguments` that does its work and ends; its standard output comes
    // with its standard error, in Errors().
    std::unique_ptr<ChildProcess> Command(const std::vector<std::string>& arguments) const;

    const std::string& HostDir() const { return m_host.Path(); }
    const std::string& ConfigHome() const { return m_config.Path(); }
    const std::string& RuntimeDir() const { return m_runtime.Path(); }

private:
    TempHostDirectory m_host, m_config, m_runtime;
};

// Value lines for a seeded settings key.
std::string DwordLine(const std::string& name, unsigned value);
