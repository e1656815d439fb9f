#include "config_home.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

bool Absolute(const char* path) { return path && path[0] == '/'; }

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0]) return home;
    passwd entry, *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_dir;
    return {};
}

}  // namespace

std::string TavolinConfigHome() {
    std::string base;
    if (const char* own = std::getenv("TAVOLIN_CONFIG_HOME"); Absolute(own)) {
        base = own;
    } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); Absolute(xdg)) {
        base = xdg;
    } else {
        base = HomeFolder();
        if (base.empty()) return base;
        base += "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}
