// A real LibreOffice Impress through the real host, as the end-to-end tests and benchmarks set it
// up: an Xvfb of its own managed by jwm, a private office profile, a copy of the test deck, and a
// host with DeckServe and the office bridge whose bridges use the scene's pipe and profile.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "handheld_client.h"
#include "host_directory.h"
#include "host_instance.h"
#include "office_processes.h"
#include "presentation.h"
#include "window_manager.h"
#include "xvfb_server.h"

class OfficeBridgeClient;

struct OfficeScene {
    // `name` tells this run's office pipe apart from another run's ("tavolin-<name>-<pid>");
    // `writeProfile` fills the office's private profile folder.
    explicit OfficeScene(const std::string& name,
                         const std::function<void(const std::string&)>& writeProfile = WriteQuietProfile);

    // Empty when the display and its window manager run; else why they do not.
    std::string Error() const;
    std::string Deck() const { return home.Path() + "deck.odp"; }
    // Another copy of the deck, in `folder` of the scene's home: one a killed office has left no
    // lock on. Its path.
    std::string CopyDeck(const std::string& folder) const;
    // What the host is started with: the scene's display, runtime folder, office pipe and profile.
    std::vector<std::string> HostEnvironment() const;
    // Points the office bridges this process starts at the scene's office too.
    void ShareOfficeWithThisProcess() const;
    // True once an office runs on the scene's profile (the plugin's bridge starts it).
    bool WaitForOffice(std::chrono::milliseconds timeout) const;
    // soffice on the scene's profile and display with `document` (and `options`), as a user starts
    // it: it hands the document to the office running there, or becomes that office.
    std::unique_ptr<ChildProcess> OpenInOffice(const std::string& document,
                                               const std::vector<std::string>& options = {}) const;

    // Members end in reverse: the office first (it holds the host's standard error, which the
    // host's record reads to its end), then the host, its folders, the manager and the display.
    XvfbServer server;
    WindowManager manager;
    TempHostDirectory home;
    HostInstance instance;
    std::unique_ptr<ChildProcess> host;
    OfficeGuard office;
    const std::string profile;  // the profile as a file URL, for -env:UserInstallation
    const std::string pipe;
};

// The deck active in the scene's office through `bridge`, a bridge of this process's own (which
// ShareOfficeWithThisProcess points there); null, with why in `error`, when there is none.
std::unique_ptr<Presentation> ActiveDeck(OfficeBridgeClient& bridge, std::string& error);

// Asks for the show's name until DeckServe names the deck (deck.odp); false at the deadline.
bool WaitForDeckName(HandheldClient& handheld, std::chrono::milliseconds timeout);

// Whether a managed window on `display` that `wanted` picks is shown.
bool WindowShown(const std::string& display, const std::function<bool(const WindowFacts&)>& wanted);
// Whether the office shows a window of its own yet. Its single-instance pipe is up by then, so a
// second start of soffice hands its document over instead of becoming another office.
bool OfficeWindowShown(const std::string& display);
