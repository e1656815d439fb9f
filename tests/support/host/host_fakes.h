// The main frame's seams as tests fill them: links over memory, a shell that records the dialogs
// asked for, and a HotSync Manager that is only there when a test puts it there.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>

#include "host_shell.h"
#include "hotsync_control.h"
#include "link_provider.h"
#include "presentation_window.h"
#include "test_link.h"

// Serial links over memory; ports listed in `failing` do not open. Each name in `waitingPeers`
// is a TCP handheld waiting to be accepted, taken in order. The listeners only count.
class FakeLinks : public LinkProvider {
public:
    std::shared_ptr<CStream> CreateSerialLink(HWND mainWindow, std::shared_ptr<UserRecord> user, DWORD port,
                                              LogSettings log) override {
        if (failing.count(port)) return nullptr;
        auto link = TestLink::Create(std::move(user), mainWindow, std::move(log));
        link->SetName("COM" + std::to_string(port));
        link->SetPortNumber(port);
        links[port] = link;
        return link;
    }
    std::shared_ptr<CStream> AcceptUserLink(HWND mainWindow, std::shared_ptr<UserRecord> user,
                                            LogSettings log) override {
        if (waitingPeers.empty()) return nullptr;
        auto link = TestLink::Create(user, mainWindow, std::move(log));
        link->SetName(waitingPeers.front());
        waitingPeers.pop_front();
        peers[user->userId] = link;
        return link;
    }
    std::shared_ptr<CStream> AcceptPluginLink(HWND, PluginRecord*, LogSettings) override { return nullptr; }
    void StartListeners(HWND, ListenerSink&) override { ++listenerStarts; }
    void StopListeners() override { ++listenerStops; }

    std::set<DWORD> failing;
    std::map<DWORD, std::shared_ptr<TestLink>> links;
    std::deque<std::string> waitingPeers;
    std::map<DWORD, std::shared_ptr<TestLink>> peers;  // by user id
    int listenerStarts = 0;
    int listenerStops = 0;
};

class RecordingHostShell : public HostShell {
public:
    void ShowDialog(HostDialog dialog) override { shown.push_back(dialog); }
    std::vector<std::string> OpenFiles(const std::string&) override { return {}; }
    std::vector<HostDialog> shown;
};

// The presentation program's window as a test sets it: none until `window` is set, shown while
// `shown` is true.
class FakePresentationWindows : public PresentationWindows {
public:
    uint64_t Find() override { return shown ? window : 0; }
    bool Shown(uint64_t w) override { return w == window && shown; }
    uint64_t window = 0;
    bool shown = false;
};

// No HotSync Manager beside these hosts, unless a test puts one on `port`: it then starts, runs
// and closes whenever asked, and counts the close requests.
class NoHotSyncManager : public HotSyncControl {
public:
    DWORD ReadHotSyncPort() override { return port; }
    bool IsManagerRunning() override { return running; }
    bool IsStartedManagerAlive() override { return running; }
    bool CloseManager() override {
        ++closeRequests;
        if (!port) return false;
        running = false;
        return true;
    }
    bool StartManager() override {
        running = port != 0;
        return running;
    }
    void RegisterNotifier() override {}
    void UnregisterNotifiers() override {}

    DWORD port = 0;
    bool running = false;
    int closeRequests = 0;
};
