// What the two network listeners are bound to, and how the host tells the user where handhelds
// reach it.
#pragma once

#include <string>
#include <vector>

constexpr unsigned HANDHELD_PORT = 4343;
constexpr unsigned PLUGIN_PORT = 4242;

struct ListenerState {
    bool handheld = false;  // listening on the handheld port
    bool plugin = false;    // listening on the network plugin port
    std::string address;    // the one address bound; empty for every address
    // The PC's own addresses others may reach it at, loopback left out, when bound to every address.
    std::vector<std::string> pcAddresses;
};

// "Handhelds connect to 192.168.1.20, port 4343", or why they cannot. `allowed`: network
// connections are switched on.
std::string HandheldsConnectText(const ListenerState& state, bool allowed);
// What is listened on, both ports.
std::string ListeningText(const ListenerState& state, bool allowed);
