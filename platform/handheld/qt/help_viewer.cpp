/*
 * Turns a help topic into a file URL and hands it to an opener program. Open splits the topic into
 * page and anchor, checks that the page is a regular file in the folder, and only then looks for a
 * display and starts the opener. Where no viewer can be started, the address is printed instead.
 */
#include "help_viewer.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QUrl>
#include <cerrno>
#include <cstring>
#include <thread>

#include "process.h"
#include "runtime.h"
#include "ui_mode.h"

namespace {

void Say(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

HelpViewer::HelpViewer(std::string helpFolder, std::vector<std::string> opener)
    : m_folder(std::move(helpFolder)), m_opener(std::move(opener)) {
    // An empty folder stays empty, so pages are then found relative to the working directory and
    // not at the root.
    if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
}

std::string HelpViewer::DefaultHelpFolder() {
    char path[4096];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
    std::string program(path, length);
    // "/opt/app/viewer" gives "/opt/app/help/". Without a slash rfind returns npos, which plus 1
    // wraps to 0, and the result is "help/".
    return program.substr(0, program.rfind('/') + 1) + "help/";
}

bool HelpViewer::Open(const std::string& topic) const {
    const size_t hash = topic.find('#');
    const std::string page = topic.substr(0, hash);
    // A topic such as "#top" leaves the page empty, which is refused below.
    const std::string anchor = hash == std::string::npos ? "" : topic.substr(hash + 1);
    // A topic names a page of the folder, never a path elsewhere.
    const std::string file = m_folder + page;
    struct stat info;
    if (page.empty() || page.find('/') != std::string::npos || ::stat(file.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        Say("Help: no help page " + file);
        return false;
    }
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(file));
    // Set apart from the path, so that a "#" in the folder's name is escaped and not taken for the
    // anchor's start.
    if (!anchor.empty()) url.setFragment(QString::fromStdString(anchor));
    const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    if (ChooseUiMode() == UiMode::Headless || !HasDisplay() || m_opener.empty()) {
        Say("Help: " + address + " (no viewer here: open it in a browser)");
        return false;
    }
    std::vector<std::string> argv = m_opener;
    argv.push_back(address);
    const pid_t child = ::StartProgram(argv);
    if (child < 0) {
        Say("Help: " + m_opener.front() + " did not start (" + std::strerror(errno) + "); the page is " + address);
        return false;
    }
    // The opener hands the page on and ends; nobody else would reap it.
    std::thread([child] {
        ::BlockTerminationSignals();
        int status;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}
