/*
 * Lays out a host program with its libraries and plugins in a folder of its own, with separate
 * configuration and runtime folders, and runs it from there as a child process. Settings are
 * exchanged through the registry file in the configuration folder, so SeedSettings belongs before
 * Start. Start runs the host itself, while Command runs the same binary through a shell to capture
 * its normal output as well.
 */
#include "host_instance.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "handheld_client.h"

namespace fs = std::filesystem;

HostInstance::HostInstance(std::vector<std::string> plugins) {
    // The shared libraries that the host and the plugins load from beside them.
    for (const char* file :
         {"tavolinpc", "libtavolin_runtime.so", "libtavolin_framework.so", "libtavolin_desktop.so", "web"})
        m_host.AddBinary(file);
    for (const std::string& plugin : plugins) m_host.AddPlugin(plugin);
    // A PtyPort made later for COM1 replaces this link.
    LinkMissingPort(m_config.Path(), 1);
}

void HostInstance::AddOfficeBridge() {
    m_host.AddBinary("office-bridge");
    fs::permissions(m_host.Path() + "office-bridge", fs::perms::owner_all, fs::perm_options::add);
}

void HostInstance::SeedSettings(const std::vector<std::string>& valueLines) {
    fs::create_directories(m_config.Path() + "tavolin");
    // Opening truncates the file, so each call replaces all earlier settings.
    std::ofstream out(m_config.Path() + "tavolin/registry.reg", std::ios::binary);
    out << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Ostrel\\Tavolin\\TavolinPC]\n";
    for (const std::string& line : valueLines) out << line << "\n";
}

std::string HostInstance::Settings() const {
    std::ifstream in(m_config.Path() + "tavolin/registry.reg", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::unique_ptr<ChildProcess> HostInstance::Start(const std::vector<std::string>& arguments,
                                                  const std::vector<std::string>& environment) const {
    std::vector<std::string> env{"TAVOLIN_UI=headless", "TAVOLIN_DEBUG=1", "XDG_CONFIG_HOME=" + m_config.Path(),
                                 "XDG_RUNTIME_DIR=" + m_runtime.Path()};
    env.insert(env.end(), environment.begin(), environment.end());
    return std::make_unique<ChildProcess>(m_host.Path() + "tavolinpc", arguments, env);
}

std::unique_ptr<ChildProcess> HostInstance::Command(const std::vector<std::string>& arguments) const {
    // ChildProcess captures only standard error, so standard output is sent there too. The shell
    // takes the program path as $0 and the arguments as "$@", which keeps spaces in them intact;
    // exec keeps the process id, so signals and the exit status are the program's own.
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" 1>&2", m_host.Path() + "tavolinpc"};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return std::make_unique<ChildProcess>("/bin/sh", shell,
                                          std::vector<std::string>{"TAVOLIN_UI=headless", "XDG_CONFIG_HOME=" + m_config.Path(),
                                                                   "XDG_RUNTIME_DIR=" + m_runtime.Path()});
}

std::string DwordLine(const std::string& name, unsigned value) {
    char hex[16];
    // Eight digits with leading zeros: 255 gives dword:000000ff.
    std::snprintf(hex, sizeof hex, "%08x", value);
    return "\"" + name + "\"=dword:" + hex;
}
