/*
 * Builds the display, window manager, office profile and host folders in one object, then offers
 * the steps a test takes with them. The host's environment and this process's own carry the same
 * pipe and profile, so bridges started from either side meet in one office. The free functions
 * poll that office through a bridge, a handheld connection or the X display.
 */
#include "office_scene.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "office_bridge_client.h"
#include "office_windows.h"
#include "packet_bytes.h"
#include "show_commands.h"
#include "wait.h"
#include "x_windows.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Members are built in the order the struct declares them: the manager needs the server's display
// name, the office path needs the home folder, and the profile URL needs the office path. The
// process id keeps the pipes of parallel runs apart.
OfficeScene::OfficeScene(const std::string& name, const std::function<void(const std::string&)>& writeProfile)
    : server(1024, 768),
      manager(server.Name()),
      instance({"DeckServe"}),
      office{home.Path() + "profile"},
      profile("file://" + office.profile),
      pipe("tavolin-" + name + "-" + std::to_string(::getpid())) {
    writeProfile(office.profile);
    fs::copy_file(TAVOLIN_TEST_DECKS "/deck.odp", Deck());
    instance.AddOfficeBridge();
}

std::string OfficeScene::Error() const {
    // The display is checked first, since a window manager cannot run without one and its message
    // would hide the cause.
    if (!server.Running()) return server.Error();
    if (!manager.Running()) return "no window manager: " + manager.Errors();
    return {};
}

std::string OfficeScene::CopyDeck(const std::string& folder) const {
    fs::create_directories(home.Path() + folder);
    const std::string copy = home.Path() + folder + "/deck.odp";
    // Without an overwrite option copy_file throws when the target exists, so each copy needs a
    // folder of its own.
    fs::copy_file(TAVOLIN_TEST_DECKS "/deck.odp", copy);
    return copy;
}

std::vector<std::string> OfficeScene::HostEnvironment() const {
    return {"DISPLAY=" + server.Name(), "XDG_RUNTIME_DIR=" + instance.RuntimeDir(), "TAVOLIN_OFFICE_PIPE=" + pipe,
            "TAVOLIN_OFFICE_PROFILE=" + profile};
}

void OfficeScene::ShareOfficeWithThisProcess() const {
    ::setenv("DISPLAY", server.Name().c_str(), 1);
    ::setenv("TAVOLIN_OFFICE_PIPE", pipe.c_str(), 1);
    ::setenv("TAVOLIN_OFFICE_PROFILE", profile.c_str(), 1);
}

bool OfficeScene::WaitForOffice(std::chrono::milliseconds timeout) const {
    return WaitUntil([&] { return !OfficeProcesses(office.profile).empty(); }, timeout);
}

std::unique_ptr<ChildProcess> OfficeScene::OpenInOffice(const std::string& document,
                                                         const std::vector<std::string>& options) const {
    std::vector<std::string> arguments{"-env:UserInstallation=" + profile};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // The option --norestore keeps the recovery dialog of a killed office from getting in the way
    // of the document.
    arguments.insert(arguments.end(), {"--norestore", document});
    return std::make_unique<ChildProcess>("soffice", arguments, std::vector<std::string>{"DISPLAY=" + server.Name()});
}

std::unique_ptr<Presentation> ActiveDeck(OfficeBridgeClient& bridge, std::string& error) {
    // An office may still be starting, so connecting is tried repeatedly for up to a minute.
    if (!WaitUntil([&] { return bridge.Connect(true); }, 60s)) {
        error = "this process's bridge found no office";
        return nullptr;
    }
    std::unique_ptr<Presentation> deck = bridge.ActivePresentation();
    if (!deck) error = "no active presentation for this process's bridge";
    return deck;
}

bool WaitForDeckName(HandheldClient& handheld, std::chrono::milliseconds timeout) {
    const Bytes deckName{'d', 'e', 'c', 'k', '.', 'o', 'd', 'p'};
    return WaitUntil([&] {
        // The request is sent anew on each round, because an answer given before the deck was open
        // names no deck or another one.
        handheld.Send(MakePacketBytes(SHOW_GET_NAME, Bytes{}));
        std::optional<Bytes> name = handheld.ReceiveCommand(SHOW_NAME, 2s);
        PacketFrame frame;
        // The payload must equal the name byte for byte; a missing or malformed answer just leads
        // to another round.
        return name && ParsePacketFrame(name->data(), name->size(), false, frame) &&
               Bytes(frame.payload, frame.payload + frame.length) == deckName;
    }, timeout);
}

bool WindowShown(const std::string& display, const std::function<bool(const WindowFacts&)>& wanted) {
    std::unique_ptr<XWindows> windows = XWindows::Open(display.c_str());
    if (!windows) return false;
    for (XWindowId window : windows->ManagedWindows()) {
        WindowFacts facts;
        facts.title = windows->Title(window);
        windows->ClassHint(window, facts.instanceName, facts.className);
        if (wanted(facts)) return true;
    }
    return false;
}

bool OfficeWindowShown(const std::string& display) {
    // Any role but Other counts, whether the window is an editor or a running show.
    return WindowShown(display, [](const WindowFacts& facts) { return OfficeWindowRole(facts) != WindowRole::Other; });
}
