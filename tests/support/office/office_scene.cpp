#include "office_scene.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "office_bridge_client.h"
#include "packet_bytes.h"
#include "show_commands.h"
#include "wait.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
    if (!server.Running()) return server.Error();
    if (!manager.Running()) return "no window manager: " + manager.Errors();
    return {};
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

std::unique_ptr<ChildProcess> OfficeScene::OpenInOffice(const std::string& document) const {
    return std::make_unique<ChildProcess>(
        "soffice", std::vector<std::string>{"-env:UserInstallation=" + profile, "--norestore", document},
        std::vector<std::string>{"DISPLAY=" + server.Name()});
}

std::unique_ptr<Presentation> ActiveDeck(OfficeBridgeClient& bridge, std::string& error) {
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
        handheld.Send(MakePacketBytes(SHOW_GET_NAME, Bytes{}));
        std::optional<Bytes> name = handheld.ReceiveCommand(SHOW_NAME, 2s);
        PacketFrame frame;
        return name && ParsePacketFrame(name->data(), name->size(), false, frame) &&
               Bytes(frame.payload, frame.payload + frame.length) == deckName;
    }, timeout);
}
